// Files that several programs write at once, as DOS's file sharing (SHARE)
// offered it: a file locked for one writer at a time, reads at an offset,
// an append that takes back its own bytes when it fails, a path whose
// resolution is kept from one use to the next, and why a file refuses
// writing. The activity log is such a file: every session appends to it,
// other programs may too, and a rotation may rename it away at any moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/dos/DosFile.h"

// A DOS path with its host resolution kept while it still leads to the
// same file, so that a file opened again and again costs one open rather
// than a lookup of every name on its path. A change of the file (a rotation
// that put a new one in its place, a removal) sends the next open through
// the DOS path layer again.
struct DosKeptPath {
    Str Path;
    DosResolved Resolved;
    bool Known = false;        // Resolved holds the disk file last opened
    std::uint64_t Device = 0;  // ... which is this one
    std::uint64_t Inode = 0;
};

// Binds kept to path and forgets any resolution kept before.
void DosKeepPath(DosKeptPath& kept, const Str& path);

// Opens the existing file or device at kept.Path as DosOpen does, with the
// same errors: through the kept host path when that still opens the file
// opened last time, else resolving the path anew (and keeping the answer).
int DosOpenKept(DosKeptPath& kept, DosOpenMode mode, DosFile& file);

// Whether kept's host path still names the disk file open in file: false
// once a rotation renamed it away or put another file in its place, or it
// was removed. True for a device.
bool DosStillNamed(const DosKeptPath& kept, DosFile& file);

// Takes the lock on an open disk file that every program writing it takes
// too (flock(2) on the file itself, so that flock(1) lets any other program
// share it): 0 once it is held, waiting up to waitMs while another holds it;
// 33 when it is still held after that, or the host's error as a DOS number.
// A device has nothing to lock (0). DosClose releases it.
int DosLockFile(DosFile& file, int waitMs);

// Reads up to count bytes at offset, leaving the position alone. got is how
// many came: fewer at the end of the file, and fewer when another program
// cut the file meanwhile, which is no error. A device gives none.
int DosReadAt(DosFile& file, std::int64_t offset, void* buffer, std::size_t count, std::size_t& got);

// Writes all the bytes at the end in one write, on a handle opened for
// appending, so that appends from several programs never interleave. A
// write cut short (a full disk, a file size limit) gives 101 and takes back
// the bytes it did write, where nothing was appended behind them since;
// bytes that others wrote are never taken.
int DosAppendWhole(DosFile& file, const void* bytes, std::size_t count);

// Why writing the file at path (or creating it, when it is missing) is
// refused, as far as the file, its directory and its drive tell.
enum class DosRefusal : unsigned char {
    Unknown,           // nothing here says why
    Nothing,           // nothing refuses now: the file may be written, or created
    ReadOnlyDrive,     // its file system is mounted read-only
    ReadOnlyFile,      // the file has DOS's read-only attribute (no write bit)
    FileNotPermitted,  // the account may not write the file (the kernel refuses it)
    DirectoryRefuses,  // the file is missing and its directory takes no new file
    NoDirectory,       // a directory on its path does not exist (or is no directory)
    OtherDrive,        // the path names a drive other than C:
    IsDirectory,       // the path names a directory
    BadName,           // the name holds a wildcard, which no file name can
};
DosRefusal DosWhyRefused(const Str& path);
