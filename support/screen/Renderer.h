// The renderer seam: what shows the screen model on a terminal. The real
// renderer is the terminal layer's (support/term: the cells through the
// terminal description, the full screen opened and closed by ncursesw);
// tests and benchmarks link stand-ins that define these functions.
#pragma once

// Finds out whether the display is monochrome (a terminal without colours)
// and sets up the shell-mode console output; shows nothing.
void ScreenStartup();

// --- The full-screen renderer (configuration mode only). ---
// Starts the terminal's alternate screen; false (with a one-line message
// written) when the terminal is smaller than 80 x 25 or is not a terminal.
bool ScreenBeginFullScreen();
// Shows what changed in the model since the last call.
void ScreenRefresh();
// Leaves the alternate screen and puts the terminal back.
void ScreenEndFullScreen();

// --- Where the model's changes go besides the model itself. ---
// The renderer (or a test) registers one record of hooks; every member may
// be null. The screen console's hooks mirror its output in shell mode (the
// full-screen renderer registers none: there the model is all). Step is
// called after each step of GrowFrame and of the RecallScreen slide-in, so a
// renderer can show and pace the steps and a test can observe them.
struct ScreenSink {
    void (*CrtGotoXY)(int column, int row);
    void (*CrtSetAttr)(unsigned char attr);
    void (*CrtWrite)(const char* bytes, int count);
    // A line end, or (wrapped) the move to the next row after column 80.
    void (*CrtLineEnd)(bool wrapped);
    void (*CrtClear)();
    void (*Step)();
};
// Null removes the hooks. The record must outlive its registration.
void ScreenSetSink(const ScreenSink* sink);
