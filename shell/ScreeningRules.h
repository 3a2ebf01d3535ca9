// The shell's judgement of a line, with nothing written and nothing logged:
// the four screening rules, the log-level filter, the line reader's classes
// of typed bytes, the unpacking of a configuration record into ShellState
// and the reading of the protected-file list. The shell acts on these
// (Screening.cpp, Shell.cpp, CommandInput.cpp, ProtectedList.cpp);
// belkarn-admin try tells from the very same code what a copy of the shell
// would do with a line.
#pragma once

#include "config/ConfigBlock.h"
#include "shell/ShellState.h"
#include "support/text/Text.h"

// A list path this short (empty, NUL) names no list: none is loaded.
constexpr int MinListNameChars = 5;
// The last entry of every session.
constexpr char LoggedOutEntry[] = "---------------------User Logged Out-------------------";
// The entries of refusals by the directory list and the protected list,
// which the interpreter's refusals are logged with as well.
constexpr char LockedDirPrefix[] = "Locked Directory: ";
constexpr char ListFilePrefix[] = "External list File: ";

enum class ScreeningRule : unsigned char {
    None,             // no rule concerns the line
    LockedCommand,    // 1: a word of the locked command list
    LockedDirectory,  // 2: a word of the locked directory and drive list
    ProtectedFile,    // 3: an entry of the protected-file list
    Target,           // 4: DEL, ERASE and COPY on one existing file that may be written
};

// What the screening does with a line: whether it may run, the rule that
// decided, what decided it, the reply on the console and the entries for
// the log, in the order the screening writes them.
struct ScreeningVerdict {
    bool Allowed = true;
    ScreeningRule Rule = ScreeningRule::None;
    Str Matched;                 // the list word or entry (rules 1 to 3), the target (rule 4)
    int MatchedNumber = 0;       // its number in its list, from 1 (rules 1 to 3)
    const Str* Reply = nullptr;  // the reply shown, or null
    bool ReplyFirst = false;     // the reply comes before the entries (rules 1 to 3)
    Str Reason;                  // a line shown after the reply: why, where the reply does not say it
    int EntryCount = 0;
    Str Entries[2];
};

// The screening of an upper-cased line: the locked commands of ShellState,
// then the rules the interpreter is also handed (ShellState.Rules), whose
// replies the verdict points into.
ScreeningVerdict JudgeLine(const ShellRulesRecord& rules, const Str& line);

// True when the log-level filter selects the line.
bool LogFilterSelects(int logLevel, const Str& line);

// The line reader's classes of typed bytes.
enum class LineByte : unsigned char { Ignored, Erase, End, Printable };
LineByte ClassOfLineByte(unsigned char b);

// At start-up: the settings record unpacked into ShellState.
void UnpackConfigFrom(const ConfigBlockRecord& record);

// How reading the protected-file list named by ShellState.Rules.ExtListFileName
// went, for the shell to log: it was read (ProtectedLoaded), it could not be
// opened, it held more than 50 entries (the first 50 are in force), or a
// read error (DOS error number in ReadError).
enum class ProtectedListOutcome : unsigned char { Read, NotOpened, Cut, ReadFailed };
ProtectedListOutcome ReadProtectedList(int& readError);
