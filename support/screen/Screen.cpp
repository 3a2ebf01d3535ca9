// The screen toolkit over the cell model of the 80 x 25 PC text screen. No
// terminal library here: the terminal layer watches through ScreenSink.
#include "support/screen/Screen.h"

#include <cstdio>
#include <cstring>

#include "support/dos/Memory.h"
#include "support/system/RunError.h"

namespace {

constexpr int SlotCount = 4;
constexpr std::size_t SlotBytes = sizeof(ScreenCell) * ScreenColumns * ScreenRows;
static_assert(SlotBytes == 4000, "a stored screen is the 4000 bytes of video memory");

constexpr unsigned char Blank = ' ';
constexpr unsigned char DefaultAttr = 7;

struct StoredScreen {
    ScreenCell* Cells;  // SlotBytes from the memory area, or null when empty
    int CursorColumn;
    int CursorRow;
    CursorShape Shape;
};

struct ScreenState {
    ScreenCell Cells[ScreenRows][ScreenColumns];
    int CursorColumn;
    int CursorRow;
    CursorShape Shape;
    unsigned char Attr;  // the console's current attribute
    bool Monochrome;
    StoredScreen Slots[SlotCount];
    const ScreenSink* Sink;
};

constexpr ScreenState InitialState()
{
    ScreenState state = {};
    for (auto& row : state.Cells)
        for (ScreenCell& cell : row) cell = {Blank, DefaultAttr};
    state.CursorColumn = 1;
    state.CursorRow = 1;
    state.Attr = DefaultAttr;
    return state;
}

ScreenState State = InitialState();

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

ScreenCell& CellAt(int column, int row) { return State.Cells[row - 1][column - 1]; }

void FillRow(int row, ScreenCell cell)
{
    for (int column = 1; column <= ScreenColumns; ++column) CellAt(column, row) = cell;
}

void SinkStep()
{
    if (State.Sink && State.Sink->Step) State.Sink->Step();
}

void BlankModel(unsigned char attr)
{
    for (int row = 1; row <= ScreenRows; ++row) FillRow(row, {Blank, attr});
}

}  // namespace

void ScreenReset()
{
    for (StoredScreen& slot : State.Slots)
        if (slot.Cells) AreaRelease(slot.Cells);
    const ScreenSink* sink = State.Sink;
    bool monochrome = State.Monochrome;
    State = InitialState();
    State.Sink = sink;
    State.Monochrome = monochrome;
}

void ScreenSetSink(const ScreenSink* sink) { State.Sink = sink; }
void ScreenSetMonochrome(bool monochrome) { State.Monochrome = monochrome; }
bool ScreenIsMonochrome() { return State.Monochrome; }

const ScreenCell& ScreenCellAt(int column, int row)
{
    return CellAt(Clamp(column, 1, ScreenColumns), Clamp(row, 1, ScreenRows));
}
int ScreenCursorColumn() { return State.CursorColumn; }
int ScreenCursorRow() { return State.CursorRow; }
CursorShape ScreenCursorShape() { return State.Shape; }

// --- The screen console. ---

namespace {

void ScrollUp()
{
    std::memmove(&State.Cells[0], &State.Cells[1], sizeof(State.Cells[0]) * (ScreenRows - 1));
    FillRow(ScreenRows, {Blank, State.Attr});
}

void NextRow()
{
    State.CursorColumn = 1;
    if (State.CursorRow == ScreenRows)
        ScrollUp();
    else
        ++State.CursorRow;
}

void SinkWrite(const char* bytes, int count)
{
    if (count > 0 && State.Sink && State.Sink->ConsoleWrite) State.Sink->ConsoleWrite(bytes, count);
}

void SinkLineEnd(bool wrapped)
{
    if (State.Sink && State.Sink->ConsoleLineEnd) State.Sink->ConsoleLineEnd(wrapped);
}

}  // namespace

void ConsoleGotoXY(int column, int row)
{
    State.CursorColumn = Clamp(column, 1, ScreenColumns);
    State.CursorRow = Clamp(row, 1, ScreenRows);
    if (State.Sink && State.Sink->ConsoleGotoXY) State.Sink->ConsoleGotoXY(State.CursorColumn, State.CursorRow);
}

void ConsoleSetAttr(unsigned char attr)
{
    State.Attr = attr;
    if (State.Sink && State.Sink->ConsoleSetAttr) State.Sink->ConsoleSetAttr(attr);
}

unsigned char ConsoleAttr() { return State.Attr; }

// Carriage return and line feed act as on the DOS console; every other byte
// is a character cell. The sink gets the same text in runs cut at each wrap.
void ConsoleWrite(const Str& text)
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
            if (c == '\r')
                State.CursorColumn = 1;
            else if (State.CursorRow == ScreenRows)
                ScrollUp();
            else
                ++State.CursorRow;
            continue;
        }
        CellAt(State.CursorColumn, State.CursorRow) = {static_cast<unsigned char>(c), State.Attr};
        ++runLength;
        if (++State.CursorColumn > ScreenColumns) {
            SinkWrite(run, runLength);
            SinkLineEnd(true);
            run = &text.Chars[i + 1];
            runLength = 0;
            NextRow();
        }
    }
    SinkWrite(run, runLength);
}

void ConsoleWriteLn()
{
    NextRow();
    SinkLineEnd(false);
}

void ConsoleClear()
{
    BlankModel(State.Attr);
    State.CursorColumn = 1;
    State.CursorRow = 1;
    if (State.Sink && State.Sink->ConsoleClear) State.Sink->ConsoleClear();
}

// --- Toolkit calls. ---

void PutText(int column, int row, int fg, int bg, const Str& text)
{
    if (row < 1 || row > ScreenRows) return;
    auto attr = static_cast<unsigned char>((bg * 16 + fg) & 0xFF);
    for (std::size_t i = 0; i < text.Size(); ++i) {
        int at = column + static_cast<int>(i);
        if (at > ScreenColumns) break;
        if (at >= 1) CellAt(at, row) = {static_cast<unsigned char>(text.Chars[i]), attr};
    }
}

Str RepeatChar(int count, char c)
{
    Str result;
    for (int i = 0; i < count && !result.Full(); ++i) result.Append(c);
    return result;
}

namespace {

// One rectangle of the growing frame: border cells c, blank inside.
void DrawFrame(int left, int top, int right, int bottom, unsigned char attr, unsigned char c)
{
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
            bool border = row == top || row == bottom || column == left || column == right;
            CellAt(column, row) = {border ? c : Blank, attr};
        }
}

// The edge after step of steps, moving linearly from the centre to the target.
int Grown(int centre, int target, int step, int steps) { return centre + (target - centre) * step / steps; }

}  // namespace

// The frame grows in proportion on both axes, so the last step is exactly the
// requested rectangle whatever its shape. Coordinates are clipped to the screen.
void GrowFrame(int col1, int row1, int col2, int row2, int fg, int bg, unsigned char c)
{
    col1 = Clamp(col1, 1, ScreenColumns);
    col2 = Clamp(col2, 1, ScreenColumns);
    row1 = Clamp(row1, 1, ScreenRows);
    row2 = Clamp(row2, 1, ScreenRows);
    if (col1 > col2 || row1 > row2) return;
    auto attr = static_cast<unsigned char>((bg * 16 + fg) & 0xFF);
    int centreColumn = (col1 + col2) / 2;
    int centreRow = (row1 + row2) / 2;
    int steps = (col2 - col1) / 2 > (row2 - row1) / 2 ? (col2 - col1) / 2 : (row2 - row1) / 2;
    if (steps < 1) steps = 1;
    for (int step = 1; step <= steps; ++step) {
        DrawFrame(Grown(centreColumn, col1, step, steps), Grown(centreRow, row1, step, steps),
                  Grown(centreColumn, col2, step, steps), Grown(centreRow, row2, step, steps), attr, c);
        SinkStep();
    }
}

namespace {

StoredScreen* Slot(int slot) { return slot >= 1 && slot <= SlotCount ? &State.Slots[slot - 1] : nullptr; }

// The toolkit's own fatal error: the screen cannot be kept. Standard error
// carries it because the screen itself may be the terminal's alternate one.
[[noreturn]] void StoreScreenFailed()
{
    std::fputs("Screen toolkit: not enough memory to store the screen\r\n", stderr);
    std::fflush(stderr);
    EndProgram(0);
}

}  // namespace

// A slot outside 1..4 is ignored; storing into a slot again reuses its block.
void StoreScreen(int slot)
{
    StoredScreen* stored = Slot(slot);
    if (!stored) return;
    if (!stored->Cells) stored->Cells = static_cast<ScreenCell*>(AreaAllocate(SlotBytes));
    if (!stored->Cells) StoreScreenFailed();
    std::memcpy(stored->Cells, State.Cells, SlotBytes);
    stored->CursorColumn = State.CursorColumn;
    stored->CursorRow = State.CursorRow;
    stored->Shape = State.Shape;
}

namespace {

// Step k of the slide-in: stored columns 1..k stand in columns 81-k..80.
void SlideStep(const ScreenCell* stored, int k)
{
    for (int row = 0; row < ScreenRows; ++row)
        std::memcpy(&State.Cells[row][ScreenColumns - k], &stored[row * ScreenColumns], sizeof(ScreenCell) * k);
}

}  // namespace

// Effect 2 slides the stored screen in from the right; every other effect
// shows it at once. An empty slot changes nothing.
void RecallScreen(int slot, int effect)
{
    StoredScreen* stored = Slot(slot);
    if (!stored || !stored->Cells) return;
    if (effect == 2) {
        for (int k = 1; k <= ScreenColumns; ++k) {
            SlideStep(stored->Cells, k);
            SinkStep();
        }
    } else {
        std::memcpy(State.Cells, stored->Cells, SlotBytes);
    }
    State.CursorColumn = stored->CursorColumn;
    State.CursorRow = stored->CursorRow;
    State.Shape = stored->Shape;
}

void DropScreen(int slot)
{
    StoredScreen* stored = Slot(slot);
    if (!stored || !stored->Cells) return;
    AreaRelease(stored->Cells);
    stored->Cells = nullptr;
}

// Cells of the rectangle that lie off the screen are saved as blanks in
// attribute 7 and not restored; the buffer layout stays row by row.
void SaveArea(int col1, int row1, int col2, int row2, ScreenCell* buffer)
{
    if (col1 > col2 || row1 > row2) return;
    for (int row = row1; row <= row2; ++row)
        for (int column = col1; column <= col2; ++column) {
            bool on = column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
            *buffer++ = on ? CellAt(column, row) : ScreenCell{Blank, DefaultAttr};
        }
}

void RestoreArea(int col1, int row1, int col2, int row2, const ScreenCell* buffer)
{
    if (col1 > col2 || row1 > row2) return;
    for (int row = row1; row <= row2; ++row)
        for (int column = col1; column <= col2; ++column) {
            ScreenCell cell = *buffer++;
            if (column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows) CellAt(column, row) = cell;
        }
}

void MoveCursor(int column, int row)
{
    State.CursorColumn = Clamp(column, 1, ScreenColumns);
    State.CursorRow = Clamp(row, 1, ScreenRows);
}

void ShowCursor() { State.Shape = CursorShape::Normal; }
void HalfBlockCursor() { State.Shape = CursorShape::HalfBlock; }
void HideCursor() { State.Shape = CursorShape::Hidden; }
