// ncursesw for the configuration screen, loaded (dlopen) when the full
// screen starts and not before: shell mode, which never starts it, loads no
// curses library at all, and so starts as fast and as small as the C
// library alone allows. The full-screen renderer opens and closes the full
// screen through this record only (the terminal's modes, the alternate
// screen, the keypad, the restore) and sends the cells itself; nothing links
// the library.
#pragma once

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
    int (*WClear)(WINDOW* window);
    int (*WRefresh)(WINDOW* window);
    int (*ResizeTerm)(int rows, int columns);
    WINDOW** StdScr;
};

// The library, loaded on the first call; null when it cannot be loaded or
// lacks a call, and then why (the loader's words) says why.
const CursesLibraryRecord* CursesLibrary(const char*& why);
