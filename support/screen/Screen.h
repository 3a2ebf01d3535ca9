// The screen toolkit over a model of the 80 x 25 PC text screen: each cell a
// code page 437 character byte and an attribute byte (background * 16 +
// foreground, bit 7 blink), plus the cursor's position and shape. Every call
// changes the model; the renderer alone shows it on the terminal. Columns run
// 1..80 and rows 1..25. Calls that write cells do not move the cursor.
#pragma once

#include <cstdint>

#include "support/text/Text.h"

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

enum class CursorShape : unsigned char { Normal, HalfBlock, Hidden };

struct ScreenCell {
    unsigned char Char;
    unsigned char Attr;
};

// Finds out whether the display is monochrome (a terminal without colours);
// shows nothing.
void ScreenStartup();
bool ScreenIsMonochrome();

// The model, for the renderer and for tests.
const ScreenCell& ScreenCellAt(int column, int row);
int ScreenCursorColumn();
int ScreenCursorRow();
CursorShape ScreenCursorShape();

// --- The screen console: text at the cursor in the current attribute. ---
void ConsoleGotoXY(int column, int row);
void ConsoleSetAttr(unsigned char attr);
unsigned char ConsoleAttr();
// Writes at the cursor; column 80 wraps to the next row and a write past row
// 25 scrolls the screen up one row in the current attribute.
void ConsoleWrite(const Str& text);
void ConsoleWriteLn();   // carriage return and line feed at the cursor
void ConsoleClear();     // every cell blank in the current attribute, cursor at 1,1

// --- Toolkit calls. ---
void PutText(int column, int row, int fg, int bg, const Str& text);
Str RepeatChar(int count, char c);
// A one-character frame from (col1,row1) to (col2,row2) with blank inside,
// drawn growing outward from the centre.
void GrowFrame(int col1, int row1, int col2, int row2, int fg, int bg, unsigned char c);
// Keeps a copy of the whole screen and cursor in a numbered slot (1..4); a
// slot takes 4000 bytes of the dynamic memory area, or the toolkit's fatal
// error ends the program.
void StoreScreen(int slot);
// Brings the slot back; effect 2 slides it in from the right edge, one column
// per step (in step k of 80 the stored columns 1..k show in columns 81-k..80).
void RecallScreen(int slot, int effect);
void DropScreen(int slot);
// Copies the rectangle (col1,row1)-(col2,row2) row by row to or from buffer,
// which holds (col2-col1+1)*(row2-row1+1) cells.
void SaveArea(int col1, int row1, int col2, int row2, ScreenCell* buffer);
void RestoreArea(int col1, int row1, int col2, int row2, const ScreenCell* buffer);
void MoveCursor(int column, int row);
void ShowCursor();
void HalfBlockCursor();
void HideCursor();

// --- The full-screen renderer (configuration mode only). ---
// Starts the terminal's alternate screen; false (with a one-line message
// written) when the terminal is smaller than 80 x 25 or is not a terminal.
bool ScreenBeginFullScreen();
// Shows what changed in the model since the last call.
void ScreenRefresh();
// Leaves the alternate screen and puts the terminal back.
void ScreenEndFullScreen();

// --- Where the model's changes go besides the model itself. ---
// The terminal layer (or a test) registers one record of hooks; every member
// may be null. The console hooks mirror console output in shell mode (the
// full-screen renderer registers none: there the model is all). Step is
// called after each step of GrowFrame and of the RecallScreen slide-in, so a
// renderer can show and pace the steps and a test can observe them.
struct ScreenSink {
    void (*ConsoleGotoXY)(int column, int row);
    void (*ConsoleSetAttr)(unsigned char attr);
    void (*ConsoleWrite)(const char* bytes, int count);
    // A line end, or (wrapped) the move to the next row after column 80.
    void (*ConsoleLineEnd)(bool wrapped);
    void (*ConsoleClear)();
    void (*Step)();
};
// Null removes the hooks. The record must outlive its registration.
void ScreenSetSink(const ScreenSink* sink);

// Test seams: the model back to blank cells in attribute 7 with the cursor at
// 1,1 and no slots held; the monochrome answer that ScreenStartup would give.
void ScreenReset();
void ScreenSetMonochrome(bool monochrome);
