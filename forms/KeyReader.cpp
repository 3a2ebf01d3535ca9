// The key reader: keystrokes and mouse gestures as single 8-bit codes. The
// mouse serves as a second set of navigation keys: each call puts the
// (hidden) pointer on a reference cell and reports which way it then moves.
#include "forms/KeyReader.h"

#include "support/system/Sound.h"
#include "support/term/Keys.h"
#include "support/term/Mouse.h"

namespace {

struct KeyReaderStateRecord {
    bool MousePresent = false;
    std::int16_t MouseThreshold = 0;  // cells left or right without a gesture
    bool LastWasButton = false;       // the last code handed out was a mouse button's
};

KeyReaderStateRecord KeyReaderState;

constexpr int ReferenceColumn = 40;
constexpr int ReferenceRow = 13;
constexpr int ButtonPauseMs = 150;

// One look at the mouse; true with code set when it shows a gesture. The
// pointer is placed in 1-based cells and read back in 0-based ones, so the
// dead zone is uneven (8 pixels up or left, 17 down or right): kept, since
// operators' hands are used to it. Movement wins over a button, vertical
// over horizontal.
bool MouseGesture(std::uint8_t& code)
{
    int column = 0, row = 0, buttons = MouseNone;
    MouseRead(column, row, buttons);
    bool event = false;
    if (buttons == MouseLeft) code = KeyLeftButton, event = true;
    if (buttons == MouseRight) code = KeyRightButton, event = true;
    if (row - ReferenceRow > 1) code = KeyMouseDown, event = true;
    else if (ReferenceRow - row > 1) code = KeyMouseUp, event = true;
    else if (column - ReferenceColumn > KeyReaderState.MouseThreshold) code = KeyMouseRight, event = true;
    else if (ReferenceColumn - column > KeyReaderState.MouseThreshold) code = KeyMouseLeft, event = true;
    return event;
}

// Waits, without spinning, until a mouse gesture (true, code set) or a key
// (false) is there. A key and a gesture seen in the same pass: the gesture
// is returned and the key stays waiting for the next call, which takes it
// first when that gesture was a button. A button held down gives its code
// again on every call without any input arriving, so otherwise a held
// button would keep every key waiting for ever: Esc, and the end of input
// or a hang-up (which KeyWaiting reports as a key), would never be read.
bool WaitForInput(std::uint8_t& code)
{
    if (KeyReaderState.LastWasButton && KeyWaiting()) return false;
    for (;;) {
        if (KeyReaderState.MousePresent && MouseGesture(code)) return true;
        if (KeyWaiting()) return false;
        // Looking for a key may have read a mouse report that came meanwhile;
        // it must be seen now, before waiting for input that may never come.
        if (KeyReaderState.MousePresent && MouseGesture(code)) return true;
        KeyWaitInput(-1);
    }
}

}  // namespace

void KeyReaderStartup()
{
    KeyReaderState.MousePresent = MouseReset();
    if (KeyReaderState.MousePresent) KeyReaderState.MouseThreshold = 1;
}

// An extended key arrives as 0 and its scan code, returned as 128 + scan
// code. A scan code above 127 has no code of its own: that key is dropped
// and the reader waits for the next key or gesture as if it had not come.
std::uint8_t ReadKeyCode()
{
    if (KeyReaderState.MousePresent) MouseMoveTo(ReferenceColumn, ReferenceRow);
    for (;;) {
        std::uint8_t code = 0;
        bool gesture = WaitForInput(code);
        KeyReaderState.LastWasButton = gesture && (code == KeyLeftButton || code == KeyRightButton);
        if (gesture) {
            if (KeyReaderState.LastWasButton) Pause(ButtonPauseMs);
            return code;
        }
        unsigned char b = ReadRawKey();
        if (b != 0) return b;
        unsigned char scan = ReadRawKey();
        if (scan <= 127) return ExtendedKeyCode(ScanCode(scan));
    }
}
