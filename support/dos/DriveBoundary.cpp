// The drive's boundary: where an object really lies, as the kernel names
// it whatever links led to it, and whether that is inside the drive; the
// DOS path of a host path that the path layer produced; and the directories
// opened for the *at() calls, checked to lie inside the drive.
#include "support/dos/DosPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosNames.h"

namespace {

// True when the real path real (of length length) is the root or lies below it.
bool RealPathInside(const char* real, std::size_t length)
{
    std::size_t rootLength = DriveRootLength();
    if (rootLength == 1) return real[0] == '/';
    if (length < rootLength || std::memcmp(real, DriveRootHostPath(), rootLength) != 0) return false;
    return real[rootLength] == '\0' || real[rootLength] == '/';
}

// The real path of an open object, as the kernel names it: where it really
// is, whatever links led to it.
bool RealPathOfFd(int fd, char (&real)[HostPathMax], std::size_t& length)
{
    char link[32] = "/proc/self/fd/";
    std::size_t at = std::strlen(link);
    char digits[16];
    std::size_t count = 0;
    for (unsigned value = static_cast<unsigned>(fd); count == 0 || value > 0; value /= 10)
        digits[count++] = char('0' + value % 10);
    while (count > 0) link[at++] = digits[--count];
    link[at] = '\0';
    ssize_t n = readlink(link, real, sizeof real - 1);
    if (n <= 0) return false;
    real[n] = '\0';
    length = static_cast<std::size_t>(n);
    return true;
}

// The real path of the open object fd (of hostPath when /proc cannot tell),
// checked to lie inside the drive.
bool RealPathInsideOf(int fd, const char* hostPath, char (&real)[HostPathMax], std::size_t& length)
{
    if (!RealPathOfFd(fd, real, length)) {
        if (hostPath == nullptr || realpath(hostPath, real) == nullptr) return false;
        length = std::strlen(real);
    }
    return RealPathInside(real, length);
}

// "C:\" and the real path below the root, "\"-separated and upper case,
// then "\" and name when there is one. False when it would not fit.
bool SetRealDosText(const char* real, std::size_t length, const char* name, Str& out)
{
    out.Assign("C:\\");
    std::size_t skip = DriveRootLength() == 1 ? 1 : DriveRootLength() + 1;
    for (std::size_t i = skip; i < length; ++i) {
        if (out.Full()) return false;
        out.Append(real[i] == '/' ? '\\' : AsciiUpper(real[i]));
    }
    if (name == nullptr) return true;
    std::size_t nameLength = std::strlen(name);
    if (out.Size() + nameLength + (out.Size() > 3 ? 1 : 0) > Str::MaxLength) return false;
    if (out.Size() > 3) out.Append('\\');
    for (std::size_t i = 0; i < nameLength; ++i) out.Append(AsciiUpper(name[i]));
    return true;
}


}  // namespace

bool LocateHostPath(const char* hostPath, DosPlace& place)
{
    place = DosPlace{};
    if (!DriveIsReady()) return false;
    const char* name = nullptr;
    int fd = open(hostPath, O_PATH | O_CLOEXEC);
    if (fd < 0 && OpenParentInside(hostPath, fd, name) != DosOk) return false;
    struct stat st;
    place.Exists = name == nullptr && fstat(fd, &st) == 0;
    if (place.Exists) {
        place.Device = static_cast<unsigned long long>(st.st_dev);
        place.Inode = static_cast<unsigned long long>(st.st_ino);
    }
    char real[HostPathMax];
    std::size_t length = 0;
    bool inside = RealPathInsideOf(fd, name == nullptr ? hostPath : nullptr, real, length);
    close(fd);
    return inside && SetRealDosText(real, length, name, place.RealDosPath);
}

bool HostFdInsideDrive(int fd, const char* hostPath)
{
    char real[HostPathMax];
    std::size_t length = 0;
    // Without /proc the path is asked instead (not proof against a link
    // changed in between, which the descriptor is).
    return DriveIsReady() && RealPathInsideOf(fd, hostPath, real, length);
}

bool HostPathInsideDrive(const char* hostPath)
{
    int fd = open(hostPath, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    bool inside = HostFdInsideDrive(fd, hostPath);
    close(fd);
    return inside;
}

bool EntryLeadsInside(int dirFd, const char* name)
{
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    int fd = openat(dirFd, name, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    bool inside = HostFdInsideDrive(fd, nullptr);
    close(fd);
    return inside;
}

int OpenDirInside(const char* dirHost, int& dirFd)
{
    dirFd = open(dirHost, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return DosErrorFromErrno(errno, true);
    if (HostFdInsideDrive(dirFd, dirHost)) return DosOk;
    close(dirFd);
    dirFd = -1;
    return DosPathNotFound;
}

int OpenParentInside(const char* hostPath, int& dirFd, const char*& name)
{
    dirFd = -1;
    const char* slash = std::strrchr(hostPath, '/');
    if (slash == nullptr || slash[1] == '\0') return DosPathNotFound;
    name = slash + 1;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return DosPathNotFound;
    char dir[HostPathMax];
    std::size_t length = slash == hostPath ? 1 : static_cast<std::size_t>(slash - hostPath);
    if (length >= sizeof dir) return DosPathNotFound;
    std::memcpy(dir, hostPath, length);
    dir[length] = '\0';
    return OpenDirInside(dir, dirFd);
}
