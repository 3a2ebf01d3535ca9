// The run-time error report and the orderly end. Both put the terminal back
// first; the report is written with write(2) so it needs no memory and no
// buffered stream.
#include "support/system/RunError.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "support/system/Console.h"
#include "support/text/TextOps.h"

namespace {

void WriteError(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(STDERR_FILENO, bytes, count);
        if (done <= 0) return;  // nowhere left to report to
        bytes += done;
        count -= std::size_t(done);
    }
}

}  // namespace

void RunError(int dosError, const char* place)
{
    RestoreTerminal();
    Str report = "Runtime error ";
    report.Append(IntToText(dosError));
    report.Append(" at ");
    report.Append(place != nullptr ? place : "");
    WriteError(report.Chars, report.Size());
    WriteError("\n", 1);
    std::exit(dosError);
}

void StdErrWrite(const char* text) { WriteError(text, std::strlen(text)); }

void EndProgram(int exitCode)
{
    RestoreTerminal();
    std::exit(exitCode);
}
