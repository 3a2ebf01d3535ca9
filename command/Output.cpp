#include "command/Output.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t FlushAtBytes = 16384;

struct OutputState {
    std::string Pending;
    bool Failed = false;  // standard output is gone: later text is dropped
};

OutputState Output;

}  // namespace

void OutFlush()
{
    const char* bytes = Output.Pending.data();
    std::size_t left = Output.Pending.size();
    while (left > 0 && !Output.Failed) {
        ssize_t n = write(STDOUT_FILENO, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Output.Failed = true;
            break;
        }
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    Output.Pending.clear();
}

void OutText(std::string_view text)
{
    Output.Pending.append(text);
    if (Output.Pending.size() >= FlushAtBytes) OutFlush();
}

void OutLine(std::string_view text)
{
    OutText(text);
    OutText("\r\n");
}
