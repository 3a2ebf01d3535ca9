// The shell's own files in the session's mount namespace. The companion
// runs in a user, mount and PID namespace of its own (support/handoff/
// CompanionLink.h); there the activity log and the protected-file list are
// each covered by an empty read-only file, and every directory from the
// drive root down to them is bound onto itself (a cover is an empty file
// with no permission bits on a read-only mount): a mount point cannot be
// renamed, removed or replaced, so a caller's program can neither reach
// those files by any path nor move their directories away from under the
// covers. The drive can then be granted to the interpreter whole (a
// handful of Landlock rules, whatever the directories hold) while the
// shell's files stay out of reach; mounts made here never reach the host.
//
// Every view of the drive's file system is covered (a file system mounted
// twice, or bound elsewhere, shows the same files at other paths), and a
// fresh /proc shows only the session's processes, so that no other
// process's root or working directory leads back to the uncovered files.
//
// A cover belongs to the directory entry it was put on. The host may
// rename the file away (a rotation) and put another in its place: the
// companion checks the covers before every command (CoversHold) and lays
// them again (CoverShellFiles), and while a command runs it watches the
// directories on the way (CoverWatchFd), so that the command can be ended
// the moment an uncovered file could be in its reach.
#pragma once

constexpr int CoverMaxFiles = 2;

struct CoverReport {
    int Files = 0;                     // shell files covered
    int WayDirs = 0;                   // directories bound onto themselves
    int Views = 0;                     // the views of the file system covered (1 for a file system mounted once)
    const char* FailedStep = nullptr;  // on an error: what was being done
    const char* FailedPath = nullptr;  // and where (may be null)
};

// Whether the kernel lets this account make the session's namespaces and
// work in them (a user namespace with a mount and a PID namespace, a mount
// made there): 0, or the errno of the first step refused. Tried in a child,
// which changes nothing here.
int SessionNamespacesOffered();

// In the companion, once, in its new namespaces: mounts no longer pass
// between the session and the host, and /proc shows the session's own PID
// namespace. 0, or an errno value.
int CoverStartup();

// Covers the files (canonical absolute host paths inside the drive, the
// drive root a canonical absolute path too) and binds the directories on
// the way to them onto themselves, in every view: nothing is done while all
// of it holds, and otherwise all of it is laid again (between commands only,
// while no program of the caller's runs in the session). 0; ENOENT when a
// file is missing (or is a link or no regular file: it cannot be covered,
// and is left to the rules granted around it); or an errno value, with the
// step in the report.
int CoverShellFiles(const char* driveRoot, const char* const files[], int count, CoverReport& report);

// True while every cover and binding laid by the last CoverShellFiles is
// in place at its path. A few statx calls.
bool CoversHold();

// An inotify descriptor (close-on-exec, non-blocking) that becomes readable
// when an entry is made, removed or renamed in a directory on the way to a
// covered file, or such a directory is moved; -1 when there is none.
int CoverWatchFd();

// Reads the pending events of CoverWatchFd: true when one concerns a shell
// file or a directory on the way (or events were lost).
bool CoverEventsAffectShellFiles();

// In the companion's first process, in its new user namespace, before it
// becomes the interpreter: an ordinary account's capabilities in its own
// namespace would be gone after execve, and the companion needs one of them
// (CAP_SYS_ADMIN: to mount the covers and to give each command a PID
// namespace of its own); it is kept as an ambient capability, which the
// commands give up (DropSessionPowers). 0, or an errno value.
int KeepSessionPowersAcrossExec();

// In a command forked from the companion, before it runs anything of the
// caller's: gives up the powers the session's user namespace lends it (all
// capabilities for an ordinary account; for root, mounting and tracing),
// so that no program of the caller's can undo a cover. 0, or an errno value.
int DropSessionPowers();
