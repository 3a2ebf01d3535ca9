// Between the terminal renderer (TermScreen.cpp) and the terminal input
// (TermInput.cpp): the two halves of the terminal layer.
#pragma once

// True while the full-screen renderer owns the terminal.
bool TermFullScreenActive();

// The renderer calls these when it has started and before it ends: mouse
// reporting on, and off again (in pairs) with late reports drained.
void TermInputBeginFullScreen();
void TermInputEndFullScreen();
