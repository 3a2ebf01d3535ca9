// The operator's settings: a text file named belkarn.conf in the directory
// of the programs (beside belkarn and belkarn-command), where no caller can
// write; where no belkarn.conf stands, the older belkarn-confine.conf is
// read in its place. One setting per line; blank lines and lines beginning
// with # are ignored:
//
//     require                  run no command where the kernel cannot confine it
//     run PATH                 a host program that the interpreter and what it
//                              starts may run (the interpreter of script doors, say)
//     read PATH                a host file or directory they may read
//     udp PORT                 a UDP port that doors may send to (DNS, say)
//     idle-timeout SECONDS     no key at the prompt for that long ends the session
//     session-limit SECONDS    the longest a session may last
//     max-refusals N           the N-th refused line of a session ends it
//     max-sessions N           at most N sessions of this copy at once
//     limit cpu|fsize|nproc|as VALUE
//                              a resource limit for the interpreter and what it starts
//     syslog FACILITY          every log entry goes to syslog as well
//
// PATH is absolute. The file, its directory and every program named by run
// must not be writable by the account that runs the shell (for root: not by
// group or others), or no caller-made change could be told from the
// operator's. Any fault (a word not known, a bad path or number, too many
// entries, a setting given twice, a writable file) makes the whole file
// count as broken, and a broken file runs no command: it fails closed, the
// reason shown. A missing file is no fault: best effort, no host program
// allowed, no bounds. 0 for a number of seconds or a count means off.
#pragma once

#include <climits>
#include <cstdint>

constexpr char ConfineSettingsName[] = "belkarn.conf";
constexpr char LegacySettingsName[] = "belkarn-confine.conf";
constexpr int ConfineSettingsMaxBytes = 4096;
constexpr int ConfineMaxEntries = 16;        // of run, of read and of udp
constexpr int ConfineEntryChars = 255;       // the longest PATH
constexpr int SettingsMaxSeconds = 2592000;  // 30 days
constexpr int SettingsMaxCount = 999;

enum class SettingsFault : unsigned char {
    None,
    Unreadable,       // exists but cannot be opened or read
    NotAFile,         // not a regular file
    TooLarge,         // over ConfineSettingsMaxBytes
    Writable,         // the account may write the file or its directory
    UnknownWord,      // a line that is no setting
    BadPath,          // not absolute, too long, or missing after the word
    TooMany,          // more than ConfineMaxEntries of run, read or udp
    ProgramWritable,  // a run program the account may write
    BadSeconds,       // not a number of seconds in range
    BadCount,         // not a count in range
    BadLimit,         // not one of the limits, or not a value it takes
    BadFacility,      // not a syslog facility
    BadPort,          // not a port from 1 to 65535
    GivenTwice,       // a setting that takes one value, given again
};

// The resource limits, in the order of their names in the file.
enum class LimitKind : unsigned char { Cpu, FileSize, Processes, AddressSpace };
constexpr int LimitKinds = 4;

struct ConfineSettingsRecord {
    bool Present = false;  // the file exists
    bool Required = false;
    SettingsFault Fault = SettingsFault::None;
    int FaultLine = 0;  // the line of the fault, from 1; 0 for the file as a whole
    int RunCount = 0;
    int ReadCount = 0;
    char Run[ConfineMaxEntries][ConfineEntryChars + 1] = {};
    char Read[ConfineMaxEntries][ConfineEntryChars + 1] = {};
    char FilePath[PATH_MAX] = {};
    // The session's bounds; 0 is off.
    int IdleTimeoutSeconds = 0;
    int SessionLimitSeconds = 0;
    int MaxRefusals = 0;
    int MaxSessions = 0;
    // Resource limits by LimitKind: seconds of processor time, bytes of a
    // file, processes of the account, bytes of address space.
    bool LimitSet[LimitKinds] = {};
    std::uint64_t LimitValue[LimitKinds] = {};
    int SyslogFacility = -1;  // the facility's syslog(3) code (LOG_DAEMON, ...); -1 off
    int UdpCount = 0;
    std::uint16_t Udp[ConfineMaxEntries] = {};
};

// Reads the settings file in directory (the programs' directory) into
// settings, with fixed buffers only: belkarn.conf, or belkarn-confine.conf
// where there is no belkarn.conf. An empty directory reads no file.
void ReadConfineSettings(const char* directory, ConfineSettingsRecord& settings);

// Takes the settings from the text of a file (as ReadConfineSettings does
// after reading it); the fault, if any, is noted in settings.
void TakeConfineSettings(const char* text, int length, ConfineSettingsRecord& settings);

// The fault in words, for "FILE line N: TEXT".
const char* SettingsFaultText(SettingsFault fault);

// The name a limit has in the file (cpu, fsize, nproc, as).
const char* LimitName(LimitKind kind);

// The syslog facility's name for its code, or null.
const char* FacilityName(int facility);

// Whether the account that runs this program may change the file at path,
// or its directory: as the kernel judges it for the account, and for root,
// who may write anything, by a write bit for group or others.
bool AccountMayChange(const char* path);
