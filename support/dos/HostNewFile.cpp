// New host files that get their name only when they are whole.
#include "support/dos/HostNewFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/dos/DosError.h"

namespace {

// The six characters a temporary name ends in, like mkostemp's.
constexpr std::size_t SuffixChars = 6;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int NameTries = 64;

void FillSuffix(char* suffix)
{
    unsigned char bytes[SuffixChars];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long seed = static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(getpid());
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed = seed * 1103515245UL + 12345UL);
    }
    for (std::size_t i = 0; i < SuffixChars; ++i) suffix[i] = SuffixAlphabet[bytes[i] % (sizeof SuffixAlphabet - 1)];
}

// Links the file to name in its directory; 0 or the host errno.
int LinkTo(const HostNewFile& file, const char* name)
{
    if (file.Named) return linkat(file.DirFd, file.TempName, file.DirFd, name, 0) == 0 ? 0 : errno;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.Fd);
    if (linkat(AT_FDCWD, self, file.DirFd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, root may still link the descriptor itself.
    if (errno == ENOENT && linkat(file.Fd, "", file.DirFd, name, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name in dirFd still names the file open at fd.
bool StillNames(int dirFd, const char* name, int fd)
{
    struct stat named, open;
    return fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 && SameObject(named, open);
}

// A name that is not yet taken, for a new named file held by its writer. A
// clearing of stale names may take a file in the moment between its creation
// and its lock: the name then names nothing of the writer's, and another is
// tried (as EEXIST).
int CreateNamed(HostNewFile& file, mode_t mode)
{
    file.Fd = openat(file.DirFd, file.TempName, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (file.Fd < 0) return errno;
    if (flock(file.Fd, LOCK_EX | LOCK_NB) == 0 && StillNames(file.DirFd, file.TempName, file.Fd)) return 0;
    close(file.Fd);
    file.Fd = -1;
    return EEXIST;
}

// Removes the file under name when nobody holds it, as long as the name
// still names the file whose lock was taken.
void ClearIfStale(int dirFd, const char* name)
{
    int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                 StillNames(dirFd, name, fd);
    if (stale) unlinkat(dirFd, name, 0);
    close(fd);
}

// Tries free names of the temporary form until one takes: 0 or the host errno.
template <typename Attempt>
int WithFreeName(HostNewFile& file, Attempt attempt)
{
    char* suffix = file.TempName + std::strlen(file.TempName) - SuffixChars;
    int err = EEXIST;
    for (int i = 0; i < NameTries && err == EEXIST; ++i) {
        FillSuffix(suffix);
        err = attempt();
    }
    return err;
}

}  // namespace

int HostNewFileIn(int dirFd, const char* prefix, mode_t mode, HostNewFile& file)
{
    file = HostNewFile{};
    file.DirFd = dirFd;
    int n = std::snprintf(file.TempName, sizeof file.TempName, "%sXXXXXX", prefix);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof file.TempName) return DosPathNotFound;
    file.Fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Held from the start: the name it takes before a rename is then never
    // taken for a stale one.
    if (file.Fd >= 0) {
        flock(file.Fd, LOCK_EX | LOCK_NB);
        return DosOk;
    }
    // EOPNOTSUPP (and EISDIR on old kernels): no unnamed files here.
    if (errno != EOPNOTSUPP && errno != EISDIR) return DosErrorFromErrno(errno, true);
    int err = WithFreeName(file, [&] { return CreateNamed(file, mode); });
    if (err != 0) return DosErrorFromErrno(err, true);
    file.Named = true;
    return DosOk;
}

int HostLinkNewFile(HostNewFile& file, const char* name)
{
    int err = LinkTo(file, name);
    if (err == 0) return DosOk;
    return err == EEXIST ? DosAccessDenied : DosErrorFromErrno(err, true);
}

int HostNameNewFile(HostNewFile& file)
{
    if (file.Named) return DosOk;
    int err = WithFreeName(file, [&] { return LinkTo(file, file.TempName); });
    if (err != 0) return DosErrorFromErrno(err, true);
    file.Named = true;
    return DosOk;
}

int HostRenameNewFile(HostNewFile& file, int dirFd, const char* path)
{
    if (renameat(file.DirFd, file.TempName, dirFd, path) != 0) return DosErrorFromErrno(errno);
    file.Named = false;
    return DosOk;
}

void HostDropNewFile(HostNewFile& file)
{
    if (file.Fd >= 0) close(file.Fd);
    if (file.Named) unlinkat(file.DirFd, file.TempName, 0);
    file.Fd = -1;
    file.Named = false;
}

void HostDirectoryOf(const char* path, char* dir, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(dir, size, ".");
        return;
    }
    std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::snprintf(dir, size, "%.*s", static_cast<int>(n), path);
}

bool HostIsTempName(const char* name, const char* prefix)
{
    std::size_t length = std::strlen(prefix);
    if (length == 0) return false;  // no form to match: nothing is taken for a left copy
    if (std::strlen(name) != length + SuffixChars || std::strncmp(name, prefix, length) != 0) return false;
    for (const char* c = name + length; *c != '\0'; ++c)
        if (std::strchr(SuffixAlphabet, *c) == nullptr) return false;
    return true;
}

void HostClearStaleNewFiles(int dirFd, const char* prefix)
{
    int scanFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = scanFd >= 0 ? fdopendir(scanFd) : nullptr;
    if (dir == nullptr) {
        if (scanFd >= 0) close(scanFd);
        return;
    }
    while (dirent* entry = readdir(dir))
        if (HostIsTempName(entry->d_name, prefix)) ClearIfStale(dirFd, entry->d_name);
    closedir(dir);
}
