// ncursesw for the configuration screen, loaded (dlopen) when the full
// screen starts and not before: shell mode, which never starts it, loads no
// curses library at all, and so starts as fast and as small as the C
// library alone allows. The full-screen renderer calls curses through this
// record only; nothing links the library itself.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>

// The calls and variables of the library that the renderer uses, under the
// library's own meaning (curses(3X)).
struct CursesLibraryRecord {
    SCREEN* (*NewTerm)(const char* type, FILE* out, FILE* in);
    SCREEN* (*SetTerm)(SCREEN* screen);
    void (*DelScreen)(SCREEN* screen);
    int (*EndWin)();
    int (*Raw)();
    int (*NoEcho)();
    int (*NoNl)();
    int (*Keypad)(WINDOW* window, bool on);
    int (*Meta)(WINDOW* window, bool on);
    int (*TypeAhead)(int fd);
    int (*LeaveOk)(WINDOW* window, bool on);
    int (*ClearOk)(WINDOW* window, bool on);
    bool (*HasColors)();
    int (*StartColor)();
    int (*InitPair)(short pair, short foreground, short background);
    int (*SetCchar)(cchar_t* cell, const wchar_t* text, attr_t attrs, short pair, void* options);
    int (*WMove)(WINDOW* window, int row, int column);
    int (*WAddWch)(WINDOW* window, const cchar_t* cell);
    int (*WAddNStr)(WINDOW* window, const char* text, int count);
    int (*WErase)(WINDOW* window);
    int (*WClear)(WINDOW* window);
    int (*WRefresh)(WINDOW* window);
    int (*CursSet)(int visibility);
    int (*ResizeTerm)(int rows, int columns);
    WINDOW** StdScr;
    WINDOW** CurScr;
    int* Colors;
    int* ColorPairs;
};

// The library, loaded on the first call; null when it cannot be loaded or
// lacks a call, and then why (the loader's words) says why.
const CursesLibraryRecord* CursesLibrary(const char*& why);
