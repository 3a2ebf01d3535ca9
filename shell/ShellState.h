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
    Str DirList;          // the three LockedDirs lines joined with single blanks
    Str CurrentDir;       // read again before every prompt, such as "C:\"
    Str CommandLine;      // the line being handled; upper-cased after reading
    std::int16_t LogLevel = 0;
    std::int16_t ProtectedCount = 0;
    std::int16_t DirCount = 0;
    std::int16_t ComPort = 0;        // 1 = COM1
    std::int16_t CommandCount = 0;
    Text<ProtectedEntryChars> ProtectedFiles[MaxProtectedFiles];  // slots 1..50 at [0..49]
    Str ExtListFileName;
    Str CarrierCheck;
    Str LockedReply;
    Str DirReply;
    Str WildcardReply;
    Str LogFileName;      // the activity-log file's path
    Str CommandList;      // the three LockedCommands lines joined with single blanks
    Str Banner;
    bool ProtectedLoaded = false;
};

extern ShellStateRecord ShellState;

// Back to the empty record of program start (tests use it between cases).
void ResetShellState();
