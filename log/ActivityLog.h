// The activity log: one dated line per entry, appended to the file it is
// bound to, which is opened, written and closed per entry.
#pragma once

#include "support/text/Text.h"

// Binds the log to the file at path (a DOS path) for every later entry. The
// file is not opened here.
void BindActivityLog(const Str& path);

// Makes the bound log, with its header alone, when it does not exist yet
// (the session's start: its interpreter can hold a log that exists from the
// first command on, and every session writes at least its log-out entry).
// Nothing when it exists, names a device or cannot be made now: the first
// entry then goes as ever, and says why a log that cannot be made is not.
void MakeActivityLogAhead();

// Appends "DD-Mon-YY HH:MM  text" (cut to 255 characters) to the log,
// creating it with its three-line header when absent (and writing the header
// into a log that exists but is empty). Entries of several sessions take
// turns and each arrives whole and once, also while the log is rotated or
// other programs append to it. When the log can be neither found nor
// created, three tones, the three lines of DOS days and one line that says
// why end the program with exit code 0; a later failure is the run-time
// error report.
void WriteLogEntry(const Str& text);

// From now on every entry also goes to the system log (support/system/
// SysLog.h, which must have been started), as "identity: text" with the
// session's identity (copied, at most 255 characters): the file's entries
// stay exactly as they are. The entry goes to syslog first, so that a log
// file that halts the program leaves its entry there all the same.
void LogToSyslogToo(const char* identity);

// A message for the system log alone, after the identity (the session's
// start, which the file log has no entry for); nothing when syslog is off.
void SyslogOnlyEntry(const char* text);

// Test seam: the moments of an entry at which a rotation run meanwhile
// changes what the entry must do. A hook, when set, is called at each (a
// test's hook stands in for the rotator there); null, the default, does
// nothing.
enum class LogStep : unsigned char {
    Opened,   // the log is open by its name, its lock not yet taken
    Missing,  // no file has the log's name: the entry waits a moment for a rotator to create one
};
using LogStepHook = void (*)(LogStep step);
void SetLogStepHook(LogStepHook hook);
