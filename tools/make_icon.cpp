// Draws the program's icon, a photo print with a red round stamp on it that
// carries a white "P", and writes it as PNG files for the desktop's icon theme:
//   make_icon <output folder>   writes photostamp-<size>.png for each size
// (the committed copies are assets/icons/). Each size is drawn anew from the
// same shapes, so small sizes stay sharp: the shapes are sampled 8 x 8 times
// per pixel and composited front over back in premultiplied form; the letter
// comes from the engine's antialiased text renderer.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/base/streams.h"
#include "platform/text/font.h"

namespace {

constexpr int kSizes[] = {32, 48, 64, 128, 256};
constexpr int kSamples = 8;

struct Rgba {  // premultiplied, 0..1
    double r = 0, g = 0, b = 0, a = 0;
};

Rgba Solid(uint32_t rgb, double alpha) {
    return {((rgb >> 16) & 255) / 255.0 * alpha, ((rgb >> 8) & 255) / 255.0 * alpha, (rgb & 255) / 255.0 * alpha,
            alpha};
}

void Over(Rgba& back, const Rgba& front) {
    const double k = 1 - front.a;
    back = {front.r + back.r * k, front.g + back.g * k, front.b + back.b * k, front.a + back.a * k};
}

bool InRoundRect(double x, double y, double l, double t, double r, double b, double radius) {
    if (x < l || x > r || y < t || y > b) return false;
    const double cx = std::clamp(x, l + radius, r - radius), cy = std::clamp(y, t + radius, b - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

double Dist(double x, double y, double cx, double cy) { return std::hypot(x - cx, y - cy); }

// The colour at (x, y) of the unit square, y downwards.
Rgba Shade(double x, double y) {
    Rgba c;
    // Shadow, then the white print with its photo: sky and two hills.
    if (InRoundRect(x, y, 0.07, 0.15, 0.97, 0.91, 0.06)) Over(c, Solid(0x000000, 0.25));
    if (InRoundRect(x, y, 0.04, 0.12, 0.94, 0.88, 0.06)) Over(c, Solid(0xFBF8F2, 1));
    if (x >= 0.10 && x <= 0.88 && y >= 0.18 && y <= 0.82) {
        const double t = (y - 0.18) / 0.64;
        const uint32_t sky = (uint32_t(59 + t * 110) << 16) | (uint32_t(130 + t * 81) << 8) | uint32_t(196 + t * 44);
        Over(c, Solid(sky, 1));
        if (Dist(x, y, 0.30, 1.12) <= 0.55) Over(c, Solid(0x3E8E41, 1));
        if (Dist(x, y, 0.86, 1.08) <= 0.45) Over(c, Solid(0x2F6F33, 1));
    }
    // The stamp: a ring and a slightly lighter disc inside it.
    const double d = Dist(x, y, 0.68, 0.66);
    if (d <= 0.25 && d >= 0.205) Over(c, Solid(0xC81E1E, 0.95));
    if (d <= 0.175) Over(c, Solid(0xD62828, 0.9));
    return c;
}

void DrawShapes(picture::TBitmap32& icon) {
    const int size = icon.Width();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgba sum;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba c = Shade((x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
                }
            }
            const double n = kSamples * kSamples, a = sum.a / n;
            auto channel = [&](double premultiplied) {
                return a > 0 ? static_cast<uint32_t>(std::lround(std::min(1.0, premultiplied / n / a) * 255)) : 0u;
            };
            icon.SetPixel(x, y, (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (channel(sum.r) << 16) |
                                    (channel(sum.g) << 8) | channel(sum.b));
        }
    }
}

// The white letter centred on the stamp, 16 x 16 supersampled.
void DrawLetter(picture::TBitmap32& icon) {
    const int size = icon.Width();
    platform::TFont* font = icon.Font();
    font->SetName("DejaVu Sans");
    font->SetStyle(platform::fsBold);
    font->SetHeight(-std::max(8, static_cast<int>(std::lround(size * 0.24))));
    const int w = icon.TextWidth("P"), h = icon.TextHeight("P");
    const int x = static_cast<int>(std::lround(0.68 * size - w / 2.0));
    const int y = static_cast<int>(std::lround(0.66 * size - h / 2.0));
    icon.RenderText(x, y, "P", 4, 0xFFFFFFFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// An 8-bit RGBA PNG (straight alpha) of the bitmap.
std::vector<uint8_t> EncodePng(picture::TBitmap32& icon) {
    const int w = icon.Width(), h = icon.Height();
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);  // filter: none
        for (int x = 0; x < w; ++x) {
            const uint32_t p = icon.GetPixel(x, y);
            raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(packed_size);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, static_cast<uint32_t>(w));
    Put32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT_FOLDER\n");
        return 2;
    }
    try {
        picture::InitializeEngine();
        for (int size : kSizes) {
            picture::TBitmap32 icon;
            icon.SetSize(size, size);
            DrawShapes(icon);
            DrawLetter(icon);
            const std::vector<uint8_t> png = EncodePng(icon);
            platform::TFileStream file(std::string(argv[1]) + "/photostamp-" + std::to_string(size) + ".png",
                                       platform::fmCreate);
            file.WriteBuffer(png.data(), static_cast<int64_t>(png.size()));
        }
        picture::FinalizeEngine();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
