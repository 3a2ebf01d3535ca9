#include "support/policy/DriveCheck.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SystemDirs[] = {"/usr",  "/bin",  "/etc", "/lib", "/sbin", "/lib32", "/lib64", "/libx32",
                                      "/boot", "/proc", "/sys", "/dev", "/var",  "/run",   "/root"};

struct FaultText {
    DriveFault Fault;
    const char* Text;
};

constexpr FaultText FaultTexts[] = {
    {DriveFault::None, "can serve as drive C:"},
    {DriveFault::Unreadable, "cannot be examined (missing, not a directory, or no access)"},
    {DriveFault::IsRoot, "is the system's root (/), so every host file would lie on drive C:"},
    {DriveFault::HoldsSystemDir, "holds the system's directories (/usr, /etc, /bin and the like)"},
    {DriveFault::HoldsPrograms, "holds the directory of Belkarn's own programs"},
};
// No real directory lies this deep; the walk up ends long before.
constexpr int MaxDepth = 4096;
constexpr std::size_t PathBytes = 4096;
constexpr int MaxWalked = 64;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The directories met on the walks up so far, none of them the drive: a walk
// that reaches one of them stops there, everything above it having been
// compared already. Full, it takes no more (the walks just go on longer).
struct Walked {
    struct Identity {
        dev_t Device;
        ino_t Inode;
    };
    Identity Seen[MaxWalked];
    int Count = 0;

    bool Has(const struct stat& dir) const
    {
        for (int i = 0; i < Count; ++i)
            if (Seen[i].Device == dir.st_dev && Seen[i].Inode == dir.st_ino) return true;
        return false;
    }
    void Add(const struct stat& dir)
    {
        if (Count < MaxWalked) Seen[Count++] = {dir.st_dev, dir.st_ino};
    }
};

// The walk continued by descriptors from fd (a directory), when its path
// would grow too long to name; closes fd.
bool HoldsFrom(const struct stat& drive, int fd, Walked& walked)
{
    bool held = false;
    struct stat here {};
    for (int depth = 0; fd >= 0 && depth < MaxDepth && !held; ++depth) {
        if (fstat(fd, &here) != 0 || walked.Has(here)) break;  // the root's ".." is itself
        held = SameFile(here, drive);
        walked.Add(here);
        int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
    }
    if (fd >= 0) close(fd);
    return held;
}

// Whether drive is dir or one of its ancestors: walks from dir up through
// "..", one stat of "dir/..", "dir/../.." and so on a step (the kernel
// follows each link as it goes), comparing each step with the drive.
bool Holds(const struct stat& drive, const char* dir, Walked& walked)
{
    char path[PathBytes];
    std::size_t length = std::strlen(dir);
    if (length + 1 > sizeof path) return false;
    std::memcpy(path, dir, length + 1);
    for (int depth = 0; depth < MaxDepth; ++depth) {
        struct stat here {};
        if (stat(path, &here) != 0 || walked.Has(here)) return false;  // the root's ".." is itself
        if (SameFile(here, drive)) return true;
        walked.Add(here);
        if (length + 4 > sizeof path) return HoldsFrom(drive, open(path, O_PATH | O_DIRECTORY | O_CLOEXEC), walked);
        std::memcpy(path + length, "/..", 4);
        length += 3;
    }
    return false;
}

}  // namespace

DriveVerdict DriveIsUnsafe(const char* driveHostPath, const char* programsDir)
{
    struct stat drive {
    }, root{};
    if (stat(driveHostPath, &drive) != 0 || !S_ISDIR(drive.st_mode) || stat("/", &root) != 0)
        return {DriveFault::Unreadable, nullptr};
    if (SameFile(drive, root)) return {DriveFault::IsRoot, "/"};
    Walked walked;
    for (const char* dir : SystemDirs)
        if (Holds(drive, dir, walked)) return {DriveFault::HoldsSystemDir, dir};
    if (programsDir != nullptr && Holds(drive, programsDir, walked)) return {DriveFault::HoldsPrograms, programsDir};
    return {};
}

bool AccountMayWrite(const char* hostPath)
{
    struct stat st {};
    if (stat(hostPath, &st) != 0) return false;
    bool kernelAllows = faccessat(AT_FDCWD, hostPath, W_OK, AT_EACCESS) == 0;
    if (geteuid() != 0) return kernelAllows;
    return kernelAllows && (st.st_mode & 0222) != 0;
}

bool AccountMayChangeProgram(const char* hostPath)
{
    struct stat st {};
    if (stat(hostPath, &st) != 0) return false;
    if (geteuid() != 0 && st.st_uid == geteuid()) return true;
    return AccountMayWrite(hostPath);
}

const char* DriveFaultText(DriveFault fault)
{
    for (const FaultText& text : FaultTexts)
        if (text.Fault == fault) return text.Text;
    return FaultTexts[0].Text;
}
