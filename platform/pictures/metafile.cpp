/*
 * Copies only the width and height from another metafile, and refuses every stream read or write
 * with EInvalidGraphic, so no metafile bytes are ever parsed or written.
 */
#include "platform/pictures/metafile.h"

#include "platform/base/errors.h"

namespace platform {

void TMetafile::Assign(TPersistent* Source) {
    if (auto* other = dynamic_cast<TMetafile*>(Source)) {
        width_ = other->width_;
        height_ = other->height_;
        Changed();
        return;
    }
    // Any source that is not a TMetafile goes to TGraphic::Assign.
    TGraphic::Assign(Source);
}

void TMetafile::LoadFromStream(TStream*) {
    throw EInvalidGraphic("Metafile pictures cannot be read on this platform");
}

void TMetafile::SaveToStream(TStream*) {
    throw EInvalidGraphic("Metafile pictures cannot be written on this platform");
}

}  // namespace platform
