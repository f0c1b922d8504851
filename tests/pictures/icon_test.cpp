// Icon files broken in each field of the header and the directory: every one
// is refused as an invalid graphic with its message, and the icon keeps what
// it held.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/icon.h"

using namespace pictures_test;

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// A valid icon of one 2 x 2 32-bit image: the 6-byte header, one 16-byte
// directory entry, then the image (40-byte information header, 16 bytes of
// pixels, two 4-byte mask rows) at offset 22.
std::vector<uint8_t> SmallIcon() {
    std::vector<uint8_t> b(22 + 40 + 16 + 8, 0);
    Put16(b, 2, 1);                                              // type: icon
    Put16(b, 4, 1);                                              // one entry
    b[6] = 2, b[7] = 2;                                          // 2 x 2
    Put16(b, 6 + 4, 1);                                          // planes
    Put16(b, 6 + 6, 32);                                         // bit count
    Put32(b, 6 + 8, 40 + 16 + 8);                                // size
    Put32(b, 6 + 12, 22);                                        // offset
    Put32(b, 22, 40);
    Put32(b, 22 + 4, 2);
    Put32(b, 22 + 8, 4);                                         // image and mask
    Put16(b, 22 + 12, 1);
    Put16(b, 22 + 14, 32);
    const uint32_t pixels[4] = {0xFF102030, 0x80405060, 0xFF708090, 0x01A0B0C0};
    std::memcpy(&b[62], pixels, 16);
    return b;
}

}  // namespace

TEST(Icon, BrokenHeaderOrDirectoryIsInvalidAndKeepsTheIcon) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> Break;
    };
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header cut short", [](std::vector<uint8_t>& b) { b.resize(5); }},
        {"reserved field set", [](std::vector<uint8_t>& b) { Put16(b, 0, 1); }},
        {"reserved field high byte", [](std::vector<uint8_t>& b) { Put16(b, 0, 0x0100); }},
        {"type 0", [](std::vector<uint8_t>& b) { Put16(b, 2, 0); }},
        {"type 2 (a cursor)", [](std::vector<uint8_t>& b) { Put16(b, 2, 2); }},
        {"no entries", [](std::vector<uint8_t>& b) { Put16(b, 4, 0); }},
        {"directory past the end", [](std::vector<uint8_t>& b) { Put16(b, 4, 6); }},
        {"directory cut short", [](std::vector<uint8_t>& b) { b.resize(6 + 15); }},
        {"entry offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 6 + 12, 0x7FFFFFF0); }},
        {"entry size past the end", [](std::vector<uint8_t>& b) { Put32(b, 6 + 8, 40 + 16 + 9); }},
        {"entry offset and size overflow", [](std::vector<uint8_t>& b) {
             Put32(b, 6 + 12, 0xFFFFFFF0); Put32(b, 6 + 8, 0x20); }},
        {"entry smaller than an information header", [](std::vector<uint8_t>& b) { Put32(b, 6 + 8, 39); }},
        {"entry offset inside the directory", [](std::vector<uint8_t>& b) { Put32(b, 6 + 12, 6); }},
        {"PNG entry", [](std::vector<uint8_t>& b) { std::memcpy(&b[22], "\x89PNG", 4); }},
        {"image header size 0", [](std::vector<uint8_t>& b) { Put32(b, 22, 0); }},
        {"image bit count 7", [](std::vector<uint8_t>& b) { Put16(b, 22 + 14, 7); }},
        {"image pixels cut short", [](std::vector<uint8_t>& b) { Put32(b, 22 + 4, 200); }},
    };
    platform::TIcon fresh;
    {
        platform::TMemoryStream stream;
        Fill(stream, SmallIcon());
        fresh.LoadFromStream(&stream);
    }
    ASSERT_EQ(fresh.Width(), 2);
    ASSERT_EQ(fresh.Height(), 2);
    // Bottom-up rows; 32-bit alpha is kept as it is.
    const std::vector<uint32_t> expected = {0xFF708090, 0x01A0B0C0, 0xFF102030, 0x80405060};
    EXPECT_EQ(fresh.Pixels(), expected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = SmallIcon();
        c.Break(bytes);
        platform::TIcon icon;
        icon.Assign(&fresh);
        platform::TMemoryStream stream;
        Fill(stream, bytes);
        try {
            icon.LoadFromStream(&stream);
            ADD_FAILURE() << "loaded";
        } catch (const platform::EInvalidGraphic& error) {
            EXPECT_EQ(error.Message(), "Icon image is not valid");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another kind of error: " << error.what();
        }
        EXPECT_EQ(icon.Width(), 2);
        EXPECT_EQ(icon.Height(), 2);
        EXPECT_EQ(icon.Pixels(), expected);
    }
}
