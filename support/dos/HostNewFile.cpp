// New host files that get their name only when they are whole.
#include "support/dos/HostNewFile.h"

#include <fcntl.h>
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

// mkostemp's six characters, which a temporary name ends in either way.
constexpr std::size_t SuffixChars = 6;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int NameTries = 64;

mode_t CurrentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

void FillSuffix(char* suffix)
{
    unsigned char bytes[SuffixChars];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned long seed = static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(getpid());
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(seed = seed * 1103515245UL + 12345UL);
    }
    for (std::size_t i = 0; i < SuffixChars; ++i) suffix[i] = SuffixAlphabet[bytes[i] % (sizeof SuffixAlphabet - 1)];
}

// Links the file to path; 0 or the host errno.
int LinkTo(const HostNewFile& file, const char* path)
{
    if (file.Named) return link(file.TempPath, path) == 0 ? 0 : errno;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.Fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, root may still link the descriptor itself.
    if (errno == ENOENT && linkat(file.Fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

}  // namespace

int HostNameNewFile(HostNewFile& file)
{
    if (file.Named) return DosOk;
    char* suffix = file.TempPath + std::strlen(file.TempPath) - SuffixChars;
    for (int i = 0; i < NameTries; ++i) {
        FillSuffix(suffix);
        int err = LinkTo(file, file.TempPath);
        if (err == 0) {
            file.Named = true;
            return DosOk;
        }
        if (err != EEXIST) return DosErrorFromErrno(err, true);
    }
    return DosAccessDenied;
}

int HostNewFileIn(const char* dir, const char* prefix, mode_t mode, HostNewFile& file)
{
    file = HostNewFile{};
    int n = std::snprintf(file.TempPath, sizeof file.TempPath, "%s/%sXXXXXX", dir, prefix);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof file.TempPath) return DosPathNotFound;
    file.Fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (file.Fd >= 0) return DosOk;
    // EOPNOTSUPP (and EISDIR on old kernels): no unnamed files here.
    if (errno != EOPNOTSUPP && errno != EISDIR) return DosErrorFromErrno(errno, true);
    file.Fd = mkostemp(file.TempPath, O_CLOEXEC);
    if (file.Fd < 0) return DosErrorFromErrno(errno, true);
    file.Named = true;
    if (fchmod(file.Fd, mode & ~CurrentUmask()) == 0) return DosOk;
    int err = DosErrorFromErrno(errno);
    HostDropNewFile(file);
    return err;
}

int HostLinkNewFile(HostNewFile& file, const char* path)
{
    int err = LinkTo(file, path);
    if (err == 0) return DosOk;
    return err == EEXIST ? DosAccessDenied : DosErrorFromErrno(err, true);
}

int HostRenameNewFile(HostNewFile& file, const char* path)
{
    if (rename(file.TempPath, path) != 0) return DosErrorFromErrno(errno);
    file.Named = false;
    return DosOk;
}

void HostDropNewFile(HostNewFile& file)
{
    if (file.Fd >= 0) close(file.Fd);
    if (file.Named) unlink(file.TempPath);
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
