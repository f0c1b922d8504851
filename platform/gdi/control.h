// The window library's control base, as far as the engine needs it: a size.
#pragma once

#include <cstdint>

#include "platform/base/object.h"

namespace platform {

class TControl : public TPersistent {
public:
    const char* ClassName() const override { return "TControl"; }
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
};

}  // namespace platform
