// DOS file operations on host files and devices. Every path goes through
// ResolveDosPath first; the host object is then checked against DOS's
// read-only attribute (no write bit for anyone), since the kernel alone would
// let root write everything.
#include "support/dos/DosFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosNames.h"
#include "support/dos/HostNewFile.h"

namespace {

// What the layer keeps between calls: whether the serial ports are shut.
struct DosFileStateRecord {
    bool SerialPortsOff = false;
};

DosFileStateRecord DosFileState;

bool IsReadOnly(const struct stat& st) { return IsReadOnlyMode(st.st_mode); }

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

// Opens path (relative to dirFd, or AT_FDCWD) without blocking (a FIFO or a
// serial line would otherwise wait for its other side), then makes the
// descriptor blocking again.
int OpenHostAt(int dirFd, const char* path, int flags, int& fd)
{
    fd = openat(dirFd, path, flags | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return DosErrorFromErrno(errno);
    int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return DosOk;
}

int OpenDevice(const DosResolved& target, int flags, DosFile& file)
{
    if (target.Device == DosDevice::Aux && DosFileState.SerialPortsOff) return DosAccessDenied;
    file.Device = target.Device;
    if (target.Device == DosDevice::StdIo) {
        file.Fd = Writes(flags) ? STDOUT_FILENO : STDIN_FILENO;
        file.OwnsFd = false;
        return DosOk;
    }
    int err = OpenHostAt(AT_FDCWD, target.HostPath, flags & ~(O_CREAT | O_EXCL | O_TRUNC), file.Fd);
    file.OwnsFd = err == DosOk;
    return err;
}

// Opens an existing host file (path relative to dirFd, or AT_FDCWD): a
// directory gives 5, and so does writing to a read-only file; what the
// descriptor holds must lie inside the drive (2 otherwise), whatever link
// may have been put in the way since the path was resolved.
int OpenExistingAt(int dirFd, const char* path, int flags, DosFile& file)
{
    int fd = -1;
    int err = OpenHostAt(dirFd, path, flags, fd);
    if (err != DosOk) return err;
    struct stat st;
    if (fstat(fd, &st) != 0) err = DosErrorFromErrno(errno);
    else if (!HostFdInsideDrive(fd, dirFd == AT_FDCWD ? path : nullptr)) err = DosFileNotFound;
    else if (S_ISDIR(st.st_mode) || (Writes(flags) && IsReadOnly(st))) err = DosAccessDenied;
    if (err != DosOk) {
        close(fd);
        return err;
    }
    file.Fd = fd;
    file.OwnsFd = true;
    return DosOk;
}

int OpenExisting(const char* hostPath, int flags, DosFile& file)
{
    return OpenExistingAt(AT_FDCWD, hostPath, flags, file);
}

// The directory that would take target's new name, opened and checked: it
// lies inside the drive, wildcards make no DOS name, and a read-only
// directory takes no new entry. name is set to the new entry's host name.
int WritableParent(const char* hostPath, int& dirFd, const char*& name)
{
    int err = OpenParentInside(hostPath, dirFd, name);
    struct stat st;
    if (err == DosOk && std::strpbrk(name, "*?") != nullptr) err = DosPathNotFound;
    else if (err == DosOk && fstat(dirFd, &st) != 0) err = DosErrorFromErrno(errno, true);
    else if (err == DosOk && IsReadOnly(st)) err = DosAccessDenied;
    if (err != DosOk && dirFd >= 0) close(dirFd);
    return err;
}

int CreateNew(const DosResolved& target, DosFile& file)
{
    int dirFd = -1;
    const char* name = nullptr;
    int err = WritableParent(target.HostPath, dirFd, name);
    if (err != DosOk) return err;
    // O_EXCL: never follow a dangling link to create its target elsewhere.
    err = OpenExistingAt(dirFd, name, O_WRONLY | O_CREAT | O_EXCL, file);
    close(dirFd);
    return err;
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

// An existing file is replaced by a rename, which needs the new bytes to have
// a name: they take one only now.
int ReplaceExisting(DosReplacement& r)
{
    int err = HostNameNewFile(r.New);
    if (err == DosOk) err = HostRenameNewFile(r.New, r.DirFd, r.Name);
    return err;
}

// A new file is first written beside its place, unnamed or under a name of
// this form, then put into place whole.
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
    int dirFd = -1;
    const char* name = nullptr;
    err = WritableParent(target.HostPath, dirFd, name);
    if (err != DosOk) return err;
    HostNewFile file;
    err = HostNewFileIn(dirFd, NewFilePrefix, 0666, file);
    if (err == DosOk) err = WriteAllOnce(file.Fd, bytes, count);
    // A link publishes the whole file at once and, unlike rename, never
    // replaces a file that another program created meanwhile.
    if (err == DosOk) err = HostLinkNewFile(file, name);
    if (file.Fd >= 0 && close(file.Fd) != 0 && err == DosOk) err = DosErrorFromErrno(errno);
    file.Fd = -1;
    HostDropNewFile(file);
    close(dirFd);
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

bool DosIsDiskFile(const DosFile& file)
{
    struct stat st;
    return file.Fd >= 0 && file.Device == DosDevice::None && fstat(file.Fd, &st) == 0 && S_ISREG(st.st_mode);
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

void DosSerialPortsOff() { DosFileState.SerialPortsOff = true; }

int DosFileHandleLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return limit.rlim_cur > 1000000000 ? -1 : int(limit.rlim_cur);
}

int DosOpenEntry(const char* dirHost, const char* name, DosOpenMode mode, DosFile& file)
{
    file = DosFile{};
    if (std::strchr(name, '/') != nullptr || name[0] == '\0') return DosFileNotFound;
    int dirFd = -1;
    int err = OpenDirInside(dirHost, dirFd);
    if (err != DosOk) return err;
    err = OpenExistingAt(dirFd, name, HostFlagsFor(mode), file);
    close(dirFd);
    return err;
}

int DosReplaceBegin(const Str& path, DosReplacement& r)
{
    r = DosReplacement{};
    DosResolved target;
    int err = ResolveDosPath(path, target);
    if (err != DosOk && err != DosFileNotFound) return err;
    if (target.Device != DosDevice::None) return OpenDevice(target, O_WRONLY, r.File);
    if (target.IsDirectory) return DosAccessDenied;
    if (err == DosOk) {
        // The kernel and DOS's read-only rule decide whether the file may be
        // written; renaming over it needs only its directory's consent.
        err = OpenExisting(target.HostPath, O_WRONLY, r.File);
        struct stat st;
        if (err == DosOk && fstat(r.File.Fd, &st) == 0) r.OldMode = st.st_mode & 0777;
        if (err == DosOk) DosClose(r.File);
        if (err != DosOk) return err;
        r.Existed = true;
    }
    const char* name = nullptr;
    err = WritableParent(target.HostPath, r.DirFd, name);
    if (err != DosOk) return err;
    std::strcpy(r.Name, name);
    // A name that is missing for DOS but taken on the host (a link leading
    // nowhere or out of the drive) is left as it is.
    struct stat taken;
    if (!r.Existed && fstatat(r.DirFd, name, &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        DosReplaceAbandon(r);
        return DosAccessDenied;
    }
    err = HostNewFileIn(r.DirFd, NewFilePrefix, 0666, r.New);
    if (err != DosOk) {
        DosReplaceAbandon(r);
        return err;
    }
    // Only where the new bytes must have a name from the start can a killed
    // writer have left one behind.
    if (r.New.Named) HostClearStaleNewFiles(r.DirFd, NewFilePrefix);
    r.File.Fd = r.New.Fd;
    r.File.OwnsFd = false;
    return DosOk;
}

int DosReplaceCommit(DosReplacement& r, bool keepProgramBits)
{
    if (r.DirFd < 0) return DosClose(r.File);
    int err = DosOk;
    mode_t mode = keepProgramBits ? r.OldMode : r.OldMode & 0666;
    if (r.Existed && fchmod(r.New.Fd, mode) != 0) err = DosErrorFromErrno(errno);
    // A new file is linked in, which never replaces one that another
    // program made meanwhile.
    if (err == DosOk) err = r.Existed ? ReplaceExisting(r) : HostLinkNewFile(r.New, r.Name);
    // Closed only once in place: unnamed bytes go with their descriptor.
    if (close(r.New.Fd) != 0 && err == DosOk) err = errno == EIO ? DosDiskWriteError : DosErrorFromErrno(errno);
    r.New.Fd = -1;
    DosReplaceAbandon(r);
    return err;
}

void DosReplaceAbandon(DosReplacement& r)
{
    if (r.DirFd < 0 && r.File.Fd >= 0) DosClose(r.File);  // a device
    r.File = DosFile{};
    HostDropNewFile(r.New);
    if (r.DirFd >= 0) close(r.DirFd);
    r.DirFd = -1;
}

void DosReplaceAbandonFromSignal(const DosReplacement& r)
{
    if (r.DirFd >= 0 && r.New.Named) unlinkat(r.DirFd, r.New.TempName, 0);
}
