// Between the terminal renderer (TermScreen.cpp) and the terminal input
// (TermInput.cpp): the two halves of the terminal layer.
#pragma once

// The terminal description's string capability name, or null when the
// description lacks it (or none is set up: tigetstr's -1 is never handed on).
const char* TermCapability(const char* name);

// The renderer calls these when it has started and before it ends: mouse
// reporting on, and off again (in pairs) with late reports drained.
void TermInputBeginFullScreen();
void TermInputEndFullScreen();
