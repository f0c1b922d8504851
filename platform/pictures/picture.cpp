#include "platform/pictures/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/streams.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/icon.h"
#include "platform/pictures/metafile.h"

namespace platform {

namespace {

struct FileFormat {
    std::string extension;  // lower case, without the dot
    std::string description;
    TGraphicFactory factory;
    TSignatureTest signature;  // null: chosen by extension only
};

bool StartsWith(const uint8_t* head, size_t size, size_t offset, const char* bytes, size_t count) {
    return size >= offset + count && std::memcmp(head + offset, bytes, count) == 0;
}

// The same with the count taken from a literal (its NULs included, the final
// one not), so a count can never run past the literal.
template <size_t N>
bool StartsWith(const uint8_t* head, size_t size, size_t offset, const char (&bytes)[N]) {
    return StartsWith(head, size, offset, bytes, N - 1);
}

// "BM" and a header size of a known BMP version (12 to 124 bytes).
bool IsBmp(const uint8_t* head, size_t size) {
    if (!StartsWith(head, size, 0, "BM") || size < 18) return false;
    const uint32_t header = head[14] | head[15] << 8 | head[16] << 16 | uint32_t{head[17]} << 24;
    return header >= 12 && header <= 124;
}

// Reserved 0, type 1 (icon), at least one image, whose reserved byte is 0.
bool IsIco(const uint8_t* head, size_t size) {
    return size >= 10 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 &&
           (head[4] != 0 || head[5] != 0) && head[9] == 0;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Registry {
    std::mutex mutex;
    std::vector<FileFormat> formats;  // most recent last
    Registry() {
        formats.push_back({"emf", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); }, nullptr});
        formats.push_back({"wmf", "Metafiles", [] { return std::make_unique<TMetafile>(); }, nullptr});
        formats.push_back({"ico", "Icons", [] { return std::make_unique<TIcon>(); }, IsIco});
        formats.push_back({"bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }, IsBmp});
    }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

const FileFormat* Find(const std::string& extension) {
    const std::string key = Lower(extension);
    auto& formats = TheRegistry().formats;
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->extension == key) return &*it;
    return nullptr;
}

// The extension of a file name without its dot ("" when it has none).
std::string ExtensionOf(const std::string& file_name) {
    const size_t slash = file_name.find_last_of("/\\");
    const size_t dot = file_name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return file_name.substr(dot + 1);
}

bool IsTiffStructure(const uint8_t* head, size_t size) {
    return StartsWith(head, size, 0, "II*\0") || StartsWith(head, size, 0, "MM\0*") ||
           StartsWith(head, size, 0, "II+\0") || StartsWith(head, size, 0, "MM\0+");
}

// Camera RAW files that are TIFF structures with nothing in their first bytes
// to tell them from a TIFF: only the name does.
bool IsRawExtension(const std::string& extension) {
    static constexpr const char* kRaw[] = {"nef", "nrw", "arw", "srf", "sr2", "dng", "pef", "srw", "3fr",
                                           "erf", "kdc", "dcr", "mos", "iiq", "rwl", "raw", "cr2", "orf",
                                           "rw2", "raf", "crw", "cr3", "mrw", "x3f", "mef", "k25"};
    for (const char* raw : kRaw)
        if (extension == raw) return true;
    return false;
}

// The ISO base media file's brands (major, then compatible) from an "ftyp"
// box at the start; empty when the file does not start with one.
std::vector<std::string> FtypBrands(const uint8_t* head, size_t size) {
    std::vector<std::string> brands;
    if (!StartsWith(head, size, 4, "ftyp") || size < 12) return brands;
    const size_t box = size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
    if (box < 16) return brands;
    const size_t end = std::min(box, size);
    brands.emplace_back(reinterpret_cast<const char*>(head + 8), 4);
    for (size_t at = 16; at + 4 <= end; at += 4) brands.emplace_back(reinterpret_cast<const char*>(head + at), 4);
    return brands;
}

// What the first bytes say a file is, for formats no registered kind reads;
// empty when they say nothing. `extension` tells TIFF-structured RAW files.
std::string UnreadableKind(const uint8_t* head, size_t size, const std::string& extension) {
    if (StartsWith(head, size, 0, "GIF87a") || StartsWith(head, size, 0, "GIF89a")) return "a GIF picture";
    if (StartsWith(head, size, 0, "8BPS")) return "a PSD (layered image) document";
    if (StartsWith(head, size, 0, "%PDF-")) return "a PDF document";
    if (StartsWith(head, size, 0, "\0\0\0\x0cjP  \r\n\x87\n") || StartsWith(head, size, 0, "\xff\x4f\xff\x51"))
        return "a JPEG 2000 picture";
    if (StartsWith(head, size, 0, "\xff\x0a") || StartsWith(head, size, 0, "\0\0\0\x0cJXL \r\n\x87\n"))
        return "a JPEG XL picture";
    if (StartsWith(head, size, 0, "v/1\x01")) return "an OpenEXR picture";
    if (StartsWith(head, size, 0, "PK\x03\x04")) return "a ZIP archive";
    // Camera RAW files with a signature of their own.
    if (StartsWith(head, size, 6, "HEAPCCDR") || StartsWith(head, size, 0, "FUJIFILMCCD-RAW") ||
        StartsWith(head, size, 0, "IIRO") || StartsWith(head, size, 0, "IIRS") ||
        StartsWith(head, size, 0, "MMOR") || StartsWith(head, size, 0, "IIU\0") ||
        StartsWith(head, size, 0, "\0MRM") || StartsWith(head, size, 0, "FOVb") ||
        (StartsWith(head, size, 0, "II*\0") && StartsWith(head, size, 8, "CR")))
        return "a camera RAW file";
    if (IsTiffStructure(head, size) && IsRawExtension(extension)) return "a camera RAW file";
    const std::vector<std::string> brands = FtypBrands(head, size);
    for (const std::string& brand : brands)
        if (brand == "crx ") return "a camera RAW file";
    if (!brands.empty()) {
        for (const std::string& brand : brands)
            if (brand == "qt  " || brand == "isom" || brand == "mp41" || brand == "mp42" || brand == "avc1" ||
                brand == "M4V " || brand == "3gp4" || brand == "3gp5" || brand == "3gp6" || brand == "iso2")
                return "a video";
    }
    return {};
}

// The messages name the file as the system knows it (its full path).
TPictureFileKind Unreadable(const std::string& file_name, const std::string& reason) {
    TPictureFileKind kind;
    kind.verdict = TPictureFileKind::kUnreadable;
    kind.reason = reason;
    kind.message = ExpandFileName(file_name) + ": " + reason;
    return kind;
}

}  // namespace

TPictureFileKind TPicture::IdentifyBytes(const std::string& file_name, const uint8_t* head, size_t size) {
    TPictureFileKind kind;
    const std::string extension = Lower(ExtensionOf(file_name));
    if (size == 0) {
        // A zero-byte file named as a picture goes to that kind's reader (a
        // JPEG of no bytes is an empty picture); any other is refused.
        std::lock_guard lock(TheRegistry().mutex);
        if (const FileFormat* format = Find(extension)) {
            kind.verdict = TPictureFileKind::kReadable;
            kind.extension = format->extension;
            return kind;
        }
        return Unreadable(file_name, "an empty file");
    }
    {
        std::lock_guard lock(TheRegistry().mutex);
        const auto& formats = TheRegistry().formats;
        // A RAW file in a TIFF structure is not taken for a TIFF.
        const bool raw = IsTiffStructure(head, size) && IsRawExtension(extension);
        for (auto it = formats.rbegin(); it != formats.rend() && !raw; ++it) {
            if (it->signature && it->signature(head, size)) {
                kind.verdict = TPictureFileKind::kReadable;
                kind.extension = it->extension;
                return kind;
            }
        }
    }
    if (const std::string what = UnreadableKind(head, size, extension); !what.empty()) {
        TPictureFileKind unreadable = Unreadable(file_name, what + ", which photostamp does not read");
        unreadable.picture_like = true;
        return unreadable;
    }
    {
        std::lock_guard lock(TheRegistry().mutex);
        if (const FileFormat* format = Find(extension)) {
            kind.verdict = TPictureFileKind::kReadable;
            kind.extension = format->extension;
            return kind;
        }
    }
    return Unreadable(file_name, "not a picture photostamp reads (its first bytes match no picture format)");
}

TPictureFileKind TPicture::IdentifyFile(const std::string& file_name) {
    TPictureFileKind kind;
    struct stat info {};
    if (::stat(file_name.c_str(), &info) != 0) return kind;  // the open names the reason
    if (S_ISDIR(info.st_mode)) return Unreadable(file_name, "a folder, not a picture");
    // Nothing is read from a device, a pipe or a socket: it may never end.
    if (!S_ISREG(info.st_mode)) return Unreadable(file_name, "a device, pipe or socket, not a picture file");
    const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return kind;
    uint8_t head[kSignatureBytes];
    size_t size = 0;
    while (size < sizeof head) {
        const ssize_t n = ::read(fd, head + size, sizeof head - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    return IdentifyBytes(file_name, head, size);
}

TPicture::TPicture() = default;

TPicture::~TPicture() {
    // A graphic going away may still signal; nobody should hear it from here.
    if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory, TSignatureTest signature) {
    std::lock_guard lock(TheRegistry().mutex);
    TheRegistry().formats.push_back({Lower(extension), description, std::move(factory), std::move(signature)});
}

std::string TPicture::FileFormatDescription(const std::string& extension) {
    std::lock_guard lock(TheRegistry().mutex);
    const FileFormat* format = Find(extension);
    return format != nullptr ? format->description : std::string();
}

void TPicture::Replace(std::unique_ptr<TGraphic> graphic) {
    if (graphic_) graphic_->OnChange = nullptr;
    graphic_ = std::move(graphic);
    if (graphic_) graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
    Changed(this);
}

void TPicture::SetGraphic(TGraphic* value) {
    if (value == nullptr) {
        Replace(nullptr);
        return;
    }
    std::unique_ptr<TGraphic> copy = value->NewSameKind();
    if (!copy) throw EInvalidGraphic(Format("Cannot copy a %s", value->ClassName()));
    copy->Assign(value);
    Replace(std::move(copy));
}

TBitmap* TPicture::Bitmap() {
    if (dynamic_cast<TBitmap*>(graphic_.get()) == nullptr) Replace(std::make_unique<TBitmap>());
    return static_cast<TBitmap*>(graphic_.get());
}

int32_t TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }
int32_t TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::LoadFromFile(const std::string& file_name) {
    const TPictureFileKind kind = IdentifyFile(file_name);
    if (kind.verdict == TPictureFileKind::kUnreadable) throw EInvalidGraphic(kind.message);
    TGraphicFactory factory;
    {
        std::lock_guard lock(TheRegistry().mutex);
        // A file that cannot be examined goes to its extension's reader, whose
        // open gives the system's reason.
        const FileFormat* format =
            Find(kind.verdict == TPictureFileKind::kReadable ? kind.extension : ExtensionOf(file_name));
        if (format == nullptr) {
            // Let the open say why the file cannot be read.
            TFileStream probe(file_name, fmOpenRead | fmShareDenyWrite);
            throw EInvalidGraphic(ExpandFileName(file_name) + ": not a picture photostamp reads");
        }
        factory = format->factory;
    }
    std::unique_ptr<TGraphic> graphic = factory();
    graphic->LoadFromFile(file_name);
    Replace(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& file_name) {
    if (graphic_) graphic_->SaveToFile(file_name);
}

void TPicture::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
        if (picture != this) SetGraphic(picture->Graphic());
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(Source);
    }
}

void TPicture::AssignTo(TPersistent* Dest) {
    if (auto* graphic = dynamic_cast<TGraphic*>(Dest); graphic != nullptr && graphic_) {
        graphic->Assign(graphic_.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}

}  // namespace platform
