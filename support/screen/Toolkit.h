// The screen toolkit: cells written directly into the screen model, without
// moving the cursor unless said, saved and restored screens and areas, and
// the cursor's shape.
#pragma once

#include "support/screen/Screen.h"
#include "support/text/Text.h"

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
