// The toolkit calls over the cell model: text, frames, stored screens and
// areas, the cursor.
#include "support/screen/Toolkit.h"

#include <cstdio>
#include <cstring>

#include "support/memory/Memory.h"
#include "support/screen/ScreenState.h"
#include "support/system/RunError.h"

void PutText(int column, int row, int fg, int bg, const Str& text)
{
    if (row < 1 || row > ScreenRows) return;
    auto attr = static_cast<unsigned char>((bg * 16 + fg) & 0xFF);
    for (std::size_t i = 0; i < text.Size(); ++i) {
        int at = column + static_cast<int>(i);
        if (at > ScreenColumns) break;
        if (at >= 1) ModelCell(at, row) = {static_cast<unsigned char>(text.Chars[i]), attr};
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
            ModelCell(column, row) = {border ? c : BlankChar, attr};
        }
}

// The edge after step of steps, moving linearly from the centre to the target.
int Grown(int centre, int target, int step, int steps) { return centre + (target - centre) * step / steps; }

}  // namespace

// The frame grows in proportion on both axes, so the last step is exactly the
// requested rectangle whatever its shape. Coordinates are clipped to the screen.
void GrowFrame(int col1, int row1, int col2, int row2, int fg, int bg, unsigned char c)
{
    col1 = ClampTo(col1, 1, ScreenColumns);
    col2 = ClampTo(col2, 1, ScreenColumns);
    row1 = ClampTo(row1, 1, ScreenRows);
    row2 = ClampTo(row2, 1, ScreenRows);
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

StoredScreen* Slot(int slot) { return slot >= 1 && slot <= ScreenSlotCount ? &ScreenState.Slots[slot - 1] : nullptr; }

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
    if (!stored->Cells) stored->Cells = static_cast<ScreenCell*>(AreaAllocate(ScreenSlotBytes));
    if (!stored->Cells) StoreScreenFailed();
    std::memcpy(stored->Cells, ScreenState.Cells, ScreenSlotBytes);
    stored->CursorColumn = ScreenState.CursorColumn;
    stored->CursorRow = ScreenState.CursorRow;
    stored->Shape = ScreenState.Shape;
}

namespace {

// Step k of the slide-in: stored columns 1..k stand in columns 81-k..80.
void SlideStep(const ScreenCell* stored, int k)
{
    for (int row = 0; row < ScreenRows; ++row)
        std::memcpy(&ScreenState.Cells[row][ScreenColumns - k], &stored[row * ScreenColumns], sizeof(ScreenCell) * k);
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
        std::memcpy(ScreenState.Cells, stored->Cells, ScreenSlotBytes);
    }
    ScreenState.CursorColumn = stored->CursorColumn;
    ScreenState.CursorRow = stored->CursorRow;
    ScreenState.Shape = stored->Shape;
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
            *buffer++ = on ? ModelCell(column, row) : ScreenCell{BlankChar, ScreenDefaultAttr};
        }
}

void RestoreArea(int col1, int row1, int col2, int row2, const ScreenCell* buffer)
{
    if (col1 > col2 || row1 > row2) return;
    for (int row = row1; row <= row2; ++row)
        for (int column = col1; column <= col2; ++column) {
            ScreenCell cell = *buffer++;
            if (column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows) ModelCell(column, row) = cell;
        }
}

void MoveCursor(int column, int row)
{
    ScreenState.CursorColumn = ClampTo(column, 1, ScreenColumns);
    ScreenState.CursorRow = ClampTo(row, 1, ScreenRows);
}

void ShowCursor() { ScreenState.Shape = CursorShape::Normal; }
void HalfBlockCursor() { ScreenState.Shape = CursorShape::HalfBlock; }
void HideCursor() { ScreenState.Shape = CursorShape::Hidden; }
