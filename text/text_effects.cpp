// The effects' two image operations on planes of values: the box blur that
// softens the shadow and the distance transform the outline is measured with.
#include "text/text_effects.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace picture {

namespace {

// The lower envelope of parabolas (Felzenszwalb and Huttenlocher): squared
// distances along one line, in place.
void DistanceLine(float* f, int64_t count, int64_t stride, std::vector<float>& d, std::vector<int64_t>& v,
                  std::vector<double>& z) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    d.resize(static_cast<size_t>(count));
    v.resize(static_cast<size_t>(count));
    z.resize(static_cast<size_t>(count) + 1);
    int64_t k = -1;
    for (int64_t q = 0; q < count; ++q) {
        const float fq = f[q * stride];
        if (fq == std::numeric_limits<float>::infinity()) continue;
        while (k >= 0) {
            const int64_t p = v[static_cast<size_t>(k)];
            const double s = ((double(fq) + double(q * q)) - (double(f[p * stride]) + double(p * p))) / double(2 * (q - p));
            if (s <= z[static_cast<size_t>(k)]) {
                --k;
                continue;
            }
            ++k;
            v[static_cast<size_t>(k)] = q;
            z[static_cast<size_t>(k)] = s;
            z[static_cast<size_t>(k) + 1] = kInf;
            break;
        }
        if (k < 0) {
            k = 0;
            v[0] = q;
            z[0] = -kInf;
            z[1] = kInf;
        }
    }
    if (k < 0) return;  // no finite value on the line: all stay infinite
    int64_t j = 0;
    for (int64_t q = 0; q < count; ++q) {
        while (z[static_cast<size_t>(j) + 1] < double(q)) ++j;
        const int64_t p = v[static_cast<size_t>(j)];
        d[static_cast<size_t>(q)] = static_cast<float>(double((q - p) * (q - p)) + double(f[p * stride]));
    }
    for (int64_t q = 0; q < count; ++q) f[q * stride] = d[static_cast<size_t>(q)];
}

}  // namespace

namespace {

// Three box blurs down the columns of a w x h plane, a whole row of running
// sums at a time (rows read in memory order, the inner loops vectorised).
void ColumnPasses(std::vector<float>& plane, int64_t w, int64_t h, int32_t radius) {
    const size_t width = static_cast<size_t>(w);
    std::vector<float> source;
    std::vector<double> acc(width);
    const double scale = 1.0 / (2.0 * radius + 1.0);
    for (int pass = 0; pass < 3; ++pass) {
        source = plane;
        std::fill(acc.begin(), acc.end(), 0.0);
        auto row = [&](int64_t j) { return source.data() + static_cast<size_t>(j) * width; };
        for (int64_t j = 0; j < std::min<int64_t>(radius, h); ++j)
            for (size_t i = 0; i < width; ++i) acc[i] += row(j)[i];
        for (int64_t j = 0; j < h; ++j) {
            if (j + radius < h)
                for (size_t i = 0; i < width; ++i) acc[i] += row(j + radius)[i];
            if (j - radius - 1 >= 0)
                for (size_t i = 0; i < width; ++i) acc[i] -= row(j - radius - 1)[i];
            float* out = plane.data() + static_cast<size_t>(j) * width;
            for (size_t i = 0; i < width; ++i) out[i] = static_cast<float>(std::max(acc[i], 0.0) * scale);
        }
    }
}

std::vector<float> Transposed(const std::vector<float>& plane, int64_t w, int64_t h) {
    std::vector<float> out(plane.size());
    for (int64_t j = 0; j < h; ++j)
        for (int64_t i = 0; i < w; ++i) out[static_cast<size_t>(i * h + j)] = plane[static_cast<size_t>(j * w + i)];
    return out;
}

}  // namespace

void TextBoxBlur3(std::vector<float>& plane, int32_t w, int32_t h, int32_t radius) {
    if (radius <= 0 || w <= 0 || h <= 0) return;
    // Along the rows as down the columns of the transposed plane.
    std::vector<float> t = Transposed(plane, w, h);
    ColumnPasses(t, h, w, radius);
    plane = Transposed(t, h, w);
    ColumnPasses(plane, w, h, radius);
}

void TextDistanceSquared(const std::vector<uint8_t>& ink, int32_t w, int32_t h, std::vector<float>& out) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    out.assign(count, kInf);
    for (size_t i = 0; i < count; ++i)
        if (ink[i] != 0) out[i] = 0;
    std::vector<float> d;
    std::vector<double> z;
    std::vector<int64_t> v;
    for (int32_t i = 0; i < w; ++i) DistanceLine(out.data() + i, h, w, d, v, z);
    for (int32_t j = 0; j < h; ++j) DistanceLine(out.data() + int64_t{j} * w, w, 1, d, v, z);
}

}  // namespace picture
