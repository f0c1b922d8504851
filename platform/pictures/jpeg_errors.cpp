// The JPEG codec's error manager: a fatal error jumps back to the guarded
// call that started the work; warnings go to the thread's decode-warning
// collector, if any; trace messages are dropped.
#include <algorithm>
#include <utility>

extern "C" {
#include <jerror.h>
}

#include "platform/base/errors.h"
#include "platform/pictures/decode_warnings.h"
#include "platform/pictures/jpeg_codec.h"

namespace platform {

namespace {
// The innermost collector on this thread; each TDecodeWarnings keeps the one it replaced, so
// collectors nest like a stack.
thread_local TDecodeWarnings* current_warnings = nullptr;
constexpr size_t kMaxWarningKinds = 8;
}  // namespace

// Construction pushes this collector and destruction restores the outer one, so collectors must
// end in reverse order of creation on their thread.
TDecodeWarnings::TDecodeWarnings() : outer_(current_warnings) { current_warnings = this; }
TDecodeWarnings::~TDecodeWarnings() { current_warnings = outer_; }

// Clearing the kinds too lets a kind already taken be reported again later.
std::vector<std::string> TDecodeWarnings::Take() {
    kinds_.clear();
    return std::exchange(texts_, {});
}

// Keeps only the first text of each kind and at most eight kinds, so a ninth new kind is dropped;
// with no collector every warning is dropped.
void ReportDecodeWarning(int kind, const std::string& text) {
    TDecodeWarnings* collector = current_warnings;
    if (collector == nullptr || collector->kinds_.size() >= kMaxWarningKinds) return;
    if (std::find(collector->kinds_.begin(), collector->kinds_.end(), kind) != collector->kinds_.end()) return;
    collector->kinds_.push_back(kind);
    collector->texts_.push_back(text);
}

}  // namespace platform

namespace platform::jpeg_detail {

namespace {

// Jumps back to the setjmp of the guarded call that started the work; the codec object is then
// destroyed by the Decoder or Encoder destructor.
void ErrorExit(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(manager->jump, 1);
}
// Level -1 is a warning: the codec goes on past damage. Higher levels are
// trace messages.
void EmitMessage(j_common_ptr cinfo, int level) {
    // Trace messages are dropped here, so only warnings reach the collector, keyed by their
    // message code.
    if (level >= 0) return;
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    ReportDecodeWarning(cinfo->err->msg_code, text);
}
void OutputMessage(j_common_ptr) {}

}  // namespace

void InitErrorManager(ErrorManager& manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = ErrorExit;
    manager.pub.emit_message = EmitMessage;
    manager.pub.output_message = OutputMessage;
}

[[noreturn]] void RaiseJpegError(int code) { throw EJPEG(Format("JPEG error #%d", code)); }

// With no signature matched, at most four bytes are listed: data AB CD EF gives "its first bytes
// are AB CD EF".
std::string DescribeStart(const uint8_t* data, size_t size) {
    auto starts = [&](const char* magic, size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
    if (starts("BM", 2)) return "it starts like a BMP";
    if (starts("\x89PNG", 4)) return "it starts like a PNG";
    if (starts("GIF8", 4)) return "it starts like a GIF";
    if (starts("\0\0\1\0", 4)) return "it starts like an icon";
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return "it starts like a TIFF";
    if (size >= 12 && starts("RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0) return "it starts like a WebP";
    // The four-byte box type follows a four-byte size, hence offset 4.
    if (size >= 12 && std::memcmp(data + 4, "ftyp", 4) == 0) return "it starts like a HEIF or MP4";
    std::string bytes = "its first bytes are";
    for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) bytes += Format(" %02X", data[i]);
    return bytes;
}

}  // namespace platform::jpeg_detail
