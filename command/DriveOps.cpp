#include "command/DriveOps.h"

#include <algorithm>

#include "command/Wildcard.h"
#include "support/dos/DosError.h"

namespace {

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
    if (ToDosStr(dosPath, path)) return ResolveDosPath(path, out);
    out.Error = DosPathNotFound;
    out.Exists = false;
    return out.Error;
}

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

namespace {

// The entries of one scan that the pattern matches.
void CollectMatches(DosDirScan& scan, std::string_view pattern, std::vector<DirEntry>& out)
{
    DosDirEntry item;
    while (DosScanNext(scan, item)) {
        std::string_view name(item.HostName);
        if (!IsDotName(name) && !DosNameMatches(pattern, DosDisplayName(name))) continue;
        out.push_back(FromScan(item));
    }
    DosScanEnd(scan);
}

// The spellings a pattern without wildcards matches, but for case: itself,
// and for a name with no extension the same with or without its dot ("A"
// and "A." are one name to DOS).
std::vector<std::string> SpellingsOf(std::string_view pattern)
{
    std::vector<std::string> spellings{std::string(pattern)};
    if (!pattern.empty() && pattern.back() == '.') spellings.emplace_back(pattern.substr(0, pattern.size() - 1));
    else if (pattern.find('.') == std::string_view::npos) spellings.push_back(std::string(pattern) + ".");
    return spellings;
}

// A pattern without wildcards names one entry but for case (or for the dot
// of a name without extension): only those spellings are looked for, so
// that listing one name costs the same in any directory.
int ScanSpellings(const DosResolved& dir, std::string_view pattern, std::vector<DirEntry>& out)
{
    std::size_t start = out.size();
    for (const std::string& spelling : SpellingsOf(pattern)) {
        DosDirScan scan;
        if (int error = DosScanBeginNamed(dir, spelling, scan)) return error;
        // A scan of the whole directory finds every match by itself.
        if (!scan.Named) out.erase(out.begin() + long(start), out.end());
        bool whole = !scan.Named;
        CollectMatches(scan, pattern, out);
        if (whole) return DosOk;
    }
    return DosOk;
}

}  // namespace

int ScanDosDir(const DosResolved& dir, std::string_view pattern, bool withDots, std::vector<DirEntry>& out)
{
    if (!withDots && !pattern.empty() && !HasWildcard(pattern)) {
        if (int error = ScanSpellings(dir, pattern, out)) return error;
    } else {
        DosDirScan scan;
        if (int error = DosScanBegin(dir, scan, withDots)) return error;
        CollectMatches(scan, pattern, out);
    }
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.DosName != b.DosName ? a.DosName < b.DosName : a.HostName < b.HostName;
    });
    return DosOk;
}
