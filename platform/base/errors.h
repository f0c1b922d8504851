// Error classes of the platform layer. Every error carries a human-readable
// message and derives from Exception.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

#define PLATFORM_ERROR_CLASS(Name, Base)                                    \
    class Name : public Base {                                              \
    public:                                                                 \
        explicit Name(const std::string& message) : Base(message) {}       \
    }

PLATFORM_ERROR_CLASS(EOutOfMemory, Exception);
PLATFORM_ERROR_CLASS(EAssertionFailed, Exception);
PLATFORM_ERROR_CLASS(EConvertError, Exception);
PLATFORM_ERROR_CLASS(EInvalidGraphic, Exception);
PLATFORM_ERROR_CLASS(EInvalidOperation, Exception);
PLATFORM_ERROR_CLASS(EStreamError, Exception);
PLATFORM_ERROR_CLASS(EFOpenError, EStreamError);
PLATFORM_ERROR_CLASS(EFCreateError, EStreamError);
PLATFORM_ERROR_CLASS(EReadError, EStreamError);
PLATFORM_ERROR_CLASS(EWriteError, EStreamError);
PLATFORM_ERROR_CLASS(EJPEG, Exception);
// The silent abort: the error display ignores it.
PLATFORM_ERROR_CLASS(EAbort, Exception);

#undef PLATFORM_ERROR_CLASS

// printf-style formatting for messages such as "Cannot open file %s".
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
