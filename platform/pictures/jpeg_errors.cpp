// The JPEG codec's error manager: a fatal error jumps back to the guarded
// call that started the work; warnings and messages are dropped.
#include <algorithm>

extern "C" {
#include <jerror.h>
}

#include "platform/base/errors.h"
#include "platform/pictures/jpeg_codec.h"

namespace platform::jpeg_detail {

namespace {

void ErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

}  // namespace

void InitErrorManager(ErrorManager& manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ErrorExit;
    manager.pub.emit_message = EmitMessage;
    manager.pub.output_message = OutputMessage;
}

[[noreturn]] void RaiseJpegError(int code) { throw EJPEG(Format("JPEG error #%d", code)); }

std::string DescribeStart(const uint8_t* data, size_t size) {
    auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    if (starts("BM", 2)) return "it starts like a BMP";
    if (starts("\x89PNG", 4)) return "it starts like a PNG";
    if (starts("GIF8", 4)) return "it starts like a GIF";
    if (starts("\0\0\1\0", 4)) return "it starts like an icon";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "it starts like a TIFF";
    if (size >= 12 && starts("RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0) return "it starts like a WebP";
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) return "it starts like a HEIF or MP4";
    std::string bytes = "its first bytes are";
    for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) bytes += Format(" %02X", data[i]);
    return bytes;
}

}  // namespace platform::jpeg_detail
