// The confinement of the command interpreter to the drive with Landlock,
// built as a ruleset that a process enters for good (support/confine/
// Landlock.h). The shell builds it ahead, while it waits for a line, and
// hands it to the bundled interpreter, which enters it before it runs the
// line; every program the interpreter starts inherits it. In it:
// - beneath the drive: what the account's own rights allow (ConfineRules.h);
// - execute only there, plus the program loaders and the operator's run
//   programs; read only the fixed system places and the operator's read
//   places; the null devices and the session's terminal;
// - no TCP bind or connect, no UDP (but to the ports the operator opens),
//   no unix socket by its path made outside, no abstract unix sockets and no
//   signals outside the domain (where the kernel's version has them);
// - the shell's own files (the activity log and the protected-file list)
//   cannot be opened at all. Landlock grants whole hierarchies, so the drive
//   is granted around them: every directory on the way from the drive root
//   to such a file may only be listed, and its other entries are granted one
//   by one.
// Where the session's mount namespace covers the shell's files, the drive
// is instead granted whole: the covers keep those files out of reach.
// Best effort: every right the running kernel's version knows is handled,
// the newer ones are left out, and the report says which version is in force.
#pragma once

#include <cstdint>

#include "support/confine/ConfineSettings.h"
#include "support/confine/Landlock.h"

constexpr int ConfineMaxNeverOpen = 4;

struct ConfineRequest {
    const char* DriveRoot = nullptr;                  // host path of drive C:
    const char* NeverOpen[ConfineMaxNeverOpen] = {};  // absolute host paths (need not exist)
    int NeverOpenCount = 0;
    // The operator's run and read places; none when null. Its paths are
    // watched, so it must outlive every ConfinementCurrent of this ruleset.
    const ConfineSettingsRecord* Settings = nullptr;
    // The shell files in the drive are covered in the session's mount
    // namespace (Covers.h): the drive is granted whole, a handful of rules
    // whatever its directories hold, and nothing is walked.
    bool ShellFilesCovered = false;
};

struct ConfineReport {
    int Abi = 0;         // the Landlock version in force; 0 = none
    int KernelAbi = 0;   // the version the kernel offers (may be newer)
    int NoLandlock = 0;  // for none: why (ENOSYS, EOPNOTSUPP)
    std::uint32_t Errata = 0;
    LandlockRights Handled;  // what the domain handles
    int Rules = 0;
    bool WholeDrive = false;  // no shell file inside the drive, or they are covered: granted as one hierarchy
    int DriveEntries = 0;     // drive entries granted one by one around the shell's files
    int WayDirs = 0;          // directories on the way to them: listing only
    int NeverOpenInDrive = 0;
    int NeverOpenMissing = 0;  // of those, not there yet (their place stays shut)
    int NeverOpenLinked = 0;   // of those, with more hard links (reachable by another name)
    int Terminals = 0;
    int Loaders = 0;
    int HostPlaces = 0;                // the operator's run and read places granted
    int HostMissing = 0;               // of those, not on the host
    const char* FailedStep = nullptr;  // on an error: what was being done
    const char* FailedPath = nullptr;  // and where (may be null)
};

// Builds the ruleset for request. Returns 0 with its descriptor
// (close-on-exec) in rulesetFd; 0 with rulesetFd -1 when the kernel has no
// Landlock (report.NoLandlock says why); or an errno value, with the step
// and path in the report, and no ruleset. EINVAL also for a drive of "/", a
// shell file that is the drive itself, or an operator's place that holds
// the drive or lies in it. The rules hold the files as they are now: see
// ConfinementCurrent. Allocates nothing.
int BuildConfinement(const ConfineRequest& request, ConfineReport& report, int& rulesetFd);

// True while what the last successful build depended on is as it was: no
// directory on the way to a shell file has changed (an entry made, removed
// or renamed there would be shut out, or a granted one could take the log's
// name) and every watched file (the loaders, the loader cache, the local
// time zone, the run programs) is still the same file. A few stat calls.
bool ConfinementCurrent();
