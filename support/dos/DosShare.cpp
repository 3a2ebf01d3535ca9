// Shared files on POSIX: flock(2) for the lock, pread(2) for reads at an
// offset, the append's own end (the position O_APPEND leaves) for taking a
// short write back, and the access rules of the file, its directory and its
// file system for why writing is refused.
#include "support/dos/DosShare.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "support/dos/DosError.h"
#include "support/dos/HostNewFile.h"

namespace {

// The lock is asked for again after these waits, doubling up to the last:
// sessions hold it for microseconds, a rotation under flock(1) for longer.
constexpr long FirstLockWaitUs = 20;
constexpr long LongestLockWaitUs = 1000;

bool IsDisk(const DosFile& file) { return file.Fd >= 0 && file.Device == DosDevice::None; }

bool SameFile(const DosKeptPath& kept, const struct stat& st)
{
    return kept.Known && st.st_dev == kept.Device && st.st_ino == kept.Inode;
}

void Remember(DosKeptPath& kept, const DosFile& file)
{
    struct stat st;
    kept.Known = false;
    if (!IsDisk(file) || fstat(file.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    kept.Device = st.st_dev;
    kept.Inode = st.st_ino;
    kept.Known = true;
}

long MillisSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

void SleepUs(long us)
{
    timespec left{us / 1000000L, (us % 1000000L) * 1000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Takes back the count bytes that a short append just wrote, when they are
// still the last bytes of the file: the position after them is the end of
// that write, wherever the file's end was when it began.
void TakeBackShortAppend(int fd, std::size_t count)
{
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (end < static_cast<off_t>(count) || fstat(fd, &st) != 0 || st.st_size != end) return;
    if (ftruncate(fd, end - static_cast<off_t>(count)) != 0) return;  // the write's own error is the report
}

// What an error of the host's says about writing: a file that went away
// meanwhile (a rotation renamed it) refuses nothing, it may be created.
DosRefusal RefusalOfError(int err) { return err == ENOENT ? DosRefusal::Nothing : DosRefusal::Unknown; }

// Why the host object at path refuses writing (entry: a directory that is to
// take a new file, else the file itself).
DosRefusal RefusalOf(const char* path, bool directory)
{
    int wanted = directory ? W_OK | X_OK : W_OK;
    if (faccessat(AT_FDCWD, path, wanted, AT_EACCESS) != 0 && errno == EROFS) return DosRefusal::ReadOnlyDrive;
    struct stat st;
    if (stat(path, &st) != 0) return RefusalOfError(errno);
    if (directory != S_ISDIR(st.st_mode)) return DosRefusal::Unknown;
    DosRefusal refused = directory ? DosRefusal::DirectoryRefuses : DosRefusal::ReadOnlyFile;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return refused;
    if (faccessat(AT_FDCWD, path, wanted, AT_EACCESS) == 0) return DosRefusal::Nothing;
    if (errno != EACCES && errno != EPERM) return RefusalOfError(errno);
    return directory ? DosRefusal::DirectoryRefuses : DosRefusal::FileNotPermitted;
}

// What the path layer's answer alone says: the path cannot name a file.
DosRefusal RefusalOfPath(int err)
{
    if (err == DosInvalidDrive) return DosRefusal::OtherDrive;
    if (err == DosPathNotFound) return DosRefusal::NoDirectory;
    return DosRefusal::Unknown;
}

}  // namespace

void DosKeepPath(DosKeptPath& kept, const Str& path)
{
    kept.Path = path;
    kept.Known = false;
}

int DosOpenKept(DosKeptPath& kept, DosOpenMode mode, DosFile& file)
{
    if (kept.Known && DosOpenResolved(kept.Resolved, mode, file) == DosOk) {
        struct stat st;
        if (fstat(file.Fd, &st) == 0 && SameFile(kept, st)) return DosOk;
        DosClose(file);
    }
    kept.Known = false;
    int err = ResolveDosPath(kept.Path, kept.Resolved);
    if (err != DosOk) {
        file = DosFile{};
        return err;
    }
    err = DosOpenResolved(kept.Resolved, mode, file);
    if (err == DosOk) Remember(kept, file);
    return err;
}

bool DosStillNamed(const DosKeptPath& kept, DosFile& file)
{
    if (!IsDisk(file)) return true;
    struct stat named, open;
    if (stat(kept.Resolved.HostPath, &named) != 0) return false;
    return fstat(file.Fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

int DosLockFile(DosFile& file, int waitMs)
{
    if (file.Fd < 0) return DosInvalidHandle;
    if (!IsDisk(file)) return DosOk;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long waitUs = FirstLockWaitUs;; waitUs = waitUs * 2 < LongestLockWaitUs ? waitUs * 2 : LongestLockWaitUs) {
        if (flock(file.Fd, LOCK_EX | LOCK_NB) == 0) return DosOk;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return DosErrorFromErrno(errno);
        if (MillisSince(start) >= waitMs) return DosLockViolation;
        SleepUs(waitUs);
    }
}

int DosReadAt(DosFile& file, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got)
{
    got = 0;
    if (file.Fd < 0) return DosInvalidHandle;
    if (!IsDisk(file) || count == 0) return DosOk;
    ssize_t n;
    do n = pread(file.Fd, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EIO ? DosDiskReadError : DosErrorFromErrno(errno);
    got = static_cast<std::size_t>(n);
    return DosOk;
}

int DosAppendWhole(DosFile& file, const void* bytes, std::size_t count)
{
    if (file.Fd < 0) return DosInvalidHandle;
    if (count == 0) return DosOk;
    ssize_t n;
    do n = write(file.Fd, bytes, count);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(count)) return DosOk;
    if (n < 0) return errno == EIO ? DosDiskWriteError : DosErrorFromErrno(errno);
    if (IsDisk(file) && n > 0) TakeBackShortAppend(file.Fd, static_cast<std::size_t>(n));
    return DosDiskWriteError;
}

DosRefusal DosWhyRefused(const Str& path)
{
    if (path.View().find_first_of("*?") != std::string_view::npos) return DosRefusal::BadName;
    DosResolved target;
    int err = ResolveDosPath(path, target);
    if (target.Device != DosDevice::None) return DosRefusal::Unknown;
    if (err == DosOk) return target.IsDirectory ? DosRefusal::IsDirectory : RefusalOf(target.HostPath, false);
    if (err != DosFileNotFound || target.HostPath[0] == '\0') return RefusalOfPath(err);
    char dir[HostPathMax];
    HostDirectoryOf(target.HostPath, dir, sizeof dir);
    return RefusalOf(dir, true);
}
