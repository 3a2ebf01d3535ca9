// What the files of the terminal layer share: the shell-mode output
// (TermShell.cpp), the full-screen renderer (TermFullScreen.cpp) and the
// terminal input (TermInput.cpp).
#pragma once

#include <csignal>

// PC colour numbers in ANSI order: the PC has blue where ANSI has red.
inline constexpr short AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The terminal description's string capability name, or null when the
// description lacks it (or none is set up: tigetstr's -1 is never handed on).
const char* TermCapability(const char* name);

// The window size in cells that the kernel keeps for standard output's
// terminal; false when it keeps none (not a terminal).
bool TermWindowSize(int& width, int& height);

// Hands the screen console's output back to shell mode's terminfo output
// (the full screen, when it ends).
void TermUseShellSink();

// The renderer calls these when it has started and before it ends: mouse
// reporting on (true when it was switched on), and off again (in pairs)
// with late reports drained.
bool TermInputBeginFullScreen();
void TermInputEndFullScreen();

// The signal mask the key reader waits with while the full screen runs
// (SIGWINCH let through, so a resize ends the wait); null otherwise.
const sigset_t* TermWaitMask();

// True while the full screen shows the notice of a terminal resized below
// 80 x 25: keys typed then are dropped, since the form cannot be seen.
bool TermScreenTooSmall();
