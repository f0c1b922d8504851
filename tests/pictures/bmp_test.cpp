// BMP streams and files: the exact form written, the variants read, hostile
// headers, and the safe replacement of files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "bitmap/bitmap32.h"
#include "helpers.h"
#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"

using namespace picture;
using namespace pictures_test;

namespace {

uint32_t Le32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }

// A valid 24-bit 3 x 2 BMP to break in different ways.
std::vector<uint8_t> SmallBmp() {
    std::vector<uint8_t> b(54 + 2 * 12, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, 3);
    Put32(b, 22, 2);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}


}  // namespace

TEST(BmpStream, WritesThirtyTwoBitBottomUpWithAlphaAndReadsItBack) {
    TBitmap32 source;
    FillPattern(source, 5, 3);
    platform::TMemoryStream stream;
    source.SaveToStream(&stream);
    ASSERT_EQ(stream.Size(), 54 + 5 * 3 * 4);
    const uint8_t* b = stream.Memory();
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b + 2), 54u + 60u);
    EXPECT_EQ(Le32(b + 10), 54u);
    EXPECT_EQ(Le32(b + 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Le32(b + 18)), 5);
    EXPECT_EQ(static_cast<int32_t>(Le32(b + 22)), 3) << "positive height: bottom-up";
    EXPECT_EQ(b[28], 32);
    EXPECT_EQ(Le32(b + 30), 0u) << "uncompressed";
    // The first stored row is the bottom one.
    EXPECT_EQ(std::memcmp(b + 54, source.ScanLine(2), 20), 0);
    EXPECT_EQ(std::memcmp(b + 54 + 40, source.ScanLine(0), 20), 0);

    TBitmap32 copy;
    ChangeCounter counter(copy);
    stream.SetPosition(0);
    copy.LoadFromStream(&stream);
    EXPECT_EQ(counter.changes, 2) << "one from Assign, one from LoadFromStream";
    ASSERT_EQ(copy.Width(), 5);
    EXPECT_EQ(std::memcmp(copy.Bits(), source.Bits(), 5 * 3 * 4), 0) << "alpha survives the round trip";
}

TEST(BmpStream, ReadsTheCommonVariants) {
    struct Case {
        const char* file;
        int32_t width, height;
    };
    const Case cases[] = {
        {"bmp24-640x480.bmp", 640, 480},          {"bmp24-150x57.bmp", 150, 57},
        {"bmp24-topdown-320x240.bmp", 320, 240},  {"bmp32-alpha-bi_rgb-300x130.bmp", 300, 130},
        {"bmp32-alpha-bitfields-v5-300x130.bmp", 300, 130}, {"bmp32-bitfields-v4-alpha-82x82.bmp", 82, 82},
        {"bmp32-alpha-unused-320x240.bmp", 320, 240}, {"bmp8-palette-150x57.bmp", 150, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TBitmap32 bitmap;
        platform::TFileStream file(TestData(c.file), platform::fmOpenRead);
        bitmap.LoadFromStream(&file);
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
    }

    auto load = [](const char* name) {
        auto bitmap = std::make_unique<TBitmap32>();
        platform::TFileStream file(TestData(name), platform::fmOpenRead);
        bitmap->LoadFromStream(&file);
        return bitmap;
    };
    // The same RGBA picture with and without bit fields reads identically,
    // alpha included; the stripe at rows 60-69 is fully transparent.
    auto plain = load("bmp32-alpha-bi_rgb-300x130.bmp");
    auto fields = load("bmp32-alpha-bitfields-v5-300x130.bmp");
    EXPECT_EQ(std::memcmp(plain->Bits(), fields->Bits(), 300 * 130 * 4), 0);
    EXPECT_EQ(plain->GetPixel(150, 65) >> 24, 0u);
    EXPECT_EQ(plain->GetPixel(150, 40) >> 24, 255u);
    // Top-down 24-bit and bottom-up 32-bit of the same picture agree in colour;
    // 24 bits arrive opaque, a 32-bit file keeps even all-zero alpha bytes.
    auto top_down = load("bmp24-topdown-320x240.bmp");
    auto zero_alpha = load("bmp32-alpha-unused-320x240.bmp");
    int differing = 0;
    for (int i = 0; i < 320 * 240; ++i) {
        differing += (top_down->Bits()[i] & 0xFFFFFF) != (zero_alpha->Bits()[i] & 0xFFFFFF);
        EXPECT_EQ(top_down->Bits()[i] >> 24, 255u);
        EXPECT_EQ(zero_alpha->Bits()[i] >> 24, 0u);
    }
    EXPECT_EQ(differing, 0);
}

TEST(BmpStream, InconsistentHeadersGiveAClearErrorAndKeepTheBitmap) {
    struct Case {
        const char* name;
        const char* kind;  // the error class raised
        const char* message;
        void (*Break)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"not BM", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"pixels cut short", "EReadError", "Stream read error",
         [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }},
        {"bits offset past the end", "EReadError", "Stream read error",
         [](std::vector<uint8_t>& b) { Put32(b, 10, 0x7FFFFFF0); }},
        {"bits offset inside the header", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put32(b, 10, 20); }},
        {"unknown header size", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put32(b, 14, 99); }},
        {"bit count 7", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put16(b, 28, 7); }},
        {"run-length compression", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put16(b, 28, 8); Put32(b, 30, 1); }},
        {"unknown compression", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put32(b, 30, 77); }},
        {"zero width", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put32(b, 18, 0); }},
        {"negative width", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put32(b, 18, 0xFFFFFFFF); }},
        {"height of INT_MIN", "EInvalidGraphic", "Image is too large (3 x 2147483648 pixels; the limit is 178956970)",
         [](std::vector<uint8_t>& b) { Put32(b, 22, 0x80000000); }},
        {"huge size", "EInvalidGraphic", "Image is too large (100000 x 100000 pixels; the limit is 178956970)",
         [](std::vector<uint8_t>& b) { Put32(b, 18, 100000); Put32(b, 22, 100000); }},
        {"wide rows overflow", "EInvalidGraphic", "Image is too large (2147483647 x 1 pixels; the limit is 178956970)",
         [](std::vector<uint8_t>& b) { Put32(b, 18, 0x7FFFFFFF); Put32(b, 22, 1); }},
        {"palette larger than 256", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) { Put16(b, 28, 8); Put32(b, 46, 300); }},
        {"bit fields with holes", "EInvalidGraphic", "Bitmap image is not valid",
         [](std::vector<uint8_t>& b) {
             Put16(b, 28, 32); Put32(b, 30, 3); Put32(b, 10, 66);
             b.insert(b.begin() + 54, 12, 0); Put32(b, 54, 0x00F0F000); }},
        {"header only", "EReadError", "Stream read error",
         [](std::vector<uint8_t>& b) { b.resize(30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = SmallBmp();
        c.Break(bytes);
        TBitmap32 bitmap;
        FillPattern(bitmap, 2, 2);
        const TColor32 before = bitmap.GetPixel(1, 1);
        ChangeCounter counter(bitmap);
        platform::TMemoryStream stream;
        Fill(stream, bytes);
        try {
            bitmap.LoadFromStream(&stream);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            EXPECT_EQ(ErrorKind(error), c.kind) << error.what();
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        EXPECT_EQ(bitmap.Width(), 2);
        EXPECT_EQ(bitmap.GetPixel(1, 1), before);
        EXPECT_EQ(counter.changes, 1) << "LoadFromStream signals also on failure";
    }
    // The unbroken form reads, and a 24-bit picture arrives opaque.
    std::vector<uint8_t> bytes = SmallBmp();
    platform::TMemoryStream stream;
        Fill(stream, bytes);
    TBitmap32 bitmap;
    bitmap.LoadFromStream(&stream);
    ASSERT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.GetPixel(0, 1), 0xFF000000u | 56u << 16 | 55u << 8 | 54u);
}

TEST(BmpFile, SaveWritesBmpWhateverTheExtensionAndReplacesOnlyWhenComplete) {
    ScratchDir dir;
    TBitmap32 source;
    FillPattern(source, 4, 4);
    const std::string path = dir.Path("picture.jpg");
    source.SaveToFile(path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 54u + 64u);
    EXPECT_EQ(bytes[0], 'B');

    // A save that fails before completion leaves the old file and no debris.
    {
        platform::TSafeFileWriter writer(path);
        writer.WriteBuffer("partial", 7);
    }
    EXPECT_EQ(ReadFileBytes(path), bytes);
    size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // A read-only file is not replaced.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    TBitmap32 other;
    FillPattern(other, 2, 2);
    EXPECT_THROW(other.SaveToFile(path), platform::EFCreateError);
    EXPECT_EQ(ReadFileBytes(path), bytes);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A folder that does not exist: the creation error names the full path.
    const std::string missing = dir.Path("no-such-folder/out.bmp");
    try {
        source.SaveToFile(missing);
        FAIL() << "saving into a missing folder succeeded";
    } catch (const platform::EFCreateError& error) {
        EXPECT_EQ(error.Message(), "Cannot create file " + missing + ": No such file or directory");
    }

    // A full device is reported, not taken as success.
    if (std::filesystem::exists("/dev/full")) {
        platform::TFileStream full("/dev/full", platform::fmOpenWrite);
        try {
            full.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            ADD_FAILURE() << "writing to /dev/full succeeded";
        } catch (const platform::EWriteError& error) {
            EXPECT_EQ(error.Message(), "Cannot write /dev/full: No space left on device");
        }
    }

    // Loaded back by extension, the pixels and their alpha are the same.
    std::filesystem::copy_file(path, dir.Path("picture.BMP"));
    TBitmap32 loaded;
    loaded.LoadFromFile(dir.Path("picture.BMP"));
    EXPECT_TRUE(loaded.Equal(&source));
}

// Saving is durable: the file is flushed before it replaces the target and
// the folder after; a flush that fails is the write error it is.
TEST(BmpFile, SaveFlushesFileAndFolderAndReportsAFailedFlush) {
    ScratchDir dir;
    const std::string path = dir.Path("picture.bmp");
    TBitmap32 old_picture, new_picture;
    FillPattern(old_picture, 4, 4);
    FillPattern(new_picture, 3, 3, 7);
    old_picture.SaveToFile(path);
    const std::vector<uint8_t> old_bytes = ReadFileBytes(path);

    // The file's flush fails: the old file stays, no temporary file is left.
    platform::FailNextFileSyncs(1);
    EXPECT_THROW(new_picture.SaveToFile(path), platform::EWriteError);
    EXPECT_EQ(ReadFileBytes(path), old_bytes);
    size_t entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // The folder's flush fails: the new file is in place, but the save is
    // not reported as durable.
    platform::FailNextFileSyncs(1, 1);
    EXPECT_THROW(new_picture.SaveToFile(path), platform::EWriteError);
    TBitmap32 loaded;
    loaded.LoadFromFile(path);
    EXPECT_TRUE(loaded.Equal(&new_picture));
}

// A save killed while its temporary file holds every byte leaves no file
// behind (with the named fallback, one that the next save of the same file
// removes); a replaced file keeps its permissions without set-user-ID,
// set-group-ID and sticky; a symbolic link is replaced by the new file, or
// with links followed saved through and kept, but never onto a protected
// file. Both with unnamed temporary files and with the named fallback.
TEST(SafeFileWriter, LeavesNothingHandsOutNoPrivilegeAndReplacesLinks) {
    TBitmap32 old_picture, new_picture;
    FillPattern(old_picture, 4, 4);
    FillPattern(new_picture, 3, 3, 7);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        platform::UseNamedTemporaryFiles(named);
        ScratchDir dir;
        const std::string path = dir.Path("picture.bmp");
        old_picture.SaveToFile(path);
        const std::vector<uint8_t> old_bytes = ReadFileBytes(path);
        auto names = [&] {
            std::set<std::string> found;
            for (auto& entry : std::filesystem::directory_iterator(dir.Path(""))) found.insert(entry.path().filename());
            return found;
        };
        auto entries = [&] { return names().size(); };

        const pid_t child = fork();
        if (child == 0) {
            platform::KillSavesAtCommit(true);
            new_picture.SaveToFile(path);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(ReadFileBytes(path), old_bytes);
        if (named) {
            // The killed save's file, under a name the next save knows.
            ASSERT_EQ(entries(), 2u);
            EXPECT_EQ(names().count("picture.bmp"), 1u);
            EXPECT_EQ(names().begin()->rfind(".picture.bmp.photostamp-", 0), 0u) << *names().begin();
        } else {
            EXPECT_EQ(entries(), 1u);
        }

        ASSERT_EQ(chmod(path.c_str(), 07754), 0);
        new_picture.SaveToFile(path);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0754u);
        EXPECT_EQ(names(), std::set<std::string>{"picture.bmp"});
        const std::vector<uint8_t> new_bytes = ReadFileBytes(path);

        // A link is replaced: the file it pointed at stays as it was, and
        // a dangling link creates nothing where it points.
        const std::string link = dir.Path("link.bmp");
        std::filesystem::create_symlink("picture.bmp", link);
        old_picture.SaveToFile(link);
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_EQ(ReadFileBytes(link), old_bytes);
        EXPECT_EQ(ReadFileBytes(path), new_bytes);
        const std::string dangling = dir.Path("dangling.bmp");
        std::filesystem::create_symlink("new.bmp", dangling);
        old_picture.SaveToFile(dangling);
        EXPECT_FALSE(std::filesystem::is_symlink(dangling));
        EXPECT_EQ(names(), (std::set<std::string>{"dangling.bmp", "link.bmp", "picture.bmp"}));

        // Links followed: the file pointed at is replaced and the link kept,
        // a dangling one creates its file; a protected file is refused.
        platform::SetSavesFollowLinks(true);
        const std::string followed = dir.Path("followed.bmp");
        std::filesystem::create_symlink("picture.bmp", followed);
        old_picture.SaveToFile(followed);
        EXPECT_TRUE(std::filesystem::is_symlink(followed));
        EXPECT_EQ(ReadFileBytes(path), old_bytes);
        std::filesystem::create_symlink("made.bmp", dir.Path("to-made.bmp"));
        new_picture.SaveToFile(dir.Path("to-made.bmp"));
        EXPECT_EQ(ReadFileBytes(dir.Path("made.bmp")), new_bytes);
        platform::ProtectFromSaves(path);
        EXPECT_THROW(new_picture.SaveToFile(followed), platform::EFCreateError);
        EXPECT_EQ(ReadFileBytes(path), old_bytes);
        // The protected file itself, named as it is, is no link to follow.
        new_picture.SaveToFile(path);
        EXPECT_EQ(ReadFileBytes(path), new_bytes);
        platform::SetSavesFollowLinks(false);
    }
    platform::UseNamedTemporaryFiles(false);
}

// A device or a pipe named as the target is written where it is: renaming a
// temporary file over it would leave a regular file in place of the device.
TEST(SafeFileWriter, WritesDevicesAndPipesInPlace) {
    TBitmap32 picture;
    FillPattern(picture, 3, 3);
    ScratchDir dir;
    const std::string expected_path = dir.Path("expected.bmp");
    picture.SaveToFile(expected_path);
    const std::vector<uint8_t> expected = ReadFileBytes(expected_path);

    const std::string fifo = dir.Path("pipe.bmp");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] { received = ReadFileBytes(fifo); });
    picture.SaveToFile(fifo);
    reader.join();
    EXPECT_EQ(received, expected);
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(BitmapResource, LoadsByIdOrNameAndReportsMissingOnes) {
    // A resource holds the DIB without the file header.
    std::vector<uint8_t> file = ReadFileBytes(TestData("bmp8-palette-150x57.bmp"));
    std::vector<uint8_t> dib(file.begin() + 14, file.end());
    const platform::HINSTANCE module = 0x4000;
    platform::RegisterBitmapResource(module, 7, dib);
    platform::RegisterBitmapResource(module, "Banner", dib);

    TBitmap32 from_file;
    from_file.LoadFromFile(TestData("bmp8-palette-150x57.bmp"));
    TBitmap32 by_id, by_name;
    ChangeCounter counter(by_id);
    by_id.LoadFromResourceID(module, 7);
    EXPECT_EQ(counter.changes, 2);
    by_name.LoadFromResourceName(module, "BANNER");
    EXPECT_TRUE(by_id.Equal(&from_file));
    EXPECT_TRUE(by_name.Equal(&from_file));

    counter.changes = 0;
    EXPECT_THROW(by_id.LoadFromResourceID(module, 8), platform::EResNotFound);
    EXPECT_THROW(by_id.LoadFromResourceName(0x4001, "Banner"), platform::EResNotFound);
    EXPECT_EQ(counter.changes, 2) << "one change per failed call";
    EXPECT_EQ(by_id.Width(), 150);
}
