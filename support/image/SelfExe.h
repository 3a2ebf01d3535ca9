// The program's own executable and the configuration record inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/dos/HostNewFile.h"

// Reads /proc/self/exe once (call at start-up): the path of the running
// executable and the file offset of the record at address recordAddress.
// Returns false when the record's place cannot be found.
bool SelfExeStartup(const void* recordAddress);

const char* SelfExePath();
std::int64_t SelfExeRecordOffset();

// The directory of the running program, where the programs that come with
// it and the operator's settings lie: the executable's path without its
// last "/" and name (so empty for a program in "/"), as SelfExeStartup read
// it, or as /proc/self/exe names it now where that was not called. Writes it
// to dir (size bytes); false, with dir untouched, when the path cannot be
// read or the directory does not fit. The one place that works it out, for
// every program.
bool SelfExeDir(char* dir, std::size_t size);

// Writes bytes over the record in a copy of the executable beside it, flushes
// it, keeps its mode and owner, renames it over the original and flushes the
// directory. Returns 0 or a DOS error number (5 not writable or replaced
// since start-up, 32 another save in progress, 101 short write or full
// disk); on failure the old file is whole, and no copy is left behind.
int SelfExeWriteRecord(const void* bytes, std::size_t count);

// The same save into any executable file: count bytes at offset in the file
// at path. sourceFd is an open descriptor of that file, the bytes the copy is
// made of; when path no longer names that file (something was put there
// since it was read) the save is refused with 5. A file or directory without
// a write bit refuses it with 5 too, even for root, and a save into a file
// that another save holds (flock(2) on it) with 32. Returns 0 or a DOS error
// number; on failure the file at path is unchanged and no copy is left.
int ExeFileWriteRecord(const char* path, int sourceFd, std::int64_t offset, const void* bytes, std::size_t count);

// A replacement of an executable file by a copy of another one (a newer
// build of the same program), made as a save makes its copy, in two steps so
// that several files can be made ready before any is replaced: prepared (the
// copy written whole beside the file, flushed, with the file's owner and
// mode, under the save's lock on the file), then put in place by a rename,
// or dropped.
struct ExeReplacement {
    HostNewFile Copy;
    int Locked = -1;       // the save's lock on the file replaced
    char Path[4096] = {};  // the file replaced
    char Dir[4096] = {};   // its directory
};

// Prepares the replacement of the file at path, which targetFd has open as it
// was read (it must still be the file at path: 5 otherwise), by the bytes of
// sourceFd with count bytes at offset in them (none when count is 0). Refused
// as a save is: 5 for a file or directory without a write bit, 32 while a
// save holds the file. Returns 0 or a DOS error number; on failure nothing
// is left behind.
int ExePrepareReplacement(const char* path, int targetFd, int sourceFd, std::int64_t offset, const void* bytes,
                          std::size_t count, ExeReplacement& r);
// Renames the prepared copy over the file and flushes the directory; the
// replacement ends either way. Returns 0 or a DOS error number.
int ExePutReplacement(ExeReplacement& r);
// Ends a replacement that is not to be put in place: its copy goes.
void ExeDropReplacement(ExeReplacement& r);

// The steps of a save, in order. A test can stop or fail the save after any
// of them to show that the executable is always either the old file or the
// new one, never a mix.
enum class SelfExeStep : unsigned char {
    TempCreated,    // the empty copy exists (unnamed where it can be) beside the executable
    Copied,         // every byte of the executable is in the copy
    RecordWritten,  // the new record bytes are in the copy
    Flushed,        // the copy is on the disk
    OwnerModeKept,  // the copy has the executable's owner and mode
    Named,          // the copy has its temporary name, for the rename
    Renamed,        // the copy has replaced the executable
    DirFlushed,     // the directory entry is on the disk
};

// Test seam: called after each step; a non-zero result fails the save there
// with that DOS error number (as a real failure of the step would). Null,
// the default, lets every step go on.
using SelfExeStepHook = int (*)(SelfExeStep step);
void SelfExeSetStepHook(SelfExeStepHook hook);
