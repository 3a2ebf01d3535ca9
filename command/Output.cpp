/*
 * Output text collects in one process-wide string until it reaches the threshold or a caller
 * flushes it. A failed write sets a flag that makes later flushes discard their text.
 */
#include "command/Output.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t FlushAtBytes = 16384;

struct OutputStateRecord {
    std::string Pending;
    bool Failed = false;  // standard output is gone: later text is dropped
};

OutputStateRecord OutputState;

}  // namespace

void OutFlush()
{
    const char* bytes = OutputState.Pending.data();
    std::size_t left = OutputState.Pending.size();
    while (left > 0 && !OutputState.Failed) {
        ssize_t n = write(STDOUT_FILENO, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            OutputState.Failed = true;
            break;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    // Cleared after a failed write too, so text nobody can receive doesn't pile up in memory.
    OutputState.Pending.clear();
}

void OutText(std::string_view text)
{
    OutputState.Pending.append(text);
    if (OutputState.Pending.size() >= FlushAtBytes) OutFlush();
}

void OutLine(std::string_view text)
{
    OutText(text);
    OutText("\r\n");
}
