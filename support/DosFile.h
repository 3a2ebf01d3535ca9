// DOS file operations on DOS paths. Every call resolves its path through the
// DOS path layer first. Read-only is DOS's attribute: a file with no write
// bit for anyone refuses writing with error 5 even for root; a directory with
// no write bit takes no new entries and loses none (error 5).
// Every operation returns 0 or a DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/DosPath.h"

enum class DosOpenMode : unsigned char {
    Read,       // existing file, reading
    ReadWrite,  // existing file, reading and writing
    Append,     // existing file, writing at its end
};

struct DosFile {
    int Fd = -1;
    DosDevice Device = DosDevice::None;
    bool OwnsFd = false;  // false for standard input/output, which are never closed
};

int DosOpen(const Str& path, DosOpenMode mode, DosFile& file);

// Creates the file, or empties an existing one, and opens it for writing.
// A read-only existing file or a read-only directory gives 5.
int DosCreate(const Str& path, DosFile& file);

// Reads up to count bytes; got tells how many (0 at the end).
int DosRead(DosFile& file, void* buffer, std::size_t count, std::size_t& got);

// Writes all count bytes in one write; a short write or a full disk gives 101.
int DosWrite(DosFile& file, const void* buffer, std::size_t count);

int DosSeek(DosFile& file, std::int64_t offset);
int DosFileSize(DosFile& file, std::int64_t& size);
int DosTruncate(DosFile& file, std::int64_t size);
int DosClose(DosFile& file);

// True when a file of that name can be opened for both reading and writing
// (it is closed again at once). False for a missing file, a directory, a
// read-only file, a path outside the drive and a name holding "*" or "?";
// true for a device name; true for the empty name (standard input).
bool FileExists(const Str& path);
