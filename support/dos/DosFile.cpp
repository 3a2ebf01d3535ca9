// DOS file operations on host files and devices. Every path goes through
// ResolveDosPath first; the host object is then checked against DOS's
// read-only attribute (no write bit for anyone), since the kernel alone would
// let root write everything.
#include "support/dos/DosFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/HostNewFile.h"

namespace {

constexpr mode_t AnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool IsReadOnly(const struct stat& st) { return (st.st_mode & AnyWriteBit) == 0; }

int HostFlagsFor(DosOpenMode mode)
{
    switch (mode) {
    case DosOpenMode::Read: return O_RDONLY;
    case DosOpenMode::ReadWrite: return O_RDWR;
    case DosOpenMode::Append: return O_WRONLY | O_APPEND;
    case DosOpenMode::ReadAppend: return O_RDWR | O_APPEND;
    }
    return O_RDONLY;
}

bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// Opens hostPath without blocking (a FIFO or a serial line would otherwise
// wait for its other side), then makes the descriptor blocking again.
int OpenHost(const char* hostPath, int flags, int& fd)
{
    fd = open(hostPath, flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return DosErrorFromErrno(errno);
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return DosOk;
}

int OpenDevice(const DosResolved& target, int flags, DosFile& file)
{
    file.Device = target.Device;
    if (target.Device == DosDevice::StdIo) {
        file.Fd = Writes(flags) ? STDOUT_FILENO : STDIN_FILENO;
        file.OwnsFd = false;
        return DosOk;
    }
    int err = OpenHost(target.HostPath, flags & ~(O_CREAT | O_EXCL | O_TRUNC), file.Fd);
    file.OwnsFd = err == DosOk;
    return err;
}

// Opens an existing host file: a directory gives 5, and so does writing to
// a read-only file.
int OpenExisting(const char* hostPath, int flags, DosFile& file)
{
    int fd = -1;
    int err = OpenHost(hostPath, flags, fd);
    if (err != DosOk) return err;
    struct stat st;
    if (fstat(fd, &st) != 0) err = DosErrorFromErrno(errno);
    else if (S_ISDIR(st.st_mode) || (Writes(flags) && IsReadOnly(st))) err = DosAccessDenied;
    if (err != DosOk) {
        close(fd);
        return err;
    }
    file.Fd = fd;
    file.OwnsFd = true;
    return DosOk;
}

// The last name of a host path.
const char* BaseName(const char* hostPath)
{
    const char* slash = std::strrchr(hostPath, '/');
    return slash != nullptr ? slash + 1 : hostPath;
}

// The host directory that would take target's new name, checked: wildcards
// make no DOS name, and a read-only directory takes no new entry.
int WritableParent(const DosResolved& target, char (&dir)[HostPathMax])
{
    const char* name = BaseName(target.HostPath);
    if (std::strpbrk(name, "*?") != nullptr) return DosPathNotFound;
    std::size_t dirLength = static_cast<std::size_t>(name - target.HostPath);
    std::memcpy(dir, target.HostPath, dirLength);
    dir[dirLength > 1 ? dirLength - 1 : dirLength] = '\0';
    struct stat st;
    if (stat(dir, &st) != 0) return DosErrorFromErrno(errno, true);
    if (IsReadOnly(st)) return DosAccessDenied;
    return DosOk;
}

int CreateNew(const DosResolved& target, DosFile& file)
{
    char dir[HostPathMax];
    int err = WritableParent(target, dir);
    if (err != DosOk) return err;
    // O_EXCL: never follow a dangling link to create its target elsewhere.
    return OpenExisting(target.HostPath, O_WRONLY | O_CREAT | O_EXCL, file);
}

// One write of all the bytes; a short one is the write error.
int WriteAllOnce(int fd, const void* bytes, std::size_t count)
{
    for (;;) {
        ssize_t n = write(fd, bytes, count);
        if (n >= 0) return static_cast<std::size_t>(n) == count ? DosOk : DosDiskWriteError;
        if (errno != EINTR) return DosErrorFromErrno(errno);
    }
}

// Where a file system has no unnamed files, a new file is first written
// under this name beside its place, then linked into place whole.
constexpr char NewFilePrefix[] = ".belkarn-new-";

}  // namespace

int DosOpen(const Str& path, DosOpenMode mode, DosFile& file)
{
    DosResolved target;
    int err = ResolveDosPath(path, target);
    if (err != DosOk) {
        file = DosFile{};
        return err;
    }
    return DosOpenResolved(target, mode, file);
}

int DosOpenResolved(const DosResolved& target, DosOpenMode mode, DosFile& file)
{
    file = DosFile{};
    if (target.Device != DosDevice::None) return OpenDevice(target, HostFlagsFor(mode), file);
    if (target.IsDirectory) return DosAccessDenied;
    return OpenExisting(target.HostPath, HostFlagsFor(mode), file);
}

int DosCreate(const Str& path, DosFile& file)
{
    file = DosFile{};
    DosResolved target;
    int err = ResolveDosPath(path, target);
    if (err == DosFileNotFound) return CreateNew(target, file);
    if (err != DosOk) return err;
    if (target.Device != DosDevice::None) return OpenDevice(target, O_WRONLY, file);
    if (target.IsDirectory) return DosAccessDenied;
    // Emptied only after the read-only check: O_TRUNC would cut it first.
    err = OpenExisting(target.HostPath, O_WRONLY, file);
    if (err == DosOk && ftruncate(file.Fd, 0) != 0) {
        err = DosErrorFromErrno(errno);
        DosClose(file);
    }
    return err;
}

int DosCreateWhole(const Str& path, const void* bytes, std::size_t count)
{
    DosResolved target;
    int err = ResolveDosPath(path, target);
    if (err == DosOk) return DosAccessDenied;  // the name is taken (devices included)
    if (err != DosFileNotFound) return err;
    char dir[HostPathMax];
    err = WritableParent(target, dir);
    if (err != DosOk) return err;
    HostNewFile file;
    err = HostNewFileIn(dir, NewFilePrefix, 0666, file);
    if (err != DosOk) return err;
    err = WriteAllOnce(file.Fd, bytes, count);
    // A link publishes the whole file at once and, unlike rename, never
    // replaces a file that another program created meanwhile.
    if (err == DosOk) err = HostLinkNewFile(file, target.HostPath);
    if (close(file.Fd) != 0 && err == DosOk) err = DosErrorFromErrno(errno);
    file.Fd = -1;
    HostDropNewFile(file);
    return err;
}

int DosRead(DosFile& file, void* buffer, std::size_t count, std::size_t& got)
{
    got = 0;
    if (file.Fd < 0) return DosInvalidHandle;
    for (;;) {
        ssize_t n = read(file.Fd, buffer, count);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return DosOk;
        }
        if (errno == EINTR) continue;
        return errno == EIO ? DosDiskReadError : DosErrorFromErrno(errno);
    }
}

int DosWrite(DosFile& file, const void* buffer, std::size_t count)
{
    if (file.Fd < 0) return DosInvalidHandle;
    if (count == 0) return DosOk;
    for (;;) {
        ssize_t n = write(file.Fd, buffer, count);
        if (n >= 0) return static_cast<std::size_t>(n) == count ? DosOk : DosDiskWriteError;
        if (errno == EINTR) continue;
        return errno == EIO ? DosDiskWriteError : DosErrorFromErrno(errno);
    }
}

int DosSeek(DosFile& file, std::int64_t offset)
{
    if (file.Fd < 0) return DosInvalidHandle;
    if (file.Device != DosDevice::None) return DosOk;  // a device has no position
    if (lseek(file.Fd, static_cast<off_t>(offset), SEEK_SET) < 0) return DosErrorFromErrno(errno);
    return DosOk;
}

int DosFileSize(DosFile& file, std::int64_t& size)
{
    size = 0;
    if (file.Fd < 0) return DosInvalidHandle;
    if (file.Device != DosDevice::None) return DosOk;
    struct stat st;
    if (fstat(file.Fd, &st) != 0) return DosErrorFromErrno(errno);
    size = st.st_size;
    return DosOk;
}

int DosTruncate(DosFile& file, std::int64_t size)
{
    if (file.Fd < 0) return DosInvalidHandle;
    if (file.Device != DosDevice::None) return DosOk;
    if (ftruncate(file.Fd, static_cast<off_t>(size)) == 0) return DosOk;
    // A handle opened for reading only cannot be cut.
    if (errno == EINVAL || errno == EBADF) return DosAccessDenied;
    return DosErrorFromErrno(errno);
}

int DosClose(DosFile& file)
{
    if (file.Fd < 0) return DosInvalidHandle;
    int err = DosOk;
    // close(2) is not retried: on Linux the descriptor is gone even after EINTR.
    if (file.OwnsFd && close(file.Fd) != 0 && errno != EINTR)
        err = errno == EIO ? DosDiskWriteError : DosErrorFromErrno(errno);
    file = DosFile{};
    return err;
}

bool FileExists(const Str& path)
{
    if (path.Empty()) return true;
    if (path.View().find_first_of("*?") != std::string_view::npos) return false;
    DosResolved target;
    if (ResolveDosPath(path, target) != DosOk) return false;
    // A device counts as present; opening a serial line here could hang it up.
    if (target.Device != DosDevice::None) return true;
    if (target.IsDirectory) return false;
    DosFile file;
    if (OpenExisting(target.HostPath, O_RDWR, file) != DosOk) return false;
    DosClose(file);
    return true;
}
