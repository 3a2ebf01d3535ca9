// DOS file operations on DOS paths. Every call resolves its path through the
// DOS path layer first. Read-only is DOS's attribute: a file with no write
// bit for anyone refuses writing with error 5 even for root; a directory with
// no write bit takes no new entries and loses none (error 5).
// Every operation returns 0 or a DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/dos/DosPath.h"
#include "support/dos/HostNewFile.h"

// DOS's read-only attribute on a host mode: no write bit for anyone.
constexpr bool IsReadOnlyMode(unsigned mode) { return (mode & 0222) == 0; }

enum class DosOpenMode : unsigned char {
    Read,        // existing file, reading
    ReadWrite,   // existing file, reading and writing
    Append,      // existing file, writing at its end
    ReadAppend,  // existing file, reading anywhere and writing at its end
};

struct DosFile {
    int Fd = -1;
    DosDevice Device = DosDevice::None;
    bool OwnsFd = false;  // false for standard input/output, which are never closed
};

// Opens an existing file or a device. 2 missing, 3 path not found, 15 other
// drive, 5 for a directory or for writing to a read-only file. Append opens
// with O_APPEND: every write goes to the end of the file as it is then.
// Devices: NUL /dev/null, CON /dev/tty, AUX/COMn $BELKARN_COM<n> or
// /dev/ttyS<n-1>, PRN/LPTn $BELKARN_LPT<n> or /dev/null (no printer unless
// one is named); the empty name is standard input (Read) or standard output.
int DosOpen(const Str& path, DosOpenMode mode, DosFile& file);

// DosOpen's second half, for a path resolved before (ResolveDosPath): the
// same checks and devices, without resolving the path again.
int DosOpenResolved(const DosResolved& target, DosOpenMode mode, DosFile& file);

// Opens the entry name (as the host spells it) of the host directory
// dirHost, which the path layer resolved or a scan listed, as DosOpen opens
// a file; the directory and what is opened are checked to lie inside the
// drive. For a command acting on several entries of one directory, so that
// names differing only in case each reach their own file.
int DosOpenEntry(const char* dirHost, const char* name, DosOpenMode mode, DosFile& file);

// Creates the file, or empties an existing one, and opens it for writing.
// A read-only existing file or a read-only directory gives 5; a new name is
// created in lower case; a name holding "*" or "?" gives 3 (no DOS name can
// hold them). A new file is never created through a dangling symbolic link.
int DosCreate(const Str& path, DosFile& file);

// Creates a file that does not exist yet, holding exactly these bytes, with
// mode 0666 less the umask: it is written unnamed in its directory and then
// linked in whole, so no other program ever sees it half-written, a program
// killed meanwhile leaves nothing behind, and a file that another program
// created meanwhile is never emptied or replaced (that gives 5, as any name
// already taken does). A short write gives 101 and leaves nothing behind.
int DosCreateWhole(const Str& path, const void* bytes, std::size_t count);

// A file written beside its place and put there once whole (COPY): the name
// never shows part of the new bytes, and the bytes are never executable
// while they are written (the new file has no execute bit). The new bytes
// have no name at all until they are whole where the file system offers
// unnamed files (a program killed meanwhile leaves nothing behind); a new
// file is then linked into place, and an existing one replaced by a rename,
// for which the bytes take a temporary name ".belkarn-new-" and six
// characters a moment before. Where the file system has no unnamed files
// the bytes are written under that name, held with flock(2) by the writer,
// and each such write first clears away the names of the form in its
// directory that no living writer holds. A device is written directly. An
// existing file must be one the caller may write (as DosOpen for writing
// judges it: the kernel, and DOS's read-only attribute), and its directory
// must take the new name.
struct DosReplacement {
    DosFile File;          // write the new bytes here
    HostNewFile New;       // the new bytes (none for a device)
    int DirFd = -1;        // the directory of the file (none for a device)
    bool Existed = false;  // a file of that name was there
    unsigned OldMode = 0;  // its permission bits
    char Name[256] = {};   // the file's host name in DirFd
};

// 0, or 2, 3, 5 (a directory, a read-only file or directory), 15 as DosCreate.
int DosReplaceBegin(const Str& path, DosReplacement& r);
// Puts the new bytes in place. A file that existed keeps its permission
// bits, its execute bits only when keepProgramBits; a new file gets none.
int DosReplaceCommit(DosReplacement& r, bool keepProgramBits);
// Throws the new bytes away (safe to call after a commit or twice).
void DosReplaceAbandon(DosReplacement& r);
// The same from a signal handler: only removes the new bytes' name, if they
// have one (an unnamed file goes with the program).
void DosReplaceAbandonFromSignal(const DosReplacement& r);

// Reads up to count bytes; got tells how many (0 at the end). EIO gives 100.
int DosRead(DosFile& file, void* buffer, std::size_t count, std::size_t& got);

// Writes all count bytes in one write(2) (retried only when a signal
// interrupts it before anything is written), so that appends from several
// processes never interleave within one call. A short write, a full disk
// (ENOSPC) or a file over the size limit (EFBIG) gives 101; EIO gives 101.
// Past RLIMIT_FSIZE the kernel also raises SIGXFSZ, whose default action
// ends the process: the program ignores SIGXFSZ (ConsoleStartup sets
// SIG_IGN; the interpreter must do the same), so the caller sees 101 instead.
int DosWrite(DosFile& file, const void* buffer, std::size_t count);

// Sets the position to offset bytes from the start. Devices have no
// position: seek, size (0) and truncate succeed on them and do nothing.
int DosSeek(DosFile& file, std::int64_t offset);
int DosFileSize(DosFile& file, std::int64_t& size);
// Cuts (or extends) the file to size bytes; 5 on a handle opened for reading.
int DosTruncate(DosFile& file, std::int64_t size);
// True when the open handle is an ordinary file on a disk: not a device, nor
// a FIFO, a socket or a device node, which a program must not take for a
// file whose end it can read to.
bool DosIsDiskFile(const DosFile& file);

// Closes the handle (standard input/output stay open); 6 when not open.
int DosClose(DosFile& file);

// From now on AUX and COM1-COM8 cannot be opened (5). The interpreter shuts
// them at start-up: a caller reaches no serial line, not even the session's
// own modem line, which only the shell watches (the caller's own terminal is
// CON). Reading a line nobody writes to would also wait for ever.
void DosSerialPortsOff();

// How many files the program may have open at once, as DOS's FILES= setting
// gave it (the open-file limit); -1 when there is no limit.
int DosFileHandleLimit();

// True when a file of that name can be opened for both reading and writing
// (it is closed again at once). False for a missing file, a directory, a
// read-only file, a path outside the drive and a name holding "*" or "?";
// true for a device name; true for the empty name (standard input).
bool FileExists(const Str& path);
