/*
 * Turns escaping exceptions into the one-line text shown to the user, adds a full stop where the
 * last character calls for one, and derives the window title from the program path.
 */
#include "app/common/error_display.h"

#include <new>

#include "app/common/visible_text.h"
#include "platform/base/errors.h"

#include <cstdio>

namespace app {

void TUserInterface::ShowWarning(const std::string& text) {
    // Whole, NULs included, with control characters made visible.
    const std::string line = "warning: " + VisibleText(text) + "\n";
    // fwrite with the length, so the whole line is written even past a NUL.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace {

// The code point of the last UTF-8 character of a non-empty string.
char32_t LastCodePoint(const std::string& s) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(s[start]);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes. For "é" (C3 A9)
    // that is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = lead & (0x3F >> extra);
    for (size_t i = start + 1; i < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

}  // namespace

std::string WithFullStop(const std::string& message) {
    // "Disk full" becomes "Disk full."; "Done." and "(x)" stay as they are, since neither '.' nor
    // ')' sorts after '.'.
    if (!message.empty() && LastCodePoint(message) > U'.') return message + ".";
    return message;
}

std::optional<std::string> ErrorDisplayText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::EAbort&) {
        return std::nullopt;
    } catch (const platform::Exception& e) {
        return WithFullStop(e.Message());
    } catch (const std::bad_alloc&) {
        return WithFullStop("Out of memory");
    } catch (const std::exception& e) {
        return WithFullStop(e.what());
    } catch (...) {
        return std::string();
    }
}

std::string ApplicationTitle(const std::string& program_path) {
    std::string name = program_path;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // Cut at the first dot: "/opt/PhotoStamp.bin" gives "Photostamp".
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
    return name;
}

}  // namespace app
