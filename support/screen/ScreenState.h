// Internal to the screen library: the one state record that the cell model,
// the screen console and the toolkit share, and the helpers over it.
#pragma once

#include <cstddef>

#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"

constexpr int ScreenSlotCount = 4;
constexpr std::size_t ScreenSlotBytes = sizeof(ScreenCell) * ScreenColumns * ScreenRows;
static_assert(ScreenSlotBytes == 4000, "a stored screen is the 4000 bytes of video memory");

constexpr unsigned char BlankChar = ' ';
constexpr unsigned char ScreenDefaultAttr = 7;

struct StoredScreen {
    ScreenCell* Cells;  // ScreenSlotBytes from the memory area, or null when empty
    int CursorColumn;
    int CursorRow;
    CursorShape Shape;
};

struct ScreenStateRecord {
    ScreenCell Cells[ScreenRows][ScreenColumns];
    int CursorColumn;
    int CursorRow;
    CursorShape Shape;
    unsigned char Attr;  // the console's current attribute
    bool Monochrome;
    StoredScreen Slots[ScreenSlotCount];
    const ScreenSink* Sink;
};

extern ScreenStateRecord ScreenState;

int ClampTo(int value, int low, int high);
ScreenCell& ModelCell(int column, int row);
void FillModelRow(int row, ScreenCell cell);
// Every cell blank in attr.
void BlankModel(unsigned char attr);
// Tells the sink that one step of an effect is drawn.
void SinkStep();
