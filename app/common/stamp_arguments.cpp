#include "app/common/stamp_arguments.h"

#include <algorithm>
#include <cstdio>

namespace app {

namespace {

std::string Hex(uint32_t value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "#%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string Point(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

}  // namespace

std::vector<std::string> StampArguments(const TStampSettings& s, const std::string& overlay_file) {
    const TStampSettings d;
    std::vector<std::string> args;
    auto add = [&](const char* option, std::string value) {
        args.emplace_back(option);
        args.push_back(std::move(value));
    };
    if (s.Text != d.Text) add("--text", s.Text);
    if (s.TextX != d.TextX || s.TextY != d.TextY) add("--text-at", Point(s.TextX, s.TextY));
    if (s.TextColor != d.TextColor) add("--text-color", Hex(s.TextColor, 8));
    if (s.FontName != d.FontName) add("--font", s.FontName);
    if (s.FontSize != d.FontSize) add("--font-size", std::to_string(s.FontSize));
    // The renderer takes every level from 4 up as 4.
    if (std::min(s.TextLevel, 4) != std::min(d.TextLevel, 4)) add("--text-level", std::to_string(std::max(s.TextLevel, 0)));
    if (!overlay_file.empty()) add("--overlay", overlay_file);
    if (s.OverlayX != d.OverlayX || s.OverlayY != d.OverlayY) add("--overlay-at", Point(s.OverlayX, s.OverlayY));
    if (s.Opacity != d.Opacity) add("--opacity", std::to_string(s.Opacity));
    if ((s.KeyColor & 0xFFFFFF) != (d.KeyColor & 0xFFFFFF)) add("--key-color", Hex(s.KeyColor & 0xFFFFFF, 6));
    if (s.Quality != d.Quality) add("--quality", std::to_string(s.Quality));
    if (s.AutoOrient) args.emplace_back("--auto-orient");
    if (s.KeepMetadata) args.emplace_back("--keep-metadata");
    return args;
}

std::string ShellQuote(const std::string& arg) {
    const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_./,:=+@%").find(c) != std::string_view::npos;
    });
    if (plain) return arg;
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string CommandLineText(const std::vector<std::string>& args) {
    std::string text = "photostamp-cli";
    for (const std::string& arg : args) text += " " + ShellQuote(arg);
    return text;
}

TStampSettings WindowStampDefaults() {
    TStampSettings stamp;
    stamp.AutoOrient = true;
    return stamp;
}

}  // namespace app
