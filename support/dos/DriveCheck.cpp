// The drive-sanity rule, by real paths.
#include "support/dos/DriveCheck.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The directories whose presence on a drive would hand over the host.
constexpr const char* SystemDirectories[] = {
    "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
    "/proc", "/root", "/run", "/sbin", "/sys", "/usr", "/var",
};

struct FaultText {
    DriveFault Fault;
    const char* Text;
};

constexpr FaultText FaultTexts[] = {
    {DriveFault::None, "can serve as drive C:"},
    {DriveFault::IsRoot, "is the system's root (/), so every host file would lie on drive C:"},
    {DriveFault::HoldsSystemDirectory, "holds the system's directories (/usr, /etc, /bin and the like)"},
    {DriveFault::HoldsPrograms, "holds the directory of Belkarn's own programs"},
};

// True when the real path inner is outer or lies below it.
bool Holds(const char* outer, const char* inner)
{
    std::size_t length = std::strlen(outer);
    if (length == 1 && outer[0] == '/') return true;
    return std::strncmp(outer, inner, length) == 0 && (inner[length] == '\0' || inner[length] == '/');
}

// True when the real path of path exists and lies in root (a real path).
bool RootHolds(const char* root, const char* path)
{
    char real[PATH_MAX];
    return path != nullptr && path[0] != '\0' && realpath(path, real) != nullptr && Holds(root, real);
}

}  // namespace

DriveFault CheckDriveRoot(const char* hostRoot, const char* programsDir)
{
    char root[PATH_MAX];
    if (hostRoot == nullptr || realpath(hostRoot, root) == nullptr) return DriveFault::None;
    if (std::strcmp(root, "/") == 0) return DriveFault::IsRoot;
    for (const char* system : SystemDirectories)
        if (RootHolds(root, system)) return DriveFault::HoldsSystemDirectory;
    return RootHolds(root, programsDir) ? DriveFault::HoldsPrograms : DriveFault::None;
}

const char* DriveFaultText(DriveFault fault)
{
    for (const FaultText& text : FaultTexts)
        if (text.Fault == fault) return text.Text;
    return FaultTexts[0].Text;
}
