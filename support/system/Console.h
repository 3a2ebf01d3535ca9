// The console of shell mode: standard input read byte by byte without echo,
// standard output written as plain text, the terminal's mode saved and put
// back, the "break" signals, and the line watched while a child program runs.
//
// While a command line is read, a terminal on standard input is in raw mode;
// between lines and while a child runs it is in its own mode with the
// suspend key off (Ctrl-Z is then the byte 1Ah); on every way out of the
// program it is restored as it was found.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "support/text/Text.h"

// The signal dispositions the program has from its first instruction on
// (belkarn runs this from its .preinit_array, before any other code of its
// own; ConsoleStartup runs it again): SIGINT, SIGQUIT and SIGTERM end the
// program with exit code 255 after the terminal is restored; SIGHUP marks the
// line as lost; SIGTSTP, SIGTTIN and SIGTTOU are ignored, so that nothing
// typed ever stops the program; SIGPIPE and SIGXFSZ are ignored (the failed
// write reports them). The handled signals are unblocked, should the program
// have been started with them blocked.
void ConsoleSignalsEarly();

// Marks every descriptor above 2 that the program was started with
// close-on-exec (none of them reaches a program it runs), saves the
// terminal mode of standard input (when it is a terminal) and installs the
// dispositions above.
void ConsoleStartup();

// Switches the console's own break check off. On this platform nothing ends
// the program through the console layer, so this only records the choice.
void ConsoleBreakCheckOff();

// Raw input for one command line. watchCarrier chooses how PollConsoleByte
// waits: a short poll interval (well under 100 ms) so the carrier is still
// sampled, or no limit at all when the carrier is not watched. Called again
// while the line is open, it only changes how PollConsoleByte waits: the
// driver opens the line before it writes the prompt, so nothing typed once
// the prompt shows is echoed by the terminal, and the line reader then says
// whether it watches.
void ConsoleLineBegin(bool watchCarrier);
void ConsoleLineEnd();

// The reader's next wait ends by monotonicMs (support/system/
// SessionDeadline.h, MonotonicMs) at the latest, whatever ConsoleLineBegin
// chose: the session's timers are due then. 0: no such moment.
void ConsoleWakeAt(std::int64_t monotonicMs);

// One pass of the reader: waits as ConsoleLineBegin chose, then returns the
// byte of a waiting key, or 0 when none came. A line feed that does not follow
// a carriage return arrives as a carriage return; the LF of CR LF is dropped
// (an LF that the terminal made of an Enter typed ahead in its own mode
// never pairs with the CR read before it in raw mode). A key that the
// terminal sends as a sequence (Esc, then CSI or SS3 with its parameters and
// final byte: the arrows, Home, End, the function keys) is not a character:
// its Esc is handed out as Esc, the rest of it as no key at all.
unsigned char PollConsoleByte();

// True when the terminal itself has already shown the byte PollConsoleByte
// last handed out: it was typed ahead while the terminal was in its own
// echoing mode (while a child ran, or before the line began).
bool ConsoleByteEchoed();

// True once standard input has ended, failed or hung up, the carrier was
// lost while a child ran, or ConsoleMarkLineLost was called: the carrier
// counts as lost on this platform.
bool ConsoleLineLost();

// The line reader found the carrier gone: the line is lost for good.
void ConsoleMarkLineLost();

// Standard output. Each write goes out at once; a failed write is the
// run-time error 101 (or the mapped DOS error).
void StdWriteChar(char c);
void StdWrite(const Str& text);
void StdWriteRaw(const char* bytes, int count);
void StdWriteLn();  // carriage return, line feed

// Puts the terminal back as it was found on an orderly way out: every
// registered restore hook (the full-screen renderer registers one, which
// ends curses), then the saved mode of standard input. Safe to call more
// than once; not from a signal handler (the hooks call into curses).
void RestoreTerminal();
void ConsoleAddRestoreHook(void (*hook)());

// The bytes that undo the full screen (mouse reports off, keypad off,
// attributes and cursor normal, the alternate screen left), prepared by the
// renderer while it runs: the signal path writes them with write(2) and sets
// the saved mode with tcsetattr, and calls nothing else. Copied; at most
// 128 bytes are kept. Null or 0 clears them.
void ConsoleSetSignalRestore(const char* bytes, int count);

// --- Child programs. ---

// Whether, and which FOSSIL port's carrier, the console samples while a
// child runs; the line reader sets it with each line (watching is decided
// per line).
void ConsoleWatchCarrier(bool watching, int fossilPort);

// Before a child starts: SIGINT and SIGQUIT are ignored (the child gets
// them), the terminal is in its own mode with the suspend key off, and the
// signals the wait watches are held back until it waits.
void ConsoleChildBegin();

// The descriptor of the controlling terminal whose foreground process group
// the child is to become, or -1: the first of standard input, output and
// error that is this program's controlling terminal, while this program is
// its foreground. The child then reads the terminal (and CON) as its own;
// the shell takes the terminal back in ConsoleChildEnd.
int ConsoleChildTerminal();

// Waits for the child, which leads a process group of its own, while the
// line is still watched without reading it: a hang-up or the end of
// standard input, SIGHUP, the carrier when watched. On a loss (or SIGTERM)
// the child's group and everything it started are ended first (see
// ChildTree.h). A stopped child is continued. Returns the child's wait
// status.
int ConsoleWaitChild(pid_t child);

// The same watch while a command runs that is no child of this program (it
// runs in the session's companion): waits until link (the companion's end)
// is readable. False when the line was lost or SIGTERM came first: the
// caller then ends the command; so does the session's time being up.
bool ConsoleWaitMessage(int link);

// True once SIGTERM came while a child or a command ran (ConsoleChildEnd then
// ends the program).
bool ConsoleBreakSeen();

// After the child: the terminal is taken back, the break signals have their
// handlers again, and a SIGTERM that came while the child ran now ends the
// program with exit code 255.
void ConsoleChildEnd();
