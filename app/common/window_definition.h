// The main window and its controls: positions and sizes (pixels, relative to
// the parent), captions, tab order and the form's font, in the order the
// controls are created. The Qt window is built from this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text/font.h"

namespace app {

enum class ControlKind { Form, Button, ScrollBox, Image };

struct ControlDefinition {
    std::string_view name;
    ControlKind kind;
    std::string_view parent;  // empty for the form
    int32_t left, top, width, height;
    std::string_view caption;  // UTF-8
    int32_t tab_order;         // -1 for the form
};

inline constexpr std::array<ControlDefinition, 9> kWindowDefinition{{
    {"Form1", ControlKind::Form, "", 149, 72, 775, 609, "Form1", -1},
    {"BtnWrite", ControlKind::Button, "Form1", 672, 56, 75, 25, "글자쓰기", 0},
    {"BtnSave", ControlKind::Button, "Form1", 672, 96, 75, 25, "저장하기", 1},
    {"BtnLoad", ControlKind::Button, "Form1", 672, 16, 75, 25, "불러오기", 2},
    {"ScrollBox1", ControlKind::ScrollBox, "Form1", 8, 8, 641, 409, "", 3},
    {"Image321", ControlKind::Image, "ScrollBox1", 0, 0, 273, 201, "", 0},
    {"BtnImageMerge", ControlKind::Button, "Form1", 672, 152, 75, 25, "이미지 합성", 4},
    {"Image322", ControlKind::Image, "Form1", 8, 440, 300, 130, "", 5},
    {"BtnTransfer", ControlKind::Button, "Form1", 668, 200, 83, 25, "배경투명합성", 6},
}};

constexpr const ControlDefinition& Control(std::string_view name) {
    for (const auto& c : kWindowDefinition)
        if (c.name == name) return c;
    return kWindowDefinition[0];
}

// The form's colour, which every control takes from its parent.
inline constexpr platform::TColor kFormColor = platform::clBtnFace;
// The form's font: "MS Sans Serif", 11 pixels em height, no style.
inline constexpr std::string_view kFormFontName = "MS Sans Serif";
inline constexpr int32_t kFormFontHeight = -11;

}  // namespace app
