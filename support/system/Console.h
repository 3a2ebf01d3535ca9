// The console of shell mode: standard input read byte by byte without echo,
// standard output written as plain text, the terminal's mode saved and put
// back, and the "break" signals.
//
// While a command line is read, a terminal on standard input is in raw mode;
// it is restored before a child runs and on every way out of the program.
#pragma once

#include "support/text/Text.h"

// Saves the terminal mode of standard input (when it is a terminal) and
// installs the signal handlers: SIGTERM and SIGINT end the program with exit
// code 255 after the terminal is restored; SIGHUP marks the line as lost.
void ConsoleStartup();

// Switches the console's own break check off. On this platform nothing ends
// the program through the console layer, so this only records the choice.
void ConsoleBreakCheckOff();

// Raw input for one command line. watchCarrier chooses how PollConsoleByte
// waits: a short poll interval (well under 100 ms) so the carrier is still
// sampled, or no limit at all when the carrier is not watched.
void ConsoleLineBegin(bool watchCarrier);
void ConsoleLineEnd();

// One pass of the reader: waits as ConsoleLineBegin chose, then returns the
// byte of a waiting key, or 0 when none came. A line feed that does not follow
// a carriage return arrives as a carriage return; the LF of CR LF is dropped.
unsigned char PollConsoleByte();

// True once standard input has ended, failed or hung up: the carrier counts
// as lost on this platform.
bool ConsoleLineLost();

// Standard output. Each write goes out at once; a failed write is the
// run-time error 101 (or the mapped DOS error).
void StdWriteChar(char c);
void StdWrite(const Str& text);
void StdWriteRaw(const char* bytes, int count);
void StdWriteLn();  // carriage return, line feed

// Puts the terminal back as it was found: the saved mode of standard input,
// then every registered restore hook (the full-screen renderer registers one).
// Safe to call more than once and from a signal handler.
void RestoreTerminal();
void ConsoleAddRestoreHook(void (*hook)());

// Around a child program: SIGINT and SIGQUIT are ignored while it runs (the
// child gets them) and the terminal is in its original mode.
void ConsoleChildBegin();
void ConsoleChildEnd();
