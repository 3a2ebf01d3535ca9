// Between the console (Console.cpp) and its watch over a running child
// (ConsoleChild.cpp): the console's state record and its signal flags.
#pragma once

#include <csignal>

#include <termios.h>

#include "support/text/KeySequence.h"

constexpr int MaxRestoreHooks = 8;
// Short enough that a watched carrier is sampled well under 100 ms apart,
// long enough that a watched idle line costs next to no CPU.
constexpr long CarrierPollMs = 20;
constexpr int MaxSignalRestoreBytes = 128;

// What standard input is, for the watch while a child runs: a terminal, a
// socket (a connection that can hang up), or something else (a pipe, a
// file, /dev/null).
enum class ConsoleInput : unsigned char { Other, Terminal, Socket };

struct ConsoleStateRecord {
    bool HaveSavedMode = false;  // standard input is a terminal and its mode is saved
    termios SavedMode{};         // as found: put back on every way out
    termios CookedMode{};        // SavedMode with the suspend key off: between lines and for children
    ConsoleInput Input = ConsoleInput::Other;
    int TerminalFd = -1;      // standard input, output or error when it is the controlling terminal
    bool InLine = false;      // between ConsoleLineBegin and ConsoleLineEnd
    bool ModeCooked = false;  // the terminal is in CookedMode as this program last set it
    bool WatchCarrier = false;
    bool LastWasCarriageReturn = false;                     // the previous byte read was CR (for CR LF)
    bool LastCarriageReturnCooked = false;                  // ... and arrived in the terminal's own mode
    bool LastByteEchoed = false;                            // the terminal echoed the last byte handed out
    bool EchoWhenCooked = false;                            // the terminal's own mode echoed typed-ahead bytes
    bool Lost = false;                                      // end of input, read error or hang-up seen
    KeySequenceState Sequence = KeySequenceState::Outside;  // a terminal's key sequence being read
    long long LastByteMs = 0;                               // when the last byte was read (monotonic clock)
    bool BreakCheck = true;
    sigset_t MaskOutsideLine{};  // the signal mask ppoll waits with
    void (*RestoreHooks[MaxRestoreHooks])() = {};
    int RestoreHookCount = 0;
    char SignalRestore[MaxSignalRestoreBytes] = {};
    int SignalRestoreCount = 0;
    // While a child runs.
    bool ChildWatchCarrier = false;
    int ChildCarrierPort = -1;
    int ChildTerminalFd = -1;  // the terminal handed to the child, -1 none
    sigset_t MaskOutsideChild{};
    struct sigaction SavedInterrupt {};
    struct sigaction SavedQuit {};
};

// Set by the signal handlers, read by the waits. Without initialisers, so
// that it is zero from the start (before any dynamic initialisation).
struct ConsoleSignalStateRecord {
    volatile std::sig_atomic_t HangUpSeen;
    volatile std::sig_atomic_t BreakSeen;     // SIGTERM while a child ran
    volatile std::sig_atomic_t ChildWaiting;  // inside ConsoleWaitChild
};

extern constinit ConsoleStateRecord ConsoleState;
extern ConsoleSignalStateRecord ConsoleSignals;

// Bytes waiting in standard input's queue (0 when it cannot tell).
int ConsolePendingInput();
