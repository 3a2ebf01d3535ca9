// Internal to the DOS path and file layer: what its files share. The
// host's directory entry record; canonical DOS text (DosCanon.cpp); the
// lookup of names in the drive (DosLookup.cpp); the drive's boundary
// (DriveBoundary.cpp); the drive's root as its state holds it (DosPath.cpp);
// the device mapping (DosDevice.cpp); the directory summaries and indexes
// (DosSummary.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sys/stat.h>

#include "support/dos/DosPath.h"
#include "support/text/Ascii.h"

// One record as getdents64 returns it (the kernel's struct linux_dirent64):
// an 8-byte inode, an 8-byte offset, a 2-byte record length, a type byte,
// then the NUL-terminated name. Records start 8-byte aligned.
struct HostDirent {
    std::uint64_t Inode;
    std::int64_t Offset;
    unsigned short Length;
    unsigned char Type;
};
constexpr std::size_t HostDirentNameOffset = 19;
static_assert(offsetof(HostDirent, Type) + 1 == HostDirentNameOffset);

inline unsigned short HostDirentLength(const char* record)
{
    return reinterpret_cast<const HostDirent*>(record)->Length;
}
inline const char* HostDirentName(const char* record) { return record + HostDirentNameOffset; }
inline unsigned char HostDirentType(const char* record) { return reinterpret_cast<const HostDirent*>(record)->Type; }

// --- Canonical DOS text (DosCanon.cpp). ---

// One name of a canonical path; it points into the caller's text or into
// the drive's current directory, both of which outlive the resolution.
struct PathPart {
    const char* Chars;
    std::size_t Length;
    std::string_view View() const { return {Chars, Length}; }
};

// A DOS path holds at most 255 characters, so at most 128 names; the current
// directory contributes at most as many again.
constexpr std::size_t MaxPathParts = 260;

struct PathParts {
    PathPart Items[MaxPathParts];
    std::size_t Count = 0;
};

constexpr std::size_t MaxDosPath = Str::MaxLength;

inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }
inline bool IsHostSeparator(char c) { return c == '/'; }

// Adds the names of text to parts: "." is skipped, ".." drops the last name
// (never going above the root). Returns 0, or 3 for a name holding a NUL
// byte (no host name can) or too many names, and, for DOS text, for a name
// whose base name is empty (".TXT", "..."): DOS names no file so, and on the
// host such a name would be a hidden file.
int AddParts(PathParts& parts, std::string_view text, bool (*isSeparator)(char), bool dosText);

// The length of the canonical DOS text of parts: "C:\" and the names
// joined by "\".
std::size_t DosLengthOf(const PathParts& parts);

// The canonical DOS text of parts: "C:\" and the names in upper case,
// joined by "\".
void SetDosText(const PathParts& parts, Str& out);

// --- Looking names up in the drive (DosLookup.cpp). ---

// Appends "/" and name to the host path of length len; false when it would
// not fit.
bool AppendHostName(char* path, std::size_t& len, std::string_view name);

// Walks the directories of parts (all names but the last) from the root,
// whose host path the caller has put in out.HostPath (len its length).
// Returns 0 with their host path in out.HostPath and, when known is set,
// the last one's state in dir (for its summary), or 3 (or a host error)
// when one is missing or not a directory.
int WalkDirectories(const PathParts& parts, DosResolved& out, std::size_t& len, struct stat& dir, bool& known);

// Resolves the last name of parts inside the directory already in
// out.HostPath (dir its state, or null).
int ResolveLast(std::string_view name, DosResolved& out, std::size_t len, const struct stat* dir);

// --- The drive's root (DosPath.cpp keeps the drive's state). ---

// True once start-up has taken a drive.
bool DriveIsReady();
// The length of the root's real path, DriveRootHostPath(), which has no
// trailing "/" unless it is "/".
std::size_t DriveRootLength();

// --- The drive's boundary (DriveBoundary.cpp). ---

// True when the open object fd (whose host path is
// hostPath, asked only where /proc cannot tell) really lies inside the
// drive, whatever links led to it.
bool HostFdInsideDrive(int fd, const char* hostPath);
// The same for the object at hostPath, links followed; false when it is missing.
bool HostPathInsideDrive(const char* hostPath);

// True when the entry name of the directory dirFd is there for DOS: no link,
// or a link leading to a place inside the drive.
bool EntryLeadsInside(int dirFd, const char* name);

// Opens the host directory dirHost (O_PATH, close-on-exec) for the *at()
// calls, checked to lie inside the drive: 0, 3 outside, or the host error.
int OpenDirInside(const char* dirHost, int& dirFd);
// The same for the directory that holds hostPath's last name, which name is
// set to (a pointer into hostPath); "." and ".." are no entry's name (3).
int OpenParentInside(const char* hostPath, int& dirFd, const char*& name);

// Marks out as the device, with its host path: NUL /dev/null, CON /dev/tty,
// COMn (AUX = COM1) $BELKARN_COM<n> or /dev/ttyS<n-1>, LPTn (PRN = LPT1)
// $BELKARN_LPT<n> or /dev/null; StdIo has no host path. Returns 0.
int SetDevice(DosResolved& out, DosDevice device, int port);

// --- The directory summaries and indexes (DosSummary.cpp). ---

// The summary kept of the directory as dir (its stat) shows it, or null.
const DosDirSummary* FindDirSummary(const struct stat& dir);

struct DosDirIndex;

// What is kept of a directory's capitalised names: its summary, or its
// index where it is too large for one; neither when nothing is kept.
struct DosDirListing {
    const DosDirSummary* Summary = nullptr;
    const DosDirIndex* Index = nullptr;
    explicit operator bool() const { return Summary != nullptr || Index != nullptr; }
};

// The listing kept of the directory as dir shows it.
DosDirListing FindDirListing(const struct stat& dir);

// For a directory whose capitalised names fit neither a summary nor an
// index: what a read of it answered for name (any case), as dir shows it
// now. True when that is known: have then says whether an entry matched,
// and found holds it. A read made while the directory could still change
// unseen is not kept.
bool RecalledLookup(const struct stat& dir, std::string_view name, char (&found)[256], bool& have);

// True when a read of the directory, as dir shows it now, found that its
// capitalised names fit no listing (so reading it again for one makes none).
bool KnownTooLargeForSummary(const struct stat& dir);

// Reads the whole directory open as fd, whose state before the read is dir.
// When name is not empty, have tells whether an entry matches it and found
// holds the one the lookup rule takes (an exact-case match, else the first
// in byte order). The directory's summary is kept when its capitalised names
// fit and it had settled before the read, else its index; when they fit
// neither, the answer for name is kept instead (RecalledLookup). Returns 0
// or the host error.
int ReadDirectoryFor(int fd, const struct stat& dir, std::string_view name, char (&found)[256], bool& have);

// The case variants of name that a listing holds, one at a time from at
// (start at 0), or null after the last.
const char* NextListedVariant(const DosDirListing& listing, std::string_view name, std::size_t& at);

// The listed variant of name that the lookup rule takes; false when the
// listing holds none.
bool FirstListedVariant(const DosDirListing& listing, std::string_view name, char (&found)[256]);
