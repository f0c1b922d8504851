// The stamp's settings as photostamp-cli's options: the window shows the
// command line that stamps a photo exactly as the window does, and stamps a
// folder through the command line's batch with the same settings.
#pragma once

#include <string>
#include <vector>

#include "app/common/unit1.h"

namespace app {

// The options of photostamp-cli that give `stamp` and the overlay picture
// `overlay_file` (empty: the built-in one), one argument an element, in the
// order of the --help text. A setting at the command line's default gives no
// option, so the window's original stamp gives only --auto-orient. The
// caption goes as typed: its backslashes and braces are escaped so the
// command line reads neither escapes nor template fields from it.
std::vector<std::string> StampArguments(const TStampSettings& stamp, const std::string& overlay_file);

// `arg` quoted for a POSIX shell: as it is when it holds only characters a
// shell leaves alone, else in single quotes ('\'' for a quote). A line feed
// stays inside the quotes, so a caption of several lines pastes as one
// argument.
std::string ShellQuote(const std::string& arg);

// The names of the nine anchors as the command line takes them ("top-left"
// ... "bottom-right"); an empty string for none.
const char* AnchorName(TAnchor anchor);
// A length as the command line takes it: "N%" or "N" pixels.
std::string LengthText(const TLength& length);

// "photostamp-cli ARG ARG ...", each argument quoted with ShellQuote.
std::string CommandLineText(const std::vector<std::string>& args);

// The window's original stamp: the command line's defaults with phone photos
// turned upright (a photo without an EXIF Orientation is taken as stored, so
// the window's commands give the same bytes as with the option off).
TStampSettings WindowStampDefaults();

}  // namespace app
