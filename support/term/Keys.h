// Keys as the PC BIOS handed them out: a character as itself, an extended key
// as 0 followed by its scan code. The terminal layer provides the functions;
// tests link scripted ones.
#pragma once

// The PC scan codes of the extended keys, as the BIOS numbered them. Alt with
// a letter or digit key has that key's own scan code.
enum ScanCode : unsigned char {
    ScanShiftTab = 15,
    ScanAltQ = 0x10, ScanAltW, ScanAltE, ScanAltR, ScanAltT, ScanAltY, ScanAltU, ScanAltI, ScanAltO, ScanAltP,
    ScanAltLeftBracket, ScanAltRightBracket, ScanAltEnter,
    ScanAltA = 0x1E, ScanAltS, ScanAltD, ScanAltF, ScanAltG, ScanAltH, ScanAltJ, ScanAltK, ScanAltL,
    ScanAltSemicolon, ScanAltQuote, ScanAltBackquote,
    ScanAltBackslash = 0x2B, ScanAltZ, ScanAltX, ScanAltC, ScanAltV, ScanAltB, ScanAltN, ScanAltM,
    ScanAltComma, ScanAltPeriod, ScanAltSlash,
    ScanAltBackspace = 0x0E,
    ScanF1 = 59, ScanF2, ScanF3, ScanF4, ScanF5, ScanF6, ScanF7, ScanF8, ScanF9, ScanF10,
    ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75, ScanRight = 77, ScanEnd = 79, ScanDown = 80,
    ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
    ScanShiftF1 = 84, ScanShiftF2, ScanShiftF3, ScanShiftF4, ScanShiftF5, ScanShiftF6, ScanShiftF7, ScanShiftF8,
    ScanShiftF9, ScanShiftF10,
    ScanCtrlF1 = 94, ScanCtrlF2, ScanCtrlF3, ScanCtrlF4, ScanCtrlF5, ScanCtrlF6, ScanCtrlF7, ScanCtrlF8,
    ScanCtrlF9, ScanCtrlF10,
    ScanAltF1 = 104, ScanAltF2, ScanAltF3, ScanAltF4, ScanAltF5, ScanAltF6, ScanAltF7, ScanAltF8, ScanAltF9,
    ScanAltF10,
    ScanCtrlLeft = 115, ScanCtrlRight = 116, ScanCtrlEnd = 117, ScanCtrlPgDn = 118, ScanCtrlHome = 119,
    ScanAlt1 = 0x78, ScanAlt2, ScanAlt3, ScanAlt4, ScanAlt5, ScanAlt6, ScanAlt7, ScanAlt8, ScanAlt9, ScanAlt0,
    ScanAltMinus, ScanAltEquals,
    ScanCtrlPgUp = 132, ScanF11 = 133, ScanF12 = 134, ScanShiftF11 = 135, ScanShiftF12 = 136,
    ScanCtrlF11 = 137, ScanCtrlF12 = 138, ScanAltF11 = 139, ScanAltF12 = 140,
    ScanCtrlUp = 141, ScanCtrlDown = 145, ScanCtrlIns = 146, ScanCtrlDel = 147,
    ScanAltHome = 151, ScanAltUp = 152, ScanAltPgUp = 153, ScanAltLeft = 155, ScanAltRight = 157,
    ScanAltEnd = 159, ScanAltDown = 160, ScanAltPgDn = 161, ScanAltIns = 162, ScanAltDel = 163,
    ScanAltTab = 165,
};

// True when a key (or the rest of an extended key) is waiting; never blocks
// for long (it may wait the short Esc interval to tell Esc from Alt).
bool KeyWaiting();

// Waits for and returns the next byte of the key stream. When the input
// ends or hangs up instead, no key can come: the program ends with exit
// code 0 (as a lost carrier ends the shell), the terminal put back.
unsigned char ReadRawKey();

// Waits up to ms milliseconds for input of any kind (a key or a mouse
// report) so callers can poll without spinning.
void KeyWaitInput(int ms);

// The scan code of a key that has no PC code: an unknown or broken escape
// sequence, a typed character outside code page 437, Ctrl-@. It follows a 0
// like every extended key; scan 6 belongs to no PC key and stays clear of
// the key reader's mouse codes (128 + 0..5), so the form answers it with its
// tone.
constexpr ScanCode UnknownKeyScan = ScanCode(0x06);
