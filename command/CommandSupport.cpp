#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Commands.h"
#include "command/NameRules.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"

int Fail(std::string_view message)
{
    OutLine(message);
    return 1;
}

int FailWhy(std::string_view message, std::string_view why)
{
    OutLine(message);
    if (!why.empty()) OutLine(why);
    return 1;
}

std::string OutsideReason(const DosResolved& where)
{
    if (!where.LeadsOutside) return {};
    return std::string(where.DosPath.View()) + " leads outside the drive through a link";
}

bool IsSwitch(std::string_view word) { return !word.empty() && word[0] == '/'; }

// Cuts after the last separator or colon and drops a trailing separator only where the meaning
// survives: "SUB\A.TXT" gives "SUB", but "C:\A.TXT" keeps "C:\", since "C:" alone means the
// drive's current directory.
SplitPath SplitDosPath(std::string_view path)
{
    std::size_t cut = path.find_last_of("\\/:");
    if (cut == std::string_view::npos) return {std::string(), std::string(path)};
    std::string dir(path.substr(0, cut + 1));
    // Testing cut == 0 first keeps path[cut - 1] from reading before the start.
    bool keepSeparator = cut == 0 || path[cut] == ':' || path[cut - 1] == ':';
    if (!keepSeparator) dir.pop_back();
    return {dir, std::string(path.substr(cut + 1))};
}

std::string JoinDos(std::string_view dirDos, std::string_view name)
{
    std::string path(dirDos);
    // A bare "C:" takes the name directly, as "C:A.TXT"; a backslash would move the name to the
    // root.
    if (path.empty() || (path.back() != '\\' && path.back() != ':')) path.push_back('\\');
    path.append(name);
    return path;
}

std::string DeviceReason(const DosResolved& where)
{
    if (where.Device != DosDevice::Aux) return {};
    return "Callers cannot open the serial ports (AUX, COM1-COM8): the shell alone watches the line";
}

namespace {

// An existing file that refuses writing itself: DOS's read-only attribute,
// or the account's rights on it.
bool FileRefusesWriting(const DosResolved& where)
{
    struct stat st {};
    if (where.IsDirectory || stat(where.HostPath, &st) != 0) return false;
    return IsReadOnlyMode(st.st_mode) || faccessat(AT_FDCWD, where.HostPath, W_OK, AT_EACCESS) != 0;
}

}  // namespace

std::string ChangeReason(std::string_view dosPath, int error)
{
    DosResolved where, dir;
    ResolveText(dosPath, where);
    if (where.LeadsOutside) return OutsideReason(where);
    if (where.Device != DosDevice::None) return DeviceReason(where);
    if (error != DosAccessDenied || (where.Exists && FileRefusesWriting(where))) return {};
    std::string dos(where.DosPath.View());
    if (ResolveText(SplitDosPath(dos).Dir, dir) != DosOk || !dir.IsDirectory) return {};
    return FixedDirectoryReason(dir.HostPath, dir.DosPath.View());
}

int ResolveJudged(std::string_view dosPath, DosResolved& out)
{
    int error = ResolveText(dosPath, out);
    if (error == DosInvalidDrive) return error;
    // The rules are asked even when resolving failed, so a refusal takes precedence over an error
    // such as a missing file.
    return NameAllowed(out) ? error : RefusedByRules;
}

// A directory part resolved to an existing directory; its error otherwise.
static int ResolveDirPart(const std::string& dir, DosResolved& out)
{
    std::string dos = dir.empty() ? std::string(GetCurrentDir().View()) : dir;
    int error = ResolveJudged(dos, out);
    if (error == DosInvalidDrive || error == RefusedByRules) return error;
    if (error != DosOk || !out.Exists || !out.IsDirectory) return DosPathNotFound;
    return DosOk;
}

static void ScanInto(const DosResolved& dir, std::string_view pattern, FileSet& set)
{
    set.DirHost = dir.HostPath;
    set.DirDos = std::string(dir.DosPath.View());
    std::vector<DirEntry> all;
    set.Error = ScanDosDir(dir, pattern, false, all);
    for (DirEntry& entry : all)
        if (!entry.IsDirectory) set.Files.push_back(std::move(entry));
}

// One named existing file, as an entry of its directory.
static void SingleFile(const DosResolved& file, FileSet& set)
{
    std::string host = file.HostPath;
    std::size_t slash = host.rfind('/');
    set.DirHost = slash == 0 ? std::string("/") : host.substr(0, slash);
    std::string dos(file.DosPath.View());
    set.DirDos = SplitDosPath(dos).Dir;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) {
        set.Error = DosFileNotFound;
        return;
    }
    DirEntry entry;
    entry.HostName = host.substr(slash + 1);
    entry.DosName = DosDisplayName(entry.HostName);
    entry.ReadOnly = IsReadOnlyMode(st.st_mode);
    entry.Size = static_cast<std::uint64_t>(st.st_size);
    entry.Modified = st.st_mtime;
    set.Files.push_back(std::move(entry));
}

// Every file of the set judged by the shell's rules: one refused name
// refuses the whole set, before the command touches any of it.
static void JudgeSet(FileSet& set)
{
    // A set that already failed keeps its own error.
    if (set.Error != DosOk) return;
    for (const DirEntry& file : set.Files) {
        if (NameAllowed(JoinDos(set.DirDos, file.DosName), JoinHost(set.DirHost, file.HostName).c_str())) continue;
        set.Error = RefusedByRules;
        set.Files.clear();
        return;
    }
}

static FileSet ExpandUnjudged(std::string_view arg, bool starMeansAll)
{
    FileSet set;
    DosResolved where;
    if (!HasWildcard(arg)) {
        int error = ResolveJudged(arg, where);
        if (error == DosInvalidDrive || error == RefusedByRules) set.Error = error;
        else if (error != DosOk || !where.Exists || where.Device != DosDevice::None)
            set.Error = error ? error : DosFileNotFound;
        if (set.Error != DosOk) set.Why = OutsideReason(where);
        else if (where.IsDirectory) set.Many = true, ScanInto(where, "*.*", set);
        else SingleFile(where, set);
        return set;
    }
    SplitPath split = SplitDosPath(arg);
    if (HasWildcard(split.Dir)) {
        set.Error = DosPathNotFound;
        return set;
    }
    set.Error = ResolveDirPart(split.Dir, where);
    if (set.Error != DosOk) {
        set.Why = OutsideReason(where);
        return set;
    }
    set.Many = true;
    ScanInto(where, starMeansAll && split.Name == "*" ? "*.*" : split.Name, set);
    return set;
}

FileSet ExpandFileArg(std::string_view arg, bool starMeansAll)
{
    FileSet set = ExpandUnjudged(arg, starMeansAll);
    JudgeSet(set);
    return set;
}
