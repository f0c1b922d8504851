// The object model of the window library that the engine builds on: TObject
// with a class name, TPersistent with the assignment protocol, and the
// notification callback types.
#pragma once

#include <functional>

namespace platform {

class TFiler;

class TObject {
public:
    virtual ~TObject() = default;
    // The class name used in messages ("Cannot assign a %s to a %s").
    virtual const char* ClassName() const { return "TObject"; }
};

// A notification bound to an object, called with the sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }

    // Makes this object a copy of Source. The base lets the source try its own
    // AssignTo towards this object and otherwise raises EConvertError
    // "Cannot assign a <source class> to a <this class>".
    virtual void Assign(TPersistent* Source);

protected:
    // Fills Dest from this object; the base raises the same conversion error
    // naming this class first.
    virtual void AssignTo(TPersistent* Dest);
    // Declares binary or other properties to the component streaming.
    virtual void DefineProperties(TFiler* Filer);

    [[noreturn]] void AssignError(const TPersistent* Source) const;

    friend class TFiler;
};

}  // namespace platform
