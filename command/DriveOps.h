// What the interpreter needs from the drive beyond the DOS path and file
// layer: deleting, renaming, making and removing directories, and listing a
// directory. User text always goes through ResolveDosPath first; these
// functions act on the host paths that resolution (or a listing of a
// resolved directory) produced, and keep DOS's read-only rule: a file with
// no write bit, or a directory with none, refuses the change (error 5) even
// for root.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/dos/DosPath.h"

// Copies text into a DOS path text; false when it does not fit (a longer
// name is never cut, since the cut name could be another file).
bool ToDosStr(std::string_view text, Str& out);

// Resolves a DOS path given as plain text (too long counts as not found).
int ResolveText(std::string_view dosPath, DosResolved& out);

// True when hostPath, with every link followed, lies inside the drive.
bool HostPathInsideDrive(const char* hostPath);

bool IsReadOnlyMode(mode_t mode);

// Deletes a regular file; 5 for a read-only file or directory, or a directory.
int DeleteHostFile(const std::string& hostPath);

// Renames oldName to newName inside the host directory dirHost, never
// replacing an existing entry (5 read-only directory, 80 when newName exists).
int RenameHostEntry(const std::string& dirHost, const std::string& oldName, const std::string& newName);

// Makes a directory (the new name in lower case); 5 when the name exists or
// the parent is read-only, 3 when the parent is missing.
int MakeDosDir(std::string_view dosPath);

// Removes an empty directory that is not the root or the current directory
// or one of its parents; 5 for a read-only parent, 16 otherwise.
int RemoveDosDir(std::string_view dosPath);

struct DirEntry {
    std::string HostName;    // the name on the host, to act on
    std::string DosName;     // upper-cased, control characters shown as "?"
    bool IsDirectory = false;
    bool ReadOnly = false;
    std::uint64_t Size = 0;
    std::time_t Modified = 0;
};

// Lists the entries of a resolved directory whose DOS names match pattern,
// sorted by DOS name (then host name), through the path layer's scan. Links
// leading outside the drive or nowhere are left out. withDots adds "." and
// ".." (a subdirectory's listing of everything). Returns 0 or a DOS error.
int ScanDosDir(const DosResolved& dir, std::string_view pattern, bool withDots, std::vector<DirEntry>& out);

// The DOS form of a host name as the interpreter shows it.
std::string DosDisplayName(std::string_view hostName);

// hostDir + "/" + name.
std::string JoinHost(const std::string& hostDir, std::string_view name);
