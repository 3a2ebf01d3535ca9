// Messages to the system log, as syslog(3) sends them: one datagram per
// message to the local socket /dev/log (journald or rsyslog listens there),
// in the traditional form "<PRI>Mmm dd hh:mm:ss TAG[PID]: message". Written
// here rather than taken from the C library so that the shell takes no
// memory and never waits on a stuck logger: a message the logger does not
// take within a short wait is dropped, and the session goes on.
#pragma once

#include <cstddef>

constexpr char SysLogSocket[] = "/dev/log";

// From now on messages go out under facility (a LOG_* code of <syslog.h>)
// with tag (kept, not copied). The socket is connected at the first message,
// and again after the logger was restarted.
void SysLogStart(int facility, const char* tag);
bool SysLogStarted();

// Sends one message at severity (LOG_INFO, LOG_NOTICE, ...); the parts are
// joined with nothing between them. Control bytes are sent as "?".
void SysLogSend(int severity, const char* first, const char* second = "", const char* third = "");
