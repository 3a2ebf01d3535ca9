// The DOS path layer's drive: where drive C: lies on the host and which
// directory is current, the start-up that takes them, and ResolveDosPath,
// which canonicalises a DOS path against the current directory
// (DosCanon.cpp) and looks its names up in the drive (DosLookup.cpp).
//
// No call here allocates: host paths are built in fixed arrays.
#include "support/dos/DosPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosNames.h"

namespace {

// The drive: where its root lies on the host and which directory is current.
// The current directory is kept both as its host path below the root (the
// names exactly as the host spells them, so that a relative path resolves
// into the very directory that was entered) and as its DOS text.
struct DriveStateRecord {
    bool Ready = false;
    char Root[HostPathMax] = {};  // real path of the root, no trailing "/" unless it is "/"
    std::size_t RootLength = 0;
    char CurrentHost[HostPathMax] = {};  // below the root, "/"-separated, empty at the root
    Str CurrentDos;                      // such as "C:\UPLOADS"
};

DriveStateRecord DriveState;

// Splits a DOS path into its canonical names. Returns 0, 15 for another
// drive, or 3 when the canonical path would be longer than 255 characters.
int Canonicalise(std::string_view path, PathParts& parts)
{
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] != 'C' && path[0] != 'c') return DosInvalidDrive;
        path.remove_prefix(2);
    }
    bool absolute = !path.empty() && IsDosSeparator(path[0]);
    if (!absolute) {
        int err = AddParts(parts, DriveState.CurrentHost, IsHostSeparator, false);
        if (err != DosOk) return err;
    }
    int err = AddParts(parts, path, IsDosSeparator, true);
    if (err != DosOk) return err;
    return DosLengthOf(parts) > MaxDosPath ? DosPathNotFound : DosOk;
}

void ResetResolved(DosResolved& out)
{
    out.Error = DosOk;
    out.Device = DosDevice::None;
    out.DevicePort = 0;
    out.Exists = false;
    out.IsDirectory = false;
    out.LeadsOutside = false;
    out.HostPath[0] = '\0';
    out.DosPath.Clear();
}

bool SetCurrentFromHost(const char* below)
{
    std::size_t length = std::strlen(below);
    if (length + 1 > HostPathMax) return false;
    PathParts parts;
    if (AddParts(parts, std::string_view(below, length), IsHostSeparator, false) != DosOk) return false;
    if (DosLengthOf(parts) > MaxDosPath) return false;
    std::memcpy(DriveState.CurrentHost, below, length + 1);
    SetDosText(parts, DriveState.CurrentDos);
    return true;
}

// The part of the real path cwd below the root, or nullptr when cwd lies
// outside the drive.
const char* BelowRoot(const char* cwd)
{
    if (std::strcmp(DriveState.Root, "/") == 0) return cwd + 1;
    if (std::strncmp(cwd, DriveState.Root, DriveState.RootLength) != 0) return nullptr;
    if (cwd[DriveState.RootLength] == '\0') return cwd + DriveState.RootLength;
    if (cwd[DriveState.RootLength] != '/') return nullptr;
    return cwd + DriveState.RootLength + 1;
}

}  // namespace

bool DriveIsReady() { return DriveState.Ready; }

std::size_t DriveRootLength() { return DriveState.RootLength; }

namespace {

// Takes the real path root (no links in it) as drive C:, and the host
// working directory as the current directory when it lies inside. The
// kernel names the working directory by its real path, so it needs no
// resolving of links.
bool TakeDrive(const char* root)
{
    struct stat st;
    std::size_t length = std::strlen(root);
    if (length + 1 > HostPathMax || stat(root, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::memcpy(DriveState.Root, root, length + 1);
    DriveState.RootLength = length;
    DriveState.CurrentDos.Assign("C:\\");
    DriveState.Ready = true;
    char cwd[HostPathMax];
    const char* below = getcwd(cwd, sizeof cwd) != nullptr ? BelowRoot(cwd) : nullptr;
    if (below != nullptr && SetCurrentFromHost(below)) return true;
    DriveState.CurrentHost[0] = '\0';
    DriveState.CurrentDos.Assign("C:\\");
    return chdir(DriveState.Root) == 0;
}

}  // namespace

bool DriveStartupAt(const char* hostRoot)
{
    DriveState = DriveStateRecord{};
    char root[HostPathMax];
    return hostRoot != nullptr && realpath(hostRoot, root) != nullptr && TakeDrive(root);
}

bool DriveStartup()
{
    DriveState = DriveStateRecord{};
    char cwd[HostPathMax];
    return getcwd(cwd, sizeof cwd) != nullptr && TakeDrive(cwd);
}

const char* DriveRootHostPath() { return DriveState.Ready ? DriveState.Root : ""; }

int ResolveDosPath(const Str& dosPath, DosResolved& out)
{
    Str path = dosPath;  // the caller may pass out.DosPath itself
    ResetResolved(out);
    if (path.Empty()) return SetDevice(out, DosDevice::StdIo, 0);
    if (!DriveState.Ready) return out.Error = DosPathNotFound;
    PathParts parts;
    int err = Canonicalise(path.View(), parts);
    if (err != DosOk) return out.Error = err;
    SetDosText(parts, out.DosPath);
    std::memcpy(out.HostPath, DriveState.Root, DriveState.RootLength + 1);
    std::size_t len = DriveState.RootLength;
    struct stat dir;
    bool known = false;
    err = WalkDirectories(parts, out, len, dir, known);
    if (err != DosOk) return out.Error = err;
    if (parts.Count == 0) {
        out.Exists = true;
        out.IsDirectory = true;
        return out.Error = DosOk;
    }
    return ResolveLast(parts.Items[parts.Count - 1].View(), out, len, known ? &dir : nullptr);
}

namespace {

// Reads the host directory at path for its listing unless one is kept.
void SummariseHostDir(const char* path)
{
    struct stat dir;
    if (stat(path, &dir) != 0 || FindDirListing(dir) || KnownTooLargeForSummary(dir)) return;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    char unused[256];
    bool have = false;
    if (fstat(fd, &dir) == 0) ReadDirectoryFor(fd, dir, {}, unused, have);
    close(fd);
}

}  // namespace

void DosSummariseCurrentDir()
{
    if (!DriveState.Ready) return;
    char path[HostPathMax];
    std::memcpy(path, DriveState.Root, DriveState.RootLength + 1);
    std::size_t len = DriveState.RootLength;
    if (DriveState.CurrentHost[0] != '\0' && !AppendHostName(path, len, DriveState.CurrentHost)) return;
    SummariseHostDir(path);
}

void DosSummariseDirs(const Str& dosDir)
{
    if (!DriveState.Ready) return;
    SummariseHostDir(DriveState.Root);
    DosResolved dir;
    if (ResolveDosPath(dosDir, dir) == DosOk && dir.Device == DosDevice::None && dir.IsDirectory)
        SummariseHostDir(dir.HostPath);
}

Str GetCurrentDir()
{
    Str root("C:\\");
    if (!DriveState.Ready) return root;
    char path[HostPathMax];
    std::memcpy(path, DriveState.Root, DriveState.RootLength + 1);
    std::size_t len = DriveState.RootLength;
    if (DriveState.CurrentHost[0] != '\0' && !AppendHostName(path, len, DriveState.CurrentHost)) return root;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return root;
    return DriveState.CurrentDos;
}

int ChangeCurrentDir(const Str& dosPath)
{
    DosResolved target;
    int err = ResolveDosPath(dosPath, target);
    if (err == DosInvalidDrive) return err;
    if (err != DosOk || target.Device != DosDevice::None || !target.IsDirectory) return DosPathNotFound;
    if (chdir(target.HostPath) != 0) return DosErrorFromErrno(errno, true);
    const char* below = BelowRoot(target.HostPath);
    std::memmove(DriveState.CurrentHost, below, std::strlen(below) + 1);
    DriveState.CurrentDos = target.DosPath;
    return DosOk;
}
