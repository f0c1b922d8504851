// Matching faces: fontconfig finds the installed face that best fits a
// logical font (name, weight, slant, pixel size, pitch, character set) and
// the face that has a character the chosen one lacks; FreeType opens the
// files once and their cell metrics are read. Everything is cached for the
// life of the process, under the library's lock.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text/font_faces.h"

namespace platform {

namespace {

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

std::string RequestedFamily(const LOGFONTA& lf) {
    std::string name(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    if (name.empty() || EqualsNoCase(name.c_str(), "Default")) name = DefaultFontFaceName();
    return name;
}

// The pixel size given to fontconfig: the em for negative heights, the cell
// (near enough to pick between size-specific faces) for positive ones.
double RequestedPixelSize(const LOGFONTA& lf) {
    if (lf.lfHeight == 0) return 16;
    return lf.lfHeight < 0 ? -static_cast<double>(lf.lfHeight) : static_cast<double>(lf.lfHeight);
}

std::string RequestKey(const LOGFONTA& lf) {
    std::string key = RequestedFamily(lf);
    key += '\x1f';
    key += std::to_string(static_cast<int64_t>(RequestedPixelSize(lf)));
    key += '/';
    key += std::to_string(lf.lfWeight);
    key += lf.lfItalic ? "i" : "r";
    key += std::to_string(lf.lfCharSet);
    key += '/';
    key += std::to_string(lf.lfPitchAndFamily & 3);
    return key;
}

// The fontconfig rule file added to the system's configuration (empty: none).
// Set once, before the font library is first used.
std::string& FontRulesFile() {
    static std::string file;
    return file;
}
std::atomic<bool> g_library_created{false};

// The process-wide FreeType library, fontconfig configuration and caches. All

int32_t ScaleUnits(int64_t units, int32_t em, int32_t upem) {
    return static_cast<int32_t>((units * em + upem / 2) / upem);
}

void ReadMetrics(FaceFile& file) {
    FT_Face face = file.face;
    const int32_t upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // The cell: the face's ascent and descent as the OS/2 table gives them
    // for clipping (they cover every glyph), else the horizontal header.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        file.asc_units = os2->usWinAscent;
        file.desc_units = os2->usWinDescent;
    } else if (face->ascender - face->descender > 0) {
        file.asc_units = face->ascender;
        file.desc_units = -face->descender;
    } else {
        file.asc_units = static_cast<int32_t>(face->bbox.yMax);
        file.desc_units = static_cast<int32_t>(-face->bbox.yMin);
    }
    if (file.asc_units + file.desc_units <= 0) {
        file.asc_units = upem * 4 / 5;
        file.desc_units = upem / 5;
    }
    file.underline_pos_units = face->underline_position != 0 ? -face->underline_position : upem / 10;
    file.underline_size_units = face->underline_thickness > 0 ? face->underline_thickness : upem / 20;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        file.strike_pos_units = os2->yStrikeoutPosition;
        file.strike_size_units = os2->yStrikeoutSize;
    } else {
        file.strike_pos_units = file.asc_units / 3;
        file.strike_size_units = file.underline_size_units;
    }
}

}  // namespace

bool FontLibrary::SetRulesFile(const std::string& file) {
    if (g_library_created.load()) return false;
    FontRulesFile() = file;
    return true;
}

FontLibrary& FontLibrary::Get() {
    static FontLibrary* library = new FontLibrary;  // lives until exit
    return *library;
}

FontLibrary::FontLibrary() {
    g_library_created.store(true);
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
}

// fontconfig is started only when a request is not remembered or a
// character needs a fallback face: the default caption of a program run
// before resolves without it.
void FontLibrary::EnsureConfig() {
    if (config_tried_) return;
    config_tried_ = true;
    // The system's configuration, then the program's own rules on top, then
    // the font list: loaded once for the process.
    config_ = FcInitLoadConfig();
    if (config_ != nullptr) {
        const std::string& rules = FontRulesFile();
        if (!rules.empty())
            FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
        if (!FcConfigBuildFonts(config_)) {
            FcConfigDestroy(config_);
            config_ = nullptr;
        }
    }
}

ResolvedFace* FontLibrary::Match(const LOGFONTA& lf) {
    const std::string key = RequestKey(lf);
    auto it = requests_.find(key);
    if (it != requests_.end()) return it->second.get();
    std::unique_ptr<ResolvedFace> resolved = Remembered(key);
    if (resolved == nullptr) {
        EnsureConfig();
        if (FcPattern* pattern = RequestPattern(lf)) {
            resolved = FromMatch(pattern, lf, 0);
            FcPatternDestroy(pattern);
        }
        if (resolved != nullptr) Remember(key, *resolved);
    }
    ResolvedFace* result = resolved.get();
    requests_.emplace(key, std::move(resolved));
    return result;
}

// ---- Matches remembered between runs --------------------------------------
//
// A match fontconfig made is written to a small file in the user's cache
// folder ($XDG_CACHE_HOME or ~/.cache, photostamp/font-matches-*), under a
// stamp of everything that can change fontconfig's answer: its version, its
// environment, the program's rule file, and the times and sizes of the
// configuration files, the font folders (two levels deep) and fontconfig's
// cache folders, which fc-cache rewrites whenever fonts come or go. A later
// run with the same stamp opens the remembered face directly (after checking
// the file's size and time) without starting fontconfig: about 8 ms of the
// caption's start-up. Anything unexpected in the file means it is not used.

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string HomeDir(const char* xdg, const char* fallback) {
    const std::string set = Env(xdg);
    if (!set.empty() && set[0] == '/') return set;
    const std::string home = Env("HOME");
    if (home.empty() || home[0] != '/') return "";
    return home + "/" + fallback;
}

void StampPath(std::string& stamp, const std::string& path) {
    struct stat info {};
    stamp += path;
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        stamp += "=-\n";
        return;
    }
    stamp += '=' + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + '/' +
             std::to_string(info.st_size) + '/' + std::to_string(info.st_ino) + '\n';
}

// The folder and its entries (following links), `depth` levels down.
void StampTree(std::string& stamp, const std::string& path, int depth) {
    StampPath(stamp, path);
    if (depth <= 0 || path.empty()) return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        if (names.size() > 4096) break;  // a font folder this large is stamped by its first entries
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string child = path + "/" + name;
        struct stat info {};
        if (::stat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) StampTree(stamp, child, depth - 1);
        else if (depth == 1 || name.size() > 5) StampPath(stamp, child);
    }
}

std::string ConfigStamp(const std::string& rules) {
    std::string stamp = "fontconfig " + std::to_string(FcGetVersion()) + "\n";
    for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG", "LANG",
                             "LC_ALL", "LC_CTYPE", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        stamp += std::string(name) + '=' + Env(name) + '\n';
    StampPath(stamp, rules);
    StampPath(stamp, "/etc/fonts/fonts.conf");
    StampPath(stamp, "/etc/fonts/local.conf");
    StampTree(stamp, "/etc/fonts/conf.d", 1);
    if (!Env("FONTCONFIG_FILE").empty()) StampPath(stamp, Env("FONTCONFIG_FILE"));
    if (!Env("FONTCONFIG_PATH").empty()) StampTree(stamp, Env("FONTCONFIG_PATH"), 2);
    StampTree(stamp, "/var/cache/fontconfig", 0);
    StampTree(stamp, HomeDir("XDG_CACHE_HOME", ".cache") + "/fontconfig", 0);
    StampTree(stamp, HomeDir("XDG_CONFIG_HOME", ".config") + "/fontconfig", 1);
    StampPath(stamp, Env("HOME").empty() ? "" : Env("HOME") + "/.fonts.conf");
    for (const std::string& fonts :
         {std::string("/usr/share/fonts"), std::string("/usr/local/share/fonts"),
          HomeDir("XDG_DATA_HOME", ".local/share") + "/fonts", Env("HOME").empty() ? "" : Env("HOME") + "/.fonts"})
        StampTree(stamp, fonts, 2);
    return stamp;
}

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool Plain(const std::string& text) {
    for (char c : text)
        if (c == '\t' || c == '\n' || c == '\r' || c == 0) return false;
    return true;
}

}  // namespace

void FontLibrary::LoadMemo() {
    if (memo_loaded_) return;
    memo_loaded_ = true;
    const std::string folder = HomeDir("XDG_CACHE_HOME", ".cache");
    if (folder.empty()) return;
    memo_stamp_ = ConfigStamp(FontRulesFile());
    char name[40];
    std::snprintf(name, sizeof name, "/font-matches-%016llx", static_cast<unsigned long long>(Fnv1a(memo_stamp_)));
    memo_folder_ = folder + "/photostamp";
    memo_file_ = memo_folder_ + name;
    std::FILE* in = std::fopen(memo_file_.c_str(), "rbe");
    if (in == nullptr) return;
    std::string text;
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0 && text.size() <= kMaxMemoBytes) text.append(buffer, n);
    std::fclose(in);
    if (text.size() > kMaxMemoBytes) return;
    // The stamp, a line "---", then one match a line.
    const size_t end = text.find("\n---\n");
    if (end == std::string::npos || text.compare(0, end + 1, memo_stamp_) != 0) return;
    size_t start = end + 5;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) break;
        const std::vector<std::string> f = SplitFields(text.substr(start, stop - start));
        start = stop + 1;
        if (f.size() != 11 || f[1].empty() || f[1][0] != '/') continue;
        MemoEntry entry;
        char* after = nullptr;
        entry.file = f[1];
        entry.index = static_cast<int>(std::strtol(f[2].c_str(), &after, 10));
        entry.colour = f[3] == "1";
        entry.embolden = f[4] == "1";
        entry.oblique = f[5] == "1";
        entry.weight = static_cast<int>(std::strtol(f[6].c_str(), &after, 10));
        entry.family = f[7];
        entry.style = f[8];
        entry.size = std::strtoll(f[9].c_str(), &after, 10);
        entry.mtime = f[10];
        memo_[f[0]] = std::move(entry);
    }
}

std::unique_ptr<ResolvedFace> FontLibrary::Remembered(const std::string& key) {
    if (ft == nullptr) return nullptr;
    LoadMemo();
    auto it = memo_.find(key);
    if (it == memo_.end()) return nullptr;
    const MemoEntry& entry = it->second;
    struct stat info {};
    if (::stat(entry.file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != entry.size ||
        std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) != entry.mtime)
        return nullptr;
    FaceFile* face = Open(entry.file.c_str(), entry.index, entry.colour);
    if (face == nullptr || face->colour != entry.colour) return nullptr;
    auto resolved = std::make_unique<ResolvedFace>();
    resolved->file = face;
    resolved->embolden = entry.embolden;
    resolved->oblique = entry.oblique;
    face->weight = entry.weight;
    face->family = entry.family;
    face->style = entry.style;
    return resolved;
}

void FontLibrary::Remember(const std::string& key, const ResolvedFace& resolved) {
    LoadMemo();
    const FaceFile& face = *resolved.file;
    if (memo_file_.empty() || !Plain(key) || !Plain(face.file) || !Plain(face.family) || !Plain(face.style) ||
        face.file.empty() || face.file[0] != '/' || memo_.size() >= kMaxMemoEntries)
        return;
    struct stat info {};
    if (::stat(face.file.c_str(), &info) != 0) return;
    const int index = static_cast<int>(face.face->face_index);
    MemoEntry entry{face.file, index, face.colour, resolved.embolden, resolved.oblique, face.weight, face.family,
                    face.style, static_cast<int64_t>(info.st_size),
                    std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec)};
    memo_[key] = std::move(entry);
    // The whole file again, written beside it and renamed over it: readers
    // see the old one or the new one, never half of one.
    std::string text = memo_stamp_ + "---\n";
    for (const auto& [k, e] : memo_)
        text += k + '\t' + e.file + '\t' + std::to_string(e.index) + '\t' + (e.colour ? "1" : "0") + '\t' +
                (e.embolden ? "1" : "0") + '\t' + (e.oblique ? "1" : "0") + '\t' + std::to_string(e.weight) + '\t' +
                e.family + '\t' + e.style + '\t' + std::to_string(e.size) + '\t' + e.mtime + '\n';
    const std::string parent = memo_folder_.substr(0, memo_folder_.rfind('/'));
    ::mkdir(parent.c_str(), 0700);
    ::mkdir(memo_folder_.c_str(), 0700);
    char temp[64];
    std::snprintf(temp, sizeof temp, ".tmp-%d-%llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(Fnv1a(key)));
    const std::string temp_file = memo_folder_ + "/" + temp;
    const int fd = ::open(temp_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp_file.c_str(), memo_file_.c_str()) != 0) ::unlink(temp_file.c_str());
}

ResolvedFace* FontLibrary::Fallback(const LOGFONTA& lf, char32_t cp, FaceKind kind) {
    const std::string request = RequestKey(lf);
    if (fallback_count_ >= kMaxFallbacks) {
        fallbacks_.clear();
        fallback_count_ = 0;
    }
    auto& known = fallbacks_[request];
    const char32_t key = cp | static_cast<char32_t>(kind) << 24;
    if (auto it = known.find(key); it != known.end()) return it->second;
    EnsureConfig();
    // The best face with the character is the first one that has it in the
    // request's sorted list (fontconfig ranks the character set above every
    // other property); characters no face has are known at once. Each
    // lookup is a walk over the list's character sets, never a full match;
    // a face is prepared and opened the first time it gives a character.
    ResolvedFace* result = nullptr;
    if (AnyFaceHas(cp)) {
        FcPattern* pattern = nullptr;
        auto sorted = sorted_.find(request);
        if (sorted == sorted_.end()) {
            FcFontSet* set = nullptr;
            pattern = RequestPattern(lf);
            if (pattern != nullptr) {
                FcResult status = FcResultNoMatch;
                set = FcFontSort(config_, pattern, FcFalse, nullptr, &status);
            }
            sorted = sorted_.emplace(request, set).first;
        }
        FcFontSet* fonts = sorted->second;
        auto& opened = prepared_[request];
        // A run of characters from one fallback face: the face the last
        // character came from is tried first, and it is the answer when no
        // face ranked before it has the character (one look in the union of
        // their character sets, made once per face) — the same face the walk
        // below would find.
        int first = 0;
        RunHint& hint = run_hints_[request];
        if (kind == FaceKind::Any && fonts != nullptr && hint.rank >= 0 && hint.rank < fonts->nfont) {
            FcCharSet* charset = nullptr;
            const auto before = hint.before.find(hint.rank);
            if (before != hint.before.end() &&
                FcPatternGetCharSet(fonts->fonts[hint.rank], FC_CHARSET, 0, &charset) == FcResultMatch &&
                FcCharSetHasChar(charset, cp) && !FcCharSetHasChar(before->second, cp))
                first = hint.rank;
        }
        int found_rank = -1;
        for (int i = first; fonts != nullptr && i < fonts->nfont && result == nullptr; ++i) {
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, cp))
                continue;
            if (kind != FaceKind::Any) {
                FcBool color = FcFalse;
                const bool is_colour = FcPatternGetBool(fonts->fonts[i], FC_COLOR, 0, &color) == FcResultMatch && color;
                if (is_colour != (kind == FaceKind::Colour)) continue;
            }
            auto found = opened.find(i);
            if (found == opened.end()) {
                if (pattern == nullptr) pattern = RequestPattern(lf);
                std::unique_ptr<ResolvedFace> face;
                if (pattern != nullptr) {
                    if (FcPattern* match = FcFontRenderPrepare(config_, pattern, fonts->fonts[i])) {
                        face = FromPrepared(match, lf, cp);
                        FcPatternDestroy(match);
                    }
                }
                found = opened.emplace(i, std::move(face)).first;
            }
            result = found->second.get();
            if (result != nullptr) found_rank = i;
        }
        if (kind == FaceKind::Any && found_rank >= 0) {
            hint.rank = found_rank;
            // The union of the character sets ranked before the face, made
            // once for each of a few faces.
            if (hint.before.find(found_rank) == hint.before.end() && hint.before.size() < kMaxRunHints) {
                FcCharSet* before = FcCharSetCreate();
                for (int i = 0; i < found_rank; ++i) {
                    FcCharSet* charset = nullptr;
                    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
                        FcCharSetMerge(before, charset, nullptr);
                }
                hint.before.emplace(found_rank, before);
            }
        }
        if (pattern != nullptr) FcPatternDestroy(pattern);
    }
    known.emplace(key, result);
    ++fallback_count_;
    return result;
}

bool FontLibrary::SetSize(FaceFile* file, int32_t em) {
    if (file->current_em == em) return true;
    FT_Error error = 0;
    if (file->colour) {
        // The smallest strike at least as large as the size, else the largest.
        FT_Face face = file->face;
        int best = -1;
        for (int i = 0; i < face->num_fixed_sizes; ++i) {
            const FT_Pos ppem = face->available_sizes[i].y_ppem >> 6;
            if (best < 0) {
                best = i;
                continue;
            }
            const FT_Pos have = face->available_sizes[best].y_ppem >> 6;
            if ((have < em && ppem > have) || (ppem >= em && ppem < have)) best = i;
        }
        error = best < 0 ? 1 : FT_Select_Size(face, best);
        if (error == 0) file->strike_ppem = static_cast<int32_t>(face->available_sizes[best].y_ppem >> 6);
        if (file->strike_ppem <= 0) error = 1;
    } else {
        error = FT_Set_Pixel_Sizes(file->face, 0, static_cast<FT_UInt>(em));
    }
    if (error != 0) {
        file->current_em = -1;
        return false;
    }
    file->current_em = em;
    return true;
}

hb_font_t* FontLibrary::Shaper(FaceFile* file, int32_t em) {
    if (file->shaper == nullptr) {
        if (file->colour) {
            // The strikes' advances come from the face's metrics tables,
            // scaled to the size below.
            hb_face_t* face = hb_ft_face_create_referenced(file->face);
            file->shaper = hb_font_create(face);
            hb_face_destroy(face);
        } else {
            file->shaper = hb_ft_font_create_referenced(file->face);
            // Hinted advances, as the glyphs are drawn.
            hb_ft_font_set_load_flags(file->shaper, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
        }
        file->shaper_em = -1;
    }
    if (file->shaper_em != em) {
        if (file->colour) hb_font_set_scale(file->shaper, em * 64, em * 64);
        else hb_ft_font_changed(file->shaper);  // takes the size set on the face
        file->shaper_em = em;
    }
    return file->shaper;
}

FcPattern* FontLibrary::RequestPattern(const LOGFONTA& lf) {
    if (ft == nullptr || config_ == nullptr) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    const std::string family = RequestedFamily(lf);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const int weight = lf.lfWeight > 0 ? std::clamp(lf.lfWeight, 1, 1000) : FW_NORMAL;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, RequestedPixelSize(lf));
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    if (lf.lfCharSet == HANGUL_CHARSET)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// Opens the best match of `pattern`. With `cp` != 0 the match must have that
// character, or there is none; only such fallbacks may be colour faces (the
// face a caption asks for by name is always an outline face).
std::unique_ptr<ResolvedFace> FontLibrary::FromMatch(FcPattern* pattern, const LOGFONTA& lf, char32_t cp) {
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    if (match == nullptr) return nullptr;
    std::unique_ptr<ResolvedFace> resolved = FromPrepared(match, lf, cp);
    FcPatternDestroy(match);
    return resolved;
}

bool FontLibrary::AnyFaceHas(char32_t cp) {
    EnsureConfig();
    if (config_ == nullptr) return false;
    if (every_char_ == nullptr) {
        every_char_ = FcCharSetCreate();
        for (FcSetName which : {FcSetSystem, FcSetApplication}) {
            FcFontSet* fonts = FcConfigGetFonts(config_, which);
            for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
                FcCharSet* charset = nullptr;
                if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
                    FcCharSetMerge(every_char_, charset, nullptr);
            }
        }
    }
    return FcCharSetHasChar(every_char_, cp);
}

// A prepared match (the face and what the request makes of it) opened.
std::unique_ptr<ResolvedFace> FontLibrary::FromPrepared(FcPattern* match, const LOGFONTA& lf, char32_t cp) {
    std::unique_ptr<ResolvedFace> resolved;
    FcChar8* file = nullptr;
    int index = 0;
    FcCharSet* charset = nullptr;
    FcBool color = FcFalse;
    const bool is_colour = FcPatternGetBool(match, FC_COLOR, 0, &color) == FcResultMatch && color;
    const bool usable = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                        (cp == 0 || (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                                     FcCharSetHasChar(charset, cp))) &&
                        (!is_colour || cp != 0);
    if (usable) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FaceFile* face = Open(reinterpret_cast<const char*>(file), index, is_colour)) {
            resolved = std::make_unique<ResolvedFace>();
            resolved->file = face;
            int fc_weight = FC_WEIGHT_REGULAR;
            FcPatternGetInteger(match, FC_WEIGHT, 0, &fc_weight);
            int fc_slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(match, FC_SLANT, 0, &fc_slant);
            FcBool embolden = FcFalse;
            FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
            // Bold asked of a face that is not: make it heavier. Italic asked
            // of an upright face: slant it. Colour strikes are drawn as they are.
            resolved->embolden = !face->colour && (embolden || (lf.lfWeight >= FW_BOLD && fc_weight < FC_WEIGHT_DEMIBOLD));
            resolved->oblique = !face->colour && lf.lfItalic != 0 && fc_slant == FC_SLANT_ROMAN;
            face->weight = static_cast<int>(FcWeightToOpenType(fc_weight));
            FcChar8* text = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch)
                face->family = reinterpret_cast<const char*>(text);
            if (FcPatternGetString(match, FC_STYLE, 0, &text) == FcResultMatch)
                face->style = reinterpret_cast<const char*>(text);
        }
    }
    return resolved;
}

// Outline faces, and colour faces made of bitmap strikes; other bitmap faces
// are not used.
FaceFile* FontLibrary::Open(const char* path, int index, bool colour) {
    const std::string key = std::string(path) + '#' + std::to_string(index);
    auto it = files_.find(key);
    if (it != files_.end()) return it->second.get();
    FT_Face face = nullptr;
    std::unique_ptr<FaceFile> file;
    if (FT_New_Face(ft, path, index, &face) == 0) {
        const bool strikes = colour && FT_HAS_COLOR(face) && FT_HAS_FIXED_SIZES(face) && !FT_IS_SCALABLE(face);
        if (FT_IS_SCALABLE(face) || strikes) {
            file = std::make_unique<FaceFile>();
            file->face = face;
            file->file = path;
            file->colour = strikes;
            ReadMetrics(*file);
        } else {
            FT_Done_Face(face);
        }
    }
    FaceFile* result = file.get();
    files_.emplace(key, std::move(file));
    return result;
}

void FontObject::Resolve(FontLibrary& library) {
    if (resolved) return;
    resolved = true;
    face = library.Match(lf);
    if (face == nullptr) return;
    const FaceFile& file = *face->file;
    const int32_t upem = file.face->units_per_EM > 0 ? file.face->units_per_EM : 2048;
    const int64_t cell_units = int64_t{file.asc_units} + file.desc_units;
    // Negative height: the em in pixels. Positive: the cell in pixels,
    // split between ascent and descent as the face splits it. Zero: a
    // 16-pixel cell.
    const int64_t cell = lf.lfHeight > 0 ? lf.lfHeight : lf.lfHeight == 0 ? 16 : 0;
    int64_t em64 = lf.lfHeight < 0 ? -int64_t{lf.lfHeight} : (cell * upem + cell_units / 2) / cell_units;
    // FreeType takes pixel sizes up to 16 bits.
    em64 = std::clamp<int64_t>(em64, 1, 0xFFFF);
    em = static_cast<int32_t>(em64);
    if (cell > 0 && cell <= 0xFFFF) {
        ascent = static_cast<int32_t>((cell * file.asc_units + cell_units / 2) / cell_units);
        descent = static_cast<int32_t>(cell) - ascent;
    } else {
        ascent = ScaleUnits(file.asc_units, em, upem);
        descent = ScaleUnits(file.desc_units, em, upem);
    }
    underline_pos = std::max(1, ScaleUnits(file.underline_pos_units, em, upem));
    underline_size = std::max(1, ScaleUnits(file.underline_size_units, em, upem));
    strike_pos = std::max(1, ScaleUnits(file.strike_pos_units, em, upem));
    strike_size = std::max(1, ScaleUnits(file.strike_size_units, em, upem));
}

}  // namespace platform
