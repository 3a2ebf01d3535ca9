// The program's own executable: where the configuration record lies in it,
// and the save that puts new record bytes into an executable file, its own
// or (for belkarn-admin) another one.
//
// A running executable cannot be opened for writing (Linux refuses with
// ETXTBSY), so a save writes a whole copy beside it, flushes the copy, gives it
// the original's owner and mode and renames it over the original. A rename is
// atomic: whatever happens during a save, the path names either the old file
// or the new one.
//
// The copy has no name while it is written (an unnamed file where the file
// system offers one), so a save killed on the way leaves nothing behind; it
// is named just before the rename. A save holds the lock on the file it
// saves into from its checks to its end, so a second save meanwhile (another
// configuration screen, belkarn-admin) is refused rather than lost behind
// the first one's rename; under that lock, copies that killed saves left
// behind are removed.
#include "support/image/SelfExe.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/dos/DosError.h"
#include "support/dos/HostNewFile.h"

namespace {

constexpr std::size_t PathBytes = 4096;
constexpr std::size_t CopyBufferBytes = 16384;
// The configuration record's size: all of it must lie in the file's bytes.
constexpr std::size_t RecordBytes = 3074;
// A copy's name, once it has one: the file's name, this, six characters.
constexpr char CopySuffix[] = ".save-";

struct SelfExeStateRecord {
    char Path[PathBytes] = {};  // the executable, as /proc/self/exe named it at start-up
    // File offset of the record; -1 when unknown. Kept as its distance from
    // -1 so that the record starts all zero: it then takes no bytes of the
    // program file and no memory until it is written.
    std::int64_t RecordOffsetPlusOne = 0;
    SelfExeStepHook StepHook = nullptr;
    unsigned char CopyBuffer[CopyBufferBytes] = {};
};

SelfExeStateRecord SelfExeState;

// --- Finding the record in the file. ---

struct RecordSearch {
    std::uintptr_t Address;
    std::size_t Bytes;
    std::int64_t Offset;
};

// Looks through the loaded segments of every object for the one whose file
// bytes hold the record: the offset in the file is the record's distance
// from the segment's start in memory plus where the segment starts in the file.
int FindRecordSegment(dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<RecordSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Only the part of the segment that comes from the file (not its .bss tail).
        if (search->Address < start || search->Address + search->Bytes > start + ph.p_filesz) continue;
        search->Offset = static_cast<std::int64_t>(search->Address - start + ph.p_offset);
        return 1;
    }
    return 0;
}

// --- The save, one step per function; each returns 0 or a DOS error. ---

// One save: the file saved into, an open descriptor of that file as it was
// read (the one the path must still name), an open descriptor of the file
// whose bytes the copy is made of (the same file, but for a replacement by
// another build), and the record's place and new bytes (none when Count is 0).
struct RecordSave {
    const char* Path;
    int TargetFd;
    int SourceFd;
    std::int64_t Offset;
    const void* Bytes;
    std::size_t Count;
};

int StepDone(SelfExeStep step) { return SelfExeState.StepHook != nullptr ? SelfExeState.StepHook(step) : DosOk; }

bool HasWriteBit(const struct stat& st) { return (st.st_mode & 0222) != 0; }

// The file at the path must still be the one the record was read from (for
// the program itself, the running image): one put there since (a newer
// build, or another save) has its own bytes, and a copy renamed over it
// would silently undo that change.
bool StillTheTarget(const RecordSave& save, const struct stat& original)
{
    struct stat target {};
    if (fstat(save.TargetFd, &target) != 0) return false;
    return target.st_dev == original.st_dev && target.st_ino == original.st_ino;
}

// Read-only is DOS's attribute here: no write bit on the file, or on its
// directory, refuses the save even for root. The locked file must be the one
// at the path too: a save that renamed its copy over it meanwhile has
// replaced it.
int CheckWritable(const RecordSave& save, int locked, struct stat& original, char* dir, std::size_t dirSize)
{
    struct stat lockedStat {};
    if (stat(save.Path, &original) != 0 || fstat(locked, &lockedStat) != 0) return DosErrorFromErrno(errno);
    if (!S_ISREG(original.st_mode) || !HasWriteBit(original)) return DosAccessDenied;
    bool same = lockedStat.st_dev == original.st_dev && lockedStat.st_ino == original.st_ino;
    if (!same || !StillTheTarget(save, original)) return DosAccessDenied;
    HostDirectoryOf(save.Path, dir, dirSize);
    struct stat dirStat {};
    if (stat(dir, &dirStat) != 0) return DosErrorFromErrno(errno, true);
    if (!HasWriteBit(dirStat)) return DosAccessDenied;
    return DosOk;
}

// The save's lock: flock(2) on the file saved into, taken without waiting.
// 32 (sharing violation) while another save holds it; a file system without
// locks lets the save go on alone.
int LockFile(const char* path, int& fd)
{
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return DosOk;
    close(fd);
    fd = -1;
    return DosSharingViolation;
}

// The name of the file at path with CopySuffix: what its copy's name begins
// with. False when it does not fit.
bool CopyPrefix(const char* path, char* prefix, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    int n = std::snprintf(prefix, size, "%s%s", slash != nullptr ? slash + 1 : path, CopySuffix);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// Removes the copies that killed saves left beside the file at path. Only
// under the save's lock: no other save can be writing one then.
void RemoveLeftCopies(const char* path, const char* dir)
{
    char prefix[PathBytes];
    if (!CopyPrefix(path, prefix, sizeof prefix)) return;
    DIR* d = opendir(dir);
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        struct stat st {};
        if (!HostIsTempName(e->d_name, prefix) || fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// The copy, unnamed where it can be, in the directory dir of the file at
// path; the directory stays open with it (copy.DirFd) until the save ends.
int CreateCopy(const char* path, const char* dir, HostNewFile& copy)
{
    char prefix[PathBytes];
    if (!CopyPrefix(path, prefix, sizeof prefix)) return DosPathNotFound;
    int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return DosErrorFromErrno(errno, true);
    int err = HostNewFileIn(dirFd, prefix, 0600, copy);
    if (err != DosOk) close(dirFd);
    return err;
}

// Writes all count bytes at offset; a short write is 101 like a full disk.
int WriteAllAt(int fd, const void* bytes, std::size_t count, off_t offset)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        ssize_t n = pwrite(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DosErrorFromErrno(errno);
        if (n == 0) return DosDiskWriteError;
        p += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return DosOk;
}

// The source (for the program itself, the running image) is copied whole, so
// the copy is exactly the program whose record is being saved.
int CopyImage(int from, int to, std::int64_t& size)
{
    int err = DosOk;
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(from, SelfExeState.CopyBuffer, CopyBufferBytes, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = DosErrorFromErrno(errno);
        if (n <= 0) break;
        err = WriteAllAt(to, SelfExeState.CopyBuffer, static_cast<std::size_t>(n), at);
        if (err != DosOk) break;
        at += n;
    }
    size = at;
    return err;
}

int WriteRecord(int fd, std::int64_t size, const RecordSave& save)
{
    if (save.Count == 0) return DosOk;
    if (save.Offset < 0 || save.Offset + static_cast<std::int64_t>(save.Count) > size) return DosDiskReadError;
    return WriteAllAt(fd, save.Bytes, save.Count, static_cast<off_t>(save.Offset));
}

// Owner first: changing the owner clears the set-id bits that the mode then
// puts back. Only root may give a file away, so an ordinary user's copy keeps
// the user's own group when the original's is not one of theirs.
int KeepOwnerAndMode(int fd, const struct stat& original)
{
    if (fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) return DosErrorFromErrno(errno);
    if (fchmod(fd, original.st_mode & 07777) != 0) return DosErrorFromErrno(errno);
    return DosOk;
}

int FlushDirectory(const char* dir)
{
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, true);
    // Some file systems cannot flush a directory; the rename itself stands.
    int err = fsync(fd) != 0 && errno != EINVAL ? DosErrorFromErrno(errno) : DosOk;
    close(fd);
    return err;
}

// The steps up to the rename, on the open copy; a failure leaves the original
// untouched.
int WriteCopy(int fd, const struct stat& original, const RecordSave& save)
{
    std::int64_t size = 0;
    int err = CopyImage(save.SourceFd, fd, size);
    if (err == DosOk) err = StepDone(SelfExeStep::Copied);
    if (err == DosOk) err = WriteRecord(fd, size, save);
    if (err == DosOk) err = StepDone(SelfExeStep::RecordWritten);
    if (err == DosOk && fsync(fd) != 0) err = DosErrorFromErrno(errno);
    if (err == DosOk) err = StepDone(SelfExeStep::Flushed);
    if (err == DosOk) err = KeepOwnerAndMode(fd, original);
    if (err == DosOk) err = StepDone(SelfExeStep::OwnerModeKept);
    return err;
}

// The copy gets its name only now, just before the rename that needs one.
int PutCopyInPlace(const char* path, HostNewFile& copy)
{
    int err = HostNameNewFile(copy);
    if (err == DosOk) err = StepDone(SelfExeStep::Named);
    if (err == DosOk) err = HostRenameNewFile(copy, AT_FDCWD, path);
    return err;
}

// The copy, written whole and given the original's owner and mode, not yet
// in place.
int PrepareCopy(const RecordSave& save, const struct stat& original, const char* dir, HostNewFile& copy)
{
    int err = CreateCopy(save.Path, dir, copy);
    if (err != DosOk) return err;
    err = StepDone(SelfExeStep::TempCreated);
    if (err == DosOk) err = WriteCopy(copy.Fd, original, save);
    return err;
}

// Puts the prepared copy in place, then flushes the directory.
int PutCopy(const char* path, const char* dir, HostNewFile& copy)
{
    int err = PutCopyInPlace(path, copy);
    // Closed only after the rename: an unnamed copy goes with its descriptor.
    if (close(copy.Fd) != 0 && err == DosOk) err = DosErrorFromErrno(errno);
    copy.Fd = -1;
    HostDropNewFile(copy);
    if (err != DosOk) return err;
    err = StepDone(SelfExeStep::Renamed);
    if (err == DosOk) err = FlushDirectory(dir);
    if (err == DosOk) err = StepDone(SelfExeStep::DirFlushed);
    return err;
}

// A copy's writes must show a file-size limit as a failed write (EFBIG),
// not end the program.
struct FileSizeSignalIgnored {
    struct sigaction Previous {};
    FileSizeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &Previous);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &Previous, nullptr); }
};

void CloseReplacement(ExeReplacement& r)
{
    if (r.Copy.Fd >= 0) close(r.Copy.Fd);
    r.Copy.Fd = -1;
    HostDropNewFile(r.Copy);
    if (r.Copy.DirFd >= 0) close(r.Copy.DirFd);
    r.Copy.DirFd = -1;
    if (r.Locked >= 0) close(r.Locked);
    r.Locked = -1;
}

}  // namespace

bool SelfExeStartup(const void* recordAddress)
{
    SelfExeState.RecordOffsetPlusOne = 0;
    ssize_t n = readlink("/proc/self/exe", SelfExeState.Path, PathBytes);
    if (n <= 0 || static_cast<std::size_t>(n) >= PathBytes) {  // none, or cut short
        SelfExeState.Path[0] = '\0';
        return false;
    }
    SelfExeState.Path[n] = '\0';
    RecordSearch search{reinterpret_cast<std::uintptr_t>(recordAddress), RecordBytes, -1};
    dl_iterate_phdr(FindRecordSegment, &search);
    SelfExeState.RecordOffsetPlusOne = search.Offset + 1;
    return search.Offset >= 0;
}

const char* SelfExePath() { return SelfExeState.Path; }

bool SelfExeDir(char* dir, std::size_t size)
{
    char now[PathBytes];
    const char* path = SelfExeState.Path;
    if (path[0] == '\0') {
        ssize_t n = readlink("/proc/self/exe", now, sizeof now - 1);
        if (n <= 0) return false;
        now[n] = '\0';
        path = now;
    }
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || static_cast<std::size_t>(slash - path) >= size) return false;
    std::size_t length = static_cast<std::size_t>(slash - path);
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

std::int64_t SelfExeRecordOffset() { return SelfExeState.RecordOffsetPlusOne - 1; }

void SelfExeSetStepHook(SelfExeStepHook hook) { SelfExeState.StepHook = hook; }

int ExePrepareReplacement(const char* path, int targetFd, int sourceFd, std::int64_t offset, const void* bytes,
                          std::size_t count, ExeReplacement& r)
{
    r = ExeReplacement{};
    int n = std::snprintf(r.Path, sizeof r.Path, "%s", path);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof r.Path) return DosPathNotFound;
    const RecordSave save{r.Path, targetFd, sourceFd, offset, bytes, count};
    int err = LockFile(path, r.Locked);
    if (err != DosOk) return err;
    struct stat original {};
    err = CheckWritable(save, r.Locked, original, r.Dir, sizeof r.Dir);
    if (err == DosOk) {
        RemoveLeftCopies(path, r.Dir);
        FileSizeSignalIgnored ignored;
        err = PrepareCopy(save, original, r.Dir, r.Copy);
    }
    if (err != DosOk) CloseReplacement(r);
    return err;
}

int ExePutReplacement(ExeReplacement& r)
{
    int err = PutCopy(r.Path, r.Dir, r.Copy);
    CloseReplacement(r);
    return err;
}

void ExeDropReplacement(ExeReplacement& r) { CloseReplacement(r); }

int ExeFileWriteRecord(const char* path, int sourceFd, std::int64_t offset, const void* bytes, std::size_t count)
{
    ExeReplacement r;
    int err = ExePrepareReplacement(path, sourceFd, sourceFd, offset, bytes, count, r);
    return err == DosOk ? ExePutReplacement(r) : err;
}

int SelfExeWriteRecord(const void* bytes, std::size_t count)
{
    if (SelfExeState.Path[0] == '\0' || SelfExeRecordOffset() < 0) return DosFileNotFound;
    int image = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (image < 0) return DosErrorFromErrno(errno);
    int err = ExeFileWriteRecord(SelfExeState.Path, image, SelfExeRecordOffset(), bytes, count);
    close(image);
    return err;
}
