/*
 * Assign hands over to the source's AssignTo, and the base AssignTo turns back to the
 * destination's AssignError. Without an override on either side, the call ends in EConvertError.
 */
#include "platform/base/object.h"

#include "platform/base/errors.h"

namespace platform {

void TPersistent::Assign(TPersistent* Source) {
    if (Source != nullptr) {
        Source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::DefineProperties(TFiler*) {}

void TPersistent::AssignError(const TPersistent* Source) const {
    const char* source_name = Source != nullptr ? Source->ClassName() : "nil";
    throw EConvertError(Format("Cannot assign a %s to a %s", source_name, ClassName()));
}

}  // namespace platform
