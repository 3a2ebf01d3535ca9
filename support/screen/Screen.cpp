// The cell model of the 80 x 25 PC text screen and its state. No terminal
// library here: the renderer watches through ScreenSink.
#include "support/screen/Screen.h"

#include "support/memory/Memory.h"
#include "support/screen/ScreenState.h"

namespace {

// Being constexpr, it fills ScreenState before any run-time initialiser runs; the empty braces
// leave the slots and sink null.
constexpr ScreenStateRecord InitialState()
{
    ScreenStateRecord state = {};
    for (auto& row : state.Cells)
        for (ScreenCell& cell : row) cell = {BlankChar, ScreenDefaultAttr};
    state.CursorColumn = 1;
    state.CursorRow = 1;
    state.Attr = ScreenDefaultAttr;
    return state;
}

}  // namespace

ScreenStateRecord ScreenState = InitialState();

int ClampTo(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Unchecked: callers keep to 1..80 and 1..25, so (80, 25) is Cells[24][79].
ScreenCell& ModelCell(int column, int row) { return ScreenState.Cells[row - 1][column - 1]; }

void FillModelRow(int row, ScreenCell cell)
{
    for (int column = 1; column <= ScreenColumns; ++column) ModelCell(column, row) = cell;
}

void SinkStep()
{
    if (ScreenState.Sink && ScreenState.Sink->Step) ScreenState.Sink->Step();
}

void BlankModel(unsigned char attr)
{
    // The cursor stays put; CrtClear homes it itself.
    for (int row = 1; row <= ScreenRows; ++row) FillModelRow(row, {BlankChar, attr});
}

void ScreenReset()
{
    // Blocks go back before the assignment below wipes their pointers; otherwise they would stay
    // counted as in use and AreaSetSize would do nothing.
    for (StoredScreen& slot : ScreenState.Slots)
        if (slot.Cells) AreaRelease(slot.Cells);
    // The sink and the monochrome answer are set from outside, not drawn, so they are carried
    // across the reset.
    const ScreenSink* sink = ScreenState.Sink;
    bool monochrome = ScreenState.Monochrome;
    ScreenState = InitialState();
    ScreenState.Sink = sink;
    ScreenState.Monochrome = monochrome;
}

void ScreenSetSink(const ScreenSink* sink) { ScreenState.Sink = sink; }
void ScreenSetMonochrome(bool monochrome) { ScreenState.Monochrome = monochrome; }
bool ScreenIsMonochrome() { return ScreenState.Monochrome; }

const ScreenCell& ScreenCellAt(int column, int row)
{
    // Clamping makes a read outside the screen give the nearest edge cell: (0, 30) reads (1, 25).
    return ModelCell(ClampTo(column, 1, ScreenColumns), ClampTo(row, 1, ScreenRows));
}
int ScreenCursorColumn() { return ScreenState.CursorColumn; }
int ScreenCursorRow() { return ScreenState.CursorRow; }
CursorShape ScreenCursorShape() { return ScreenState.Shape; }
