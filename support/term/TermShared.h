// Between the terminal renderer (TermScreen.cpp) and the terminal input
// (TermInput.cpp): the two halves of the terminal layer.
#pragma once

#include <csignal>

// The terminal description's string capability name, or null when the
// description lacks it (or none is set up: tigetstr's -1 is never handed on).
const char* TermCapability(const char* name);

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
