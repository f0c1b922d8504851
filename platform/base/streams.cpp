#include "platform/base/streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/errors.h"

namespace platform {

// --- TStream -------------------------------------------------------------------

int64_t TStream::Size() {
    const int64_t position = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
    if (count == 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    const int64_t total = count;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
        source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return total;
}

// --- TMemoryStream ---------------------------------------------------------------

TMemoryStream::~TMemoryStream() { std::free(memory_); }

void TMemoryStream::Reserve(int64_t capacity) {
    if (capacity <= capacity_) return;
    // Grow geometrically so repeated small writes stay linear overall.
    int64_t grown = std::max<int64_t>(capacity, capacity_ + capacity_ / 2);
    grown = (grown + 4095) & ~int64_t{4095};
    void* memory = std::realloc(memory_, static_cast<size_t>(grown));
    if (memory == nullptr) throw EOutOfMemory("Out of memory while expanding memory stream");
    memory_ = static_cast<uint8_t*>(memory);
    capacity_ = grown;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= size_) return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (count > std::numeric_limits<int64_t>::max() - position_) return 0;
    const int64_t end = position_ + count;
    Reserve(end);
    if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    size_ = std::max(size_, end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TMemoryStream::SetSize(int64_t value) {
    value = std::max<int64_t>(0, value);
    Reserve(value);
    if (value > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(value - size_));
    size_ = value;
    position_ = std::min(position_, size_);
}

void TMemoryStream::Clear() {
    std::free(memory_);
    memory_ = nullptr;
    size_ = capacity_ = position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
    stream->SetPosition(0);
    const int64_t count = stream->Size();
    // Read straight into the block; the bytes need no clearing first.
    Reserve(count);
    size_ = position_ = 0;
    if (count != 0) stream->ReadBuffer(memory_, count);
    size_ = count;
}

void TMemoryStream::LoadFromFile(const std::string& file_name) {
    TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

void TMemoryStream::SaveToStream(TStream* stream) {
    if (size_ != 0) stream->WriteBuffer(memory_, size_);
}

void TMemoryStream::SaveToFile(const std::string& file_name) {
    TSafeFileWriter file(file_name);
    SaveToStream(&file);
    file.Commit();
}

// --- Files -------------------------------------------------------------------------

std::string ExpandFileName(const std::string& file_name) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file_name, error);
    return error ? file_name : path.lexically_normal().string();
}

namespace {

// "Cannot create file /x/y.jpg: Permission denied": what failed, the file's
// full path and the system's reason.
std::string FileError(const char* what, const std::string& file_name, int reason) {
    return Format("%s %s: %s", what, ExpandFileName(file_name).c_str(), std::strerror(reason));
}

int64_t ReadAll(int fd, void* buffer, int64_t count) {
    int64_t done = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::read(fd, bytes + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;  // the end of the file: no error to report
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t WriteAll(int fd, const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
        const ssize_t n = ::write(fd, bytes + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;  // nothing taken and no error: the caller says the device is full
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Writes every byte or raises "Cannot write NAME: reason"; a device that
// takes fewer bytes without an error is full.
int64_t WriteOrRaise(int fd, const void* buffer, int64_t count, const std::string& file_name) {
    if (count <= 0) return 0;
    errno = 0;
    const int64_t n = WriteAll(fd, buffer, count);
    if (n < count) throw EWriteError(FileError("Cannot write", file_name, errno != 0 ? errno : ENOSPC));
    return n;
}

int64_t SeekFd(int fd, int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (result < 0) throw EStreamError("Stream seek error");
    return result;
}

}  // namespace

TFileStream::TFileStream(const std::string& file_name, uint16_t mode) : file_name_(file_name) {
    if (mode == fmCreate) {
        fd_ = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw EFCreateError(FileError("Cannot create file", file_name, errno));
        return;
    }
    const int access = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    // A file opened only for reading must be a regular file: a FIFO would
    // block the open until a writer comes and a device (/dev/zero) would
    // never end. O_NONBLOCK lets the open of a FIFO return, so it is refused
    // from its type like the rest.
    const bool read_only = access == O_RDONLY;
    fd_ = ::open(file_name.c_str(), access | O_CLOEXEC | (read_only ? O_NONBLOCK : 0));
    struct stat info {};
    if (fd_ >= 0 && ::fstat(fd_, &info) != 0) info.st_mode = S_IFDIR;
    if (fd_ >= 0 && (S_ISDIR(info.st_mode) || (read_only && !S_ISREG(info.st_mode)))) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd_);
        fd_ = -1;
        if (!folder)
            throw EFOpenError(Format("Cannot open file %s: it is not a regular file (%s)",
                                     ExpandFileName(file_name).c_str(),
                                     S_ISFIFO(info.st_mode)   ? "a pipe"
                                     : S_ISCHR(info.st_mode)  ? "a character device"
                                     : S_ISBLK(info.st_mode)  ? "a block device"
                                     : S_ISSOCK(info.st_mode) ? "a socket"
                                                              : "not a file"));
        errno = EISDIR;
    }
    if (fd_ < 0) throw EFOpenError(FileError("Cannot open file", file_name, errno));
    if (read_only) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // Others may read but not write while we hold the file (advisory here).
    if (mode & fmShareDenyWrite) ::flock(fd_, LOCK_SH | LOCK_NB);
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

// A read or write the system refuses raises the error with the file's name
// and the reason; a short read at the end of the file is no error here.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    errno = 0;
    const int64_t n = ReadAll(fd_, buffer, count);
    if (n < count && errno != 0) throw EReadError(FileError("Cannot read", file_name_, errno));
    return n;
}
int64_t TFileStream::Write(const void* buffer, int64_t count) { return WriteOrRaise(fd_, buffer, count, file_name_); }
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekFd(fd_, offset, origin); }

void TFileStream::SetSize(int64_t value) {
    if (::ftruncate(fd_, static_cast<off_t>(value)) != 0) throw EWriteError(FileError("Cannot write", file_name_, errno));
}

void TFileStream::Flush() {
    if (::fsync(fd_) != 0 && errno != EINVAL) throw EWriteError(FileError("Cannot write", file_name_, errno));
}

namespace {

// The process's file creation mask, read once while the program starts, before
// any thread runs: reading it means setting it, and a mask set to 0 for a
// moment would let another thread's new file (or its own read of the mask)
// come out writable by everyone.
const mode_t kProcessUmask = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

mode_t ProcessUmask() { return kProcessUmask; }

}  // namespace

namespace {

std::atomic<bool> named_temporaries_only{false};
std::atomic<bool> kill_at_commit{false};
std::atomic<bool> saves_follow_links{false};

struct ProtectedFiles {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> ids;
};

ProtectedFiles& TheProtectedFiles() {
    static auto* files = new ProtectedFiles;  // lives until exit
    return *files;
}

// The file a name stands for: a symbolic link is followed (relative links
// from the link's folder) to the file it points at, which need not exist
// yet. Links nested too deep are left to the open that follows to refuse.
std::string FollowLinks(const std::string& file_name) {
    std::filesystem::path path = file_name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
        const std::filesystem::path next(std::string(target.data(), static_cast<size_t>(n)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path.string();
}

std::string FolderOf(const std::string& file_name) {
    const std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// ".NAME.photostamp-N" (N from 0 to kTemporarySlots - 1): the names a save
// of NAME gives its temporary file, so the next save of NAME finds a killed
// save's leftovers without reading the folder.
constexpr int kTemporarySlots = 16;

std::string TemporaryName(const std::string& target, int slot) {
    const std::filesystem::path path(target);
    return (std::filesystem::path(FolderOf(target)) /
            ("." + path.filename().string() + ".photostamp-" + std::to_string(slot)))
        .string();
}

// Removes the temporary files of earlier saves of `target` that no save
// holds any more (a save holds its temporary file locked from before it has
// a name until it is renamed or removed): what a killed save left.
void RemoveStaleTemporaries(const std::string& target) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        const std::string path = TemporaryName(target, slot);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // Only a regular file of ours, and only when nobody holds it.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat named {};
            if (::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino)
                ::unlink(path.c_str());
        }
        ::close(fd);
    }
}

// True when `fd` is still the file named `path` (a save that found its new
// temporary file removed by another's clean-up makes a new one).
bool StillNamed(int fd, const std::string& path) {
    struct stat by_fd {}, by_name {};
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
           by_fd.st_ino == by_name.st_ino;
}

}  // namespace

void UseNamedTemporaryFiles(bool named) { named_temporaries_only.store(named); }
void KillSavesAtCommit(bool kill) { kill_at_commit.store(kill); }
void SetSavesFollowLinks(bool follow) { saves_follow_links.store(follow); }
bool SavesFollowLinks() { return saves_follow_links.load(); }

void ProtectFromSaves(const std::string& file_name) {
    struct stat info {};
    if (::stat(file_name.c_str(), &info) != 0) return;
    ProtectedFiles& files = TheProtectedFiles();
    std::lock_guard lock(files.mutex);
    files.ids.emplace(info.st_dev, info.st_ino);
}

bool IsProtectedFromSaves(const std::string& file_name) {
    struct stat info {};
    if (::stat(file_name.c_str(), &info) != 0) return false;
    ProtectedFiles& files = TheProtectedFiles();
    std::lock_guard lock(files.mutex);
    return files.ids.count({info.st_dev, info.st_ino}) != 0;
}

TSafeFileWriter::TSafeFileWriter(const std::string& file_name) : file_name_(file_name) {
    // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is not a file to
    // replace: renaming over it would put a regular file in its place. It is
    // written where it is.
    struct stat named {};
    if (::stat(file_name.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        fd_ = ::open(file_name.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw EFCreateError(FileError("Cannot create file", file_name, errno));
        target_ = file_name;
        in_place_ = true;
        return;
    }
    // A symbolic link is replaced by the new file like any name, unless saves
    // follow links: then the file it points at is replaced and the link kept,
    // but never a file the run reads.
    struct stat link {};
    const bool is_link = ::lstat(file_name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    const bool follow = is_link && saves_follow_links.load();
    target_ = follow ? FollowLinks(file_name) : file_name;
    if (follow && IsProtectedFromSaves(target_))
        throw EFCreateError(Format("Cannot create file %s: it is a link to %s, a picture this run reads",
                                   ExpandFileName(file_name).c_str(), ExpandFileName(target_).c_str()));
    // An existing target must be a file we may write: a read-only file is
    // refused as it would be when opened for writing in place. A link that
    // is replaced is no file to write.
    struct stat existing {};
    const bool exists = !(is_link && !follow) && ::stat(target_.c_str(), &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                   ::access(target_.c_str(), W_OK) != 0))
        throw EFCreateError(FileError("Cannot create file", file_name,
                                      S_ISDIR(existing.st_mode)                                   ? EISDIR
                                      : (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? EACCES
                                                                                                  : errno));
    // A replaced file keeps its permission bits but never set-user-ID,
    // set-group-ID or sticky: the new file belongs to whoever saves it. A new
    // file gets the usual permissions.
    const mode_t mode = exists ? (existing.st_mode & 0777) : (0666 & ~ProcessUmask());
    RemoveStaleTemporaries(target_);
    // A file without a name in the target's folder (so the rename stays on
    // one device): a process killed before Commit leaves nothing behind.
    if (!named_temporaries_only.load())
        fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        // Held locked until it is renamed, so no clean-up takes its name.
        ::flock(fd_, LOCK_EX);
    } else {
        // A file system without unnamed files: the first free temporary
        // name beside the target, one the next save of the target knows.
        for (int slot = 0, attempts = 0; slot < kTemporarySlots && fd_ < 0 && attempts < 1000; ++attempts) {
            const std::string name = TemporaryName(target_, slot);
            fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0) {
                if (errno != EEXIST) throw EFCreateError(FileError("Cannot create file", file_name, errno));
                ++slot;
                continue;
            }
            ::flock(fd_, LOCK_EX);
            // Another save's clean-up may have taken it before it was locked.
            if (!StillNamed(fd_, name)) {
                ::close(fd_);
                fd_ = -1;
                continue;
            }
            temp_name_ = name;
        }
        if (fd_ < 0) throw EFCreateError(FileError("Cannot create file", file_name, EEXIST));
    }
    ::fchmod(fd_, mode);
}

TSafeFileWriter::~TSafeFileWriter() {
    if (fd_ >= 0) {
        if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
        ::close(fd_);
    }
}

int64_t TSafeFileWriter::Read(void*, int64_t) { return 0; }
int64_t TSafeFileWriter::Write(const void* buffer, int64_t count) { return WriteOrRaise(fd_, buffer, count, file_name_); }
int64_t TSafeFileWriter::Seek(int64_t offset, TSeekOrigin origin) { return SeekFd(fd_, offset, origin); }

namespace {

struct SyncFailures {
    std::mutex mutex;
    int after = 0;
    int count = 0;
};

SyncFailures& TheSyncFailures() {
    static auto* failures = new SyncFailures;  // lives until exit
    return *failures;
}

// True when the test hook makes this flush fail.
bool SyncShouldFail() {
    SyncFailures& f = TheSyncFailures();
    std::lock_guard lock(f.mutex);
    if (f.count == 0) return false;
    if (f.after > 0) {
        --f.after;
        return false;
    }
    --f.count;
    return true;
}

// fsync, or the failure the test hook asks for. A file system that cannot
// flush a folder says EINVAL; there is nothing more to make durable then.
bool SyncToDevice(int fd) {
    if (SyncShouldFail()) {
        errno = EIO;
        return false;
    }
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL;
    }
    return true;
}

// Flushes the folder entry of a file, so a rename into it survives a power loss.
bool SyncFolderOf(const std::string& file_name) {
    std::filesystem::path folder = std::filesystem::path(file_name).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = SyncToDevice(fd);
    ::close(fd);
    return synced;
}

}  // namespace

void FailNextFileSyncs(int count, int after) {
    SyncFailures& f = TheSyncFailures();
    std::lock_guard lock(f.mutex);
    f.count = count;
    f.after = after;
}

void TSafeFileWriter::Commit() {
    if (fd_ < 0) return;
    if (kill_at_commit.load()) ::kill(::getpid(), SIGKILL);
    // The bytes reach the device before the name points at them; a full
    // device may only show itself at the flush or when the file is closed.
    bool synced = SyncToDevice(fd_);
    int sync_error = errno;
    if (in_place_) {
        const bool closed = ::close(fd_) == 0;
        const int reason = synced ? errno : sync_error;
        fd_ = -1;
        if (!synced || !closed) throw EWriteError(FileError("Cannot write", file_name_, reason));
        return;
    }
    if (synced && temp_name_.empty()) {
        // The unnamed file gets a unique name beside the target only now,
        // whole and flushed, for the rename below (a link cannot replace).
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        for (int slot = 0; slot < kTemporarySlots && temp_name_.empty(); ++slot) {
            const std::string name = TemporaryName(target_, slot);
            // Through /proc; without it, by the descriptor itself (which
            // needs the privilege to look up files by descriptor).
            if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0))
                temp_name_ = name;
            else if (errno != EEXIST) break;
        }
        if (temp_name_.empty()) sync_error = errno;
        synced = !temp_name_.empty();
    }
    // The lock stays held by a second descriptor until the rename is done,
    // so no other save's clean-up takes the named file meanwhile.
    const int lock_fd = ::dup(fd_);
    const bool closed = ::close(fd_) == 0;
    const int reason = synced ? errno : sync_error;
    fd_ = -1;
    if (!synced || !closed) {
        if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
        if (lock_fd >= 0) ::close(lock_fd);
        throw EWriteError(FileError("Cannot write", file_name_, reason));
    }
    const bool renamed = ::rename(temp_name_.c_str(), target_.c_str()) == 0;
    const int rename_error = errno;
    if (!renamed) ::unlink(temp_name_.c_str());
    if (lock_fd >= 0) ::close(lock_fd);
    if (!renamed) throw EFCreateError(FileError("Cannot create file", file_name_, rename_error));
    if (!SyncFolderOf(target_)) throw EWriteError(FileError("Cannot write", file_name_, errno));
}

}  // namespace platform
