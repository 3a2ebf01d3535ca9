// The run-time error report: "Runtime error N at PLACE" on standard error,
// the terminal put back as it was found, and exit code N. PLACE names the
// operation that failed, such as "WriteLogEntry" or "SaveConfigBlock".
#pragma once

[[noreturn]] void RunError(int dosError, const char* place);

// Ends the program with the given exit code after putting the terminal back.
[[noreturn]] void EndProgram(int exitCode);
