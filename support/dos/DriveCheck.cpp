#include "support/dos/DriveCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SystemDirs[] = {"/usr", "/bin", "/etc",  "/lib", "/sbin", "/lib32", "/lib64", "/libx32",
                                      "/boot", "/proc", "/sys", "/dev", "/var", "/run", "/root"};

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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether drive is dir or one of its ancestors: walks from dir up through
// ".." to the root, comparing each step with the drive.
bool Holds(const struct stat& drive, const char* dir)
{
    int fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool held = false;
    struct stat here {}, previous {};
    for (int depth = 0; fd >= 0 && depth < MaxDepth && !held; ++depth) {
        if (fstat(fd, &here) != 0 || (depth > 0 && SameFile(here, previous))) break;  // the root's ".." is itself
        held = SameFile(here, drive);
        previous = here;
        int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = up;
    }
    if (fd >= 0) close(fd);
    return held;
}

}  // namespace

DriveVerdict DriveIsUnsafe(const char* driveHostPath, const char* programsDir)
{
    struct stat drive {}, root {};
    if (stat(driveHostPath, &drive) != 0 || !S_ISDIR(drive.st_mode) || stat("/", &root) != 0)
        return {DriveFault::Unreadable, nullptr};
    if (SameFile(drive, root)) return {DriveFault::IsRoot, "/"};
    for (const char* dir : SystemDirs)
        if (Holds(drive, dir)) return {DriveFault::HoldsSystemDir, dir};
    if (programsDir != nullptr && Holds(drive, programsDir)) return {DriveFault::HoldsPrograms, programsDir};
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

const char* DriveFaultText(DriveFault fault)
{
    for (const FaultText& text : FaultTexts)
        if (text.Fault == fault) return text.Text;
    return FaultTexts[0].Text;
}
