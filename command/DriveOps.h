// What the interpreter adds to the DOS path and file layer: DOS path texts
// from command words, the sorted listing of a directory by pattern, and the
// DOS form of host names. The drive's boundary, its read-only rule and every
// change to its directories are the layer's (support/dos); nothing here
// opens or changes a file.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "support/dos/DosPath.h"

// Copies text into a DOS path text; false when it does not fit (a longer
// name is never cut, since the cut name could be another file).
bool ToDosStr(std::string_view text, Str& out);

// Resolves a DOS path given as plain text (too long counts as not found).
int ResolveText(std::string_view dosPath, DosResolved& out);

struct DirEntry {
    std::string HostName;  // the name on the host, to act on
    std::string DosName;   // upper-cased, control characters shown as "?"
    bool IsDirectory = false;
    bool ReadOnly = false;
    std::uint64_t Size = 0;
    std::time_t Modified = 0;
};

// Lists the entries of a resolved directory whose DOS names match pattern,
// sorted by DOS name (then host name), through the path layer's scan (which
// leaves out links leading outside the drive or nowhere). withDots adds "."
// and ".." (a subdirectory's listing of everything). Returns 0 or a DOS error.
int ScanDosDir(const DosResolved& dir, std::string_view pattern, bool withDots, std::vector<DirEntry>& out);

// The DOS form of a host name as the interpreter shows it.
std::string DosDisplayName(std::string_view hostName);

// hostDir + "/" + name.
std::string JoinHost(const std::string& hostDir, std::string_view name);
