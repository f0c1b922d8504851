// PNG pictures: every colour type and bit depth read into 32-bit ARGB by
// rules written here (not libpng's), interlaced equal to non-interlaced, the
// same picture as PNG and as BMP, alpha through save and load, and damaged
// files refused or read safely. The PNG files are written by this test's own
// small writer (chunks, CRCs and the Adam7 passes by hand, zlib for the data).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/pictures/graphics.h"
#include "platform/pictures/png_image.h"

namespace {

using pictures_test::ScratchDir;
using pictures_test::TestData;
using pictures_test::WriteFileBytes;

void Be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    Be32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Be32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) throw std::runtime_error("zlib");
    out.resize(size);
    return out;
}

// A PNG: samples(x, y, channel) in the bit depth's range.
struct PngSpec {
    int width = 37, height = 23;  // odd sizes: partial bytes, every Adam7 pass
    int depth = 8;
    int color_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    bool interlaced = false;
    std::vector<uint8_t> plte, trns;
    std::function<uint32_t(int, int, int)> sample;
    // Chunks put before / after the image data (name, bytes).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before_idat, after_idat;
};

int Channels(int color_type) { return color_type == 0 || color_type == 3 ? 1 : color_type == 4 ? 2 : color_type == 2 ? 3 : 4; }

// The filtered (filter type 0) scanlines, pass by pass when interlaced.
std::vector<uint8_t> RawData(const PngSpec& s) {
    struct Pass { int x0, y0, dx, dy; };
    const std::vector<Pass> passes = s.interlaced
        ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
        : std::vector<Pass>{{0, 0, 1, 1}};
    const int channels = Channels(s.color_type);
    std::vector<uint8_t> raw;
    for (const Pass& p : passes) {
        if (p.x0 >= s.width || p.y0 >= s.height) continue;  // an empty pass has no rows at all
        for (int y = p.y0; y < s.height; y += p.dy) {
            raw.push_back(0);
            uint32_t bits = 0;
            int nbits = 0;
            for (int x = p.x0; x < s.width; x += p.dx)
                for (int c = 0; c < channels; ++c) {
                    const uint32_t v = s.sample(x, y, c);
                    if (s.depth == 16) {
                        raw.push_back(static_cast<uint8_t>(v >> 8));
                        raw.push_back(static_cast<uint8_t>(v));
                    } else if (s.depth == 8) {
                        raw.push_back(static_cast<uint8_t>(v));
                    } else {
                        bits = bits << s.depth | v;
                        nbits += s.depth;
                        if (nbits == 8) raw.push_back(static_cast<uint8_t>(bits)), bits = 0, nbits = 0;
                    }
                }
            if (nbits > 0) raw.push_back(static_cast<uint8_t>(bits << (8 - nbits)));
        }
    }
    return raw;
}

std::vector<uint8_t> MakePng(const PngSpec& s) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Be32(ihdr, static_cast<uint32_t>(s.width));
    Be32(ihdr, static_cast<uint32_t>(s.height));
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(s.depth), static_cast<uint8_t>(s.color_type), 0, 0,
                             static_cast<uint8_t>(s.interlaced ? 1 : 0)});
    Chunk(png, "IHDR", ihdr);
    if (!s.plte.empty()) Chunk(png, "PLTE", s.plte);
    if (!s.trns.empty()) Chunk(png, "tRNS", s.trns);
    for (const auto& [name, bytes] : s.before_idat) Chunk(png, name.c_str(), bytes);
    Chunk(png, "IDAT", Deflate(RawData(s)));
    for (const auto& [name, bytes] : s.after_idat) Chunk(png, name.c_str(), bytes);
    Chunk(png, "IEND", {});
    return png;
}

// A sample to 8 bits: low depths stretch to 0..255, 16 bits round.
uint32_t To8(uint32_t v, int depth) {
    if (depth == 16) return static_cast<uint32_t>(std::lround(v * 255.0 / 65535.0));
    return v * 255 / ((1u << depth) - 1);
}

// What every pixel must read as, from the PNG rules.
std::vector<uint32_t> Expected(const PngSpec& s) {
    std::vector<uint32_t> out;
    const bool trns = !s.trns.empty();
    auto trns16 = [&](size_t i) { return uint32_t{s.trns[2 * i]} << 8 | s.trns[2 * i + 1]; };
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint32_t r, g, b, a = 255;
            auto v = [&](int c) { return s.sample(x, y, c); };
            switch (s.color_type) {
                case 0:
                    r = g = b = To8(v(0), s.depth);
                    if (trns && v(0) == trns16(0)) a = 0;
                    break;
                case 4: r = g = b = To8(v(0), s.depth), a = To8(v(1), s.depth); break;
                case 2:
                    r = To8(v(0), s.depth), g = To8(v(1), s.depth), b = To8(v(2), s.depth);
                    if (trns && v(0) == trns16(0) && v(1) == trns16(1) && v(2) == trns16(2)) a = 0;
                    break;
                case 3: {
                    const uint32_t i = v(0);
                    r = s.plte[3 * i], g = s.plte[3 * i + 1], b = s.plte[3 * i + 2];
                    if (i < s.trns.size()) a = s.trns[i];
                    break;
                }
                default:
                    r = To8(v(0), s.depth), g = To8(v(1), s.depth), b = To8(v(2), s.depth), a = To8(v(3), s.depth);
            }
            out.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return out;
}

std::vector<uint32_t> Pixels(const picture::TBitmap32& bitmap) {
    return std::vector<uint32_t>(bitmap.Bits(), bitmap.Bits() + size_t(bitmap.Width()) * bitmap.Height());
}

std::unique_ptr<picture::TBitmap32> LoadPng(const ScratchDir& dir, const std::vector<uint8_t>& png) {
    const std::string file = dir.Path("t.png");
    WriteFileBytes(file, png);
    auto bitmap = std::make_unique<picture::TBitmap32>();
    bitmap->LoadFromFile(file);
    return bitmap;
}

uint32_t Hash(int x, int y, int c) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

TEST(Png, EveryColourTypeAndDepthAsTheRulesSayInterlacedOrNot) {
    struct Case {
        int color_type, depth;
        bool with_trns;
    };
    const Case cases[] = {{0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false},  {0, 16, false},
                          {0, 8, true},  {0, 2, true},  {4, 8, false}, {4, 16, false}, {3, 1, false},
                          {3, 2, true},  {3, 4, false}, {3, 8, true},  {2, 8, false},  {2, 16, true},
                          {6, 8, false}, {6, 16, false}};
    ScratchDir dir;
    for (const Case& c : cases) {
        PngSpec s;
        s.color_type = c.color_type;
        s.depth = c.depth;
        const uint32_t max = (1u << c.depth) - 1;
        // Palette images use a palette of 2^depth entries (at most 256), grey
        // and colour samples cover the whole range.
        const uint32_t colours = c.color_type == 3 ? std::min<uint32_t>(max + 1, 256) : max + 1;
        s.sample = [=](int x, int y, int ch) { return Hash(x, y, ch) % colours; };
        if (c.color_type == 3) {
            for (uint32_t i = 0; i < colours * 3; ++i) s.plte.push_back(static_cast<uint8_t>(Hash(int(i), 7, 9)));
            if (c.with_trns)  // fewer alpha entries than colours: the rest are opaque
                for (uint32_t i = 0; i < colours / 2 + 1; ++i) s.trns.push_back(static_cast<uint8_t>(i * 37));
        } else if (c.with_trns) {
            // The key colour is one that occurs: the sample of pixel (3, 4).
            for (int ch = 0; ch < Channels(c.color_type); ++ch) {
                const uint32_t v = s.sample(3, 4, ch);
                s.trns.push_back(static_cast<uint8_t>(v >> 8));
                s.trns.push_back(static_cast<uint8_t>(v));
            }
        }
        SCOPED_TRACE("colour type " + std::to_string(c.color_type) + ", " + std::to_string(c.depth) + " bits" +
                     (c.with_trns ? ", tRNS" : ""));
        const std::vector<uint32_t> expected = Expected(s);
        const auto plain = LoadPng(dir, MakePng(s));
        ASSERT_EQ(plain->Width(), s.width);
        ASSERT_EQ(plain->Height(), s.height);
        EXPECT_EQ(Pixels(*plain), expected);
        s.interlaced = true;
        EXPECT_EQ(Pixels(*LoadPng(dir, MakePng(s))), expected) << "interlaced";
    }
}

TEST(Png, SamePictureAsPngAndAsBmp) {
    // The 32-bit BMP with straight alpha, written as RGBA and as RGB PNG.
    picture::TBitmap32 bmp;
    bmp.LoadFromFile(TestData("bmp32-alpha-bi_rgb-300x130.bmp"));
    ScratchDir dir;
    for (const int color_type : {6, 2}) {
        PngSpec s;
        s.width = bmp.Width(), s.height = bmp.Height(), s.color_type = color_type;
        s.sample = [&](int x, int y, int c) { return (bmp.GetPixel(x, y) >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF; };
        std::vector<uint32_t> expected = Pixels(bmp);
        if (color_type == 2)
            for (uint32_t& p : expected) p |= 0xFF000000u;
        EXPECT_EQ(Pixels(*LoadPng(dir, MakePng(s))), expected) << "colour type " << color_type;
    }
}

TEST(Png, AlphaKeptThroughSaveAndLoad) {
    picture::TBitmap32 pattern;
    pictures_test::FillPattern(pattern, 61, 17, 5);
    ScratchDir dir;
    pattern.SaveToFile(dir.Path("a.PNG"));
    const std::vector<uint8_t> file = pictures_test::ReadFileBytes(dir.Path("a.PNG"));
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(std::memcmp(file.data(), "\x89PNG", 4), 0);
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 6);  // RGBA
    picture::TBitmap32 back;
    back.LoadFromFile(dir.Path("a.PNG"));
    EXPECT_EQ(Pixels(back), Pixels(pattern));

    // Other names keep their BMP form.
    pattern.SaveToFile(dir.Path("a.bmp"));
    EXPECT_EQ(pictures_test::ReadFileBytes(dir.Path("a.bmp"))[0], 'B');
}

TEST(Png, DamagedAndHostileFiles) {
    ScratchDir dir;
    PngSpec s;
    s.sample = [](int x, int y, int c) { return Hash(x, y, c) & 0xFF; };
    const std::vector<uint8_t> good = MakePng(s);
    auto load_error = [&](const std::vector<uint8_t>& png) -> std::string {
        try {
            LoadPng(dir, png);
        } catch (const platform::Exception& e) {
            return e.Message();
        }
        return "";
    };

    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    EXPECT_EQ(load_error(truncated).rfind("PNG image is not valid (", 0), 0u) << load_error(truncated);

    std::vector<uint8_t> bad_crc = good;
    bad_crc[29] ^= 0xFF;  // the IHDR's CRC
    EXPECT_EQ(load_error(bad_crc).rfind("PNG image is not valid (", 0), 0u);

    EXPECT_EQ(load_error({'n', 'o', 't'}), "PNG image is not valid (no PNG signature)");

    // A header claiming 100000 x 100000 is refused before any row is read.
    std::vector<uint8_t> huge = good;
    const uint8_t side[4] = {0x00, 0x01, 0x86, 0xA0};
    std::memcpy(&huge[16], side, 4);
    std::memcpy(&huge[20], side, 4);
    const uLong crc = crc32(0, &huge[12], 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(load_error(huge), "Image is too large (100000 x 100000 pixels; the limit is 178956970)");

    // A small file whose data inflates to 64 MiB: only the image's own rows
    // are inflated.
    PngSpec bomb;
    bomb.width = bomb.height = 16;
    bomb.sample = [](int, int, int) { return 0u; };
    std::vector<uint8_t> bomb_png = MakePng(bomb);
    {
        // Replace the IDAT by one that inflates to 64 MiB of zero bytes.
        std::vector<uint8_t> rebuilt(bomb_png.begin(), bomb_png.begin() + 33);
        Chunk(rebuilt, "IDAT", Deflate(std::vector<uint8_t>(64u << 20, 0)));
        Chunk(rebuilt, "IEND", {});
        ASSERT_LT(rebuilt.size(), 200000u);
        EXPECT_EQ(Pixels(*LoadPng(dir, rebuilt)), std::vector<uint32_t>(256, 0u));
    }

    // Palette indices past the palette read as some colour, never past memory.
    PngSpec palette;
    palette.color_type = 3;
    palette.plte = {255, 0, 0, 0, 255, 0};
    palette.sample = [](int x, int, int) { return uint32_t(x % 7); };
    const auto indexed = LoadPng(dir, MakePng(palette));
    EXPECT_EQ(indexed->GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(indexed->GetPixel(1, 0), 0xFF00FF00u);

    // An animated PNG gives its default image.
    PngSpec animated = s;
    animated.before_idat = {{"acTL", {0, 0, 0, 2, 0, 0, 0, 0}}, {"fcTL", std::vector<uint8_t>(26, 0)}};
    animated.after_idat = {{"fcTL", std::vector<uint8_t>(26, 0)}, {"fdAT", {0, 0, 0, 2, 1, 2, 3}}};
    EXPECT_EQ(Pixels(*LoadPng(dir, MakePng(animated))), Expected(s));
}

}  // namespace
