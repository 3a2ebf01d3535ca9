// Ending a child program together with everything it started, where no
// PID namespace does it (the shell's own programs, and commands where the
// kernel offers no user namespaces).
//
// A child runs in a process group of its own, so one signal reaches the
// programs it starts in turn. A program may leave that group (setpgid,
// setsid, a daemon's double fork); the shell is therefore the subreaper of
// its descendants (PR_SET_CHILD_SUBREAPER): an orphan becomes the shell's
// child, not init's, and can still be found and ended.
#pragma once

#include <sys/types.h>

// Makes this process the subreaper of its descendants (once; Linux only,
// without it only the group can be ended).
void ChildTreeStartup();

// Ends the group that child leads and every descendant: SIGHUP, SIGTERM
// and SIGCONT to the group, a short grace for an orderly end, then SIGKILL
// to what is left; then every process that left the group and came to this
// process as an orphan. Returns with child reaped and its wait status in
// status (unchanged when it had been reaped before). Bounded: a process
// that cannot die (stuck in the kernel) is given up after a few seconds.
void EndChildTree(pid_t child, int& status);

// Reaps orphans that came to this process and have ended since, without
// waiting; child's status goes to status when it is among them.
void ReapAdopted(pid_t child, int& status);

// Names a child that no sweep of this module ends or reaps (-1: none): the
// shell's companion, which ends with the session.
void ChildTreeKeep(pid_t keep);

// Ends every child of this process but keep (the orphans that came here,
// and whatever they started since), until none is left: a chain of forks
// racing the sweep only brings its next member here. Bounded, as
// EndChildTree is. Returns how many were ended.
int EndChildrenExcept(pid_t keep);
