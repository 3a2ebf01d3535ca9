// Directory enumeration over getdents64 into the scan's own buffer.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosNames.h"

namespace {

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

// Refills the buffer; false at the end of the directory or on an error.
bool FillBuffer(DosDirScan& scan)
{
    long got = syscall(SYS_getdents64, scan.Fd, scan.Buffer, sizeof scan.Buffer);
    scan.Position = 0;
    scan.Filled = got > 0 ? static_cast<std::size_t>(got) : 0;
    return scan.Filled > 0;
}

// True when the entry, should it be a link, leads to a place inside the drive
// (the entry's type from the directory spares the question for the rest).
bool LeadsInside(const DosDirScan& scan, const char* name, unsigned char type)
{
    return (type != DT_LNK && type != DT_UNKNOWN) || EntryLeadsInside(scan.Fd, name);
}

// Fills entry from the host entry; false when it is to be left out.
bool DescribeEntry(const DosDirScan& scan, std::string_view name, unsigned char type, DosDirEntry& entry)
{
    if (IsDots(name) && !scan.IncludeDots) return false;
    // No DOS path can name a name holding "\", nor one whose base is empty.
    if (name.find('\\') != std::string_view::npos || (!IsDots(name) && name.front() == '.')) return false;
    struct stat st;
    if (fstatat(scan.Fd, name.data(), &st, 0) != 0) return false;
    if (!IsDots(name) && !LeadsInside(scan, name.data(), type)) return false;
    std::memcpy(entry.HostName, name.data(), name.size() + 1);
    entry.DosName.Clear();
    for (char c : name) entry.DosName.Append(AsciiUpper(c));
    entry.IsDirectory = S_ISDIR(st.st_mode);
    entry.ReadOnly = IsReadOnlyMode(st.st_mode);
    entry.Size = entry.IsDirectory ? 0 : static_cast<long long>(st.st_size);
    entry.ModifiedTime = static_cast<long long>(st.st_mtim.tv_sec);
    return true;
}

// Adds a name to a named scan's list; false when it does not fit.
bool AddNamed(DosDirScan& scan, std::string_view name)
{
    if (scan.Filled + name.size() + 1 > sizeof scan.Buffer) return false;
    std::memcpy(scan.Buffer + scan.Filled, name.data(), name.size());
    scan.Filled += name.size();
    scan.Buffer[scan.Filled++] = '\0';
    return true;
}

// The entries a listing says are name but for case: the variants it holds,
// and the lower-case spelling when the directory holds it.
bool ListNamed(DosDirScan& scan, const DosDirListing& listing, std::string_view name)
{
    std::size_t at = 0;
    while (const char* listed = NextListedVariant(listing, name, at))
        if (!AddNamed(scan, listed)) return false;
    char lower[256];
    if (name.size() >= sizeof lower) return true;
    for (std::size_t i = 0; i < name.size(); ++i) lower[i] = AsciiLower(name[i]);
    lower[name.size()] = '\0';
    struct stat st;
    return fstatat(scan.Fd, lower, &st, AT_SYMLINK_NOFOLLOW) != 0 || AddNamed(scan, lower);
}

// The directory's listing: the one kept, else one made by reading it now
// (which a directory with far too many capitalised names, or one just
// changed, does not give), the directory then read again from its start.
DosDirListing ListingFor(DosDirScan& scan)
{
    struct stat dir;
    if (fstat(scan.Fd, &dir) != 0) return {};
    if (DosDirListing kept = FindDirListing(dir)) return kept;
    char unused[256];
    bool have = false;
    ReadDirectoryFor(scan.Fd, dir, {}, unused, have);
    lseek(scan.Fd, 0, SEEK_SET);
    return FindDirListing(dir);
}

}  // namespace

int DosScanBegin(const DosResolved& dir, DosDirScan& scan, bool includeDots)
{
    scan.Fd = -1;
    scan.Named = false;
    scan.Position = scan.Filled = 0;
    if (dir.Error != DosOk || dir.Device != DosDevice::None || !dir.IsDirectory) return DosPathNotFound;
    scan.Fd = open(dir.HostPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan.Fd < 0) return DosErrorFromErrno(errno, true);
    if (!HostFdInsideDrive(scan.Fd, dir.HostPath)) {
        DosScanEnd(scan);
        return DosPathNotFound;
    }
    // The drive root's ".." leads out of the drive, so the root shows no dots.
    scan.IncludeDots = includeDots && std::strcmp(dir.HostPath, DriveRootHostPath()) != 0;
    return DosOk;
}

int DosScanBeginNamed(const DosResolved& dir, std::string_view name, DosDirScan& scan)
{
    int error = DosScanBegin(dir, scan, false);
    if (error != DosOk) return error;
    DosDirListing listing = ListingFor(scan);
    if (!listing) return DosOk;
    scan.Named = true;
    if (ListNamed(scan, listing, name)) return DosOk;
    // More variants than the list holds: the whole directory after all.
    scan.Named = false;
    scan.Filled = 0;
    return DosOk;
}

bool DosScanNext(DosDirScan& scan, DosDirEntry& entry)
{
    if (scan.Fd < 0) return false;
    while (scan.Named && scan.Position < scan.Filled) {
        std::string_view name(scan.Buffer + scan.Position);
        scan.Position += name.size() + 1;
        if (DescribeEntry(scan, name, DT_UNKNOWN, entry)) return true;
    }
    if (scan.Named) return false;
    for (;;) {
        if (scan.Position >= scan.Filled && !FillBuffer(scan)) return false;
        const char* record = scan.Buffer + scan.Position;
        scan.Position += HostDirentLength(record);
        if (DescribeEntry(scan, HostDirentName(record), HostDirentType(record), entry)) return true;
    }
}

void DosScanEnd(DosDirScan& scan)
{
    if (scan.Fd >= 0) close(scan.Fd);
    scan.Fd = -1;
    scan.Position = scan.Filled = 0;
}
