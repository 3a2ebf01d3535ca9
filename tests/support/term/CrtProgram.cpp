// The screen console in shell mode, for the terminal tests: from the bottom
// row (where the banner goes), a text of 85 characters, which wraps after
// column 80, and a line end; then "end" on a line of its own.
#include "support/screen/Crt.h"
#include "support/screen/Renderer.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/screen/Toolkit.h"

int main()
{
    ConsoleStartup();
    ScreenStartup();
    CrtGotoXY(1, 25);
    Str text = RepeatChar(80, 'a');
    text.Append("bcdef");
    CrtWrite(text);
    CrtWriteLn();
    CrtWrite(Str("end"));
    CrtWriteLn();
    EndProgram(0);
}
