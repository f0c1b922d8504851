/*
 * Keeps a font description and creates the platform font handle from it on the first call to
 * Handle. Each setter goes through ModifyHandle, most of them by way of Modify. ModifyHandle holds
 * the owner's critical section when one is set, applies the change, and drops the cached handle
 * when the change affects the created font. It then calls OnChange, and deletes the dropped handle
 * only after that. SetHandle works the other way round: it adopts a handle and reads its
 * description back.
 */
#include "platform/text/font.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gdi/gdi.h"

namespace platform {

COLORREF ColorToRGB(TColor color) {
    // A negative colour names a system colour by its low byte; any other colour keeps its low 24
    // bits as RGB.
    if (color < 0) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0x00FFFFFF;
}

namespace {
constexpr const char* kDefaultName = "MS Sans Serif";
constexpr int32_t kDefaultHeight = -11;  // 8 points at 96 pixels per inch
}  // namespace

TFont::TFont() : name_(kDefaultName), height_(kDefaultHeight) {}

TFont::~TFont() {
    if (handle_ != 0) DeleteObject(handle_);
}

template <typename F>
void TFont::Modify(bool rebuild, F&& change) {
    ModifyHandle([&] {
        change();
        // Used by SetColor: colour is not part of the created font, so the cached handle stays.
        if (!rebuild) return HFONT{0};
        const HFONT dropped = handle_;
        handle_ = 0;
        return dropped;
    });
}

template <typename F>
void TFont::ModifyHandle(F&& change) {
    if (OwnerCriticalSection != nullptr) EnterCriticalSection(*OwnerCriticalSection);
    HFONT dropped = 0;
    try {
        dropped = change();
        Changed();
    } catch (...) {
        // If the change or an observer throws, the dropped handle is still deleted and the lock
        // released before rethrowing.
        if (dropped != 0) DeleteObject(dropped);
        if (OwnerCriticalSection != nullptr) LeaveCriticalSection(*OwnerCriticalSection);
        throw;
    }
    // The old handle goes only now that observers have taken it out of use.
    if (dropped != 0) DeleteObject(dropped);
    if (OwnerCriticalSection != nullptr) LeaveCriticalSection(*OwnerCriticalSection);
}

void TFont::Changed() {
    if (OnChange) OnChange(this);
}

void TFont::Assign(TPersistent* Source) {
    auto* other = dynamic_cast<TFont*>(Source);
    if (other == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    if (other == this) return;
    // Assign copies quality as well, while each setter below resets it to DEFAULT_QUALITY.
    Modify(true, [&] {
        name_ = other->name_;
        height_ = other->height_;
        style_ = other->style_;
        color_ = other->color_;
        charset_ = other->charset_;
        pitch_ = other->pitch_;
        pixels_per_inch_ = other->pixels_per_inch_;
        quality_ = other->quality_;
    });
}

void TFont::SetName(const std::string& name) {
    Modify(true, [&] { name_ = name; quality_ = DEFAULT_QUALITY; });
}

int32_t TFont::Size() const {
    // Points from pixels: -Height * 72 / PixelsPerInch, rounded (MulDiv style).
    const int64_t num = -static_cast<int64_t>(height_) * 72;
    const int64_t den = pixels_per_inch_;
    // Example: height -11 at 96 pixels per inch gives 792 / 96, rounded half away from zero to 8
    // points.
    const int64_t q = (num >= 0 ? num + den / 2 : num - den / 2) / den;
    return static_cast<int32_t>(q);
}

void TFont::SetSize(int32_t points) {
    const int64_t num = static_cast<int64_t>(points) * pixels_per_inch_;
    // Example: 8 points at 96 pixels per inch is 768 / 72, which rounds to 11 and is stored as
    // height -11.
    const int64_t q = (num >= 0 ? num + 36 : num - 36) / 72;
    // Heights beyond 32 bits cannot be asked for; keep the nearest one.
    SetHeight(static_cast<int32_t>(std::clamp<int64_t>(-q, INT32_MIN + 1, INT32_MAX)));
}

void TFont::SetHeight(int32_t height) {
    Modify(true, [&] { height_ = height; quality_ = DEFAULT_QUALITY; });
}

void TFont::SetStyle(TFontStyles style) {
    Modify(true, [&] { style_ = style; quality_ = DEFAULT_QUALITY; });
}

void TFont::SetColor(TColor color) {
    Modify(false, [&] { color_ = color; });
}

void TFont::SetCharset(TFontCharset charset) {
    Modify(true, [&] { charset_ = charset; quality_ = DEFAULT_QUALITY; });
}

void TFont::SetPitch(TFontPitch pitch) {
    Modify(true, [&] { pitch_ = pitch; quality_ = DEFAULT_QUALITY; });
}

// The handle is built lazily and cached until a rebuilding change clears it.
HFONT TFont::Handle() {
    if (handle_ == 0) {
        LOGFONTA lf;
        lf.lfHeight = height_;
        lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = (style_ & fsItalic) ? 1 : 0;
        lf.lfUnderline = (style_ & fsUnderline) ? 1 : 0;
        lf.lfStrikeOut = (style_ & fsStrikeOut) ? 1 : 0;
        lf.lfCharSet = charset_;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = quality_;
        lf.lfPitchAndFamily = pitch_ == fpVariable ? VARIABLE_PITCH
                              : pitch_ == fpFixed  ? FIXED_PITCH
                                                   : DEFAULT_PITCH;
        // At most LF_FACESIZE - 1 characters of the name are copied; a longer name is cut.
        std::strncpy(lf.lfFaceName, name_.c_str(), LF_FACESIZE - 1);
        handle_ = CreateFontIndirectA(&lf);
    }
    return handle_;
}

void TFont::SetHandle(HFONT handle) {
    ModifyHandle([&] {
        // Setting the current handle again must not delete it.
        const HFONT dropped = handle != handle_ ? handle_ : 0;
        handle_ = handle;
        LOGFONTA lf;
        // If the handle cannot be described, it is still adopted, but the stored description stays
        // as it was.
        if (GetFontLogFont(handle, &lf)) {
            name_ = std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
            height_ = lf.lfHeight;
            style_ = (lf.lfWeight >= FW_BOLD ? fsBold : 0) | (lf.lfItalic ? fsItalic : 0) |
                     (lf.lfUnderline ? fsUnderline : 0) | (lf.lfStrikeOut ? fsStrikeOut : 0);
            charset_ = lf.lfCharSet;
            // The low two bits of lfPitchAndFamily hold the pitch; the family bits are ignored.
            const uint8_t pitch = lf.lfPitchAndFamily & 3;
            pitch_ = pitch == VARIABLE_PITCH ? fpVariable : pitch == FIXED_PITCH ? fpFixed : fpDefault;
            quality_ = lf.lfQuality;
        }
        return dropped;
    });
}

}  // namespace platform
