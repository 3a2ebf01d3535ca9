// The emulated mouse driver's pointer: the driver's 640 x 200 pixels moved by
// the distance the terminal's pointer moved, and the buttons held or clicked.
#include "support/term/MousePointer.h"

#include "support/term/Mouse.h"

namespace {

constexpr int PointerWidth = 640;
constexpr int PointerHeight = 200;

// The limit itself is out of range: with 640, a value of 640 becomes 639 and -1 becomes 0.
int ClampPixel(int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; }

// Button 1 maps to no bit, so its press or release changes nothing.
int ButtonBit(int button) { return button == 0 ? MouseLeft : button == 2 ? MouseRight : 0; }

void ApplyButtons(MousePointer& pointer, const MouseReport& report)
{
    // Must come before the button test: code 64 has low bits 0 and would count as a left press.
    if (report.Code & 64) return;  // the wheel
    int button = report.Code & 3;
    bool motion = (report.Code & 32) != 0;
    if (button == 3) {
        if (!report.Release) pointer.Buttons = MouseNone;  // legacy release, or motion with none held
    } else if (report.Release) {
        pointer.Buttons &= ~ButtonBit(button);
    } else if (!motion) {
        pointer.Buttons |= ButtonBit(button);
        pointer.Pressed |= ButtonBit(button);
    }
}

}  // namespace

void MousePointerReset(MousePointer& pointer) { pointer = {PointerWidth / 2, PointerHeight / 2, 0, 0, false, 0, 0}; }

int MousePointerTakeButtons(MousePointer& pointer)
{
    int buttons = pointer.Buttons | pointer.Pressed;
    pointer.Pressed = 0;
    return buttons;
}

void MousePointerMoveTo(MousePointer& pointer, int column, int row)
{
    // LastX and LastY stay as they are, so the next report moves the pointer on from here. Column
    // 0 gives -1, clamped to 0.
    pointer.X = ClampPixel(column * 8 - 1, PointerWidth);
    pointer.Y = ClampPixel(row * 8 - 1, PointerHeight);
}

void MousePointerApply(MousePointer& pointer, const MouseReport& report)
{
    int x = (report.Column - 1) * 8;
    int y = (report.Row - 1) * 8;
    if (pointer.HasLast) {
        // With X 320 and LastX 80, a report at column 13 gives x 96 and moves X to 336.
        pointer.X = ClampPixel(pointer.X + x - pointer.LastX, PointerWidth);
        pointer.Y = ClampPixel(pointer.Y + y - pointer.LastY, PointerHeight);
    }
    // Kept even when X was clamped, so turning back from an edge moves the pointer at once.
    pointer.LastX = x;
    pointer.LastY = y;
    pointer.HasLast = true;
    ApplyButtons(pointer, report);
}
