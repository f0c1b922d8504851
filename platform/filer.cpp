/*
 * Writes and reads binary properties as a flat list of records: a one-byte name length, the name,
 * the vaBinary kind byte, a four-byte little-endian byte count and the value bytes. A zero byte
 * from WriteListEnd ends the list. For each record, the reader sets Wanted_ to its name and calls
 * CallDefineProperties, expecting a matching DefineBinaryProperty to leave its read procedure in
 * Found_.
 */
#include "platform/filer.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/streams.h"

namespace platform {

void TWriter::WriteProperties(TPersistent* Instance) { CallDefineProperties(Instance); }

void TWriter::WriteListEnd() {
    const uint8_t end = 0;
    Stream_->WriteBuffer(&end, 1);
}

void TWriter::DefineBinaryProperty(const std::string& Name, TStreamProc, TStreamProc WriteData,
                                   bool HasData) {
    // A property with no data or no writer gets no record at all.
    if (!HasData || !WriteData) return;
    const std::string full = Prefix_ + Name;
    // The name length must fit its one length byte, so 255 characters is the limit.
    if (full.size() > 255) throw EWriteError("Property name too long: " + full);
    // The value is written first into memory to learn its byte count.
    TMemoryStream value;
    WriteData(&value);
    if (value.Size() > INT32_MAX) throw EWriteError("Stream write error");
    const uint8_t length = static_cast<uint8_t>(full.size());
    Stream_->WriteBuffer(&length, 1);
    Stream_->WriteBuffer(full.data(), length);
    Stream_->WriteBuffer(&vaBinary, 1);
    const uint32_t count = static_cast<uint32_t>(value.Size());
    // Little-endian: a count of 300 is written as 2C 01 00 00.
    const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    Stream_->WriteBuffer(bytes, 4);
    value.SaveToStream(Stream_);
}

void TReader::ReadProperties(TPersistent* Instance) {
    for (;;) {
        uint8_t length = 0;
        Stream_->ReadBuffer(&length, 1);
        // A zero length is the list end, so no record can have an empty name.
        if (length == 0) return;
        std::string name(length, '\0');
        Stream_->ReadBuffer(name.data(), length);
        uint8_t kind = 0;
        Stream_->ReadBuffer(&kind, 1);
        if (kind != vaBinary) throw EReadError("Invalid property value");
        uint8_t bytes[4];
        Stream_->ReadBuffer(bytes, 4);
        const int64_t count = int64_t{bytes[0]} | int64_t{bytes[1]} << 8 | int64_t{bytes[2]} << 16 |
                              int64_t{bytes[3]} << 24;
        Wanted_ = name;
        Found_ = nullptr;
        CallDefineProperties(Instance);
        if (!Found_) throw EReadError("Error reading " + name + ": Property does not exist");
        // The reader sees exactly the framed value, never the bytes after it.
        if (count > Stream_->Size() - Stream_->Position()) throw EReadError("Stream read error");
        TMemoryStream value;
        value.SetSize(count);
        if (count != 0) Stream_->ReadBuffer(value.Memory(), count);
        TStreamProc reader = std::move(Found_);
        reader(&value);
    }
}

void TReader::DefineBinaryProperty(const std::string& Name, TStreamProc ReadData, TStreamProc, bool) {
    // Matching uses the prefixed name, the same form the writer stored.
    if (Prefix_ + Name == Wanted_ && ReadData) Found_ = std::move(ReadData);
}

}  // namespace platform
