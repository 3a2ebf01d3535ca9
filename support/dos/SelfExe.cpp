// The program's own executable: where the configuration record lies in it,
// and the save that puts new record bytes into an executable file, its own
// or (for belkarn-admin) another one.
//
// A running executable cannot be opened for writing (Linux refuses with
// ETXTBSY), so a save writes a whole copy beside it, flushes the copy, gives it
// the original's owner and mode and renames it over the original. A rename is
// atomic: whatever happens during a save, the path names either the old file
// or the new one.
#include "support/dos/SelfExe.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/dos/DosError.h"

namespace {

constexpr std::size_t PathBytes = 4096;
constexpr std::size_t CopyBufferBytes = 16384;
// The configuration record's size: all of it must lie in the file's bytes.
constexpr std::size_t RecordBytes = 3074;

struct SelfExeStateRecord {
    char Path[PathBytes] = {};         // the executable, as /proc/self/exe named it at start-up
    char TempPath[PathBytes] = {};     // the copy being written during a save (of any file)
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

// One save: the file saved into, an open descriptor of that same file whose
// bytes the copy is made of, and the record's place and new bytes.
struct RecordSave {
    const char* Path;
    int SourceFd;
    std::int64_t Offset;
    const void* Bytes;
    std::size_t Count;
};

int StepDone(SelfExeStep step)
{
    return SelfExeState.StepHook != nullptr ? SelfExeState.StepHook(step) : DosOk;
}

bool HasWriteBit(const struct stat& st) { return (st.st_mode & 0222) != 0; }

// The directory part of path ("." when it has none) into dir.
void DirectoryOf(const char* path, char* dir, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(dir, size, ".");
        return;
    }
    std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::snprintf(dir, size, "%.*s", static_cast<int>(n), path);
}

// The file at the path must still be the one the record was read from (for
// the program itself, the running image): one put there since (a newer
// build, say) has its own layout, and the old bytes renamed over it would
// silently undo that change.
bool StillTheSource(const RecordSave& save, const struct stat& original)
{
    struct stat source {};
    if (fstat(save.SourceFd, &source) != 0) return false;
    return source.st_dev == original.st_dev && source.st_ino == original.st_ino;
}

// Read-only is DOS's attribute here: no write bit on the file, or on its
// directory, refuses the save even for root.
int CheckWritable(const RecordSave& save, struct stat& original, char* dir, std::size_t dirSize)
{
    if (stat(save.Path, &original) != 0) return DosErrorFromErrno(errno);
    if (!S_ISREG(original.st_mode) || !HasWriteBit(original)) return DosAccessDenied;
    if (!StillTheSource(save, original)) return DosAccessDenied;
    DirectoryOf(save.Path, dir, dirSize);
    struct stat dirStat {};
    if (stat(dir, &dirStat) != 0) return DosErrorFromErrno(errno, true);
    if (!HasWriteBit(dirStat)) return DosAccessDenied;
    return DosOk;
}

int CreateTemp(const char* path, int& fd)
{
    int n = std::snprintf(SelfExeState.TempPath, PathBytes, "%s.save-XXXXXX", path);
    if (n < 0 || static_cast<std::size_t>(n) >= PathBytes) return DosPathNotFound;
    fd = mkostemp(SelfExeState.TempPath, O_CLOEXEC);
    if (fd < 0) {
        SelfExeState.TempPath[0] = '\0';
        return DosErrorFromErrno(errno, true);
    }
    return DosOk;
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

int SaveThroughCopy(const RecordSave& save, const struct stat& original, const char* dir)
{
    int fd = -1;
    int err = CreateTemp(save.Path, fd);
    if (err != DosOk) return err;
    err = StepDone(SelfExeStep::TempCreated);
    if (err == DosOk) err = WriteCopy(fd, original, save);
    if (close(fd) != 0 && err == DosOk) err = DosErrorFromErrno(errno);
    if (err == DosOk && rename(SelfExeState.TempPath, save.Path) != 0) err = DosErrorFromErrno(errno);
    if (err != DosOk) {
        unlink(SelfExeState.TempPath);
        SelfExeState.TempPath[0] = '\0';
        return err;
    }
    SelfExeState.TempPath[0] = '\0';
    err = StepDone(SelfExeStep::Renamed);
    if (err == DosOk) err = FlushDirectory(dir);
    if (err == DosOk) err = StepDone(SelfExeStep::DirFlushed);
    return err;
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

std::int64_t SelfExeRecordOffset() { return SelfExeState.RecordOffsetPlusOne - 1; }

void SelfExeSetStepHook(SelfExeStepHook hook) { SelfExeState.StepHook = hook; }

int ExeFileWriteRecord(const char* path, int sourceFd, std::int64_t offset, const void* bytes, std::size_t count)
{
    const RecordSave save{path, sourceFd, offset, bytes, count};
    struct stat original {};
    char dir[PathBytes];
    int err = CheckWritable(save, original, dir, sizeof dir);
    if (err != DosOk) return err;
    // A file-size limit must show as a failed write (EFBIG), not end the program.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    err = SaveThroughCopy(save, original, dir);
    sigaction(SIGXFSZ, &previous, nullptr);
    return err;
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
