#include "command/DriveOps.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Wildcard.h"
#include "support/dos/DosError.h"

namespace {

constexpr int DosFileExists = 80;
constexpr int DosCurrentDirectory = 16;

std::string ParentOf(const std::string& hostPath)
{
    std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

bool DirectoryIsReadOnly(const std::string& hostDir)
{
    struct stat st{};
    return stat(hostDir.c_str(), &st) == 0 && IsReadOnlyMode(st.st_mode);
}

std::string RealPathOf(const char* hostPath)
{
    char buffer[PATH_MAX];
    return realpath(hostPath, buffer) ? std::string(buffer) : std::string();
}

bool PathIsWithin(const std::string& path, const std::string& root)
{
    if (path.empty() || root.empty()) return false;
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// A link in a listing must lead somewhere inside the drive to be shown.
bool LinkLeavesDrive(const std::string& hostDir, const char* name)
{
    struct stat link{};
    std::string path = JoinHost(hostDir, name);
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && !HostPathInsideDrive(path.c_str());
}

DirEntry FromScan(const DosDirEntry& item)
{
    DirEntry entry;
    entry.HostName = item.HostName;
    entry.DosName = DosDisplayName(item.HostName);
    entry.IsDirectory = item.IsDirectory;
    entry.ReadOnly = item.ReadOnly;
    entry.Size = static_cast<std::uint64_t>(item.Size);
    entry.Modified = static_cast<std::time_t>(item.ModifiedTime);
    return entry;
}

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

bool ToDosStr(std::string_view text, Str& out)
{
    if (text.size() > Str::MaxLength) return false;
    out.Assign(text);
    return true;
}

int ResolveText(std::string_view dosPath, DosResolved& out)
{
    Str path;
    if (!ToDosStr(dosPath, path)) {
        out.Error = DosPathNotFound;
        out.Exists = false;
        return out.Error;
    }
    int error = ResolveDosPath(path, out);
    if (out.Device != DosDevice::None || !out.HostPath[0]) return error;
    // A link placed in the drive may point anywhere; what lies outside the
    // drive is not there for the interpreter.
    std::string host = out.HostPath;
    bool inside = out.Exists ? HostPathInsideDrive(host.c_str())
                             : error == DosFileNotFound && HostPathInsideDrive(ParentOf(host).c_str());
    if (inside) return error;
    out.Exists = false;
    out.IsDirectory = false;
    out.Error = DosPathNotFound;
    return out.Error;
}

bool HostPathInsideDrive(const char* hostPath)
{
    std::string root = RealPathOf(DriveRootHostPath());
    return PathIsWithin(RealPathOf(hostPath), root);
}

bool IsReadOnlyMode(mode_t mode) { return (mode & 0222) == 0; }

std::string JoinHost(const std::string& hostDir, std::string_view name)
{
    std::string path = hostDir;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::string DosDisplayName(std::string_view hostName)
{
    std::string name = UpperAscii(hostName);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return name;
}

int DeleteHostFile(const std::string& hostPath)
{
    struct stat st{};
    if (stat(hostPath.c_str(), &st) != 0) return DosErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) return DosAccessDenied;
    if (DirectoryIsReadOnly(ParentOf(hostPath))) return DosAccessDenied;
    return unlink(hostPath.c_str()) == 0 ? DosOk : DosErrorFromErrno(errno);
}

int RenameHostEntry(const std::string& dirHost, const std::string& oldName, const std::string& newName)
{
    if (DirectoryIsReadOnly(dirHost)) return DosAccessDenied;
    std::string from = JoinHost(dirHost, oldName);
    std::string to = JoinHost(dirHost, newName);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return DosOk;
    return errno == EEXIST ? DosFileExists : DosErrorFromErrno(errno);
}

int MakeDosDir(std::string_view dosPath)
{
    DosResolved where;
    int error = ResolveText(dosPath, where);
    if (where.Exists || where.Device != DosDevice::None) return DosAccessDenied;
    if (error != DosFileNotFound) return error;
    std::string host = where.HostPath;
    std::string parent = ParentOf(host);
    host = JoinHost(parent, LowerAscii(host.substr(host.rfind('/') + 1)));
    if (DirectoryIsReadOnly(parent)) return DosAccessDenied;
    return mkdir(host.c_str(), 0777) == 0 ? DosOk : DosErrorFromErrno(errno, true);
}

int RemoveDosDir(std::string_view dosPath)
{
    DosResolved target;
    if (ResolveText(dosPath, target) != DosOk || !target.Exists || !target.IsDirectory) return DosPathNotFound;
    std::string current(GetCurrentDir().View());
    std::string dos(target.DosPath.View());
    bool isRoot = dos.size() <= 3;
    bool holdsCurrent = current == dos || (current.size() > dos.size() && current.compare(0, dos.size(), dos) == 0 &&
                                           current[dos.size()] == '\\');
    if (isRoot || holdsCurrent) return DosCurrentDirectory;
    std::string host = target.HostPath;
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    if (DirectoryIsReadOnly(ParentOf(host))) return DosAccessDenied;
    return rmdir(host.c_str()) == 0 ? DosOk : DosCurrentDirectory;
}

int ScanDosDir(const DosResolved& dir, std::string_view pattern, bool withDots, std::vector<DirEntry>& out)
{
    DosDirScan scan;
    if (int error = DosScanBegin(dir, scan, withDots)) return error;
    std::string hostDir = dir.HostPath;
    DosDirEntry item;
    while (DosScanNext(scan, item)) {
        std::string_view name(item.HostName);
        if (!IsDotName(name) && !DosNameMatches(pattern, DosDisplayName(name))) continue;
        if (LinkLeavesDrive(hostDir, item.HostName)) continue;
        out.push_back(FromScan(item));
    }
    DosScanEnd(scan);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.DosName != b.DosName ? a.DosName < b.DosName : a.HostName < b.HostName;
    });
    return DosOk;
}
