// The mouse driver, emulated over the terminal's mouse reports (xterm any-
// motion tracking, SGR encoding): positions in 8-pixel cells. A terminal
// cannot move the pointer, so MouseMoveTo sets a virtual pointer that later
// reports move by the distance the real pointer moved.
#pragma once

enum MouseButtons : int { MouseNone = 0, MouseLeft = 1, MouseRight = 2, MouseBoth = 3 };

// Function 0: reset and status. True when mouse reports are available.
bool MouseReset();

// Function 3: column = x div 8, row = y div 8 (0-based cells), buttons.
void MouseRead(int& column, int& row, int& buttons);

// Function 4: pointer to x = column * 8 - 1, y = row * 8 - 1.
void MouseMoveTo(int column, int row);
