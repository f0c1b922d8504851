// The font services' shared state, for the platform's text sources only: the
// opened faces, the process-wide library that finds them (font_match.cpp) and
// the object behind a font handle.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/gdi_objects.h"
#include "platform/text/fonts.h"

struct _FcConfig;
struct _FcPattern;
struct _FcFontSet;
struct _FcCharSet;
struct hb_font_t;

namespace platform {

// One opened font file (face index within the file).
struct FaceFile {
    FT_Face face = nullptr;
    int32_t current_em = -1;  // pixel size last set on `face`
    int32_t asc_units = 0;    // cell ascent and descent in font units
    int32_t desc_units = 0;
    int32_t underline_pos_units = 0;  // below the baseline, positive down
    int32_t underline_size_units = 0;
    int32_t strike_pos_units = 0;     // above the baseline
    int32_t strike_size_units = 0;
    std::string family;
    std::string style;
    std::string file;
    int weight = 400;  // OpenType weight of the face
    // A colour face of bitmap strikes (colour emoji): glyphs are loaded from
    // the strike nearest the size and scaled, never from outlines.
    bool colour = false;
    int32_t strike_ppem = 0;  // pixels per em of the strike selected
    hb_font_t* shaper = nullptr;  // the shaper's view of the face, made on first use
    int32_t shaper_em = -1;       // pixel size the shaper's font was last told of
};

// A face as one request uses it: synthetic bold or slant may apply.
struct ResolvedFace {
    FaceFile* file = nullptr;
    bool embolden = false;
    bool oblique = false;
};

// The process-wide FreeType library, fontconfig configuration and caches. All
// use happens under `mutex`: FreeType faces are not safe to share between
// threads otherwise.
class FontLibrary {
public:
    static FontLibrary& Get();
    // The fontconfig rule file to load on top of the system's (empty: none);
    // false once the library exists.
    static bool SetRulesFile(const std::string& file);

    std::mutex mutex;
    FT_Library ft = nullptr;
    std::vector<uint8_t> scratch;  // clipped glyph coverage, reused

    // Glyph advances in whole pixels, as loading the glyph gives them, so a
    // glyph that is not drawn is loaded once at most: keyed by face, size,
    // glyph and load mode. Bounded: emptied when it grows past kMaxAdvances.
    struct AdvanceKey {
        const FaceFile* file;
        uint64_t glyph;  // em << 34 | index << 2 | mono << 1 | embolden
        bool operator==(const AdvanceKey&) const = default;
    };
    struct AdvanceHash {
        size_t operator()(const AdvanceKey& k) const {
            return std::hash<const void*>()(k.file) ^ std::hash<uint64_t>()(k.glyph * 0x9E3779B97F4A7C15ull);
        }
    };
    static constexpr size_t kMaxAdvances = 1 << 16;
    std::unordered_map<AdvanceKey, int64_t, AdvanceHash> advances;

    // The face that best fits the logical font, or nullptr when none can be
    // opened at all.
    ResolvedFace* Match(const LOGFONTA& lf);
    // A face that has `cp`, preferring the request's family and style, or
    // nullptr when no installed face has it; of the kind asked for (colour
    // faces for emoji, outline faces for their text form).
    enum class FaceKind { Any = 0, Colour = 1, Outline = 2 };
    ResolvedFace* Fallback(const LOGFONTA& lf, char32_t cp, FaceKind kind = FaceKind::Any);
    // Sets the face's pixel size (outline faces) or picks its strike (colour
    // faces); false when the face cannot take it.
    bool SetSize(FaceFile* file, int32_t em);
    // The shaper's font for the face at `em` pixels per em (SetSize first).
    hb_font_t* Shaper(FaceFile* file, int32_t em);

private:
    FontLibrary();
    void EnsureConfig();
    // Matches remembered between runs (see font_match.cpp).
    struct MemoEntry {
        std::string file;
        int index = 0;
        bool colour = false, embolden = false, oblique = false;
        int weight = 400;
        std::string family, style;
        int64_t size = 0;
        std::string mtime;
    };
    static constexpr size_t kMaxMemoEntries = 256;
    static constexpr size_t kMaxMemoBytes = 256 << 10;
    void LoadMemo();
    std::unique_ptr<ResolvedFace> Remembered(const std::string& key);
    void Remember(const std::string& key, const ResolvedFace& resolved);
    bool memo_loaded_ = false;
    std::string memo_stamp_, memo_folder_, memo_file_;
    std::unordered_map<std::string, MemoEntry> memo_;
    bool config_tried_ = false;
    _FcPattern* RequestPattern(const LOGFONTA& lf);
    std::unique_ptr<ResolvedFace> FromMatch(_FcPattern* pattern, const LOGFONTA& lf, char32_t cp);
    std::unique_ptr<ResolvedFace> FromPrepared(_FcPattern* match, const LOGFONTA& lf, char32_t cp);
    bool AnyFaceHas(char32_t cp);
    FaceFile* Open(const char* path, int index, bool colour);

    _FcConfig* config_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<FaceFile>> files_;
    std::unordered_map<std::string, std::unique_ptr<ResolvedFace>> requests_;
    std::unordered_map<std::string, std::unordered_map<char32_t, ResolvedFace*>> fallbacks_;
    // Per request, the place of the fallback face the last character came
    // from and the characters of every face ranked before it.
    struct RunHint {
        int rank = -1;
        std::unordered_map<int, _FcCharSet*> before;  // by rank
    };
    static constexpr size_t kMaxRunHints = 8;
    std::unordered_map<std::string, RunHint> run_hints_;
    size_t fallback_count_ = 0;
    // Per request, every installed face in the order fontconfig prefers
    // them for it: a fallback is the first that has the character.
    std::unordered_map<std::string, _FcFontSet*> sorted_;
    // Per request, the faces of that list opened so far (by their place in
    // it): a face is prepared and opened once, however many characters it
    // gives.
    std::unordered_map<std::string, std::unordered_map<int, std::unique_ptr<ResolvedFace>>> prepared_;
    // The last request's key and the fallbacks found for its characters:
    // bounded, emptied when it grows past kMaxFallbacks.
    static constexpr size_t kMaxFallbacks = 1 << 14;
    _FcCharSet* every_char_ = nullptr;  // the characters some face has, made on first use
};

// A font handle's object: its logical font and, once used, the face and cell
// metrics it resolves to.
struct FontObject : GdiObject {
    FontObject() : GdiObject(GdiKind::Font) {}
    LOGFONTA lf;

    bool resolved = false;
    ResolvedFace* face = nullptr;  // nullptr: no face available, nothing drawn
    int32_t em = 0;                // pixels per em
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t underline_pos = 0;
    int32_t underline_size = 0;
    int32_t strike_pos = 0;
    int32_t strike_size = 0;

    bool Mono() const { return lf.lfQuality == NONANTIALIASED_QUALITY; }
    // One line's height: the cell (the faces have no external leading).
    int32_t LineHeight() const { return ascent + descent; }

    // Finds the face and works out the metrics. Caller holds the library lock.
    void Resolve(FontLibrary& library);
};

}  // namespace platform
