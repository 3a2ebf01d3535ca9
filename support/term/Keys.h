// Keys as the PC BIOS handed them out: a character as itself, an extended key
// as 0 followed by its scan code (Up 72, Down 80, Left 75, Right 77, Home 71,
// End 79, PgUp 73, PgDn 81, Ins 82, Del 83, F1-F10 59-68, Shift-Tab 15,
// Ctrl-Left 115, Ctrl-Right 116, Alt+letter the letter key's scan code).
#pragma once

// True when a key (or the rest of an extended key) is waiting; never blocks
// for long (it may wait the short Esc interval to tell Esc from Alt).
bool KeyWaiting();

// Waits for and returns the next byte of the key stream.
unsigned char ReadRawKey();

// Waits up to ms milliseconds for input of any kind (a key or a mouse
// report) so callers can poll without spinning.
void KeyWaitInput(int ms);

// The scan code of a key that has no PC code: an unknown or broken escape
// sequence, a typed character outside code page 437, Ctrl-@. It follows a 0
// like every extended key; scan 6 belongs to no PC key and stays clear of
// the key reader's mouse codes (128 + 0..5), so the form answers it with its
// tone.
constexpr unsigned char UnknownKeyScan = 0x06;
