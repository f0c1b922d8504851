#include "platform/pictures/picture.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/pictures/bitmap.h"
#include "platform/pictures/icon.h"
#include "platform/pictures/metafile.h"

namespace platform {

namespace {

struct FileFormat {
    std::string extension;  // lower case, without the dot
    std::string description;
    TGraphicFactory factory;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Registry {
    std::mutex mutex;
    std::vector<FileFormat> formats;  // most recent last
    Registry() {
        formats.push_back({"emf", "Enhanced Metafiles", [] { return std::make_unique<TMetafile>(); }});
        formats.push_back({"wmf", "Metafiles", [] { return std::make_unique<TMetafile>(); }});
        formats.push_back({"ico", "Icons", [] { return std::make_unique<TIcon>(); }});
        formats.push_back({"bmp", "Bitmaps", [] { return std::make_unique<TBitmap>(); }});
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

}  // namespace

TPicture::TPicture() = default;

TPicture::~TPicture() {
    // A graphic going away may still signal; nobody should hear it from here.
    if (graphic_) graphic_->OnChange = nullptr;
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicFactory factory) {
    std::lock_guard lock(TheRegistry().mutex);
    TheRegistry().formats.push_back({Lower(extension), description, std::move(factory)});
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
    const std::string extension = ExtensionOf(file_name);
    TGraphicFactory factory;
    {
        std::lock_guard lock(TheRegistry().mutex);
        const FileFormat* format = Find(extension);
        if (format == nullptr)
            throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", extension.c_str()));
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
