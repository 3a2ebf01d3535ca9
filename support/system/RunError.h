// The run-time error report: "Runtime error N at PLACE" on standard error,
// the terminal put back as it was found, and exit code N. PLACE names the
// operation that failed, such as "WriteLogEntry" or "SaveConfigBlock".
#pragma once

[[noreturn]] void RunError(int dosError, const char* place);

// Writes text to standard error as it stands (a message for the operator
// that the program gives before it ends; no memory, no buffered stream).
void StdErrWrite(const char* text);

// Ends the program with the given exit code after putting the terminal back.
[[noreturn]] void EndProgram(int exitCode);
