// The directory commands: CD, MD, RD, DIR and VOL.
#include <cstdio>
#include <sys/statvfs.h>

#include "command/Commands.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "support/dos/DosChange.h"
#include "support/dos/DosError.h"

namespace {

// Each command checks its words, resolves the path into a DosResolved, acts on it through the DOS
// path and file layer, and turns the resulting DOS error into a message and an exit code. A
// refusal by the rules ends a command with 1 and no further message from here. A listing goes from
// the parsed request to a directory and pattern, then through ScanDosDir to the wide or long form
// and the totals. The commands share the current directory, which CD alone changes.
constexpr std::size_t WideColumns = 5;
constexpr std::size_t WideColumnChars = 16;

// A bare drive name such as "C:" or "d:".
bool IsDriveName(std::string_view word)
{
    return word.size() == 2 && word[1] == ':' &&
           ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

// Reads the first character unchecked, so callers test IsDriveName first.
bool IsDriveC(std::string_view word) { return word[0] == 'C' || word[0] == 'c'; }

// The one argument a command takes; 0 when it is there, or the exit code of
// the message that was given.
int OneArgument(const CommandLine& line)
{
    if (line.Args.empty()) return Fail("Required parameter missing");
    if (line.Args.size() > 1) return Fail("Too many parameters");
    return 0;
}

void VolumeLine() { OutLine(std::string(" Volume in drive C is ") + std::string(VolumeLabel)); }

std::uint64_t BytesFree()
{
    struct statvfs fs {};
    if (statvfs(DriveRootHostPath(), &fs) != 0) return 0;
    // Widening before the multiplication keeps the product in 64 bits; f_bavail counts blocks of
    // f_frsize bytes, so 1000 blocks of 4096 give 4096000.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// "NAME     EXT" for an 8.3 name, the whole name padded to 12 otherwise.
std::string NameColumns(const DirEntry& entry)
{
    // The dot names are tested by themselves because splitting at the first dot would leave them
    // with an empty base.
    if (entry.DosName == "." || entry.DosName == ".." || !IsDos83Name(entry.DosName)) {
        std::string name = entry.DosName;
        // A name of 12 or more characters still gets one blank, so it never runs into the size
        // column.
        if (name.size() < 12) name.resize(12, ' ');
        else name.push_back(' ');
        return name;
    }
    // "README.TXT" becomes "README", two blanks of padding, the separating blank and "TXT": 12
    // columns. Without a dot, substr takes the whole name and the extension is three blanks.
    std::size_t dot = entry.DosName.find('.');
    std::string base = entry.DosName.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : entry.DosName.substr(dot + 1);
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return base + " " + ext;
}

std::string ListingLine(const DirEntry& entry)
{
    char size[32];
    // The directory mark is nine characters wide, like the size field, so the dates line up.
    if (entry.IsDirectory) std::snprintf(size, sizeof size, " <DIR>   ");
    else std::snprintf(size, sizeof size, "%9llu", static_cast<unsigned long long>(entry.Size));
    struct tm when {};
    localtime_r(&entry.Modified, &when);
    // Hour 0 shows as 12 with "a", hour 12 as 12 with "p", and hour 13 as 1 with "p".
    int hour12 = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, " %02d-%02d-%02d %2d:%02d%c", when.tm_mon + 1, when.tm_mday, when.tm_year % 100,
                  hour12, when.tm_min, when.tm_hour < 12 ? 'a' : 'p');
    return NameColumns(entry) + size + stamp;
}

void WideListing(const std::vector<DirEntry>& entries)
{
    std::string row;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string cell = entries[i].IsDirectory ? "[" + entries[i].DosName + "]" : entries[i].DosName;
        // The last entry also ends a row, so nothing is left over after the loop: seven entries
        // give rows ending at indexes 4 and 6.
        bool lastInRow = i % WideColumns == WideColumns - 1 || i + 1 == entries.size();
        // At least one blank follows each cell that isn't last: 6 characters are padded to 16, but
        // 16 grow to 17 and shift the rest of that row.
        if (!lastInRow) cell.resize(std::max(cell.size() + 1, WideColumnChars), ' ');
        row += cell;
        if (lastInRow) {
            OutLine(row);
            row.clear();
        }
    }
}

void Totals(const std::vector<DirEntry>& entries)
{
    std::uint64_t bytes = 0;
    // Directories and dot entries count too, both in this sum and in the number of files.
    for (const DirEntry& entry : entries) bytes += entry.Size;
    char text[96];
    std::snprintf(text, sizeof text, "%9zu file(s) %12llu bytes", entries.size(),
                  static_cast<unsigned long long>(bytes));
    OutLine(text);
    // Width 30 puts this number under the byte total above: 9 for the count, 9 for " file(s) " and
    // 12 for the bytes.
    std::snprintf(text, sizeof text, "%30llu bytes free", static_cast<unsigned long long>(BytesFree()));
    OutLine(text);
}

struct DirRequest {
    bool Wide = false;
    std::string Path;  // empty: the current directory
};

// Reads DIR's words; 0 when they are usable, else the exit code of the message.
int ReadDirWords(const CommandLine& line, DirRequest& request)
{
    for (const std::string& word : line.Args) {
        if (IsSwitch(word)) {
            if (UpperAscii(word) != "/W") return Fail("Invalid switch - " + UpperAscii(word));
            request.Wide = true;
        } else if (!request.Path.empty()) {
            return Fail("Too many parameters");
        } else {
            request.Path = word;
        }
    }
    return 0;
}

// Finds the directory to list and the pattern; 0, or a DOS error.
int DirTarget(const DirRequest& request, DosResolved& dir, std::string& pattern)
{
    std::string path = request.Path.empty() ? std::string(GetCurrentDir().View()) : request.Path;
    pattern = "*.*";
    // A path without wildcards is first tried as a directory to list whole. If it isn't one, it is
    // split, so "A.TXT" becomes the pattern "A.TXT" in the current directory.
    if (!HasWildcard(path)) {
        int error = ResolveJudged(path, dir);
        if (error == DosInvalidDrive || error == RefusedByRules) return error;
        if (error == DosOk && dir.Exists && dir.IsDirectory) return DosOk;
    }
    SplitPath split = SplitDosPath(path);
    // Wildcards are accepted in the last part only.
    if (HasWildcard(split.Dir)) return DosFileNotFound;
    // "*" is rewritten because RunDir compares the pattern with "*.*" to decide whether to show
    // the dot entries.
    pattern = split.Name == "*" ? "*.*" : split.Name;
    int error = ResolveJudged(split.Dir.empty() ? std::string(GetCurrentDir().View()) : split.Dir, dir);
    if (error == DosInvalidDrive || error == RefusedByRules) return error;
    return error == DosOk && dir.Exists && dir.IsDirectory ? DosOk : DosFileNotFound;
}

}  // namespace

int RunCd(const CommandLine& line)
{
    if (line.Args.empty()) {
        OutLine(GetCurrentDir().View());
        return 0;
    }
    if (line.Args.size() > 1) return Fail("Too many parameters");
    const std::string& target = line.Args[0];
    if (IsDriveName(target)) {
        if (!IsDriveC(target)) return Fail(InvalidDriveMessage);
        OutLine(GetCurrentDir().View());
        return 0;
    }
    DosResolved where;
    // A wildcard target is never resolved, so where keeps its initial state for the message below.
    int error = HasWildcard(target) ? DosPathNotFound : ResolveJudged(target, where);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error == RefusedByRules) return 1;
    if (error != DosOk || !where.Exists || !where.IsDirectory)
        return FailWhy("Invalid directory", OutsideReason(where));
    error = ChangeCurrentDir(where.DosPath);
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    return error == DosOk ? 0 : Fail("Invalid directory");
}

int RunMd(const CommandLine& line)
{
    if (int failed = OneArgument(line)) return failed;
    const std::string& name = line.Args[0];
    std::string last = SplitDosPath(name).Name;
    bool badName = last.empty() || last == "." || last == ".." || HasWildcard(name) ||
                   last.find_first_of("\"+,;=[]") != std::string::npos;
    // The cast keeps bytes from 0x80 up, negative where char is signed, from passing for control
    // characters.
    for (char c : last) badName = badName || static_cast<unsigned char>(c) < 0x20;
    if (badName) return Fail("Unable to create directory");
    DosResolved where;
    // Only a refusal stops here, since a directory yet to be made normally doesn't resolve to an
    // existing one; other errors come from DosMakeDir.
    if (ResolveJudged(name, where) == RefusedByRules) return 1;
    Str path;
    // A name too long for Str fails as path not found and is never cut to another name.
    int error = ToDosStr(name, path) ? DosMakeDir(path) : DosPathNotFound;
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error == DosOk) return 0;
    // A name already taken is its own reason.
    return FailWhy("Unable to create directory",
                   where.Exists ? std::string() : ChangeReason(where.DosPath.View(), error));
}

int RunRd(const CommandLine& line)
{
    if (int failed = OneArgument(line)) return failed;
    if (HasWildcard(line.Args[0])) return Fail("Invalid path, not directory, or directory not empty");
    DosResolved where;
    if (ResolveJudged(line.Args[0], where) == RefusedByRules) return 1;
    Str path;
    // Emptiness isn't checked here; DosRemoveDir's error decides the message.
    int error = ToDosStr(line.Args[0], path) ? DosRemoveDir(path) : DosPathNotFound;
    if (error == DosOk) return 0;
    if (error == DosAccessDenied) return FailWhy("Access denied", ChangeReason(where.DosPath.View(), error));
    return FailWhy("Invalid path, not directory, or directory not empty", OutsideReason(where));
}

int RunVol(const CommandLine& line)
{
    if (line.Args.size() > 1) return Fail("Too many parameters");
    // IsDriveName runs before IsDriveC, which also keeps an empty word from being indexed.
    if (!line.Args.empty() && (!IsDriveName(line.Args[0]) || !IsDriveC(line.Args[0]))) return Fail(InvalidDriveMessage);
    OutLine();
    VolumeLine();
    return 0;
}

int RunDir(const CommandLine& line)
{
    DirRequest request;
    if (int failed = ReadDirWords(line, request)) return failed;
    DosResolved dir;
    std::string pattern;
    int error = DirTarget(request, dir, pattern);
    // These two errors end the command before the volume line is printed; a missing file is
    // reported after it.
    if (error == DosInvalidDrive) return Fail(InvalidDriveMessage);
    if (error == RefusedByRules) return 1;
    OutLine();
    VolumeLine();
    if (error != DosOk) {
        OutLine();
        return FailWhy("File not found", OutsideReason(dir));
    }
    OutLine(std::string(" Directory of ") + std::string(dir.DosPath.View()));
    OutLine();
    std::vector<DirEntry> entries;
    // The root's path, "C:\", has three characters, and a root listing shows no dot entries.
    bool isRoot = dir.DosPath.Size() <= 3;
    // Dot entries are asked for only when a subdirectory is listed whole, so "*.TXT" there leaves
    // them out. A scan that finds nothing is reported like a failed one.
    if (ScanDosDir(dir, pattern, !isRoot && pattern == "*.*", entries) != DosOk || entries.empty())
        return Fail("File not found");
    if (request.Wide) WideListing(entries);
    else
        for (const DirEntry& entry : entries) OutLine(ListingLine(entry));
    Totals(entries);
    return 0;
}
