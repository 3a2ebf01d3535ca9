// The model of the 80 x 25 PC text screen, as video memory held it: each
// cell a code page 437 character byte and an attribute byte (background *
// 16 + foreground, bit 7 blink), plus the cursor's position and shape.
// Columns run 1..80 and rows 1..25. The screen console (Crt.h) and the
// toolkit (Toolkit.h) change the model; the renderer (Renderer.h) alone
// shows it on the terminal, and tests read it directly.
#pragma once

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

enum class CursorShape : unsigned char { Normal, HalfBlock, Hidden };

struct ScreenCell {
    unsigned char Char;
    unsigned char Attr;
};

// The display is monochrome (a terminal without colours), as ScreenStartup
// found it.
bool ScreenIsMonochrome();

// The model, for the renderer and for tests.
const ScreenCell& ScreenCellAt(int column, int row);
int ScreenCursorColumn();
int ScreenCursorRow();
CursorShape ScreenCursorShape();

// Test seams: the model back to blank cells in attribute 7 with the cursor at
// 1,1 and no slots held; the monochrome answer that ScreenStartup would give.
void ScreenReset();
void ScreenSetMonochrome(bool monochrome);
