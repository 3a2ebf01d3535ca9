// Command input: one line read byte by byte from the console with echo and
// erasing, while the modem carrier is watched when the configuration asks
// for it. A lost carrier (or, on this platform, a lost standard input) ends
// the line as "EXIT" after the alarm, so that the driver logs the user out;
// so do the operator's bounds at the prompt (the idle timer, the session's
// time limit) and belkarn-admin kick, each with its own entry and notice.
// A warning of the bounds stands on a line of its own, after which the
// prompt and the line typed so far are shown again.
//
// Type-ahead that the terminal itself echoed (typed while a command ran, or
// before the prompt showed) is not echoed again: it stands where the
// terminal showed it, not after the prompt. Erasing one of its characters
// takes it out of the line but writes nothing, since the erase sequence
// would rub out the prompt instead; the screen after the prompt therefore
// always shows the part of the line that the shell echoed.
#include "shell/Shell.h"
#include "shell/Session.h"
#include "shell/ShellState.h"
#include "support/system/Console.h"
#include "support/system/SessionRegistry.h"
#include "support/system/Serial.h"
#include "support/text/TextOps.h"

namespace {

constexpr char EraseEcho[] = {8, ' ', 8};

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

// Handles one byte by its class (ScreeningRules.h); returns true when it
// ends the line. The line end is always written: the prompt's line ends
// there. Every other control byte and bytes from 128 up are ignored.
bool HandleByte(unsigned char b, LineRecord& line, bool echoed)
{
    switch (ClassOfLineByte(b)) {
    case LineByte::Erase: Erase(line); break;
    case LineByte::End: StdWriteLn(); return true;
    case LineByte::Printable: AddPrintable(line, b, echoed); break;
    case LineByte::Ignored: break;
    }
    return false;
}

// The session ends at the prompt: the line becomes "EXIT", and nothing is
// started for it.
void EndLine(Str& line, SessionEnd why)
{
    AnnounceSessionEnd(why);
    line = "EXIT";
    ConsoleMarkLineLost();
}

// A warning on its own line, then the prompt and the line again, all of it
// now as the shell echoed it.
void Warn(LineRecord& line, BoundsEvent warning)
{
    StdWriteLn();
    WriteBoundsWarning(warning);
    StdWrite(ShellState.CurrentDir);
    StdWriteChar('>');
    StdWrite(line.Text);
    for (std::size_t i = 0; i < line.Text.Size(); ++i) line.Shown[i] = true;
}

// What the bounds have due after a pass; true when they end the line.
bool ApplyBounds(LineRecord& line)
{
    BoundsEvent due = DueBoundsEvent();
    if (due == BoundsEvent::TimeEnd) EndLine(line.Text, SessionEnd::TimeLimit);
    else if (due == BoundsEvent::IdleEnd) EndLine(line.Text, SessionEnd::IdleTimeout);
    else if (due != BoundsEvent::None) Warn(line, due);
    return due == BoundsEvent::TimeEnd || due == BoundsEvent::IdleEnd;
}

}  // namespace

bool CarrierPresent() { return (FossilStatus(ShellState.ComPort - 1) & FossilCarrierDetect) != 0; }

// The carrier decision holds for the line and for the command it runs,
// while which the console goes on watching. The idle time counts from the
// line's start and from each key.
void ReadCommand(Str& line)
{
    bool watching = LeftChars(1, ShellState.CarrierCheck) == "Y";
    line.Clear();
    LineRecord record{line, {}};
    ConsoleLineBegin(watching);
    ConsoleWatchCarrier(watching, ShellState.ComPort - 1);
    BoundsLineBegins();
    bool done = false;
    while (!done) {
        ConsoleWakeAt(BoundsWakeAtMs());
        unsigned char b = PollConsoleByte();
        if (b != 0) {
            BoundsKeyRead();
            done = HandleByte(b, record, ConsoleByteEchoed());
        }
        if ((watching && !CarrierPresent()) || ConsoleLineLost()) {
            EndLine(line, SessionKicked() ? SessionEnd::Kicked : SessionEnd::LostCarrier);
            done = true;
        } else if (!done && ApplyBounds(record)) {
            done = true;  // a line already ended runs; a bound due then meets the next line
        }
    }
    ConsoleLineEnd();
}
