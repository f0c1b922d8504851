#include "platform/pictures/jpeg_metadata.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libexif/exif-data.h>
#include <libexif/exif-format.h>
#include <libexif/exif-log.h>
#include <libexif/exif-utils.h>
}

namespace platform {

namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kIccHeader[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeSByte = 6;
constexpr uint16_t kTypeSShort = 8;
constexpr uint16_t kTypeSLong = 9;
constexpr uint16_t kTypeIfd = 13;

// The TIFF structure inside an EXIF segment, read and written at checked
// positions only. libexif reads the values; this finds where the few values
// a turned photo changes lie, which libexif does not tell (it can only write
// a whole new block, with its own layout, which would not keep the others'
// bytes as they are).
class TiffBlock {
public:
    TiffBlock(uint8_t* bytes, size_t size) : p_(bytes), n_(size) {}

    // Reads the byte order, the magic number and the first IFD; false when
    // they are not there or the first IFD does not fit.
    bool Open() {
        if (n_ < 8) return false;
        if (p_[0] == 'I' && p_[1] == 'I') little_ = true;
        else if (p_[0] == 'M' && p_[1] == 'M') little_ = false;
        else return false;
        if (U16(2) != 42) return false;
        ifd0_ = U32(4);
        return IfdFits(ifd0_);
    }

    size_t ifd0() const { return ifd0_; }

    // An IFD at `offset`: its entry count and next-IFD link lie inside.
    bool IfdFits(size_t offset) const {
        if (offset < 8 || offset > n_ || n_ - offset < 2) return false;
        const size_t count = U16(offset);
        return n_ - offset - 2 >= count * 12 + 4;
    }

    // Where the entry with `tag` starts in the IFD at `offset` (which fits).
    std::optional<size_t> Entry(size_t ifd, uint16_t tag) const {
        const size_t count = U16(ifd);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = ifd + 2 + 12 * i;
            if (U16(at) == tag) return at;
        }
        return std::nullopt;
    }
    // Every entry with `tag` in the IFD (a damaged or hostile block may
    // hold a tag twice, and readers differ in which one they take).
    std::vector<size_t> Entries(size_t ifd, uint16_t tag) const {
        std::vector<size_t> found;
        const size_t count = U16(ifd);
        for (size_t i = 0; i < count; ++i)
            if (U16(ifd + 2 + 12 * i) == tag) found.push_back(ifd + 2 + 12 * i);
        return found;
    }
    size_t NextLinkAt(size_t ifd) const { return ifd + 2 + 12 * size_t{U16(ifd)}; }

    uint16_t Type(size_t entry) const { return U16(entry + 2); }
    uint32_t Count(size_t entry) const { return U32(entry + 4); }
    uint16_t U16(size_t at) const {
        return little_ ? static_cast<uint16_t>(p_[at] | p_[at + 1] << 8)
                       : static_cast<uint16_t>(p_[at] << 8 | p_[at + 1]);
    }
    uint32_t U32(size_t at) const {
        const uint32_t b0 = p_[at], b1 = p_[at + 1], b2 = p_[at + 2], b3 = p_[at + 3];
        return little_ ? b0 | b1 << 8 | b2 << 16 | b3 << 24 : b0 << 24 | b1 << 16 | b2 << 8 | b3;
    }
    void Put16(size_t at, uint16_t v) {
        p_[at + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
        p_[at + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p_[at + static_cast<size_t>(little_ ? i : 3 - i)] = static_cast<uint8_t>(v >> (8 * i));
    }

    // The Orientation entry of IFD0 when it is one whole number (of any
    // integer type) stored in the entry itself.
    std::optional<size_t> OrientationEntry() const {
        const auto at = Entry(ifd0_, kTagOrientation);
        if (!at || IntegerWidth(Type(*at)) == 0 || Count(*at) != 1) return std::nullopt;
        return at;
    }
    // The value of such an entry, and writing one.
    int64_t IntegerValue(size_t entry) const {
        switch (Type(entry)) {
            case kTypeByte: return p_[entry + 8];
            case kTypeSByte: return static_cast<int8_t>(p_[entry + 8]);
            case kTypeShort: return U16(entry + 8);
            case kTypeSShort: return static_cast<int16_t>(U16(entry + 8));
            case kTypeLong: return U32(entry + 8);
            case kTypeSLong: return static_cast<int32_t>(U32(entry + 8));
            default: return 0;
        }
    }
    void PutInteger(size_t entry, uint32_t value) {
        switch (IntegerWidth(Type(entry))) {
            case 1: p_[entry + 8] = static_cast<uint8_t>(value); break;
            case 2: Put16(entry + 8, static_cast<uint16_t>(value)); break;
            case 4: Put32(entry + 8, value); break;
            default: break;
        }
    }
    static int IntegerWidth(uint16_t type) {
        switch (type) {
            case kTypeByte: case kTypeSByte: return 1;
            case kTypeShort: case kTypeSShort: return 2;
            case kTypeLong: case kTypeSLong: return 4;
            default: return 0;
        }
    }

    // IFD0's link to the next IFD either ends the chain or points to another
    // IFD that fits: a link back to IFD0 itself is a loop.
    bool ChainSound() const {
        const uint32_t next = U32(NextLinkAt(ifd0_));
        return next == 0 || (next != ifd0_ && IfdFits(next));
    }

private:
    uint8_t* p_;
    size_t n_;
    bool little_ = true;
    size_t ifd0_ = 0;
};

// Collects what libexif reports as damaged data while it reads a block.
struct LogCollector {
    std::string first_problem;
};

void CollectLog(ExifLog*, ExifLogCode code, const char* domain, const char* format, va_list args, void* data) {
    if (code != EXIF_LOG_CODE_CORRUPT_DATA && code != EXIF_LOG_CODE_NO_MEMORY) return;
    auto* collector = static_cast<LogCollector*>(data);
    if (!collector->first_problem.empty()) return;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    collector->first_problem = text[0] != 0 ? text : (domain != nullptr ? domain : "damaged data");
}

}  // namespace

bool IsExifMarker(const TJPEGMarker& marker) {
    return marker.code == kMarkerAPP1 && marker.data.size() >= sizeof kExifHeader &&
           std::memcmp(marker.data.data(), kExifHeader, sizeof kExifHeader) == 0;
}

bool IsIccMarker(const TJPEGMarker& marker) {
    return marker.code == kMarkerAPP2 && marker.data.size() >= sizeof kIccHeader + 2 &&
           std::memcmp(marker.data.data(), kIccHeader, sizeof kIccHeader) == 0;
}

std::string IccColorSpace(const TJPEGMarker& first_icc_marker) {
    // "ICC_PROFILE\0", sequence number, count, then the profile, whose
    // header holds the data colour space at bytes 16 to 19.
    constexpr size_t kProfileStart = sizeof kIccHeader + 2;
    if (!IsIccMarker(first_icc_marker) || first_icc_marker.data.size() < kProfileStart + 20) return {};
    const auto* space = first_icc_marker.data.data() + kProfileStart + 16;
    return std::string(reinterpret_cast<const char*>(space), 4);
}

TExifOrientation ReadExifOrientation(const uint8_t* data, size_t size) {
    TExifOrientation result;
    if (data == nullptr || size < sizeof kExifHeader || std::memcmp(data, kExifHeader, sizeof kExifHeader) != 0) {
        result.problem = "the EXIF block has no EXIF header";
        return result;
    }
    // The structure must also be one whose Orientation can be rewritten in
    // place; a copy of the bytes is walked, the block itself is not touched.
    std::vector<uint8_t> tiff(data + sizeof kExifHeader, data + size);
    TiffBlock block(tiff.data(), tiff.size());
    if (!block.Open()) {
        result.problem = "the EXIF block's first directory is missing or lies outside the block";
        return result;
    }
    if (!block.ChainSound()) {
        result.problem = "the EXIF block's directories link outside the block or back to themselves";
        return result;
    }

    ExifData* exif = exif_data_new();
    ExifLog* log = exif_log_new();
    if (exif == nullptr || log == nullptr) {
        if (exif != nullptr) exif_data_unref(exif);
        if (log != nullptr) exif_log_unref(log);
        result.problem = "out of memory reading the EXIF block";
        return result;
    }
    LogCollector collector;
    exif_log_set_func(log, CollectLog, &collector);
    exif_data_log(exif, log);
    // Read the values as they are: no tags added or "fixed" after loading.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, data, static_cast<unsigned int>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));

    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!collector.first_problem.empty()) {
        result.problem = "the EXIF block is damaged (" + collector.first_problem + ")";
    } else if (entry == nullptr && block.Entry(block.ifd0(), kTagOrientation)) {
        // There is one, but libexif found nothing it could read in it.
        result.problem = "the EXIF Orientation is not a single whole number";
    } else if (entry != nullptr) {
        // The tag is a SHORT; other whole-number types holding a valid value
        // occur in real files (a signed LONG, for one) and are read alike.
        const auto in_place = block.OrientationEntry();
        const ExifByteOrder order = exif_data_get_byte_order(exif);
        const size_t width = exif_format_get_size(entry->format);
        if (!in_place || entry->components != 1 || entry->data == nullptr || width == 0 || entry->size < width ||
            TiffBlock::IntegerWidth(static_cast<uint16_t>(entry->format)) != static_cast<int>(width)) {
            result.problem = "the EXIF Orientation is not a single whole number";
        } else {
            int64_t value = 0;
            switch (entry->format) {
                case EXIF_FORMAT_BYTE: value = entry->data[0]; break;
                case EXIF_FORMAT_SBYTE: value = static_cast<int8_t>(entry->data[0]); break;
                case EXIF_FORMAT_SHORT: value = exif_get_short(entry->data, order); break;
                case EXIF_FORMAT_SSHORT: value = exif_get_sshort(entry->data, order); break;
                case EXIF_FORMAT_LONG: value = exif_get_long(entry->data, order); break;
                case EXIF_FORMAT_SLONG: value = exif_get_slong(entry->data, order); break;
                default: break;
            }
            if (value < 1 || value > 8 || value != block.IntegerValue(*in_place))
                result.problem = "the EXIF Orientation " + std::to_string(value) + " is not one of 1 to 8";
            else
                result.value = static_cast<int>(value);
        }
    }
    exif_data_unref(exif);
    exif_log_unref(log);
    return result;
}

bool SetExifUpright(std::vector<uint8_t>& data, uint32_t width, uint32_t height) {
    if (data.size() < sizeof kExifHeader || std::memcmp(data.data(), kExifHeader, sizeof kExifHeader) != 0)
        return false;
    // Work on a copy so that a refusal leaves the bytes as they were.
    std::vector<uint8_t> bytes(data);
    TiffBlock block(bytes.data() + sizeof kExifHeader, bytes.size() - sizeof kExifHeader);
    if (!block.Open() || !block.ChainSound()) return false;
    // Every Orientation entry of IFD0 says 1; a block without one already
    // says so.
    for (const size_t at : block.Entries(block.ifd0(), kTagOrientation)) {
        if (TiffBlock::IntegerWidth(block.Type(at)) == 0 || block.Count(at) != 1) return false;
        block.PutInteger(at, 1);
    }
    // The pixel size in the EXIF sub-IFD, every entry of it, each written as
    // one SHORT or LONG; any other form cannot be made true in place.
    if (const auto link = block.Entry(block.ifd0(), kTagExifIfd)) {
        if ((block.Type(*link) != kTypeLong && block.Type(*link) != kTypeIfd) || block.Count(*link) != 1) return false;
        const size_t sub = block.U32(*link + 8);
        if (sub == block.ifd0() || !block.IfdFits(sub)) return false;
        for (const auto& [tag, value] : {std::pair{kTagPixelXDimension, width}, std::pair{kTagPixelYDimension, height}}) {
            for (const size_t at : block.Entries(sub, tag)) {
                if (block.Count(at) != 1) return false;
                if (block.Type(at) == kTypeLong) block.Put32(at + 8, value);
                else if (block.Type(at) == kTypeShort && value <= 0xFFFF) block.Put16(at + 8, static_cast<uint16_t>(value));
                else return false;
            }
        }
    }
    // No second image: the thumbnail shows the picture as it was stored.
    block.Put32(block.NextLinkAt(block.ifd0()), 0);
    data = std::move(bytes);
    return true;
}

namespace {

constexpr std::string_view kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXmpHeader("http://ns.adobe.com/xmp/extension/\0", 35);

bool StartsWith(const std::vector<uint8_t>& data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The prefixes a packet binds to a namespace URI (xmlns:P="URI").
std::vector<std::string> PrefixesOf(const std::string& text, std::string_view uri) {
    std::vector<std::string> prefixes;
    for (size_t at = text.find("xmlns:"); at != std::string::npos; at = text.find("xmlns:", at + 6)) {
        size_t end = at + 6;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        const std::string prefix = text.substr(at + 6, end - at - 6);
        size_t q = end;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n')) ++q;
        if (q >= text.size() || text[q] != '=') continue;
        ++q;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n')) ++q;
        if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) continue;
        const size_t close = text.find(text[q], q + 1);
        if (close == std::string::npos) continue;
        if (std::string_view(text).substr(q + 1, close - q - 1) == uri && !prefix.empty()) prefixes.push_back(prefix);
    }
    return prefixes;
}

// Sets every value of the property NAME (prefix:local) in the packet:
// attributes NAME="v" and simple elements <NAME>v</NAME>. False when the
// property appears in any other form.
bool SetProperty(std::string& text, const std::string& name, const std::string& value) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t from = 0;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
        const char before = at > 0 ? text[at - 1] : ' ';
        const size_t end = at + name.size();
        from = end;
        // A longer name (xtiff:Orientation, tiff:OrientationX) is another property.
        if (IsNameChar(before) || before == ':' || (end < text.size() && (IsNameChar(text[end]) || text[end] == ':')))
            continue;
        if (before == '/') continue;  // </NAME>: handled with its opening
        size_t q = end;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n')) ++q;
        size_t value_start = 0, value_end = 0;
        if (before != '<' && q < text.size() && text[q] == '=') {
            ++q;
            while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == '\r' || text[q] == '\n')) ++q;
            if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) return false;
            value_start = q + 1;
            value_end = text.find(text[q], value_start);
            if (value_end == std::string::npos) return false;
        } else if (before == '<' && q < text.size() && text[q] == '>') {
            value_start = q + 1;
            value_end = text.find('<', value_start);
            if (value_end == std::string::npos || text.compare(value_end, 2 + name.size() + 1, "</" + name + ">") != 0)
                return false;
        } else {
            return false;
        }
        out.append(text, copied, value_start - copied);
        out += value;
        copied = value_end;
        from = value_end;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
    return true;
}

}  // namespace

bool IsXmpMarker(const TJPEGMarker& marker) {
    return marker.code == kMarkerAPP1 && (StartsWith(marker.data, kXmpHeader) || StartsWith(marker.data, kExtendedXmpHeader));
}

bool SetXmpUpright(std::vector<uint8_t>& data, uint32_t width, uint32_t height) {
    static const char* const kNames[] = {"Orientation", "PixelXDimension", "PixelYDimension", "ImageWidth",
                                         "ImageLength"};
    if (StartsWith(data, kExtendedXmpHeader)) {
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        for (const char* name : kNames)
            if (text.find(name) != std::string_view::npos) return false;
        return true;
    }
    if (!StartsWith(data, kXmpHeader)) return false;
    std::string text(reinterpret_cast<const char*>(data.data()) + kXmpHeader.size(), data.size() - kXmpHeader.size());
    const std::vector<std::string> tiff = PrefixesOf(text, "http://ns.adobe.com/tiff/1.0/");
    const std::vector<std::string> exif = PrefixesOf(text, "http://ns.adobe.com/exif/1.0/");
    const std::string w = std::to_string(width), h = std::to_string(height);
    for (const std::string& p : tiff)
        if (!SetProperty(text, p + ":Orientation", "1") || !SetProperty(text, p + ":ImageWidth", w) ||
            !SetProperty(text, p + ":ImageLength", h))
            return false;
    for (const std::string& p : exif)
        if (!SetProperty(text, p + ":PixelXDimension", w) || !SetProperty(text, p + ":PixelYDimension", h))
            return false;
    // A property under a prefix bound to no known namespace is no claim we
    // can judge; one named without any binding at all is left alone too.
    if (kXmpHeader.size() + text.size() > 65533) return false;
    std::vector<uint8_t> bytes(kXmpHeader.begin(), kXmpHeader.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    data = std::move(bytes);
    return true;
}

}  // namespace platform
