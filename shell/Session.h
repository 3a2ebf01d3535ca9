// The session as the operator bounds it (belkarn.conf): its place among the
// sessions on now (max-sessions, belkarn-admin who and kick), its identity
// in the system log, the idle timer and the time limit at the prompt, the
// count of refused lines, and the ways a session ends besides EXIT, each
// told as a lost carrier is: alarm, the entry saying why, the notice.
#pragma once

#include <cstdint>

#include "support/text/Text.h"

// A refused start ends the program with this exit code.
constexpr int SessionRefusedExitCode = 1;

// Once, after the log is bound: reads the operator's settings, starts the
// system log, and takes the session's place. False, after the caller was
// told and the entry written, when the session may not start: every place
// under max-sessions is held, or they cannot be counted.
bool EnterSession();

// The orderly end: the session's place is given back.
void LeaveSession();

enum class SessionEnd : unsigned char { LostCarrier, Kicked, IdleTimeout, TimeLimit, Refusals };

// Three alarms, the entry saying why, two line ends and the notice.
void AnnounceSessionEnd(SessionEnd why);

// What the prompt's timers have due now; each warning comes once.
enum class BoundsEvent : unsigned char { None, IdleWarning, TimeWarning, IdleEnd, TimeEnd };

// A line begins: the idle time counts from now.
void BoundsLineBegins();
// A key was read at the prompt.
void BoundsKeyRead();
BoundsEvent DueBoundsEvent();
// When the line reader must wake next (MonotonicMs), 0 for never.
std::int64_t BoundsWakeAtMs();
// The warning's line, with its line end.
void WriteBoundsWarning(BoundsEvent warning);

// A refused line (by the screening, or by the interpreter's rules): true
// when it is the one that max-refusals ends the session at. The line before
// it gets a warning.
bool RefusalEndsSession();

// What belkarn-admin who shows: the prompt's directory, the line running.
void SessionAtPrompt(const Str& directory);
void SessionRunning(const Str& line);
