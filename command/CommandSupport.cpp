/*
 * Turns a command's file argument into a list of regular files judged by the shell's rules, with
 * small helpers that split and join DOS paths and print a failure. ExpandFileArg lets
 * ExpandUnjudged find the files, by a directory scan or a single stat, then has JudgeSet test
 * their names. Failures travel in the set's Error field, so a caller has to read it before using
 * Files.
 */
#include <sys/stat.h>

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
    struct stat st{};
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
        // After these two errors, a device, or a name that resolved without error but does not
        // exist, becomes DosFileNotFound.
        if (error == DosInvalidDrive || error == RefusedByRules) set.Error = error;
        else if (error != DosOk || !where.Exists || where.Device != DosDevice::None) set.Error = error ? error : DosFileNotFound;
        else if (where.IsDirectory) set.Many = true, ScanInto(where, "*.*", set);
        else SingleFile(where, set);
        return set;
    }
    SplitPath split = SplitDosPath(arg);
    // Wildcards may stand only in the last name: "S*\A.TXT" ends here.
    if (HasWildcard(split.Dir)) {
        set.Error = DosPathNotFound;
        return set;
    }
    set.Error = ResolveDirPart(split.Dir, where);
    if (set.Error != DosOk) return set;
    set.Many = true;
    // Only a lone "*" is widened to "*.*"; "A*" reaches the scan as written.
    ScanInto(where, starMeansAll && split.Name == "*" ? "*.*" : split.Name, set);
    return set;
}

FileSet ExpandFileArg(std::string_view arg, bool starMeansAll)
{
    FileSet set = ExpandUnjudged(arg, starMeansAll);
    JudgeSet(set);
    return set;
}
