// A race of real sessions on one activity log, for the log's fault tests and
// its load benchmark alike: several belkarn shells, released at once in a
// drive of their own, each run their own numbered lines and EXIT (standard
// input from a file), while a disturber works on the log beside them: a
// rotation, another program appending, end-of-file marks, a full disk.
// Afterwards every file in the log's directory is read back and each line
// judged: a session's entry, a header line, the other program's line, or
// torn. Nothing here asserts: the caller judges the tally.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace LogRace {

enum class Disturber : unsigned char {
    None,                      // the sessions alone
    MoveAway,                  // the log renamed away (as mv does) every 2 ms
    MoveAwayCreateSoon,        // the same every 20 ms, the rotator creating the new log 1 ms
                               // after the rename
    RotateCreate,              // logrotate with create, again and again
    RotateCopyTruncate,        // logrotate with copytruncate, again and again
    RotateCopyTruncateLocked,  // the same run under flock(1) on the log
    RotateCompressLocked,      // logrotate with create and compress (the rotated copy
                               // read and deleted at once), under flock(1) on the log
    AppendLines,               // another program appending whole lines, no lock
    EofMarks,                  // another program appending a 1Ah mark every 2 ms
    FullDisk,                  // the log's directory on a small file system that fills
    RotateIntoLockedDir,       // mv rotation every 5 ms in a directory the sessions may
                               // not write; the rotator creates the new log 80 ms later
};

struct Setup {
    Disturber What = Disturber::None;
    int Sessions = 4;
    int Lines = 50;          // command lines per session, each one logged
    std::string Shell;       // the belkarn to run; empty: the build's
    long FreeBytes = 16384;  // FullDisk: room left on the file system for the log
};

struct Tally {
    bool Skipped = false;  // the disturber cannot run here (Why says why)
    std::string Why;
    int Expected = 0;                    // entries the sessions were to write (lines, EXIT, log-out)
    int Present = 0;                     // of those, found at least once
    int Lost = 0;                        // missing although the session went on past them
    int Unwritten = 0;                   // missing after the entry a failing session stopped at
    int Duplicated = 0;                  // extra copies of an entry
    int Torn = 0;                        // lines that are no whole line of anyone's
    int MarksLeft = 0;                   // 1Ah bytes still in the files
    int Headers = 0;                     // "Log created" lines
    int OtherWritten = 0;                // AppendLines: lines the other program wrote
    int OtherFound = 0;                  // ... and found whole
    int CreatesTaken = 0;                // the rotator's creates of a new log that found one there
    int Files = 0;                       // log files read (the log and its rotated copies)
    int SessionsFailed = 0;              // sessions that did not end with exit code 0
    std::map<std::string, int> Endings;  // "exit 0", "exit 101: Runtime error ...", counted
    std::vector<std::string> Samples;    // a few torn or lost lines, for a failure message
    double Seconds = 0;
};

Tally Run(const Setup& setup);

// The disturber's name, and the tally as one line of figures.
const char* NameOf(Disturber what);
std::string Describe(const Tally& tally);

}  // namespace LogRace
