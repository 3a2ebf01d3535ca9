// ShellState: the shell's working values. Empty at program start, filled
// once at start-up from ConfigBlock, read by the shell's parts and the
// activity log until the program ends. The shell never reads ConfigBlock
// after unpacking it.
#pragma once

#include <cstdint>

#include "support/handoff/ShellRules.h"
#include "support/text/Text.h"

// The list's limits are the rules record's, which carries it to the interpreter.
constexpr int MaxProtectedFiles = ShellRulesMaxEntries;
constexpr int ProtectedEntryChars = ShellRulesEntryChars;

struct ShellStateRecord {
    // The rules the screening judges with and the interpreter is handed: the
    // three LockedDirs lines joined with single blanks (DirList), the
    // protected entries (slots 1..50 at [0..49]) and whether the list was
    // read, the locked-files and directory replies, and the paths of the
    // activity log and the protected list as configured.
    ShellRulesRecord Rules;
    Str CurrentDir;   // read again before every prompt, such as "C:\"
    Str CommandLine;  // the line being handled; upper-cased after reading
    std::int16_t LogLevel = 0;
    std::int16_t DirCount = 0;  // the words of Rules.DirList
    std::int16_t ComPort = 0;   // 1 = COM1
    std::int16_t CommandCount = 0;
    Str CarrierCheck;
    Str WildcardReply;
    Str CommandList;  // the three LockedCommands lines joined with single blanks
    Str Banner;
};

extern ShellStateRecord ShellState;

// Back to the empty record of program start (tests use it between cases).
void ResetShellState();
