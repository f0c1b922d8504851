/*
 * Escapes text for terminals and JSON by walking it one UTF-8 sequence at a time. Utf8Length
 * checks and decodes the sequence at each position, and both public functions share it, so they
 * agree on what is valid. Printable sequences are copied, ASCII controls get short escapes, and C1
 * controls and invalid bytes are escaped.
 */
#include "app/common/visible_text.h"

#include <cstdint>
#include <cstdio>

namespace app {

namespace {

// The length of the valid UTF-8 sequence at `i` (1 to 4), or 0 when the byte
// there does not start one; `cp` receives its code point.
size_t Utf8Length(std::string_view s, size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4, while a continuation byte or 0xF8 and above gives 0.
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    // Only the lead's payload bits are kept, and each continuation byte adds six more: for E2 82
    // AC the value goes 0x02, then 0x82, then 0x20AC.
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and surrogates are
    // rejected.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void Octal(std::string& out, unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\%03o", byte);
    out += buffer;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = Utf8Length(text, i, cp);
        // An undecodable byte is escaped alone and the scan resumes at the next byte, so one bad
        // lead byte cannot swallow the bytes after it.
        if (len == 0) {
            Octal(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (len == 1) {
            switch (text[i]) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\v': out += "\\v"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                case '\\': out += "\\\\"; break;
                default:
                    if (cp < 0x20 || cp == 0x7F) Octal(out, static_cast<unsigned char>(cp));
                    else out += text[i];
            }
        } else if (cp >= 0x80 && cp <= 0x9F) {
            // A C1 control is two bytes, and both are escaped: U+0085 becomes \302\205.
            for (size_t k = 0; k < len; ++k) Octal(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    char buffer[8];
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = Utf8Length(text, i, cp);
        if (len == 0) {
            std::snprintf(buffer, sizeof buffer, "\\udc%02x", static_cast<unsigned char>(text[i]));
            out += buffer;
            ++i;
            continue;
        }
        if (len == 1) {
            switch (text[i]) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (cp < 0x20 || cp == 0x7F) {
                        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
                        out += buffer;
                    } else {
                        out += text[i];
                    }
            }
        } else if (cp >= 0x80 && cp <= 0x9F) {
            // Unlike VisibleText, a C1 control becomes one escape of its code point, which JSON
            // decodes back to the same two bytes.
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out + "\"";
}

}  // namespace app
