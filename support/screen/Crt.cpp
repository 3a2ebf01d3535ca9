// The screen console over the cell model: text at the cursor, line ends,
// wrapping and scrolling, mirrored to the sink for the shell-mode terminal.
#include "support/screen/Crt.h"

#include <cstring>

#include "support/screen/ScreenState.h"

namespace {

void ScrollUp()
{
    std::memmove(&ScreenState.Cells[0], &ScreenState.Cells[1], sizeof(ScreenState.Cells[0]) * (ScreenRows - 1));
    FillModelRow(ScreenRows, {BlankChar, ScreenState.Attr});
}

void NextRow()
{
    ScreenState.CursorColumn = 1;
    if (ScreenState.CursorRow == ScreenRows) ScrollUp();
    else ++ScreenState.CursorRow;
}

void SinkWrite(const char* bytes, int count)
{
    if (count > 0 && ScreenState.Sink && ScreenState.Sink->CrtWrite) ScreenState.Sink->CrtWrite(bytes, count);
}

void SinkLineEnd(bool wrapped)
{
    if (ScreenState.Sink && ScreenState.Sink->CrtLineEnd) ScreenState.Sink->CrtLineEnd(wrapped);
}

}  // namespace

void CrtGotoXY(int column, int row)
{
    ScreenState.CursorColumn = ClampTo(column, 1, ScreenColumns);
    ScreenState.CursorRow = ClampTo(row, 1, ScreenRows);
    if (ScreenState.Sink && ScreenState.Sink->CrtGotoXY)
        ScreenState.Sink->CrtGotoXY(ScreenState.CursorColumn, ScreenState.CursorRow);
}

void CrtSetAttr(unsigned char attr)
{
    ScreenState.Attr = attr;
    if (ScreenState.Sink && ScreenState.Sink->CrtSetAttr) ScreenState.Sink->CrtSetAttr(attr);
}

unsigned char CrtAttr() { return ScreenState.Attr; }

// Carriage return and line feed act as on the DOS console; every other byte
// is a character cell. The sink gets the same text in runs cut at each wrap.
void CrtWrite(const Str& text)
{
    const char* run = text.Chars;
    int runLength = 0;
    for (std::size_t i = 0; i < text.Size(); ++i) {
        char c = text.Chars[i];
        if (c == '\r' || c == '\n') {
            SinkWrite(run, runLength);
            SinkWrite(&text.Chars[i], 1);
            run = &text.Chars[i + 1];
            runLength = 0;
            if (c == '\r') ScreenState.CursorColumn = 1;
            else if (ScreenState.CursorRow == ScreenRows) ScrollUp();
            else ++ScreenState.CursorRow;
            continue;
        }
        ModelCell(ScreenState.CursorColumn, ScreenState.CursorRow) = {static_cast<unsigned char>(c), ScreenState.Attr};
        ++runLength;
        if (++ScreenState.CursorColumn > ScreenColumns) {
            SinkWrite(run, runLength);
            SinkLineEnd(true);
            run = &text.Chars[i + 1];
            runLength = 0;
            NextRow();
        }
    }
    SinkWrite(run, runLength);
}

void CrtWriteLn()
{
    NextRow();
    SinkLineEnd(false);
}

void CrtClear()
{
    BlankModel(ScreenState.Attr);
    ScreenState.CursorColumn = 1;
    ScreenState.CursorRow = 1;
    if (ScreenState.Sink && ScreenState.Sink->CrtClear) ScreenState.Sink->CrtClear();
}
