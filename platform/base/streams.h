// Byte streams of the window library: the abstract TStream with its checked
// whole-buffer reads and writes, a growable in-memory stream, and a file
// stream. Failures raise the stream errors of errors.h with the library's
// messages ("Stream read error", "Cannot open file %s", ...).
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/object.h"

namespace platform {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
public:
    const char* ClassName() const override { return "TStream"; }

    // Reads up to count bytes; returns how many were read (fewer at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t value) { Seek(value, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t value);

    // Reads exactly count bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    // Writes exactly count bytes or raises EWriteError "Stream write error".
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (all of it from its start when count is 0).
    int64_t CopyFrom(TStream* source, int64_t count);
};

// A stream over one growable block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    const char* ClassName() const override { return "TMemoryStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void SetSize(int64_t value) override;

    void Clear();
    uint8_t* Memory() const { return memory_; }
    void LoadFromStream(TStream* stream);
    void LoadFromFile(const std::string& file_name);
    void SaveToStream(TStream* stream);
    // Writes the bytes beside the file and renames them over it once all are
    // written, so a failure leaves the old file as it was.
    void SaveToFile(const std::string& file_name);

private:
    void Reserve(int64_t capacity);

    uint8_t* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    int64_t position_ = 0;
};

// File modes. fmCreate creates or truncates; the others open an existing file.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmCreate = 0xFF00;

class TFileStream : public TStream {
public:
    // Raises EFOpenError "Cannot open file %s: %s" or EFCreateError "Cannot
    // create file %s: %s" with the full path of the file and the system's
    // reason; a read or write the system refuses raises EReadError "Cannot
    // read %s: %s" or EWriteError "Cannot write %s: %s".
    TFileStream(const std::string& file_name, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    const char* ClassName() const override { return "TFileStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t value) override;
    const std::string& FileName() const { return file_name_; }
    // Flushes to the device; raises EWriteError when that fails.
    void Flush();

private:
    std::string file_name_;
    int fd_ = -1;
};

// Writes a file safely: the bytes go to a temporary file beside the target,
// and Commit flushes it to the device (fsync), renames it over the target and
// flushes the folder, so that after a power loss the target holds either the
// old or the new bytes. The temporary file has no name until Commit has
// flushed it (O_TMPFILE, linked to a unique name just before the rename), so
// a process killed while saving leaves nothing behind; on a file system
// without unnamed files it is a named one beside the target,
// ".NAME.photostamp-N" (N a small number), held locked while it is written,
// and the next save of NAME removes such files that nobody holds (a killed
// save's).
// Destroyed without Commit, the temporary file is removed and the target is
// left alone. A replaced file keeps its permission bits without set-user-ID,
// set-group-ID and sticky. A name that is a symbolic link is replaced by the
// new file, as rename replaces it (the file the link pointed at is left as
// it was), unless SetSavesFollowLinks(true): then the file it points at is
// replaced and the link stays, except that a file given to ProtectFromSaves
// is refused. A device or a pipe (also through a link: /dev/stdout) is
// written where it is. Raises EFCreateError "Cannot create file %s: %s"
// (target path, the system's reason) when the temporary file or the rename
// fails or the target is protected, EWriteError "Cannot write %s: %s" when
// writing or a flush fails (a failed flush of the file leaves the old target;
// of the folder, the new one).
class TSafeFileWriter : public TStream {
public:
    explicit TSafeFileWriter(const std::string& file_name);
    ~TSafeFileWriter() override;
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;
    const char* ClassName() const override { return "TFileStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void Commit();

private:
    std::string file_name_;  // as given, for messages
    std::string target_;     // the file written: file_name_ with its links followed
    std::string temp_name_;  // empty while the temporary file has no name
    bool in_place_ = false;  // a device or pipe, written as it is: nothing to rename
    int fd_ = -1;
};

// Whether a save through a symbolic link replaces the file the link points
// at (true) or the link itself (false, the default). Process-wide.
void SetSavesFollowLinks(bool follow);
bool SavesFollowLinks();

// Marks a file (by device and inode, links followed) that no save reached
// through a symbolic link may replace: the photos and pictures a run reads.
// Process-wide, guarded by a lock; a name that does not exist is ignored.
void ProtectFromSaves(const std::string& file_name);
// True when the file a name stands for (links followed) is protected.
bool IsProtectedFromSaves(const std::string& file_name);

// Test hooks: named temporary files only (the fallback for file systems
// without unnamed ones), and a process that kills itself with SIGKILL when
// a save commits (its temporary file then holds every byte).
void UseNamedTemporaryFiles(bool named);
void KillSavesAtCommit(bool kill);

// Test hook: of the next flushes to the device made by TSafeFileWriter, the
// first `after` succeed and the `count` after them fail as if the device
// reported an error (a save flushes the file, then its folder).
void FailNextFileSyncs(int count, int after = 0);

// The full path of a file name as shown in messages (relative names are taken
// from the current folder).
std::string ExpandFileName(const std::string& file_name);

}  // namespace platform
