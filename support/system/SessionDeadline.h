// The session's own clock and the moment its time is up (session-limit in
// belkarn.conf). Every wait of the shell sees the deadline: the line reader
// wakes for it, and the wait for a running command asks SessionMsLeft and
// SessionTimeUp, so that a command still running when the time is up is
// ended with everything it started, as on a lost line.
#pragma once

#include <cstdint>

// Milliseconds of CLOCK_MONOTONIC: never set back, not changed by the date.
std::int64_t MonotonicMs();

// The session's time is up at atMs (MonotonicMs); 0: never.
void SetSessionDeadline(std::int64_t atMs);

// For a wait: the milliseconds left until the session's time is up (a wait
// may take at most that long), 0 once it is up, or -1 when the session has
// no time limit (a wait may last as long as it needs).
std::int64_t SessionMsLeft();

// True once the session's time is up; never without a time limit.
bool SessionTimeUp();
