// What photostamp-cli prints for the commands' notices and errors: the
// window's Korean notices with their English, limit refusals naming the
// option that raises the limit, and a batch line's message without the file's
// path when the line already starts with it.
#pragma once

#include <string>

namespace app {

// A notice of the commands followed by its English in parentheses
// ("먼저 이미지를 불러 오세요 (load an image first)"); other text unchanged.
std::string NoticeForConsole(const std::string& notice);

// An error message for the console: a picture refused by a limit gets the
// option that raises it ("...; --max-memory raises the limit").
std::string ErrorForConsole(const std::string& message);

// The message without the file's own path in front ("/abs/a.jpg: Image is
// too large" -> "Image is too large"), for a line that names the file first.
std::string WithoutFilePrefix(const std::string& message, const std::string& file);

}  // namespace app
