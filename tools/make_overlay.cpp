// Draws the overlay picture: three heavy capital letters "M", "A", "X" in
// opaque red on opaque black, 300 x 130, with antialiased edges quantised to
// the 15 dark reds $FF100000..$FFF00000, and writes it in the stored "Data"
// form through TBitmap32::WriteData.
//
// The letters are polygons rendered with 16 x 16 samples per pixel; a pixel's
// level is its coverage in sixteenths. One stroke weight is searched so the
// letters cover the wanted number of pixels, then a few edge pixels are moved
// between the levels so the counts come out exactly:
//   16,646 pixels $FFFF0000, 1,294 edge pixels, 21,060 pixels $FF000000,
// inside columns 6-99, 111-194, 208-292 and rows 17-112 (the third letter
// rows 19-110).
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <cstdio>
#include <vector>

#include "bitmap/bitmap32.h"
#include "engine/startup.h"
#include "platform/base/streams.h"

namespace {

constexpr int kWidth = 300, kHeight = 130;
constexpr int kFull = 16646, kEdge = 1294;
constexpr int kSamples = 16;

struct Point {
    double x, y;
};
using Polygon = std::vector<Point>;

struct Box {
    int left, top, right, bottom;  // inclusive pixel bounds
};
constexpr std::array<Box, 3> kBoxes = {{{6, 17, 99, 112}, {111, 17, 194, 112}, {208, 19, 292, 110}}};

// The strokes of the three letters for a stroke weight w (about 1).
// The outer edges sit a quarter pixel inside the bounding boxes, so the
// bounding rows and columns are soft edges like the rest of the outline.
constexpr double kInset = 0.25;

std::vector<Polygon> Letters(double w) {
    constexpr double e = kInset;
    std::vector<Polygon> strokes;
    // M: two stems and a V between them.
    {
        const double l = 6 + e, r = 100 - e, t = 17 + e, b = 113 - e, stem = 19 * w, diag = 24 * w, mid = (l + r) / 2;
        const double vb = 86 + 4 * w;
        strokes.push_back({{l, t}, {l + stem, t}, {l + stem, b}, {l, b}});
        strokes.push_back({{r - stem, t}, {r, t}, {r, b}, {r - stem, b}});
        strokes.push_back({{l, t}, {l + diag, t}, {mid + diag / 2, vb}, {mid - diag / 2, vb}});
        strokes.push_back({{r - diag, t}, {r, t}, {mid + diag / 2, vb}, {mid - diag / 2, vb}});
    }
    // A: two legs meeting in a flat top, and a crossbar.
    {
        const double l = 111 + e, r = 195 - e, t = 17 + e, b = 113 - e, leg = 25 * w, top = 22 * w, mid = (l + r) / 2;
        strokes.push_back({{mid - top / 2, t}, {mid + top / 2, t}, {l + leg, b}, {l, b}});
        strokes.push_back({{mid - top / 2, t}, {mid + top / 2, t}, {r, b}, {r - leg, b}});
        const double bar = 14 * w, y = 78;
        strokes.push_back({{l + 20, y}, {r - 20, y}, {r - 20, y + bar}, {l + 20, y + bar}});
    }
    // X: two crossing bars.
    {
        const double l = 208 + e, r = 293 - e, t = 19 + e, b = 111 - e, bar = 26 * w;
        strokes.push_back({{l, t}, {l + bar, t}, {r, b}, {r - bar, b}});
        strokes.push_back({{r - bar, t}, {r, t}, {l + bar, b}, {l, b}});
    }
    return strokes;
}

// Coverage levels 0..16 per pixel. Each sample row marks the sample columns
// inside any stroke (even-odd per stroke, union over strokes), then each
// pixel counts its marked samples.
std::vector<int> Render(double w) {
    const std::vector<Polygon> strokes = Letters(w);
    std::vector<int> hits(kWidth * kHeight, 0);
    std::vector<uint8_t> marked(kWidth * kSamples);
    std::vector<double> crossings;
    for (int sy = 0; sy < kHeight * kSamples; ++sy) {
        const double y = (sy + 0.5) / kSamples;
        std::fill(marked.begin(), marked.end(), 0);
        for (const Polygon& p : strokes) {
            crossings.clear();
            for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
                if ((p[i].y > y) != (p[j].y > y))
                    crossings.push_back((p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x);
            std::sort(crossings.begin(), crossings.end());
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                // Sample column c has its centre at (c + 0.5) / kSamples.
                const int c0 = std::max(0, static_cast<int>(std::ceil(crossings[k] * kSamples - 0.5)));
                const int c1 = std::min(kWidth * kSamples, static_cast<int>(std::ceil(crossings[k + 1] * kSamples - 0.5)));
                for (int c = c0; c < c1; ++c) marked[c] = 1;
            }
        }
        int* row = &hits[(sy / kSamples) * kWidth];
        for (int c = 0; c < kWidth * kSamples; ++c) row[c / kSamples] += marked[c];
    }
    std::vector<int> level(kWidth * kHeight);
    // Only fully covered pixels are full red and only untouched ones black;
    // every partly covered pixel is an edge level 1..15.
    constexpr int kAll = kSamples * kSamples;
    for (size_t i = 0; i < level.size(); ++i)
        level[i] = hits[i] == 0 ? 0 : hits[i] == kAll ? 16 : std::clamp((hits[i] * 16 + kAll / 2) / kAll, 1, 15);
    return level;
}

int CountNonBlack(const std::vector<int>& level) {
    return static_cast<int>(std::count_if(level.begin(), level.end(), [](int v) { return v > 0; }));
}

bool OnBoundsEdge(int x, int y) {
    for (const Box& b : kBoxes)
        if (x == b.left || x == b.right || y == b.top || y == b.bottom) return true;
    return false;
}

bool InBox(int x, int y) {
    for (const Box& b : kBoxes)
        if (x > b.left && x < b.right && y > b.top && y < b.bottom) return true;
    return false;
}

bool TouchesLetter(const std::vector<int>& level, int x, int y) {
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
        const int nx = x + dx[i], ny = y + dy[i];
        if (nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight && level[ny * kWidth + nx] > 0) return true;
    }
    return false;
}

bool TouchesBackground(const std::vector<int>& level, int x, int y) {
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int i = 0; i < 4; ++i) {
        const int nx = x + dx[i], ny = y + dy[i];
        if (nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight && level[ny * kWidth + nx] < 16) return true;
    }
    return false;
}

// Moves pixels between black, edge and full until the counts are exact; the
// pixels chosen always lie on a letter's edge and never on its bounding
// rows and columns.
void FixCounts(std::vector<int>& level) {
    int non_black = CountNonBlack(level);
    int full = static_cast<int>(std::count(level.begin(), level.end(), 16));
    const int total = kFull + kEdge;
    std::printf("drawn: %d full, %d edge pixels\n", full, non_black - full);
    // Non-black count first: the faintest edges go black, or black pixels next
    // to a letter become the faintest edge.
    for (int target_level = 1; target_level <= 15 && non_black != total; ++target_level)
        for (int y = 0; y < kHeight && non_black != total; ++y)
            for (int x = 0; x < kWidth && non_black != total; ++x) {
                int& v = level[y * kWidth + x];
                if (OnBoundsEdge(x, y) || !InBox(x, y)) continue;
                if (non_black > total && v == target_level) v = 0, --non_black;
                else if (non_black < total && target_level == 1 && v == 0 && TouchesLetter(level, x, y))
                    v = 1, ++non_black;
            }
    if (non_black != total) throw std::runtime_error("cannot reach the pixel total");
    // Then full against edge: the strongest edges become full, or full pixels
    // on the boundary become the strongest edge.
    for (int target_level = 15; target_level >= 1 && full != kFull; --target_level)
        for (int y = 0; y < kHeight && full != kFull; ++y)
            for (int x = 0; x < kWidth && full != kFull; ++x) {
                int& v = level[y * kWidth + x];
                if (OnBoundsEdge(x, y) || !InBox(x, y)) continue;
                if (full < kFull && v == target_level) v = 16, ++full;
                else if (full > kFull && target_level == 15 && v == 16 && TouchesBackground(level, x, y))
                    v = 15, --full;
            }
    if (full != kFull) throw std::runtime_error("cannot reach the full-red count");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    try {
        picture::InitializeEngine();
        // The covered area grows with the weight: bisect for the pixel total.
        double low = 0.5, high = 1.5;
        for (int i = 0; i < 40; ++i) {
            const double mid = (low + high) / 2;
            (CountNonBlack(Render(mid)) < kFull + kEdge ? low : high) = mid;
        }
        std::vector<int> level = Render(high);
        FixCounts(level);

        picture::TBitmap32 overlay;
        overlay.SetSize(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = level[y * kWidth + x];
                const uint32_t red = v >= 16 ? 0xFF : static_cast<uint32_t>(v * 16);
                overlay.SetPixel(x, y, 0xFF000000u | red << 16);
            }
        platform::TMemoryStream data;
        overlay.WriteData(&data);
        data.SaveToFile(argv[1]);
        std::printf("weight %.6f, %d full, %d edge pixels written to %s\n", high,
                    static_cast<int>(std::count(level.begin(), level.end(), 16)),
                    static_cast<int>(std::count_if(level.begin(), level.end(), [](int v) { return v > 0 && v < 16; })),
                    argv[1]);
        picture::FinalizeEngine();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_overlay: %s\n", error.what());
        return 1;
    }
    return 0;
}
