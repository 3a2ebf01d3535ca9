// The activity log: one dated line per entry, appended to the file it is
// bound to, which is opened, written and closed per entry.
#pragma once

#include "support/text/Text.h"

// Binds the log to the file at path (a DOS path) for every later entry. The
// file is not opened here.
void BindActivityLog(const Str& path);

// Appends "DD-Mon-YY HH:MM  text" (cut to 255 characters) to the log,
// creating it with its three-line header when absent (and writing the header
// into a log that exists but is empty). Entries of several sessions take
// turns and each arrives whole and once, also while the log is rotated or
// other programs append to it. When the log can be neither found nor
// created, three tones, the three lines of DOS days and one line that says
// why end the program with exit code 0; a later failure is the run-time
// error report.
void WriteLogEntry(const Str& text);
