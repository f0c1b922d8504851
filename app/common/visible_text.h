// Text from outside (file names, bytes read from a file) made safe to print on
// a terminal: control characters become visible escapes, as `ls -b` shows
// them, so a name cannot move the cursor, change colours, set the window
// title or start a line of its own.
#pragma once

#include <string>
#include <string_view>

namespace app {

// `text` with every control character escaped: \a \b \t \n \v \f \r and \\ by
// their C escapes, any other C0 byte, DEL, a C1 control (U+0080..U+009F) and
// each byte that is not part of valid UTF-8 as a three-digit octal escape
// (ESC is \033, NUL \000). Printable UTF-8 (Hangul, emoji) stays as it is.
std::string VisibleText(std::string_view text);

// `text` as a JSON string, quotes included, that decodes to exactly the same
// bytes: control characters as \uXXXX (or \n, \t, ...), and each byte that is
// not valid UTF-8 as a lone surrogate \uDC80..\uDCFF (the escape Python's
// "surrogateescape" reads back to the byte).
std::string JsonString(std::string_view text);

}  // namespace app
