// Component streaming, as far as objects store their properties: TFiler
// with DefineBinaryProperty (a block of bytes), DefineIntegerProperty and
// DefineIdentProperty (an enumeration value stored by its name), a TWriter
// that frames each declared value in a stream and a TReader that hands
// stored values back to their readers.
//
// Frame of one property: name length (1 byte), name bytes, a value marker,
// the value. vaBinary: a 32-bit little-endian byte count, the bytes.
// vaInt8/vaInt16/vaInt32/vaInt64: the integer, little-endian, in the
// smallest form that holds it. vaIdent: name length (1 byte), name bytes.
// A zero name length ends the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/object.h"

namespace platform {

class TStream;

using TStreamProc = std::function<void(TStream* Stream)>;
using TReadIntegerProc = std::function<void(int64_t Value)>;
using TWriteIntegerProc = std::function<int64_t()>;
using TReadIdentProc = std::function<void(const std::string& Value)>;
using TWriteIdentProc = std::function<std::string()>;

constexpr uint8_t vaInt8 = 0x02;
constexpr uint8_t vaInt16 = 0x03;
constexpr uint8_t vaInt32 = 0x04;
constexpr uint8_t vaIdent = 0x07;
constexpr uint8_t vaBinary = 0x0A;
constexpr uint8_t vaInt64 = 0x13;

class TFiler : public TObject {
public:
    const char* ClassName() const override { return "TFiler"; }
    // Declares one binary property. HasData says whether a writer stores it.
    virtual void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData,
                                      TStreamProc WriteData, bool HasData) = 0;
    // Declares one integer property; a reader that does not accept the stored
    // value raises EReadError.
    virtual void DefineIntegerProperty(const std::string& Name, TReadIntegerProc ReadValue,
                                       TWriteIntegerProc WriteValue, bool HasData) = 0;
    // Declares one enumeration property stored by its value's name.
    virtual void DefineIdentProperty(const std::string& Name, TReadIdentProc ReadValue,
                                     TWriteIdentProc WriteValue, bool HasData) = 0;
    // The inherited object this one is compared against when writing (or null).
    TPersistent* Ancestor() const { return Ancestor_; }
    void SetAncestor(TPersistent* Value) { Ancestor_ = Value; }
    // Prefix of the property path ("Bitmap." for an owner's Bitmap property).
    const std::string& PropPathPrefix() const { return Prefix_; }
    void SetPropPathPrefix(const std::string& Value) { Prefix_ = Value; }

protected:
    // TPersistent::DefineProperties is protected; TFiler is its friend.
    void CallDefineProperties(TPersistent* Instance) { Instance->DefineProperties(this); }

    TPersistent* Ancestor_ = nullptr;
    std::string Prefix_;
};

class TWriter : public TFiler {
public:
    explicit TWriter(TStream* Stream) : Stream_(Stream) {}
    const char* ClassName() const override { return "TWriter"; }
    // Writes every property the instance declares with HasData.
    void WriteProperties(TPersistent* Instance);
    // Writes the end-of-list marker.
    void WriteListEnd();
    void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                              bool HasData) override;
    void DefineIntegerProperty(const std::string& Name, TReadIntegerProc ReadValue, TWriteIntegerProc WriteValue,
                               bool HasData) override;
    void DefineIdentProperty(const std::string& Name, TReadIdentProc ReadValue, TWriteIdentProc WriteValue,
                             bool HasData) override;

private:
    void WriteName(const std::string& Name);

    TStream* Stream_;
};

class TReader : public TFiler {
public:
    explicit TReader(TStream* Stream) : Stream_(Stream) {}
    const char* ClassName() const override { return "TReader"; }
    // Reads frames up to the end marker and passes each value to the reader
    // the instance declares under that name. A name the instance does not
    // declare raises EReadError "Error reading <name>: Property does not exist".
    void ReadProperties(TPersistent* Instance);
    void DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc WriteData,
                              bool HasData) override;
    void DefineIntegerProperty(const std::string& Name, TReadIntegerProc ReadValue, TWriteIntegerProc WriteValue,
                               bool HasData) override;
    void DefineIdentProperty(const std::string& Name, TReadIdentProc ReadValue, TWriteIdentProc WriteValue,
                             bool HasData) override;

private:
    TStream* Stream_;
    std::string Wanted_;
    TStreamProc FoundBinary_;
    TReadIntegerProc FoundInteger_;
    TReadIdentProc FoundIdent_;
};

}  // namespace platform
