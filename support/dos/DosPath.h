// The DOS path layer: drive C: is the host directory in which belkarn was
// started, and every DOS path resolves inside that tree. This is the only
// place where user text becomes a host path; nothing else opens or stats
// user-supplied names.
//
// Rules: "\" is the drive root, ".." stops at the root, "C:"/"c:" name the
// drive and any other drive letter is invalid, "/" separates like "\".
// Lookup is case-insensitive for ASCII letters, component by component: an
// exact-case match wins, then the first match in byte order. New names are
// created in lower case. A lookup tries the exact spelling first and, when
// that is missing, decides among the other case variants from the
// directory's summary (below), reading the directory only when no summary of
// it is kept; without one, the upper-case spelling is tried before the read,
// since of all variants it comes first in byte order. Symbolic links are followed while they lead to a
// place inside the drive; one that leads outside it (or nowhere) counts as
// missing, for the shell and the interpreter alike, and every object opened
// or changed is checked again, by its open descriptor, to lie inside the
// drive. Device names (NUL, CON, AUX, COM1-COM8, PRN, LPT1-LPT3) are
// recognised in any directory and with any extension. The empty name is
// standard input/output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/text/Text.h"

enum class DosDevice : unsigned char {
    None,   // an ordinary file or directory
    Nul,    // the null device
    Con,    // the controlling terminal
    Aux,    // serial port: DevicePort holds 0 for COM1 .. 7 for COM8 (AUX is COM1)
    Prn,    // printer: DevicePort holds 0 for LPT1 .. 2 for LPT3 (PRN is LPT1)
    StdIo,  // the empty name: standard input for reading, standard output for writing
};

constexpr std::size_t HostPathMax = 4096;

struct DosResolved {
    int Error = 0;  // 0, or 2 (last name missing), 3 (path not found), 15 (invalid drive)
    DosDevice Device = DosDevice::None;
    int DevicePort = 0;
    bool Exists = false;  // the host object exists (always true for a device)
    bool IsDirectory = false;
    bool LeadsOutside = false;  // missing because a name on the way, or the last, is a link leading out of the drive
    char HostPath[HostPathMax] = {};  // absolute host path; for a missing last name, where it would be created
    Str DosPath;                      // canonical form, such as "C:\UPLOADS\FILE.TXT"
};

// Takes the host working directory as drive C: and makes its root current.
// Returns false when the working directory cannot be read.
bool DriveStartup();

// Takes hostRoot as drive C: and the host working directory, when it lies
// inside it, as the current directory (the interpreter's start-up).
bool DriveStartupAt(const char* hostRoot);

// The absolute host path of the drive root (empty before start-up).
const char* DriveRootHostPath();

// Resolves a DOS path (relative to the current directory, or absolute) in the
// drive. Error is 0 when everything up to the last name exists; 2 when only
// the last name is missing (HostPath then says where it would be created).
// Returns out.Error.
int ResolveDosPath(const Str& dosPath, DosResolved& out);

// The path anchored at the drive root: a relative path (such as
// "QUICKBBS\SYSTEM.LOG", or "C:QUICKBBS\SYSTEM.LOG") becomes the absolute one
// it names from the root ("C:\QUICKBBS\SYSTEM.LOG"), so that it names the
// same file whatever directory is current later. An absolute path, the empty
// name, a device name and a path that names nothing from the root (another
// drive, too long) come back unchanged.
Str AnchoredDosPath(const Str& dosPath);

// "C:\" and the current directory's path below the root, upper case, no
// trailing "\" except at the root.
Str GetCurrentDir();

// Makes the directory named by dosPath current (host chdir too). Returns 0,
// or 3 when it is not an existing directory inside the drive, 15 for another
// drive.
int ChangeCurrentDir(const Str& dosPath);

// The device a bare file name denotes (ignoring any extension), or None.
DosDevice DeviceOfName(const Str& name, int* port = nullptr);

// Where a resolved name really lies: the DOS path of its host object with
// every link resolved (for a name that does not exist yet, its directory's
// followed by the name), and the object's identity.
struct DosPlace {
    Str RealDosPath;  // such as "C:\DOS\SECRET.TXT", upper case
    bool Exists = false;
    unsigned long long Device = 0;
    unsigned long long Inode = 0;
};

// Locates a host path that the path layer (or a scan) produced. False when
// it lies outside the drive, or its real DOS path would not fit 255
// characters.
bool LocateHostPath(const char* hostPath, DosPlace& place);

// Directory enumeration for the interpreter (DIR, and COPY/DEL/REN with
// wildcards). The scan reads the host directory in fixed-size batches, so it
// allocates nothing. Entries come in the host's order, unsorted. Symbolic
// links are followed for the type, size and time; a link whose target is
// missing or lies outside the drive is left out, as is any name holding "\"
// (no DOS path can name it).
// "." and ".." are left out unless includeDots asks for them; the drive root
// never reports them (its ".." lies outside the drive).
//
//     DosDirScan scan;
//     if (DosScanBegin(dir, scan) == 0) {
//         DosDirEntry entry;
//         while (DosScanNext(scan, entry)) ...;
//         DosScanEnd(scan);
//     }
struct DosDirEntry {
    char HostName[256] = {};  // the name as the host has it
    Str DosName;              // the same name in upper case, as DOS shows it
    bool IsDirectory = false;
    bool ReadOnly = false;       // no write bit for owner, group or others
    long long Size = 0;          // bytes (0 for a directory)
    long long ModifiedTime = 0;  // seconds since 1970-01-01 UTC
};

constexpr std::size_t DosScanBufferBytes = 8192;

struct DosDirScan {
    int Fd = -1;
    bool IncludeDots = false;
    bool Named = false;        // Buffer holds names (each ended by a NUL), not the directory's records
    std::size_t Position = 0;  // next unread byte of Buffer
    std::size_t Filled = 0;    // bytes of Buffer holding entries
    alignas(8) char Buffer[DosScanBufferBytes];
};

// Starts a scan of a resolved directory (Error 0, an existing directory, no
// device). Returns 0, 3 when dir is not a directory (or, by now, lies outside
// the drive), or the host error as a DOS number.
int DosScanBegin(const DosResolved& dir, DosDirScan& scan, bool includeDots = false);

// Starts a scan of a resolved directory that hands out only the entries
// whose names are name but for the case of letters: from the directory's
// summary, so that a large directory is not read whole, when one is kept
// (or can be made now); else every entry, as DosScanBegin, for the caller
// to choose among. Never includes "." or "..". Returns as DosScanBegin.
int DosScanBeginNamed(const DosResolved& dir, std::string_view name, DosDirScan& scan);

// Fills entry with the next entry; false at the end (or on a read error).
bool DosScanNext(DosDirScan& scan, DosDirEntry& entry);

// Ends the scan and releases the directory. Safe to call twice.
void DosScanEnd(DosDirScan& scan);

// --- Directory summaries. ---
// Every case variant of a name that a directory holds, but for its one
// lower-case spelling (which looking that spelling up finds), has an
// upper-case letter. One read of a directory lists its entries with an
// upper-case letter in their name: its summary. The layer keeps a few, each
// for as long as its directory keeps the identity and change time it had
// when it was read (a summary of a directory changed less than a clock tick
// before the read, whose later changes its change time might not show, is
// not kept). With a summary, a lookup in the directory costs at most two
// lookups of spellings, however many entries it holds. A directory whose
// capitalised names do not fit DosSummaryNameBytes (DOS names are normally
// capitals) gets an index instead, kept the same way: its names sorted, on
// the heap, for the two such directories used last, up to DosIndexMaxNames
// names; only one larger still is read again for each name not found by its
// exact or upper-case spelling. Summaries are plain data, so that the shell
// hands the ones it has to the interpreter it starts (ShellRules.h); an
// index stays with its process and the processes forked from it.
constexpr int DosSummarySlots = 6;
constexpr std::size_t DosSummaryNameBytes = 1024;
constexpr std::size_t DosIndexMaxNames = 1'000'000;

struct DosDirSummary {
    unsigned long long Device = 0;  // the directory's identity
    unsigned long long Inode = 0;
    long long ChangeSeconds = 0;  // and its change time when it was read
    long ChangeNanos = 0;
    std::uint16_t NamesUsed = 0;
    char Names[DosSummaryNameBytes] = {};  // every entry name with an upper-case letter, each ended by a NUL
};

// The summaries kept (in no particular order), and one taken over from
// another process of the same drive (the interpreter takes the shell's). A
// summary taken over is used, like any, only while its directory is
// unchanged; a malformed one (names not ended by a NUL) is refused.
int DosSummaryCount();
const DosDirSummary& DosSummaryAt(int index);
bool DosAdoptSummary(const DosDirSummary& summary);

// Reads the current directory for its summary unless one is kept that is
// still valid: the shell does before each command, so that the interpreter,
// which mostly works there, need not read it.
void DosSummariseCurrentDir();

// The same for the drive root and for the directory dosDir: a process that
// forks a command keeps them, so that each command finds them kept.
void DosSummariseDirs(const Str& dosDir);
