// The stored "Data" form: the committed overlay asset, the exact byte
// layout, the property declaration to the filer, and hostile values.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/filer.h"
#include "platform/base/streams.h"

using namespace picture;
using namespace pictures_test;

namespace {


std::vector<uint8_t> Header(int32_t width, int32_t height) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &width, 4);
    std::memcpy(bytes.data() + 4, &height, 4);
    return bytes;
}

}  // namespace

// Reads the committed overlay and checks its size, its colours and where its three letters lie. No
// pixel may be green or blue. Black pixels are only counted. Every other pixel must fall inside
// one of the three letter column ranges and widens that letter's bounding box.
TEST(OverlayAsset, MeetsEveryCountAndBound) {
    TBitmap32 overlay;
    platform::TFileStream file(std::string(PHOTOSTAMP_SOURCE_DIR) + "/assets/overlay.dat", platform::fmOpenRead);
    // The file must be the 8-byte header plus 300 x 130 pixels of 4 bytes: 8 + 39000 * 4 = 156008.
    ASSERT_EQ(file.Size(), 156008);
    overlay.ReadData(&file);
    ASSERT_EQ(overlay.Width(), 300);
    ASSERT_EQ(overlay.Height(), 130);

    // Pixels equal to pure red count as red and all other non-black values count as edge. Each
    // distinct edge value is also tallied in edge_levels so its red level can be checked
    // afterwards.
    int black = 0, red = 0, edge = 0, opaque = 0;
    std::map<uint32_t, int> edge_levels;
    // Column extent of each letter and row extent inside each letter's columns.
    const int letter_left[3] = {6, 111, 208}, letter_right[3] = {99, 194, 292};
    const int letter_top[3] = {17, 17, 19}, letter_bottom[3] = {112, 112, 110};
    // The sentinels 999 and -1 let the first pixel found in a letter set both its minimum and its
    // maximum.
    int min_x[3] = {999, 999, 999}, max_x[3] = {-1, -1, -1}, min_y[3] = {999, 999, 999}, max_y[3] = {-1, -1, -1};
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 300; ++x) {
            const TColor32 p = overlay.GetPixel(x, y);
            opaque += (p >> 24) == 0xFF;
            EXPECT_EQ(p & 0xFFFF, 0u) << "green and blue are 0 at " << x << "," << y;
            // Black pixels skip the letter check, so only non-black pixels must lie inside a
            // letter's columns.
            if (p == 0xFF000000) {
                ++black;
                continue;
            }
            if (p == 0xFFFF0000) ++red;
            else ++edge, ++edge_levels[p];
            int letter = -1;
            // The column ranges do not overlap, so at most one letter matches.
            for (int i = 0; i < 3; ++i)
                if (x >= letter_left[i] && x <= letter_right[i]) letter = i;
            ASSERT_GE(letter, 0) << "non-black pixel between letters at " << x << "," << y;
            min_x[letter] = std::min(min_x[letter], x), max_x[letter] = std::max(max_x[letter], x);
            min_y[letter] = std::min(min_y[letter], y), max_y[letter] = std::max(max_y[letter], y);
        }
    // An opaque count of 39000 means every pixel is opaque. The black, red and edge counts must
    // add up to the same total: 21060 + 16646 + 1294 = 39000.
    EXPECT_EQ(opaque, 39000);
    EXPECT_EQ(black, 21060);
    EXPECT_EQ(red, 16646);
    EXPECT_EQ(edge, 1294);
    // Edge pixels use only the 15 red levels 0x10, 0x20, ... 0xF0.
    for (const auto& [value, count] : edge_levels) {
        const uint32_t r = (value >> 16) & 0xFF;
        EXPECT_TRUE(r % 16 == 0 && r >= 0x10 && r <= 0xF0) << std::hex << value;
    }
    // Each letter's bounding box must reach exactly its expected columns and rows.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(min_x[i], letter_left[i]);
        EXPECT_EQ(max_x[i], letter_right[i]);
        EXPECT_EQ(min_y[i], letter_top[i]);
        EXPECT_EQ(max_y[i], letter_bottom[i]);
    }
}

TEST(StoredData, WritesWidthHeightThenTopRowFirstAndReadsItBack) {
    TBitmap32 source;
    FillPattern(source, 300, 130);
    platform::TMemoryStream stream;
    source.WriteData(&stream);
    // The stream holds an 8-byte header plus 300 * 130 * 4 = 156000 pixel bytes.
    ASSERT_EQ(stream.Size(), 156008);
    int32_t header[2];
    std::memcpy(header, stream.Memory(), 8);
    EXPECT_EQ(header[0], 300);
    EXPECT_EQ(header[1], 130);
    // After the width and height come the pixel bytes exactly as they lie in Bits().
    EXPECT_EQ(std::memcmp(stream.Memory() + 8, source.Bits(), 300 * 130 * 4), 0);

    TBitmap32 copy;
    // ChangeCounter counts the change notifications from copy, and ReadData must raise at least
    // one.
    ChangeCounter counter(copy);
    // The stream must be rewound first, or ReadData would start at the end of the written data.
    stream.SetPosition(0);
    copy.ReadData(&stream);
    ASSERT_EQ(copy.Width(), 300);
    ASSERT_EQ(copy.Height(), 130);
    EXPECT_EQ(std::memcmp(copy.Bits(), source.Bits(), 300 * 130 * 4), 0);
    EXPECT_GE(counter.changes, 1);

    TBitmap32 empty;
    platform::TMemoryStream small;
    empty.WriteData(&small);
    // An empty bitmap still writes its 8-byte header, with no pixel bytes after it.
    EXPECT_EQ(small.Size(), 8);
}

TEST(StoredData, FilerStoresDataOnlyWhenItDiffers) {
    TBitmap32 bitmap;
    // The lambda writes the bitmap's properties against the given ancestor and returns how many
    // bytes that took.
    auto written = [&](TPersistent* ancestor) {
        platform::TMemoryStream out;
        platform::TWriter writer(&out);
        writer.SetAncestor(ancestor);
        writer.WriteProperties(&bitmap);
        return out.Size();
    };
    EXPECT_EQ(written(nullptr), 0) << "an empty bitmap stores nothing";
    FillPattern(bitmap, 3, 2);
    // The total is 1 + 4 bytes for the length-prefixed name "Data" and 1 + 4 bytes of value
    // framing. These are followed by the 8-byte header and 3 * 2 * 4 = 24 pixel bytes.
    EXPECT_EQ(written(nullptr), 1 + 4 + 1 + 4 + 8 + 24);
    TBitmap32 same;
    FillPattern(same, 3, 2);
    // The ancestor's different master alpha still leads to nothing being written.
    same.SetMasterAlpha(7);
    EXPECT_EQ(written(&same), 0) << "an equal ancestor suppresses the value";
    TBitmap32 other;
    // A different seed gives other pixels, so Data differs from this ancestor and is written.
    FillPattern(other, 3, 2, 99);
    EXPECT_GT(written(&other), 0);

    // Owner path prefix, framing, and reading back through the reader.
    platform::TMemoryStream framed;
    platform::TWriter writer(&framed);
    writer.SetPropPathPrefix("Bitmap.");
    writer.WriteProperties(&bitmap);
    writer.WriteListEnd();
    // Offset 1 skips the name's length byte. The stored name carries the prefix, giving the 11
    // characters of "Bitmap.Data".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(framed.Memory()) + 1, 11), "Bitmap.Data");
    framed.SetPosition(0);
    TBitmap32 restored;
    platform::TReader reader(&framed);
    // The reader needs the same prefix, or the stored names would not match.
    reader.SetPropPathPrefix("Bitmap.");
    reader.ReadProperties(&restored);
    EXPECT_TRUE(restored.Equal(&bitmap));
}

// The published drawing properties travel beside "Data" when they differ
// from their defaults, and come back through the reader.
TEST(StoredData, PublishedPropertiesRoundTrip) {
    TBitmap32 bitmap;
    FillPattern(bitmap, 3, 2);
    // Every property is set away from its default so that each one is written.
    bitmap.SetDrawMode(dmBlend);
    bitmap.SetCombineMode(cmMerge);
    bitmap.SetMasterAlpha(80);
    bitmap.OuterColor = 0xFF00FF00;
    bitmap.SetStretchFilter(sfLanczos);

    platform::TMemoryStream framed;
    platform::TWriter writer(&framed);
    writer.SetPropPathPrefix("Bitmap.");
    writer.WriteProperties(&bitmap);
    writer.WriteListEnd();
    const std::string bytes(reinterpret_cast<char*>(framed.Memory()), static_cast<size_t>(framed.Size()));
    // The names and the enum identifiers are searched for in the raw bytes. MasterAlpha and
    // OuterColor are numbers, so only their names are looked for.
    for (const char* stored : {"Bitmap.DrawMode", "dmBlend", "Bitmap.CombineMode", "cmMerge", "Bitmap.MasterAlpha",
                               "Bitmap.OuterColor", "Bitmap.StretchFilter", "sfLanczos", "Bitmap.Data"})
        EXPECT_NE(bytes.find(stored), std::string::npos) << stored;

    framed.SetPosition(0);
    TBitmap32 restored;
    platform::TReader reader(&framed);
    reader.SetPropPathPrefix("Bitmap.");
    reader.ReadProperties(&restored);
    EXPECT_TRUE(restored.Equal(&bitmap));
    EXPECT_EQ(restored.DrawMode(), dmBlend);
    EXPECT_EQ(restored.CombineMode(), cmMerge);
    EXPECT_EQ(restored.MasterAlpha(), 80u);
    EXPECT_EQ(restored.OuterColor, 0xFF00FF00u);
    EXPECT_EQ(restored.StretchFilter(), sfLanczos);

    // A stored name the type does not have is refused.
    platform::TMemoryStream bad;
    // The frame holds the 8-byte name DrawMode and an identifier value of 4 bytes, "dmXX", which
    // is no draw mode. A 0 byte follows it.
    const uint8_t frame[] = {8, 'D', 'r', 'a', 'w', 'M', 'o', 'd', 'e', platform::vaIdent, 4, 'd', 'm', 'X', 'X', 0};
    Fill(bad, std::vector<uint8_t>(std::begin(frame), std::end(frame)));
    platform::TReader bad_reader(&bad);
    EXPECT_THROW(bad_reader.ReadProperties(&restored), platform::EReadError);
}

TEST(StoredData, HostileValuesNeverWritePastThePixels) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool throws;
        int32_t width, height;  // size afterwards
    };
    // The 4 x 4 header promises 64 pixel bytes, but only 10 bytes of 0xAB follow it.
    std::vector<uint8_t> short_value(8 + 10, 0xAB);  // 10 of the 64 pixel bytes
    const std::vector<uint8_t> header = Header(4, 4);
    std::copy(header.begin(), header.end(), short_value.begin());
    // The short value resizes to 4 x 4 before it throws. The overflow cases keep the earlier 2 x
    // 2: 0x40000000 * 4 * 4 and 65536 * 65536 * 4 both reach 2^34. A negative width reads without
    // error as width 0 with the height kept at 3.
    std::vector<Case> cases = {
        {"value shorter than its header", short_value, true, 4, 4},
        {"pixel bytes overflow 32 bits", Header(0x40000000, 4), true, 2, 2},
        {"huge square", Header(65536, 65536), true, 2, 2},
        {"both sides near 2^31", Header(0x7FFFFFFF, 0x7FFFFFFF), true, 2, 2},
        {"negative width", Header(-5, 3), false, 0, 3},
        {"header cut short", {1, 0, 0, 0, 2}, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap32 bitmap;
        // Each case starts from 2 x 2, so a size that is kept shows up as 2 x 2.
        FillPattern(bitmap, 2, 2);
        ChangeCounter counter(bitmap);
        platform::TMemoryStream stream;
        Fill(stream, c.bytes);
        if (c.throws) EXPECT_THROW(bitmap.ReadData(&stream), platform::EReadError);
        else EXPECT_NO_THROW(bitmap.ReadData(&stream));
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
        EXPECT_GE(counter.changes, 1) << "Changed runs also on failure";
    }
    // The pixels read before the value ran out are there.
    TBitmap32 bitmap;
    platform::TMemoryStream stream;
        // Pixels 0 and 1 are bytes 0 to 7, which lie within the 10 bytes supplied.
        Fill(stream, short_value);
    EXPECT_THROW(bitmap.ReadData(&stream), platform::EReadError);
    EXPECT_EQ(bitmap.GetPixel(0, 0), 0xABABABABu);
    EXPECT_EQ(bitmap.GetPixel(1, 0), 0xABABABABu);
}
