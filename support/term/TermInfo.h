// The terminal description (terminfo) read without the terminal library.
// The shell-mode console draws the banner's colours with it and the key
// reader seeds its decoder from it, so that shell mode loads no curses
// library at all: ncursesw is loaded for the configuration screen alone.
//
// The description is read from terminfo's compiled files (term(5)), legacy
// (16-bit numbers) or extended-number (32-bit numbers), with the extended,
// user-defined capabilities after the standard ones; it is looked for where
// the terminal library looks, in this order: $TERMINFO, $HOME/.terminfo,
// each directory of $TERMINFO_DIRS (an empty one standing for
// /usr/share/terminfo), then /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. The environment is not consulted when the program
// runs with other rights than its caller's (set-user-ID or set-group-ID).
// A generic or hard-copy description counts as none, as the terminal
// library's setupterm has it. Nothing here allocates.
#pragma once

#include <cstddef>

// Largest compiled description read (the terminal library's own limit).
constexpr std::size_t TermInfoMaxBytes = 32768;

// Reads the description of the terminal type name (as TERM gives it). False
// when there is none: no name, a name that is no plain file name (empty,
// "." or "..", holding "/"), no such description, or a file that is not a
// valid one. The description read before is dropped either way.
bool TermInfoLoad(const char* name);

// Takes a compiled description from bytes (a copy is kept); false, with no
// description in force, when they are not a valid one. TermInfoLoad reads
// the file and hands it here; tests feed it bytes.
bool TermInfoTake(const unsigned char* bytes, std::size_t size);

// The capability capName of the description in force, as the terminal
// library's tigetflag, tigetnum and tigetstr report it, except that a name
// it does not know is simply absent: a flag is 1 when set, else 0; a number
// is its value, else -1; a string is NUL-terminated, else null.
int TermInfoFlag(const char* capName);
int TermInfoNumber(const char* capName);
const char* TermInfoString(const char* capName);

// Instantiates a parameterised string (terminfo's %-language, as tiparm
// does) with count integer parameters (at most 9; missing ones are 0) into
// out, NUL-terminated. Returns its length, or -1 when the pattern is
// malformed or the result does not fit in outSize bytes.
int TermInfoFormat(const char* pattern, const int* params, int count, char* out, int outSize);

// Sets the static variables of the %-language (%PA .. %PZ), which carry
// from one instantiation to the next, back to 0: each description taken
// starts with them so, as the terminal library keeps them per terminal.
void TermInfoFormatReset();

// Hands text to put byte by byte, as tputs would with no delays to make:
// padding specifications ("$<5>", "$<2*/>") are left out.
void TermInfoPut(const char* text, int (*put)(int));
