// Command input: one line read byte by byte from the console with echo and
// erasing, while the modem carrier is watched when the configuration asks
// for it. A lost carrier (or, on this platform, a lost standard input) ends
// the line as "EXIT" after the alarm, so that the driver logs the user out.
//
// Type-ahead that the terminal itself echoed (typed while a command ran, or
// before the prompt showed) is not echoed again: it stands where the
// terminal showed it, not after the prompt. Erasing one of its characters
// takes it out of the line but writes nothing, since the erase sequence
// would rub out the prompt instead; the screen after the prompt therefore
// always shows the part of the line that the shell echoed.
#include "log/ActivityLog.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/system/Console.h"
#include "support/system/Serial.h"
#include "support/system/Sound.h"
#include "support/text/TextOps.h"

namespace {

constexpr unsigned char Backspace = 8;
constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char Delete = 127;
constexpr unsigned char FirstPrintable = 32;
constexpr unsigned char LastPrintable = 126;
constexpr char EraseEcho[] = {8, ' ', 8};
constexpr char LostCarrierEntry[] = "NO CARRIER detected, program exiting";
constexpr char LostCarrierNotice[] = "NO CARRIER PRESENT!";

// The line being read, and which of its characters the shell echoed after
// the prompt (the others the terminal showed as type-ahead).
struct LineRecord {
    Str& Text;
    bool Shown[Str::MaxLength];
};

void Erase(LineRecord& line)
{
    if (line.Text.Empty()) return;
    if (line.Shown[line.Text.Size() - 1]) StdWriteRaw(EraseEcho, int(sizeof EraseEcho));
    line.Text.DropLast();
}

// A printable character joins the line and is echoed unless the terminal
// has echoed it already. Once the line holds 255 characters it is neither
// stored nor echoed, so the screen always shows the line that will run.
void AddPrintable(LineRecord& line, unsigned char b, bool echoed)
{
    if (!line.Text.Append(char(b))) return;
    line.Shown[line.Text.Size() - 1] = !echoed;
    if (!echoed) StdWriteChar(char(b));
}

// Handles one byte by its class; returns true when it ends the line. The
// line end is always written: the prompt's line ends there.
bool HandleByte(unsigned char b, LineRecord& line, bool echoed)
{
    if (b == Backspace || b == Delete) {
        Erase(line);
    } else if (b == CarriageReturn) {
        StdWriteLn();
        return true;
    } else if (b >= FirstPrintable && b <= LastPrintable) {
        AddPrintable(line, b, echoed);
    }
    return false;  // every other control byte and bytes from 128 up are ignored
}

void HandleLostCarrier(Str& line)
{
    AlertThreeTimes();
    WriteLogEntry(LostCarrierEntry);
    StdWriteLn();
    StdWriteLn();
    StdWrite(LostCarrierNotice);
    StdWriteLn();
    line = "EXIT";
    ConsoleMarkLineLost();
}

}  // namespace

bool CarrierPresent()
{
    return (FossilStatus(ShellState.ComPort - 1) & FossilCarrierDetect) != 0;
}

// The carrier decision holds for the line and for the command it runs,
// while which the console goes on watching.
void ReadCommand(Str& line)
{
    bool watching = LeftChars(1, ShellState.CarrierCheck) == "Y";
    line.Clear();
    LineRecord record{line, {}};
    ConsoleLineBegin(watching);
    ConsoleWatchCarrier(watching, ShellState.ComPort - 1);
    bool done = false;
    while (!done) {
        unsigned char b = PollConsoleByte();
        if (b != 0) done = HandleByte(b, record, ConsoleByteEchoed());
        if ((watching && !CarrierPresent()) || ConsoleLineLost()) {
            HandleLostCarrier(line);
            done = true;
        }
    }
    ConsoleLineEnd();
}
