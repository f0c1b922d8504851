/*
 * Turns stamp settings into photostamp-cli arguments and one line a shell accepts. StampArguments
 * compares each setting with a default-constructed TStampSettings and emits an option only where
 * they differ, formatting colours, points, numbers and lengths through the small helpers here.
 * ShellQuote and CommandLineText then join the arguments into one pasteable line.
 * WindowStampDefaults is the default settings with AutoOrient set.
 */
#include "app/common/stamp_arguments.h"

#include <algorithm>
#include <cstdio>

namespace app {

namespace {

// The width comes from digits through %0*X, zero-padded and upper case: Hex(0x80FF0000, 8) gives
// "#80FF0000", and 8 digits plus '#' and the terminator fit the buffer.
std::string Hex(uint32_t value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "#%0*X", digits, static_cast<unsigned>(value));
    return text;
}

std::string Point(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

std::string Number(double value) {
    char text[32];
    // %.10g drops trailing zeros, so 5.0 prints as "5" and 12.5 as "12.5".
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The caption as --text reads it back: "\\" for a backslash, "{{" and "}}"
// for braces.
std::string CaptionArgument(const std::string& text) {
    std::string out;
    // Example: the caption a{b}\c becomes a{{b}}\\c.
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '{') out += "{{";
        else if (c == '}') out += "}}";
        else out += c;
    }
    return out;
}

}  // namespace

const char* AnchorName(TAnchor anchor) {
    switch (anchor) {
        case TAnchor::kTopLeft: return "top-left";
        case TAnchor::kTop: return "top";
        case TAnchor::kTopRight: return "top-right";
        case TAnchor::kLeft: return "left";
        case TAnchor::kCenter: return "center";
        case TAnchor::kRight: return "right";
        case TAnchor::kBottomLeft: return "bottom-left";
        case TAnchor::kBottom: return "bottom";
        case TAnchor::kBottomRight: return "bottom-right";
        case TAnchor::kNone: break;
    }
    // kNone, and any value outside the enum, gives an empty string.
    return "";
}

std::string LengthText(const TLength& length) { return Number(length.value) + (length.percent ? "%" : ""); }

std::vector<std::string> StampArguments(const TStampSettings& s, const std::string& overlay_file) {
    // The default-constructed settings stand for the command line's own defaults; each option
    // below that compares against them is emitted only when its setting differs.
    const TStampSettings d;
    std::vector<std::string> args;
    auto add = [&](const char* option, std::string value) {
        args.emplace_back(option);
        args.push_back(std::move(value));
    };
    const TStampLayout& l = s.Layout;
    const TStampLayout& dl = d.Layout;
    if (s.Text != d.Text) add("--text", CaptionArgument(s.Text));
    // At a fixed corner --text-at is the corner; with an anchor it is the
    // inward offset, given only when set (the margin applies otherwise).
    if (l.TextAnchor == TAnchor::kNone ? (s.TextX != d.TextX || s.TextY != d.TextY) : l.TextAtGiven)
        add("--text-at", Point(s.TextX, s.TextY));
    if (s.TextColor != d.TextColor) add("--text-color", Hex(s.TextColor, 8));
    if (s.FontName != d.FontName) add("--font", s.FontName);
    // When TextSize is set, DrawLaidOutCaption derives the point size from the photo instead of
    // FontSize, so --font-size is left out then.
    if (!l.TextSize && s.FontSize != d.FontSize) add("--font-size", std::to_string(s.FontSize));
    // The renderer takes every level from 4 up as 4.
    if (std::min(s.TextLevel, 4) != std::min(d.TextLevel, 4)) add("--text-level", std::to_string(std::max(s.TextLevel, 0)));
    const picture::TTextEffects& e = s.TextEffects;
    // The effects are not compared with the defaults: each one switched on is written out in full.
    if (e.OutlineWidth > 0)
        add("--text-outline", Number(e.OutlineWidth) + (e.OutlinePercent ? "%" : "") + "," + Hex(e.OutlineColor, 8));
    if (e.Shadow)
        add("--text-shadow", Point(e.ShadowX, e.ShadowY) + "," + std::to_string(e.ShadowBlur) + "," +
                                 Hex(e.ShadowColor, 8));
    // The box's value is optional on the command line: given with "=".
    if (e.Box) args.push_back("--text-box=" + std::to_string(e.BoxPadding) + "," + Hex(e.BoxColor, 8));
    if (!overlay_file.empty()) add("--overlay", overlay_file);
    if (l.OverlayAnchor == TAnchor::kNone ? (s.OverlayX != d.OverlayX || s.OverlayY != d.OverlayY) : l.OverlayAtGiven)
        add("--overlay-at", Point(s.OverlayX, s.OverlayY));
    if (s.Opacity != d.Opacity) add("--opacity", std::to_string(s.Opacity));
    // Only the RGB bits of the key colour are compared and written, hence six hex digits; its
    // alpha byte plays no part.
    if ((s.KeyColor & 0xFFFFFF) != (d.KeyColor & 0xFFFFFF)) add("--key-color", Hex(s.KeyColor & 0xFFFFFF, 6));
    if (s.Quality != d.Quality) add("--quality", std::to_string(s.Quality));
    if (l.TextAnchor != TAnchor::kNone) add("--text-anchor", AnchorName(l.TextAnchor));
    if (l.OverlayAnchor != TAnchor::kNone) add("--overlay-anchor", AnchorName(l.OverlayAnchor));
    // Value and percent flag are both compared, so 10 pixels and 10% differ.
    if (l.Margin.value != dl.Margin.value || l.Margin.percent != dl.Margin.percent) add("--margin", LengthText(l.Margin));
    if (l.TextSize) add("--text-size", LengthText(*l.TextSize));
    if (l.OverlaySize) add("--overlay-size", LengthText(*l.OverlaySize));
    if (s.SaveFormat != d.SaveFormat) add("--format", s.SaveFormat);
    // These flags take no value, so they are pushed alone instead of through add.
    if (s.AutoOrient) args.emplace_back("--auto-orient");
    if (s.KeepMetadata) args.emplace_back("--keep-metadata");
    return args;
}

std::string ShellQuote(const std::string& arg) {
    // An empty argument never counts as plain, so it comes out as '' and still stays one argument.
    const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_./,:=+@%").find(c) != std::string_view::npos;
    });
    if (plain) return arg;
    std::string quoted = "'";
    for (char c : arg) {
        // Inside single quotes the shell takes every character literally, so a quote closes the
        // quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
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
