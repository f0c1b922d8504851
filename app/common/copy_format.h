// The format of a saved copy: JPEG (the default), PNG or WebP, or the
// loaded photo's own where photostamp writes it.
#pragma once

#include <string>

namespace app {

// The values --format takes: "jpg", "png", "webp" and "same".
bool IsCopyFormat(const std::string& format);

// The format a copy of `input` is written in, as an extension ("jpg", "png"
// or "webp"): `requested` itself, or for "same" the input's format found
// from its first bytes when it is PNG, WebP or JPEG, else "jpg".
std::string CopyFormatFor(const std::string& requested, const std::string& input);

// `path` with its extension replaced by `extension` (added when it has none).
std::string WithExtension(const std::string& path, const std::string& extension);

}  // namespace app
