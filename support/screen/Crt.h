// The screen console: text written at the cursor in the current attribute,
// wrapping at column 80 and scrolling at row 25, as the PC's console did (the
// program uses it before the shell rebinds its console to standard output,
// and in the configuration mode).
#pragma once

#include "support/text/Text.h"

void CrtGotoXY(int column, int row);
void CrtSetAttr(unsigned char attr);
unsigned char CrtAttr();
// Writes at the cursor; column 80 wraps to the next row and a write past row
// 25 scrolls the screen up one row in the current attribute.
void CrtWrite(const Str& text);
void CrtWriteLn();  // carriage return and line feed at the cursor
void CrtClear();    // every cell blank in the current attribute, cursor at 1,1
