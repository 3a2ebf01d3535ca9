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

int ScanDosDir(const DosResolved& dir, std::string_view pattern, bool withDots, std::vector<DirEntry>& out)
{
    DosDirScan scan;
    if (int error = DosScanBegin(dir, scan, withDots)) return error;
    DosDirEntry item;
    while (DosScanNext(scan, item)) {
        std::string_view name(item.HostName);
        if (!IsDotName(name) && !DosNameMatches(pattern, DosDisplayName(name))) continue;
        out.push_back(FromScan(item));
    }
    DosScanEnd(scan);
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        return a.DosName != b.DosName ? a.DosName < b.DosName : a.HostName < b.HostName;
    });
    return DosOk;
}
