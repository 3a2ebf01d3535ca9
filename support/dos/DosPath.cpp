// The DOS path layer: DOS paths canonicalised in DOS terms, then resolved
// name by name inside the drive's host directory.
//
// No call here allocates: host paths are built in fixed arrays, and
// directories are read with getdents64 into a stack buffer (opendir and
// readdir would allocate their stream).
#include "support/dos/DosPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    char Root[HostPathMax] = {};        // real path of the root, no trailing "/" unless it is "/"
    std::size_t RootLength = 0;
    char CurrentHost[HostPathMax] = {}; // below the root, "/"-separated, empty at the root
    Str CurrentDos;                     // such as "C:\UPLOADS"
};

DriveStateRecord DriveState;

// One name of a canonical path; it points into the caller's text or into
// DriveState.CurrentHost, both of which outlive the resolution.
struct PathPart {
    const char* Chars;
    std::size_t Length;
    std::string_view View() const { return {Chars, Length}; }
};

// A DOS path holds at most 255 characters, so at most 128 names; the current
// directory contributes at most as many again.
constexpr std::size_t MaxPathParts = 260;

struct PathParts {
    PathPart Items[MaxPathParts];
    std::size_t Count = 0;
};

constexpr std::size_t MaxDosPath = Str::MaxLength;

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }
bool IsHostSeparator(char c) { return c == '/'; }

// Adds the names of text to parts: "." is skipped, ".." drops the last name
// (never going above the root). Returns 0, or 3 for a name holding a NUL
// byte (no host name can) or too many names, and, for DOS text, for a name
// whose base name is empty (".TXT", "..."): DOS names no file so, and on the
// host such a name would be a hidden file.
template <typename IsSeparator>
int AddParts(PathParts& parts, std::string_view text, IsSeparator isSeparator, bool dosText)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        std::string_view name = Slice(text, start, i - start);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (parts.Count > 0) --parts.Count;
            continue;
        }
        if (name.find('\0') != std::string_view::npos || parts.Count == MaxPathParts) return DosPathNotFound;
        if (dosText && name.front() == '.') return DosPathNotFound;
        parts.Items[parts.Count++] = PathPart{name.data(), name.size()};
    }
    return DosOk;
}

// The length of the canonical DOS text of parts: "C:\" and the names
// joined by "\".
std::size_t DosLengthOf(const PathParts& parts)
{
    std::size_t length = 3;
    for (std::size_t i = 0; i < parts.Count; ++i) length += parts.Items[i].Length + (i > 0 ? 1 : 0);
    return length;
}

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

// The last name of a DOS path (after its last separator).
std::string_view LastDosName(std::string_view path)
{
    std::size_t at = path.size();
    while (at > 0 && !IsDosSeparator(path[at - 1])) --at;
    return Slice(path, at, path.size() - at);
}

void SetDosText(const PathParts& parts, Str& out)
{
    out.Assign("C:\\");
    for (std::size_t i = 0; i < parts.Count; ++i) {
        if (i > 0) out.Append('\\');
        for (char c : parts.Items[i].View()) out.Append(AsciiUpper(c));
    }
}

// Appends "/" and name to the host path of length len; false when it would
// not fit.
bool AppendHostName(char* path, std::size_t& len, std::string_view name)
{
    bool slash = len == 0 || path[len - 1] != '/';
    if (len + (slash ? 1 : 0) + name.size() + 1 > HostPathMax) return false;
    if (slash) path[len++] = '/';
    std::memcpy(path + len, name.data(), name.size());
    len += name.size();
    path[len] = '\0';
    return true;
}

// name with its ASCII letters changed by change into to; false when it is
// longer than a host name can be.
bool Respelt(std::string_view name, char (&to)[256], char (*change)(char))
{
    if (name.size() >= sizeof to) return false;
    for (std::size_t i = 0; i < name.size(); ++i) to[i] = change(name[i]);
    to[name.size()] = '\0';
    return true;
}

// True when the directory at path (length len) has an entry spelt exactly
// name, whatever it is (a link counts, wherever it leads), with its lstat
// in st; path is left as it was.
bool SpellingExists(char* path, std::size_t len, std::string_view name, struct stat& st)
{
    std::size_t base = len;
    bool exists = AppendHostName(path, len, name) && lstat(path, &st) == 0;
    path[base] = '\0';
    return exists;
}

bool TakeSpelling(std::string_view spelling, char (&found)[256])
{
    std::memcpy(found, spelling.data(), spelling.size() + 1);
    return true;
}

// The spelling found, and its lstat when finding it took one.
struct Spelling {
    char Name[256];
    bool Statted = false;
    struct stat Entry;
};

// By the directory's summary: a listed variant of name when there is one
// (the first in byte order), else its lower-case spelling when that is
// there, the one variant a summary does not list.
int SpellingBySummary(char* path, std::size_t len, const DosDirListing& listing, std::string_view name,
                      Spelling& found)
{
    if (FirstListedVariant(listing, name, found.Name)) return DosOk;
    char lower[256];
    if (!Respelt(name, lower, AsciiLower) || name == lower) return DosFileNotFound;
    found.Statted = SpellingExists(path, len, lower, found.Entry) && TakeSpelling(lower, found.Name);
    return found.Statted ? DosOk : DosFileNotFound;
}

// Reads the directory at dirPath whole for name; this keeps its summary,
// or, for one too large to have one, the answer for name.
int ReadForSpelling(const char* dirPath, std::string_view name, char (&found)[256])
{
    int fd = open(dirPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno, true);
    struct stat dir;
    bool have = false;
    int err = fstat(fd, &dir) == 0 ? ReadDirectoryFor(fd, dir, name, found, have) : DosErrorFromErrno(errno, true);
    close(fd);
    if (err != DosOk) return err;
    return have ? DosOk : DosFileNotFound;
}

// Which other spelling of name the directory at path (length len) holds by
// the lookup rule, its exact spelling being missing: decided by the
// directory's summary when one is kept (dir is the directory's state when
// the caller has it); else the upper-case spelling when it is there, which
// of all variants comes first in byte order; else by reading the directory.
// Returns 0 with found set, 2 when there is none, or the host error.
int FindOtherSpelling(char* path, std::size_t len, std::string_view name, const struct stat* dir, Spelling& found)
{
    struct stat state;
    if (dir == nullptr && stat(path, &state) == 0) dir = &state;
    if (DosDirListing listing = dir != nullptr ? FindDirListing(*dir) : DosDirListing{})
        return SpellingBySummary(path, len, listing, name, found);
    char upper[256];
    found.Statted = Respelt(name, upper, AsciiUpper) && name != upper && SpellingExists(path, len, upper, found.Entry) &&
                    TakeSpelling(upper, found.Name);
    if (found.Statted) return DosOk;
    bool have = false;
    if (dir != nullptr && RecalledLookup(*dir, name, found.Name, have)) return have ? DosOk : DosFileNotFound;
    return ReadForSpelling(path, name, found.Name);
}

// FindEntry's answers for an entry that exists but is not there for DOS: a
// link whose target does not exist, and a link that leads out of the drive.
constexpr int DanglingEntry = -1;
constexpr int OutsideEntry = -2;

// Given the lstat of the entry at path in st: a link is followed only when
// it leads to a place inside the drive (the operator placed it); one leading
// elsewhere is OutsideEntry, one leading nowhere DanglingEntry. Returns 0
// with st filled, or the host error.
int FollowInside(const char* path, struct stat& st)
{
    if (!S_ISLNK(st.st_mode)) return DosOk;
    if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? DanglingEntry : DosErrorFromErrno(errno, true);
    return HostPathInsideDrive(path) ? DosOk : OutsideEntry;
}

// Stats the entry at path as FollowInside judges it; 2 when there is no
// such entry.
int StatInside(const char* path, struct stat& st)
{
    if (lstat(path, &st) != 0) return errno == ENOENT ? DosFileNotFound : DosErrorFromErrno(errno, true);
    return FollowInside(path, st);
}

// Extends path (a directory, length len; dir its state, or null) by the
// host entry that name denotes and stats it. Returns 0 with st filled; 2
// when there is no such entry (path then holds the directory again);
// DanglingEntry or OutsideEntry for a link that is not there for DOS (path
// holds the link); or the host error. The exact spelling is tried first: it
// wins whenever it is there.
int FindEntry(char* path, std::size_t& len, std::string_view name, const struct stat* dir, struct stat& st)
{
    std::size_t base = len;
    if (!AppendHostName(path, len, name)) return DosPathNotFound;
    int err = StatInside(path, st);
    if (err != DosFileNotFound) return err;
    len = base;
    path[len] = '\0';
    Spelling found;
    err = FindOtherSpelling(path, len, name, dir, found);
    if (err != DosOk) return err;
    if (!AppendHostName(path, len, found.Name)) return DosPathNotFound;
    if (found.Statted) st = found.Entry;
    err = found.Statted ? FollowInside(path, st) : StatInside(path, st);
    return err == DosFileNotFound ? DanglingEntry : err;  // gone since it was found
}

// Walks the directories of parts (all names but the last) from the root.
// Returns 0 with their host path in out.HostPath and, when known is set,
// the last one's state in dir (for its summary), or 3 (or a host error)
// when one is missing or not a directory.
int WalkDirectories(const PathParts& parts, DosResolved& out, std::size_t& len, struct stat& dir, bool& known)
{
    std::memcpy(out.HostPath, DriveState.Root, DriveState.RootLength + 1);
    len = DriveState.RootLength;
    known = false;
    for (std::size_t i = 0; i + 1 < parts.Count; ++i) {
        struct stat st;
        int err = FindEntry(out.HostPath, len, parts.Items[i].View(), known ? &dir : nullptr, st);
        out.LeadsOutside = err == OutsideEntry;
        if (err == DosFileNotFound || err == DanglingEntry || err == OutsideEntry) return DosPathNotFound;
        if (err != DosOk) return err;
        if (!S_ISDIR(st.st_mode)) return DosPathNotFound;
        dir = st;
        known = true;
    }
    return DosOk;
}

// Where a missing last name would be created: in its directory, in lower case.
int SetMissing(DosResolved& out, std::size_t len, std::string_view name)
{
    char lower[256];
    std::size_t n = name.size() < sizeof lower - 1 ? name.size() : sizeof lower - 1;
    for (std::size_t i = 0; i < n; ++i) lower[i] = AsciiLower(name[i]);
    if (!AppendHostName(out.HostPath, len, std::string_view(lower, n))) return out.Error = DosPathNotFound;
    return out.Error = DosFileNotFound;
}

// Resolves the last name of parts inside the directory already in
// out.HostPath (dir its state, or null).
int ResolveLast(std::string_view name, DosResolved& out, std::size_t len, const struct stat* dir)
{
    int port = 0;
    DosDevice device = DeviceOfName(Str(name), &port);
    if (device != DosDevice::None) return SetDevice(out, device, port);
    std::size_t dirLength = len;
    struct stat st;
    int err = FindEntry(out.HostPath, len, name, dir, st);
    if (err == DosFileNotFound) return SetMissing(out, dirLength, name);
    // A link whose target is gone or lies outside the drive: nothing there
    // to open, and HostPath names the link so that no new file is made
    // through it.
    out.LeadsOutside = err == OutsideEntry;
    if (err == DanglingEntry || err == OutsideEntry) return out.Error = DosFileNotFound;
    if (err != DosOk) return out.Error = err;
    out.Exists = true;
    out.IsDirectory = S_ISDIR(st.st_mode);
    return out.Error = DosOk;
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

// True when the real path real (of length length) is the root or lies below it.
bool RealPathInside(const char* real, std::size_t length)
{
    if (DriveState.RootLength == 1) return real[0] == '/';
    if (length < DriveState.RootLength || std::memcmp(real, DriveState.Root, DriveState.RootLength) != 0) return false;
    return real[DriveState.RootLength] == '\0' || real[DriveState.RootLength] == '/';
}

// The real path of an open object, as the kernel names it: where it really
// is, whatever links led to it.
bool RealPathOfFd(int fd, char (&real)[HostPathMax], std::size_t& length)
{
    char link[32] = "/proc/self/fd/";
    std::size_t at = std::strlen(link);
    char digits[16];
    std::size_t count = 0;
    for (unsigned value = static_cast<unsigned>(fd); count == 0 || value > 0; value /= 10) digits[count++] = char('0' + value % 10);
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
    std::size_t skip = DriveState.RootLength == 1 ? 1 : DriveState.RootLength + 1;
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
    if (!DriveState.Ready) return false;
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
    return DriveState.Ready && RealPathInsideOf(fd, hostPath, real, length);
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
    std::size_t len = 0;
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

Str AnchoredDosPath(const Str& dosPath)
{
    std::string_view text = dosPath.View();
    if (text.size() >= 2 && text[1] == ':') {
        if (AsciiUpper(text[0]) != 'C') return dosPath;  // another drive names nothing
        text.remove_prefix(2);
    }
    bool relative = !text.empty() && !IsDosSeparator(text[0]);
    if (!relative || DeviceOfName(Str(LastDosName(text))) != DosDevice::None) return dosPath;
    PathParts parts;
    if (AddParts(parts, text, IsDosSeparator, true) != DosOk || DosLengthOf(parts) > MaxDosPath) return dosPath;
    Str anchored;
    SetDosText(parts, anchored);
    return anchored;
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
