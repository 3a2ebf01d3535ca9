// The operator's confinement settings: a text file named belkarn-confine.conf
// in the directory of the programs (beside belkarn and belkarn-command),
// where no caller can write. One setting per line; blank lines and lines
// beginning with # are ignored:
//
//     require          run no command where the kernel cannot confine it
//     run PATH         a host program that the interpreter and what it
//                      starts may run (the interpreter of script doors, say)
//     read PATH        a host file or directory they may read
//
// PATH is absolute. The file, its directory and every program named by run
// must not be writable by the account that runs the shell (for root: not by
// group or others), or no caller-made change could be told from the
// operator's. Any fault (a word not known, a bad path, too many entries,
// a writable file) makes the whole file count as broken, and a broken file
// runs no command: it fails closed, the reason shown. A missing file is no
// fault: best effort, no host program allowed.
#pragma once

#include <climits>

constexpr char ConfineSettingsName[] = "belkarn-confine.conf";
constexpr int ConfineSettingsMaxBytes = 4096;
constexpr int ConfineMaxEntries = 16;      // of run, and of read
constexpr int ConfineEntryChars = 255;     // the longest PATH

enum class SettingsFault : unsigned char {
    None,
    Unreadable,          // exists but cannot be opened or read
    NotAFile,            // not a regular file
    TooLarge,            // over ConfineSettingsMaxBytes
    Writable,            // the account may write the file or its directory
    UnknownWord,         // a line that is no setting
    BadPath,             // not absolute, too long, or missing after the word
    TooMany,             // more than ConfineMaxEntries of run or of read
    ProgramWritable,     // a run program the account may write
};

struct ConfineSettingsRecord {
    bool Present = false;    // the file exists
    bool Required = false;
    SettingsFault Fault = SettingsFault::None;
    int FaultLine = 0;       // the line of the fault, from 1; 0 for the file as a whole
    int RunCount = 0;
    int ReadCount = 0;
    char Run[ConfineMaxEntries][ConfineEntryChars + 1] = {};
    char Read[ConfineMaxEntries][ConfineEntryChars + 1] = {};
    char FilePath[PATH_MAX] = {};
};

// Reads the settings file in directory (the programs' directory) into
// settings, with fixed buffers only. An empty directory reads no file.
void ReadConfineSettings(const char* directory, ConfineSettingsRecord& settings);

// The fault in words, for "FILE line N: TEXT".
const char* SettingsFaultText(SettingsFault fault);

// Whether the account that runs this program may change the file at path,
// or its directory: as the kernel judges it for the account, and for root,
// who may write anything, by a write bit for group or others.
bool AccountMayChange(const char* path);
