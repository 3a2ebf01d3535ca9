// Looking names up in the drive's host directories, as DOS looks them up:
// the exact spelling first, then the other case variants by the lookup rule
// (a directory's summary, else the upper-case spelling, else a read of the
// directory), links followed only while they lead inside the drive; the
// walk of a path's directories from the root, and its last name resolved.
//
// No call here allocates: host paths are built in fixed arrays.
#include "support/dos/DosPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosNames.h"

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

namespace {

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
int SpellingBySummary(char* path, std::size_t len, const DosDirListing& listing, std::string_view name, Spelling& found)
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
    found.Statted = Respelt(name, upper, AsciiUpper) && name != upper &&
                    SpellingExists(path, len, upper, found.Entry) && TakeSpelling(upper, found.Name);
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
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? DanglingEntry : DosErrorFromErrno(errno, true);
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


// Where a missing last name would be created: in its directory, in lower case.
int SetMissing(DosResolved& out, std::size_t len, std::string_view name)
{
    char lower[256];
    std::size_t n = name.size() < sizeof lower - 1 ? name.size() : sizeof lower - 1;
    for (std::size_t i = 0; i < n; ++i) lower[i] = AsciiLower(name[i]);
    if (!AppendHostName(out.HostPath, len, std::string_view(lower, n))) return out.Error = DosPathNotFound;
    return out.Error = DosFileNotFound;
}

}  // namespace

int WalkDirectories(const PathParts& parts, DosResolved& out, std::size_t& len, struct stat& dir, bool& known)
{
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
