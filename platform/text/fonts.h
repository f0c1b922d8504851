// Font and text services: logical fonts, the stock system font, text colour and
// background mode, text output and measuring. Text is rasterised with FreeType
// into the section selected into the device context; faces are found with
// fontconfig. The A forms take UTF-8 (invalid bytes show as U+FFFD), the W
// forms UTF-16.
//
// Text is laid out in lines (a line feed, CR LF, U+2028 or U+2029 starts the
// next one a line height lower, at the same left edge); within a line,
// right-to-left and complex scripts are put in bidirectional order and shaped,
// characters the face lacks come from a fallback face per run, colour emoji
// keep their colours (a monochrome font draws their alpha shape in the text
// colour), and controls draw nothing and advance nothing. Latin, Hangul, CJK
// and other text that needs no shaping is one glyph per character at the
// glyphs' whole-pixel advances, with no kerning or ligatures.
//
// Text output blends the text colour into each pixel by the glyph's coverage
// and keeps the pixel's alpha byte: in white text on black the blue byte is
// the coverage. NONANTIALIASED_QUALITY gives coverage 0 or 255 only. Output is
// always clipped to the section; a DC without a section draws nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/types.h"

namespace platform {

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    int32_t lfHeight = 0;       // < 0: em height in pixels; > 0: cell height; 0: default
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;       // FW_NORMAL 400, FW_BOLD 700
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};  // UTF-8, NUL-terminated
};

constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t HANGUL_CHARSET = 129;
constexpr uint8_t OUT_DEFAULT_PRECIS = 0;
constexpr uint8_t CLIP_DEFAULT_PRECIS = 0;
constexpr uint8_t DEFAULT_QUALITY = 0;
constexpr uint8_t NONANTIALIASED_QUALITY = 3;
constexpr uint8_t ANTIALIASED_QUALITY = 4;
constexpr uint8_t DEFAULT_PITCH = 0;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;

constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int which);

HFONT CreateFontIndirectA(const LOGFONTA* font);
// Reads the logical font a font handle was made from (false for other handles).
bool GetFontLogFont(HFONT font, LOGFONTA* out);
// A fontconfig rule file to load on top of the system's configuration when
// faces are first looked up (once per process). Call it at start-up, before
// any text is measured or drawn; false (and no effect) once faces have been
// looked up.
bool SetFontRulesFile(const std::string& file);

// The language text is shaped for (a BCP 47 tag such as "ar", "fa", "sr" or
// "ja"), for the forms some scripts draw differently by language. Empty (the
// default): each run's script gives its usual language.
void SetTextLanguage(const std::string& language);

// The face name used for "Default" and for the stock font.
const char* DefaultFontFaceName();

// The installed face a font handle resolves to (found by fontconfig the first
// time the handle is used): for diagnostics and tests.
struct FontFaceInfo {
    std::string family;
    std::string style;
    std::string file;
    int weight = 0;                 // 100..1000, 400 regular, 700 bold
    bool synthetic_bold = false;    // bold asked of a face that is not
    bool synthetic_italic = false;  // italic asked of an upright face
    int32_t em = 0;                 // pixels per em
};
bool GetFontFaceInfo(HFONT font, FontFaceInfo* out);

// Cell metrics of the font selected into a device context, in pixels.
struct TEXTMETRICA {
    int32_t tmHeight = 0;  // tmAscent + tmDescent: the cell height
    int32_t tmAscent = 0;  // baseline below the cell's top
    int32_t tmDescent = 0;
    int32_t tmInternalLeading = 0;
};
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF color);  // returns the previous colour
int SetBkMode(HDC dc, int mode);                // returns the previous mode, 0 on error
COLORREF SetBkColor(HDC dc, COLORREF color);    // fill of OPAQUE mode; returns the previous

// Draws text with its first line's cell's top-left corner at (x, y) (the
// cell is the font's ascent + descent high; each further line one cell lower). ETO_CLIPPED clips to *rect as well;
// ETO_OPAQUE fills *rect with the background colour first. In OPAQUE
// background mode the text's cell is filled first. False for a bad DC or a
// negative count; the spacing array is not used.
constexpr uint32_t ETO_OPAQUE = 0x0002;
constexpr uint32_t ETO_CLIPPED = 0x0004;
bool ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect,
                 const char* text, int32_t count, const int32_t* dx);
bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const TRect* rect,
                 const char16_t* text, int32_t count, const int32_t* dx);

constexpr uint32_t DT_TOP = 0x0000;
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_BOTTOM = 0x0008;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
// Lays text out in *rect: lines break at line feeds (unless DT_SINGLELINE)
// and, with DT_WORDBREAK, between words that would pass the right edge; each
// line is aligned left, centred or right; DT_VCENTER and DT_BOTTOM place a
// single line. Clipped to *rect unless DT_NOCLIP. DT_CALCRECT draws nothing
// and sets rect->Right and rect->Bottom to the text's extent. A count of -1
// takes the text up to its terminating zero. Returns the height of the text
// drawn (or measured).
int32_t DrawTextA(HDC dc, const char* text, int32_t count, TRect* rect, uint32_t format);
int32_t DrawTextW(HDC dc, const char16_t* text, int32_t count, TRect* rect, uint32_t format);

// cx: the widest line's advance in whole pixels; cy: the cell height times
// the number of lines (one for the empty string).
bool GetTextExtentPoint32A(HDC dc, const char* text, int32_t count, TSize* size);
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t count, TSize* size);
// The same, except that a line is measured only until it reaches max_width:
// cx is the exact width when it is less than max_width, else some width of
// at least max_width. For callers that clip to max_width anyway: the glyphs
// beyond it are never looked at.
bool GetTextExtentLimitedA(HDC dc, const char* text, int32_t count, int32_t max_width, TSize* size);
bool GetTextExtentLimitedW(HDC dc, const char16_t* text, int32_t count, int32_t max_width, TSize* size);

}  // namespace platform
