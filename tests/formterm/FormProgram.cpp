// A small form program for the terminal tests: three fields in a ring,
// edited until Esc, then the texts and the exit code on standard output.
// Row 8 holds PC glyphs whose bytes are control codes on a terminal.
#include <cstdint>

#include "forms/FormEngine.h"
#include "forms/KeyReader.h"
#include "support/screen/Renderer.h"
#include "support/screen/Toolkit.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/text/TextOps.h"

namespace {

Str Texts[3];

void DefineForm()
{
    PutText(2, 2, 15, 0, Str("Name:"));
    PutText(2, 4, 15, 0, Str("Note:"));
    PutText(2, 6, 15, 0, Str("Num:"));
    PutText(2, 8, 7, 0, Str("Glyphs:\x01\x1b\x7f\xb0."));
    IO_SetFields(3);
    IO_SetSound(false);
    IO_AllowEsc(true);
    IO_DefineStr(1, 3, 2, 3, 2, 10, 2, Texts[0], RepeatChar(10, '!'));
    IO_DefineStr(2, 1, 3, 1, 3, 10, 4, Texts[1], RepeatChar(10, '*'));
    IO_DefineStr(3, 2, 1, 2, 1, 10, 6, Texts[2], Str("###"));
}

void Report(std::int16_t exitCode)
{
    for (int i = 0; i < 3; ++i) {
        Str line = "[";
        line.Append(Texts[i]);
        line.Append("]");
        StdWrite(line);
        StdWriteLn();
    }
    Str code = "exit ";
    code.Append(IntToText(exitCode));
    StdWrite(code);
    StdWriteLn();
}

}  // namespace

int main()
{
    ConsoleStartup();
    ScreenStartup();
    KeyReaderStartup();
    IO_Startup();
    if (!ScreenBeginFullScreen()) EndProgram(1);
    DefineForm();
    ShowCursor();
    std::int16_t exitCode = -1;
    IO_EditFields(exitCode);
    IO_ResetFields();
    ScreenEndFullScreen();
    Report(exitCode);
    EndProgram(0);
}
