/*
 * Writing and reading both run through the instance's DefineProperties, with Prefix_ put before
 * every declared name. TWriter writes a frame as soon as each Define call has data. TReader reads
 * one frame header, records the wanted name and calls DefineProperties again, so that the single
 * declaration with that full name leaves its reader proc in a slot. The reader then decodes the
 * value by its marker and hands it to that proc. Frames therefore come out in declaration order,
 * and they may be read back in any order.
 */
#include "platform/base/filer.h"

#include <cstring>

#include "platform/base/errors.h"
#include "platform/base/streams.h"

namespace platform {

// Only the frames are written here; the zero that ends the list is left to WriteListEnd, so the
// caller decides when the list is finished.
void TWriter::WriteProperties(TPersistent* Instance) { CallDefineProperties(Instance); }

void TWriter::WriteListEnd() {
    const uint8_t end = 0;
    Stream_->WriteBuffer(&end, 1);
}

void TWriter::WriteName(const std::string& Name) {
    const std::string full = Prefix_ + Name;
    // The length is stored in one byte, so a prefixed name of 256 bytes or more cannot be framed.
    if (full.size() > 255) throw EWriteError("Property name too long: " + full);
    const uint8_t length = static_cast<uint8_t>(full.size());
    Stream_->WriteBuffer(&length, 1);
    Stream_->WriteBuffer(full.data(), length);
}

void TWriter::DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData,
                                   bool HasData) {
    if (!HasData || !WriteData) return;
    // The value is written first into memory to learn its byte count.
    TMemoryStream value;
    WriteData(&value);
    // The count goes out as 32 bits; capping it at INT32_MAX also keeps it within the int64 range
    // the reader rebuilds.
    if (value.Size() > INT32_MAX) throw EWriteError("Stream write error");
    WriteName(Name);
    Stream_->WriteBuffer(&vaBinary, 1);
    const uint32_t count = static_cast<uint32_t>(value.Size());
    const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    Stream_->WriteBuffer(bytes, 4);
    value.SaveToStream(Stream_);
}

void TWriter::DefineIntegerProperty(const std::string& Name, TReadIntegerProc, TWriteIntegerProc WriteValue,
                                    bool HasData) {
    if (!HasData || !WriteValue) return;
    const int64_t value = WriteValue();
    uint8_t bytes[9];
    int size;
    // The smallest marker that holds the value is used. For example, 100 takes vaInt8, 300 takes
    // vaInt16 (bytes 2C 01), and -129 takes vaInt16 because it is below INT8_MIN.
    if (value >= INT8_MIN && value <= INT8_MAX) bytes[0] = vaInt8, size = 1;
    else if (value >= INT16_MIN && value <= INT16_MAX) bytes[0] = vaInt16, size = 2;
    else if (value >= INT32_MIN && value <= INT32_MAX) bytes[0] = vaInt32, size = 4;
    else bytes[0] = vaInt64, size = 8;
    const uint64_t v = static_cast<uint64_t>(value);
    // The value is stored as two's complement, lowest byte first, truncated to the chosen width;
    // -2 as vaInt8 is the single byte FE.
    for (int i = 0; i < size; ++i) bytes[1 + i] = static_cast<uint8_t>(v >> (8 * i));
    WriteName(Name);
    Stream_->WriteBuffer(bytes, 1 + size);
}

void TWriter::DefineIdentProperty(const std::string& Name, TReadIdentProc, TWriteIdentProc WriteValue,
                                  bool HasData) {
    if (!HasData || !WriteValue) return;
    const std::string value = WriteValue();
    // The value's length byte allows 1 to 255 bytes.
    if (value.empty() || value.size() > 255) throw EWriteError("Invalid property value: " + value);
    WriteName(Name);
    const uint8_t head[2] = {vaIdent, static_cast<uint8_t>(value.size())};
    Stream_->WriteBuffer(head, 2);
    Stream_->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

void TReader::ReadProperties(TPersistent* Instance) {
    for (;;) {
        uint8_t length = 0;
        Stream_->ReadBuffer(&length, 1);
        if (length == 0) return;
        std::string name(length, '\0');
        Stream_->ReadBuffer(name.data(), length);
        uint8_t kind = 0;
        Stream_->ReadBuffer(&kind, 1);
        // The slots are cleared for every frame, so a reader found for an earlier name is never
        // used for this one.
        Wanted_ = name;
        FoundBinary_ = nullptr;
        FoundInteger_ = nullptr;
        FoundIdent_ = nullptr;
        CallDefineProperties(Instance);
        // An undeclared name is reported before the marker is checked, so the name error wins over
        // a bad marker.
        if (!FoundBinary_ && !FoundInteger_ && !FoundIdent_)
            throw EReadError("Error reading " + name + ": Property does not exist");
        if (kind == vaInt8 || kind == vaInt16 || kind == vaInt32 || kind == vaInt64) {
            if (!FoundInteger_) throw EReadError("Invalid property value");
            const int size = kind == vaInt8 ? 1 : kind == vaInt16 ? 2 : kind == vaInt32 ? 4 : 8;
            uint8_t bytes[8];
            Stream_->ReadBuffer(bytes, size);
            uint64_t v = 0;
            for (int i = 0; i < size; ++i) v |= uint64_t{bytes[i]} << (8 * i);
            // Sign-extend the stored width.
            if (size < 8 && (v >> (8 * size - 1)) != 0) v |= ~uint64_t{0} << (8 * size);
            TReadIntegerProc reader = std::move(FoundInteger_);
            reader(static_cast<int64_t>(v));
            continue;
        }
        if (kind == vaIdent) {
            if (!FoundIdent_) throw EReadError("Invalid property value");
            uint8_t size = 0;
            Stream_->ReadBuffer(&size, 1);
            std::string value(size, '\0');
            Stream_->ReadBuffer(value.data(), size);
            TReadIdentProc reader = std::move(FoundIdent_);
            reader(value);
            continue;
        }
        if (kind != vaBinary || !FoundBinary_) throw EReadError("Invalid property value");
        uint8_t bytes[4];
        Stream_->ReadBuffer(bytes, 4);
        // The count is built from four little-endian bytes, so it lies between 0 and 4 GiB - 1 and
        // is never negative.
        const int64_t count = int64_t{bytes[0]} | int64_t{bytes[1]} << 8 | int64_t{bytes[2]} << 16 |
                              int64_t{bytes[3]} << 24;
        // The reader sees exactly the framed value, never the bytes after it.
        if (count > Stream_->Size() - Stream_->Position()) throw EReadError("Stream read error");
        // The value is copied through Memory(), which leaves the new stream's position at 0, so
        // the reader starts at the first byte of the value.
        TMemoryStream value;
        value.SetSize(count);
        if (count != 0) Stream_->ReadBuffer(value.Memory(), count);
        TStreamProc reader = std::move(FoundBinary_);
        reader(&value);
    }
}

// Reading ignores WriteData and HasData. A declaration with no ReadData leaves the slot empty, and
// ReadProperties then reports that the property does not exist.
void TReader::DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc, bool) {
    if (Prefix_ + Name == Wanted_ && ReadData) FoundBinary_ = std::move(ReadData);
}

void TReader::DefineIntegerProperty(const std::string& Name, TReadIntegerProc ReadValue, TWriteIntegerProc, bool) {
    if (Prefix_ + Name == Wanted_ && ReadValue) FoundInteger_ = std::move(ReadValue);
}

void TReader::DefineIdentProperty(const std::string& Name, TReadIdentProc ReadValue, TWriteIdentProc, bool) {
    if (Prefix_ + Name == Wanted_ && ReadValue) FoundIdent_ = std::move(ReadValue);
}

}  // namespace platform
