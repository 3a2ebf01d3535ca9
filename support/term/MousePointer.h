// The emulated mouse driver's pointer arithmetic: pure, fed the decoder's
// mouse reports.
#pragma once

#include "support/term/KeyDecode.h"

// The emulated mouse driver's pointer, in the driver's pixels (640 x 200, 8
// to a cell). A report moves it by the distance the real pointer moved since
// the previous report; the first report only sets that reference.
struct MousePointer {
    int X;
    int Y;
    int LastX;
    int LastY;
    bool HasLast;
    int Buttons;  // MouseButtons bits held down now
    int Pressed;  // buttons pressed since the last read, even if released again
};

void MousePointerReset(MousePointer& pointer);  // centre, no buttons, no reference
// The buttons to report: those held down, and those pressed since the last
// read, so a click whose press and release arrive together is not lost.
int MousePointerTakeButtons(MousePointer& pointer);
void MousePointerMoveTo(MousePointer& pointer, int column, int row);
void MousePointerApply(MousePointer& pointer, const MouseReport& report);
