// Command input: one line read byte by byte from the console with echo and
// erasing, while the modem carrier is watched when the configuration asks
// for it. A lost carrier (or, on this platform, a lost standard input) ends
// the line as "EXIT" after the alarm, so that the driver logs the user out.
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
constexpr std::uint16_t CarrierDetectBit = 0x80;
constexpr char EraseEcho[] = {8, ' ', 8};
constexpr char LostCarrierEntry[] = "NO CARRIER detected, program exiting";
constexpr char LostCarrierNotice[] = "NO CARRIER PRESENT!";

void Erase(Str& line)
{
    if (line.Empty()) return;
    StdWriteRaw(EraseEcho, int(sizeof EraseEcho));
    line.DropLast();
}

// A printable character joins the line and is echoed. Once the line holds
// 255 characters it is neither stored nor echoed, so the screen always shows
// exactly the line that will run.
void AddPrintable(Str& line, unsigned char b)
{
    if (line.Append(char(b))) StdWriteChar(char(b));
}

// Handles one byte by its class; returns true when it ends the line.
bool HandleByte(unsigned char b, Str& line)
{
    if (b == Backspace || b == Delete) {
        Erase(line);
    } else if (b == CarriageReturn) {
        StdWriteLn();
        return true;
    } else if (b >= FirstPrintable && b <= LastPrintable) {
        AddPrintable(line, b);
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
}

}  // namespace

bool CarrierPresent()
{
    return (FossilStatus(ShellState.ComPort - 1) & CarrierDetectBit) != 0;
}

void ReadCommand(Str& line)
{
    bool watching = LeftChars(1, ShellState.CarrierCheck) == "Y";
    line.Clear();
    ConsoleLineBegin(watching);
    bool done = false;
    while (!done) {
        unsigned char b = PollConsoleByte();
        if (b != 0) done = HandleByte(b, line);
        if ((watching && !CarrierPresent()) || ConsoleLineLost()) {
            HandleLostCarrier(line);
            done = true;
        }
    }
    ConsoleLineEnd();
}
