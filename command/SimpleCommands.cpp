// The commands that touch no files: CLS, DATE, TIME, ECHO, EXIT, REM, VER.
#include <cstdio>

#include "command/Commands.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "generated/Version.h"
#include "support/dos/Clock.h"

namespace {

constexpr std::string_view DayAbbrev[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool IsBlankOnly(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace

int RunCls(const CommandLine&)
{
    // Home, then erase the whole screen: the ANSI form that every terminal
    // emulator and the Linux console understand.
    OutText("\x1b[H\x1b[2J");
    return 0;
}

int RunDate(const CommandLine&)
{
    DosDate date = GetDate();
    char text[48];
    std::snprintf(text, sizeof text, "Current date is %s %02d-%02d-%04d",
                  DayAbbrev[static_cast<unsigned>(date.DayOfWeek) % 7].data(), date.Month, date.Day, date.Year);
    OutLine(text);
    return 0;
}

int RunTime(const CommandLine&)
{
    DosTime time = GetTime();
    int hour12 = time.Hour % 12 == 0 ? 12 : time.Hour % 12;
    char text[48];
    std::snprintf(text, sizeof text, "Current time is %2d:%02d:%02d.00%c", hour12, time.Minute, time.Second,
                  time.Hour < 12 ? 'a' : 'p');
    OutLine(text);
    return 0;
}

// ECHO alone tells the echo state; "ECHO." (or any one separator followed by
// nothing) writes an empty line; ON and OFF only switch batch echo, which a
// single command line does not have.
int RunEcho(const CommandLine& line)
{
    if (IsBlankOnly(line.Tail)) {
        OutLine("ECHO is on");
        return 0;
    }
    std::string_view text = std::string_view(line.Tail).substr(1);
    std::string word = UpperAscii(text);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    std::size_t first = word.find_first_not_of(' ');
    if (first != std::string::npos && (word.substr(first) == "ON" || word.substr(first) == "OFF")) return 0;
    OutLine(text);
    return 0;
}

int RunExit(const CommandLine&) { return 0; }

int RunRem(const CommandLine&) { return 0; }

int RunVer(const CommandLine&)
{
    OutLine();
    OutLine("Belkarn Command Interpreter version " BELKARN_VERSION);
    OutLine();
    return 0;
}
