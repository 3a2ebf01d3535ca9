// A small form program for the terminal tests: three fields in a ring,
// edited until Esc, then the texts and the exit code on standard output.
// Row 8 holds PC glyphs whose bytes are control codes on a terminal; rows 10
// to 25 looks that take the renderer's care: blinking text with blanks, a
// long bright blank, a blue band to the right edge, and the screen's last
// cell.
//
// With FORM_MODEL_DUMP set to a path, F1 writes the screen model there as
// the terminal should show it now (see ModelDump.h): the form engine has
// sent every change to the terminal before it reads a key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "forms/FormEngine.h"
#include "forms/KeyReader.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/screen/Toolkit.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/text/TextOps.h"
#include "tests/support/term/ModelDump.h"

namespace {

Str Texts[3];

void DefineForm()
{
    PutText(2, 2, 15, 0, Str("Name:"));
    PutText(2, 4, 15, 0, Str("Note:"));
    PutText(2, 6, 15, 0, Str("Num:"));
    PutText(2, 8, 7, 0, Str("Glyphs:\x01\x1b\x7f\xb0."));
    PutText(2, 10, 15, 14, Str(" Blinks, bright on brown "));
    PutText(2, 12, 14, 0, Str("Bright[                    ]"));
    PutText(41, 14, 15, 1, RepeatChar(40, ' '));
    PutText(71, 25, 0, 3, Str("last cell!"));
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

// Writes the model where FORM_MODEL_DUMP says, whole or not at all.
void DumpModel(std::uint8_t key, std::uint8_t, Str&)
{
    const char* path = std::getenv("FORM_MODEL_DUMP");
    if (key != KeyF1 || path == nullptr) return;
    std::string bytes;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) {
            bytes += static_cast<char>(ScreenCellAt(column, row).Char);
            bytes += static_cast<char>(ScreenCellAt(column, row).Attr);
        }
    bytes += static_cast<char>(ScreenCursorColumn());
    bytes += static_cast<char>(ScreenCursorRow());
    bytes += static_cast<char>(ScreenCursorShape());
    std::string part = std::string(path) + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) return;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) == 0 && written) std::rename(part.c_str(), path);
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
    IO_SetKeyHook(DumpModel);
    ShowCursor();
    std::int16_t exitCode = -1;
    IO_EditFields(exitCode);
    IO_ResetFields();
    // The last things drawn are bright, as the configuration screen's closing
    // message is: a line, and the last row cleared for the report that follows
    // there where the terminal has no alternate screen.
    PutText(2, 23, 14, 0, Str("Done."));
    PutText(71, 25, 14, 0, RepeatChar(10, ' '));
    ScreenEndFullScreen();
    Report(exitCode);
    EndProgram(0);
}
