// The operator's resource limits (limit cpu|fsize|nproc|as in belkarn.conf)
// for the interpreter and everything it starts, and the one line that says a
// program ran into one. The shell prepares them once; the code that starts
// the interpreter applies them in the child, after fork (or vfork) and just
// before execve, so the interpreter and all it starts inherit them. The
// limits end a program, never the session: whoever waits for a program
// says why it ended, and the session goes on.
#pragma once

#include <cstddef>
#include <sys/resource.h>

#include "support/confine/ConfineSettings.h"

struct ResourceLimitsRecord {
    int Count = 0;
    int Resource[LimitKinds] = {};  // RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_NPROC, RLIMIT_AS
    LimitKind Kind[LimitKinds] = {};
    rlimit Value[LimitKinds] = {};              // soft and hard, never above the hard limit in force
    unsigned long long Given[LimitKinds] = {};  // the value as the operator gave it
};

// The limits the settings ask for, each lowered to the hard limit this
// process has (an account may lower its limits, never raise them). The
// processor-time limit's hard limit is one second above its soft one, so a
// program first gets SIGXCPU, and one that ignores it SIGKILL.
void PrepareResourceLimits(const ConfineSettingsRecord& settings, ResourceLimitsRecord& limits);

// In the child between fork or vfork and execve: setrlimit(2) for each
// limit, nothing else (no memory is written, so it is safe in a vfork child
// that shares the shell's memory). 0, or the errno of the first that failed;
// a child that gets an error must not run the program.
int ApplyResourceLimits(const ResourceLimitsRecord& limits);

// After waiting for a program (the interpreter or a door) that was held to
// the limits: when its wait status says that a limit ended it, writes the
// line to show (without a line end) into out and returns true. usage is the
// program's resource use from wait4(2), or null: a program killed when it
// reached the hard processor-time limit is told from one killed otherwise
// by the time it used.
bool ResourceLimitNotice(const ResourceLimitsRecord& limits, int waitStatus, const rusage* usage, char* out,
                         std::size_t size);

// When a program could not start (fork, posix_spawn or execve failed with
// error) because of a limit: the line to show, as above.
bool ResourceLimitStartNotice(const ResourceLimitsRecord& limits, int error, char* out, std::size_t size);
