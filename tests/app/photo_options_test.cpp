// photostamp-cli's photo options on real files: --auto-orient for all eight
// EXIF orientations (each checked against the photo turned by the EXIF rule
// written here), --keep-metadata copying the markers as they are (a profile
// split over two markers among them), damaged EXIF, PNG pictures as overlay
// and photo, and the defaults keeping their bytes. The EXIF blocks are
// written by this test.
#include <gtest/gtest.h>

#include <optional>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/common/unit1.h"
#include "support.h"

namespace {

using apptest::Image;
using apptest::RunCli;
using apptest::TempDir;
using apptest::TestData;

// --- JPEG markers, read and written here ------------------------------------------------

struct Marker {
    int code;
    std::string data;
    bool operator==(const Marker&) const = default;
};

// The segments between SOI and the first SOS, without the codec's own JFIF
// APP0 (every saved copy starts with one), and the rest of the file.
std::vector<Marker> Markers(const std::string& jpeg, std::string* rest = nullptr) {
    std::vector<Marker> out;
    size_t at = 2;
    std::string stripped = jpeg.substr(0, 2);
    while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
        const int code = static_cast<uint8_t>(jpeg[at + 1]);
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
        if (code == 0xDA) break;
        const bool metadata = (code >= 0xE1 && code <= 0xEF) || code == 0xFE;
        if (metadata) out.push_back({code, jpeg.substr(at + 4, length - 2)});
        else stripped += jpeg.substr(at, length + 2);
        at += length + 2;
    }
    if (rest != nullptr) *rest = stripped + jpeg.substr(at);
    return out;
}

// The JPEG with the markers put right after SOI.
std::string WithMarkers(const std::string& jpeg, const std::vector<Marker>& markers) {
    std::string out = jpeg.substr(0, 2);
    for (const Marker& m : markers) {
        const size_t length = m.data.size() + 2;
        out.push_back('\xFF');
        out.push_back(static_cast<char>(m.code));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
        out += m.data;
    }
    return out + jpeg.substr(2);
}

void WriteFile(const std::string& file, const std::string& bytes) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// --- EXIF blocks --------------------------------------------------------------------------

struct TiffEntry {
    uint16_t tag, type;
    uint32_t count, value;  // the value stored in the entry, left-aligned
};

// "Exif\0\0", then a TIFF header and IFD0 at offset 8 with the entries and
// the given link to a next IFD; `extra` follows IFD0.
struct ExifSpec {
    bool little = true;
    uint32_t ifd0_offset = 8;
    uint16_t declared_count = 0xFFFF;  // 0xFFFF: the real number of entries
    std::vector<TiffEntry> entries;
    uint32_t next_ifd = 0;
    std::string extra;
};

std::string Exif(const ExifSpec& s) {
    std::string t;
    auto u16 = [&](uint32_t v) {
        const char lo = static_cast<char>(v), hi = static_cast<char>(v >> 8);
        t.push_back(s.little ? lo : hi);
        t.push_back(s.little ? hi : lo);
    };
    auto u32 = [&](uint32_t v) {
        if (s.little) u16(v & 0xFFFF), u16(v >> 16);
        else u16(v >> 16), u16(v & 0xFFFF);
    };
    t += s.little ? "II" : "MM";
    u16(42);
    u32(s.ifd0_offset);
    u16(s.declared_count != 0xFFFF ? s.declared_count : static_cast<uint32_t>(s.entries.size()));
    for (const TiffEntry& e : s.entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == 3 && e.count == 1) u16(e.value), u16(0);  // a SHORT sits in the first two bytes
        else u32(e.value);
    }
    u32(s.next_ifd);
    return std::string("Exif\0\0", 6) + t + s.extra;
}

std::string OrientationExif(uint32_t value, bool little = true, uint16_t type = 3) {
    ExifSpec s;
    s.little = little;
    s.entries = std::vector<TiffEntry>{{0x010F, 2, 4, 0x00414141}, {0x0112, type, 1, value}};  // Make "AAA", Orientation
    return Exif(s);
}

// --- Orientation by the EXIF rule ---------------------------------------------------------

// Where the stored picture's first row and first column are shown, for
// Orientation 1 to 8: 'T'op, 'B'ottom, 'L'eft, 'R'ight.
constexpr struct {
    char row0, col0;
} kShown[9] = {{}, {'T', 'L'}, {'T', 'R'}, {'B', 'R'}, {'B', 'L'}, {'L', 'T'}, {'R', 'T'}, {'R', 'B'}, {'L', 'B'}};

Image ShownUpright(const Image& stored, int orientation) {
    const int32_t w = stored.width, h = stored.height;
    const bool sideways = kShown[orientation].row0 == 'L' || kShown[orientation].row0 == 'R';
    Image out{sideways ? h : w, sideways ? w : h, std::vector<uint32_t>(size_t(w) * h)};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t X, Y;
            if (!sideways) {
                Y = kShown[orientation].row0 == 'T' ? y : h - 1 - y;
                X = kShown[orientation].col0 == 'L' ? x : w - 1 - x;
            } else {
                X = kShown[orientation].row0 == 'L' ? y : h - 1 - y;
                Y = kShown[orientation].col0 == 'T' ? x : w - 1 - x;
            }
            out.at(X, Y) = stored.at(x, y);
        }
    return out;
}

class WarningUI : public apptest::RecordingUI {
public:
    void ShowWarning(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
};

TEST(PhotoOptions, AllEightOrientationsComeOutUpright) {
    TempDir dir;
    const std::string photo = apptest::ReadFile(TestData("photo-640x480.jpg"));
    WarningUI ui;
    app::TForm1 plain(ui);
    plain.LoadPath = TestData("photo-640x480.jpg");
    ASSERT_TRUE(plain.Click(&app::TForm1::BtnLoadClick));
    const Image stored = apptest::FromBitmap(*plain.Photo());
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("Orientation " + std::to_string(orientation));
        const std::string file = dir.file(std::string("o") + std::to_string(orientation) + ".jpg");
        WriteFile(file, WithMarkers(photo, {{0xE1, OrientationExif(orientation, orientation % 2 == 0)}}));
        app::TForm1 form(ui);
        form.LoadPath = file;
        form.Stamp.AutoOrient = true;
        ASSERT_TRUE(form.Click(&app::TForm1::BtnLoadClick));
        const Image upright = ShownUpright(stored, orientation);
        const Image got = apptest::FromBitmap(*form.Photo());
        EXPECT_EQ(got.width, upright.width);
        EXPECT_EQ(got.height, upright.height);
        EXPECT_TRUE(got.pixels == upright.pixels);
        // Without the option the photo stays as stored.
        app::TForm1 as_stored(ui);
        as_stored.LoadPath = file;
        ASSERT_TRUE(as_stored.Click(&app::TForm1::BtnLoadClick));
        EXPECT_TRUE(apptest::FromBitmap(*as_stored.Photo()).pixels == stored.pixels);
    }
    EXPECT_TRUE(ui.warnings.empty());
    EXPECT_TRUE(ui.errors.empty());
}

std::string ExifTool(const std::string& args) {
    std::string out;
    if (std::FILE* p = ::popen(("exiftool -s3 " + args + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
        ::pclose(p);
    }
    return out;
}

TEST(PhotoOptions, PhoneFileUprightWithItsCameraData) {
    TempDir dir;
    const std::string phone = TestData("photo-640x428-exif-rotated.jpg");
    const auto kept = RunCli({"--auto-orient", "--keep-metadata", "--in", phone, "--out", dir.file("kept.jpg"),
                              "load", "write", "save"});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    // The default caption at (96, 32) runs past the upright photo's right
    // edge (428 pixels): the one line on standard error says so.
    EXPECT_EQ(kept.err, "photostamp-cli: warning: " + phone +
                            ": the caption lies partly off the photo (428 x 640); only what lies on it is drawn\n");
    const auto turned = RunCli({"--auto-orient", "--in", phone, "--out", dir.file("turned.jpg"), "load", "write", "save"});
    ASSERT_EQ(turned.exit_code, 0) << turned.err;

    // Only markers were added: without them the file is the one saved
    // without --keep-metadata, byte for byte.
    std::string kept_rest, turned_rest;
    const auto kept_markers = Markers(apptest::ReadFile(dir.file("kept.jpg")), &kept_rest);
    EXPECT_TRUE(Markers(apptest::ReadFile(dir.file("turned.jpg")), &turned_rest).empty());
    EXPECT_TRUE(kept_rest == turned_rest);
    const Image pixels = apptest::DecodeReference(dir.file("turned.jpg"));
    EXPECT_EQ(pixels.width, 428);
    EXPECT_EQ(pixels.height, 640);

    // The markers are the input's; its EXIF differs only where the turn asks.
    const auto input_markers = Markers(apptest::ReadFile(phone));
    ASSERT_EQ(kept_markers.size(), input_markers.size());
    for (size_t i = 0; i < input_markers.size(); ++i) {
        EXPECT_EQ(kept_markers[i].code, input_markers[i].code);
        if (input_markers[i].data.rfind(std::string("Exif\0\0", 6), 0) != 0) {
            EXPECT_TRUE(kept_markers[i].data == input_markers[i].data) << i;
            continue;
        }
        ASSERT_EQ(kept_markers[i].data.size(), input_markers[i].data.size());
        size_t differing = 0;
        for (size_t k = 0; k < input_markers[i].data.size(); ++k) differing += kept_markers[i].data[k] != input_markers[i].data[k];
        EXPECT_LE(differing, 16u);  // Orientation, pixel width and height, the thumbnail link
    }
    // An independent reader agrees.
    EXPECT_EQ(ExifTool("-n -Orientation -ExifImageWidth -ExifImageHeight -Make -Comment " + dir.file("kept.jpg")),
              "1\n428\n640\nPanasonic\nCOMMENT HERE\n");
    EXPECT_EQ(ExifTool("-ThumbnailLength " + dir.file("kept.jpg")), "");
}

TEST(PhotoOptions, MarkersCopiedAsTheyAreInTheirOrder) {
    TempDir dir;
    // A profile over two markers: "ICC_PROFILE\0", sequence, count, bytes.
    std::string profile(100000, '\0');
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<char>(i * 7);
    std::memcpy(&profile[16], "RGB ", 4);
    auto icc_part = [&](int sequence, size_t from, size_t count) {
        return std::string("ICC_PROFILE\0", 12) + char(sequence) + char(2) + profile.substr(from, count);
    };
    const std::vector<Marker> metadata = {
        {0xE1, OrientationExif(1)},
        {0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"},
        {0xE2, icc_part(1, 0, 65519)},
        {0xE2, icc_part(2, 65519, profile.size() - 65519)},
        {0xED, std::string("Photoshop 3.0\0008BIM\x04\x04\0\0\0\0\0\x07\x1c\x02\x05\0\x02Hi\0", 35)},
        {0xFE, "taken on a Tuesday"},
    };
    const std::string input = dir.file("in.jpg");
    WriteFile(input, WithMarkers(apptest::ReadFile(TestData("photo-640x480.jpg")), metadata));
    for (const bool orient : {false, true}) {
        std::vector<std::string> args = {"--keep-metadata", "--in", input, "--out", dir.file("kept.jpg"),
                                         "load", "write", "merge", "save"};
        if (orient) args.insert(args.begin(), "--auto-orient");
        const auto r = RunCli(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(Markers(apptest::ReadFile(dir.file("kept.jpg"))) == metadata) << "auto-orient " << orient;
    }
    // Without the option: no marker, and otherwise the same file.
    ASSERT_EQ(RunCli({"--in", input, "--out", dir.file("plain.jpg"), "load", "write", "merge", "save"}).exit_code, 0);
    std::string kept_rest, plain_rest;
    Markers(apptest::ReadFile(dir.file("kept.jpg")), &kept_rest);
    EXPECT_TRUE(Markers(apptest::ReadFile(dir.file("plain.jpg")), &plain_rest).empty());
    EXPECT_TRUE(kept_rest == plain_rest);

    // A profile for other pixels than RGB would misdescribe the RGB copy.
    std::memcpy(&profile[16], "CMYK", 4);
    // Its chunks may come in any order: the colour space is read from the
    // first chunk, wherever it stands.
    std::vector<Marker> cmyk = metadata;
    cmyk[2].data = icc_part(2, 65519, profile.size() - 65519);
    cmyk[3].data = icc_part(1, 0, 65519);
    // A multi-picture index points at pictures after the photo's end, which
    // the copy does not carry: it is left out.
    cmyk.push_back({0xE2, std::string("MPF\0II*\0\x08\0\0\0", 12)});
    WriteFile(input, WithMarkers(apptest::ReadFile(TestData("photo-640x480.jpg")), cmyk));
    const auto r = RunCli({"--keep-metadata", "--in", input, "--out", dir.file("kept.jpg"), "load", "save"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "photostamp-cli: warning: " + input +
                         ": its ICC profile is for CMYK pixels, not RGB; the profile is not copied, the other "
                         "metadata is\n");
    EXPECT_TRUE(Markers(apptest::ReadFile(dir.file("kept.jpg"))) ==
                (std::vector<Marker>{metadata[0], metadata[1], metadata[4], metadata[5]}));
}

TEST(PhotoOptions, DamagedExifLeavesThePhotoAsStoredAndSaysSo) {
    struct Case {
        const char* name;
        std::string exif;
    };
    ExifSpec out_of_range;
    out_of_range.ifd0_offset = 5000;
    ExifSpec loop;
    loop.entries = std::vector<TiffEntry>{{0x0112, 3, 1, 6}};
    loop.next_ifd = 8;  // back to IFD0
    ExifSpec overflowing;
    overflowing.entries = std::vector<TiffEntry>{{0x0112, 3, 1, 6}};
    overflowing.declared_count = 0xFFF0;  // far more entries than the block holds
    ExifSpec huge_count;
    huge_count.entries = std::vector<TiffEntry>{{0x0112, 3, 0x40000001, 6}};  // 4 x count overflows 32 bits
    const Case cases[] = {
        {"directory out of range", Exif(out_of_range)},
        {"directories in a loop", Exif(loop)},
        {"entry count past the end", Exif(overflowing)},
        {"value count overflowing", Exif(huge_count)},
        {"Orientation 0", OrientationExif(0)},
        {"Orientation 9", OrientationExif(9, false)},
        {"Orientation as text", OrientationExif(0x00000036, true, 2)},
    };
    TempDir dir;
    const std::string photo = apptest::ReadFile(TestData("photo-640x480.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file("in.jpg");
        WriteFile(input, WithMarkers(photo, {{0xE1, c.exif}, {0xFE, "kept"}}));
        const auto r = RunCli({"--auto-orient", "--keep-metadata", "--in", input, "--out", dir.file("out.jpg"),
                               "load", "write", "save"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.rfind("photostamp-cli: warning: " + input + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("the photo is left as stored; the EXIF block is copied as it is"), std::string::npos);
        const Image out = apptest::DecodeReference(dir.file("out.jpg"));
        EXPECT_EQ(out.width, 640);
        EXPECT_EQ(out.height, 480);
        EXPECT_TRUE(Markers(apptest::ReadFile(dir.file("out.jpg"))) ==
                    (std::vector<Marker>{{0xE1, c.exif}, {0xFE, "kept"}}));
    }
}

TEST(PhotoOptions, PngLogoAndPngPhotoAsTheirBmpForms) {
    TempDir dir;
    picture::TBitmap32 logo;
    logo.LoadFromFile(TestData("bmp32-alpha-bi_rgb-300x130.bmp"));
    logo.SaveToFile(dir.file("logo.png"));
    picture::TBitmap32 photo;
    photo.LoadFromFile(TestData("bmp24-640x480.bmp"));
    photo.SaveToFile(dir.file("photo.png"));
    for (const char* kind : {"bmp", "png"}) {
        const std::string logo_file = std::string(kind) == "png" ? dir.file("logo.png") : TestData("bmp32-alpha-bi_rgb-300x130.bmp");
        const std::string photo_file = std::string(kind) == "png" ? dir.file("photo.png") : TestData("bmp24-640x480.bmp");
        const auto r = RunCli({"--overlay", logo_file, "--overlay-at", "20,20", "--in", photo_file, "--out",
                               dir.file(std::string("out-") + kind + ".jpg"), "load", "write", "merge", "keyed", "save",
                               "export-photo=" + dir.file(std::string("photo-") + kind + ".png")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    EXPECT_TRUE(apptest::ReadFile(dir.file("out-png.jpg")) == apptest::ReadFile(dir.file("out-bmp.jpg")));
    EXPECT_TRUE(apptest::ReadFile(dir.file("photo-png.png")) == apptest::ReadFile(dir.file("photo-bmp.png")));
    EXPECT_EQ(apptest::ReadFile(dir.file("out-png.jpg")).substr(0, 2), "\xFF\xD8");
}

TEST(PhotoOptions, WithoutTheOptionsTheCopyIsAsBefore) {
    // The phone photo saved plainly: as stored, no metadata, the bytes of the
    // reference encoder on the reference decode.
    TempDir dir;
    const std::string phone = TestData("photo-640x428-exif-rotated.jpg");
    const auto r = RunCli({"--in", phone, "--out", dir.file("plain.jpg"), "load", "save"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    apptest::EncodeReference(apptest::DecodeReference(phone), 80, dir.file("ref.jpg"));
    EXPECT_TRUE(apptest::ReadFile(dir.file("plain.jpg")) == apptest::ReadFile(dir.file("ref.jpg")));
}

}  // namespace

namespace {

// A little-endian EXIF block whose IFD0 holds `ifd0` and links to a sub-IFD
// holding `sub` (pixel sizes).
std::string ExifWithSubIfd(std::vector<TiffEntry> ifd0, const std::vector<TiffEntry>& sub) {
    const uint32_t sub_offset = 8 + 2 + 12 * static_cast<uint32_t>(ifd0.size() + 1) + 4;
    ifd0.push_back({0x8769, 4, 1, sub_offset});
    ExifSpec s;
    s.entries = ifd0;
    std::string extra;
    auto u16 = [&](uint32_t v) { extra.push_back(static_cast<char>(v)), extra.push_back(static_cast<char>(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(static_cast<uint32_t>(sub.size()));
    for (const TiffEntry& e : sub) {
        u16(e.tag), u16(e.type), u32(e.count);
        if (e.type == 3 && e.count == 1) u16(e.value), u16(0);
        else u32(e.value);
    }
    u32(0);
    s.extra = extra;
    return Exif(s);
}

const std::string kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);

}  // namespace

// After --auto-orient, every EXIF block and XMP packet of the copy gives the
// upright orientation and size, or is left out with a warning: a second EXIF
// block, a duplicated Orientation, XMP in attribute and element form under
// any prefix.
TEST(PhotoOptions, EveryBlockOfATurnedCopySaysUpright) {
    const std::string phone = apptest::ReadFile(TestData("photo-640x428-exif-rotated.jpg"));
    const std::string xmp_attributes =
        kXmpHeader + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description "
                     "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:e='http://ns.adobe.com/exif/1.0/' "
                     "tiff:Orientation=\"6\" e:PixelXDimension='640' e:PixelYDimension='428' tiff:Make='Panasonic'>"
                     "<tiff:ImageWidth>640</tiff:ImageWidth><tiff:Orientation>6</tiff:Orientation>"
                     "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string xmp_upright =
        kXmpHeader + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description "
                     "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:e='http://ns.adobe.com/exif/1.0/' "
                     "tiff:Orientation=\"1\" e:PixelXDimension='428' e:PixelYDimension='640' tiff:Make='Panasonic'>"
                     "<tiff:ImageWidth>428</tiff:ImageWidth><tiff:Orientation>1</tiff:Orientation>"
                     "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string xmp_nested =
        kXmpHeader + "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/'><tiff:Orientation><rdf:value>6"
                     "</rdf:value></tiff:Orientation></rdf:Description>";
    const std::string second_exif =
        ExifWithSubIfd({{0x0112, 3, 1, 3}, {0x0112, 3, 1, 3}}, {{0xA002, 4, 1, 640}, {0xA003, 3, 1, 428}});
    const std::string second_exif_upright =
        ExifWithSubIfd({{0x0112, 3, 1, 1}, {0x0112, 3, 1, 1}}, {{0xA002, 4, 1, 428}, {0xA003, 3, 1, 640}});
    const std::string two_valued_size = ExifWithSubIfd({{0x0112, 3, 1, 6}}, {{0xA002, 3, 2, 640 | 640 << 16}});
    struct Case {
        const char* name;
        Marker added;
        std::optional<Marker> expected;  // nothing: left out with a warning
        const char* warning;
    } cases[] = {
        {"second EXIF, Orientation twice", {0xE1, second_exif}, Marker{0xE1, second_exif_upright}, ""},
        {"XMP attributes and elements", {0xE1, xmp_attributes}, Marker{0xE1, xmp_upright}, ""},
        {"XMP in a nested form", {0xE1, xmp_nested}, std::nullopt, "its XMP packet cannot be updated"},
        {"pixel size of two values", {0xE1, two_valued_size}, std::nullopt, "its second EXIF block cannot be updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The camera's own markers first (its EXIF says 6), then the added one.
        std::string rest;
        auto markers = Markers(phone, &rest);
        const size_t camera = markers.size();
        markers.push_back(c.added);
        WriteFile(dir.file("in.jpg"), WithMarkers(rest, markers));
        const auto r = RunCli({"--auto-orient", "--keep-metadata", "--in", dir.file("in.jpg"), "--out",
                               dir.file("out.jpg"), "load", "save"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (c.expected) EXPECT_EQ(r.err, "");
        else EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        const auto copied = Markers(apptest::ReadFile(dir.file("out.jpg")));
        ASSERT_EQ(copied.size(), camera + (c.expected ? 1 : 0));
        if (c.expected) EXPECT_TRUE(copied.back() == *c.expected) << copied.back().data;
    }
}
