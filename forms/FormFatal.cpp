// The form engine's fatal errors: a misuse of its calls, or too little
// memory for the table, shows one line on row 12, waits for a key and ends
// the program with exit code 0.
#include "forms/FormState.h"
#include "support/memory/Memory.h"
#include "support/screen/Renderer.h"
#include "support/screen/Toolkit.h"
#include "support/system/RunError.h"
#include "support/term/Keys.h"
#include "support/text/TextOps.h"

namespace {

// Each line is Head, then the value (when WithValue), then Tail. The texts
// are kept exactly as operators and their documentation know them, odd
// spellings included. Numbers 12 and up are the engine's own refusals of
// definitions it cannot draw or edit.
struct FatalLine {
    int Number;
    const char* Head;
    bool WithValue;
    const char* Tail;
};

constexpr FatalLine FatalLines[] = {
    {1, "Fatal Error 1: Invalid value of ", true, " in IO_SetFields with a MaxInputFields of "},
    {2, "Fatal Error 2 : Insufficient Memory on Heap. Available ", false, ". Required "},
    {3, "Fatal Error 3 : Define IO_Setfields before IO_DefineStr", false, ""},
    {4, "Fatal Error 4 : IO_DefineStr ID: ", true, " out of range"},
    {5, "Fatal Error 5 : Invalid exit field defined in IO_DefinStr ID: ", true, ""},
    {6, "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: ", true, ""},
    {7, "Fatal Error 7 : Define IO_Setfields before IO_DefineMsg", false, ""},
    {8, "Fatal Error 8 : IO_DefineMsg ID: ", true, " out of range"},
    {9, "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: ", true, ""},
    {10, "Fatal Error 10 : Only use IO_ResetFields after IO_Setfields", false, ""},
    {11, "Fatal Error 11 : IO_Setfields already operative, reset with IO_Resetfields", false, ""},
    {12, "Fatal Error 12 : Picture past column 80 defined in IO_DefineStr ID: ", true, ""},
    {13, "Fatal Error 13 : No input position in picture defined in IO_DefineStr ID: ", true, ""},
    {14, "Fatal Error 14 : Define IO_DefineStr before drawing or editing ID: ", true, ""},
    {15, "Fatal Error 15 : Define IO_Setfields before IO_DisplayFields or IO_EditFields", false, ""},
};

Str FatalErrorLine(int number, long value)
{
    Str line;
    for (const FatalLine& entry : FatalLines) {
        if (entry.Number != number) continue;
        line.Append(entry.Head);
        if (number == 2) line.Append(NumberText(static_cast<long>(LargestFreeBlock())));
        if (entry.WithValue) line.Append(NumberText(value));
        line.Append(entry.Tail);
        if (number == 1) line.Append(NumberText(MaxInputFields));
        if (number == 2) line.Append(NumberText(value));
        return line;
    }
    line.Append("Fatal Error ");
    line.Append(NumberText(number));
    return line;
}

// Waits, without spinning, until a key is waiting; the key is left unread.
void WaitForKey()
{
    while (!KeyWaiting()) KeyWaitInput(-1);
}

}  // namespace

// Right-aligned in 20 characters, then the leading blanks removed: plain
// decimal digits.
Str NumberText(long value) { return IntToText(value); }

void FatalError(int number, long value)
{
    PutText(1, 12, 0, 7, FatalErrorLine(number, value));
    ScreenRefresh();
    WaitForKey();
    EndProgram(0);
}
