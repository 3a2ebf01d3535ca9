// The shell-mode console on POSIX: standard input read one byte at a time
// through poll(2), a terminal on it switched to raw mode only while a line is
// read, standard output written with write(2), and the signals that stand in
// for DOS's break and for a modem hang-up. The watch over a running child
// lives in ConsoleChild.cpp; the two share ConsoleShared.h.
#include "support/system/Console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "support/confine/Descriptors.h"
#include "support/dos/DosError.h"
#include "support/system/ConsoleShared.h"
#include "support/system/RunError.h"
#include "support/system/SessionDeadline.h"
#include "support/system/TypeAhead.h"

// Zero before any code runs (constant-initialised): the signal path may run
// from the first instruction on, before ConsoleStartup.
constinit ConsoleStateRecord ConsoleState;
ConsoleSignalStateRecord ConsoleSignals;

namespace {

// When the reader's wait must end for the session's timers (0: never).
struct ConsoleWakeStateRecord {
    std::int64_t AtMs = 0;
};

ConsoleWakeStateRecord ConsoleWakeState;

constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char LineFeed = 10;

// The signals that end the program (DOS's break) and that say the line is gone.
constexpr int BreakSignals[] = {SIGINT, SIGQUIT, SIGTERM};
// Nothing typed stops the program; a failed write reports itself.
constexpr int IgnoredSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ};

// Only write(2) and tcsetattr(3) (both async-signal-safe): the mode as it
// was found and the bytes the renderer prepared to undo the full screen.
void RestoreTerminalFromSignal()
{
    const char* bytes = ConsoleState.SignalRestore;
    std::size_t left = std::size_t(ConsoleState.SignalRestoreCount);
    while (left > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        bytes += done;
        left -= std::size_t(done);
    }
    if (ConsoleState.HaveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &ConsoleState.SavedMode);
}

// While a child runs, SIGTERM is only noted: the wait ends the child's
// group first, then the program (SIGINT and SIGQUIT are ignored then).
void OnBreakSignal(int)
{
    if (ConsoleSignals.ChildWaiting) {
        ConsoleSignals.BreakSeen = 1;
        return;
    }
    RestoreTerminalFromSignal();
    _exit(255);
}

void OnHangUpSignal(int) { ConsoleSignals.HangUpSeen = 1; }

void InstallHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int held : BreakSignals) sigaddset(&action.sa_mask, held);
    sigaddset(&action.sa_mask, SIGHUP);
    sigaction(signal, &action, nullptr);
}

void RestoreTerminalAtExit() { RestoreTerminal(); }

// Raw mode as the line reader needs it: bytes as typed, no echo, no line
// editing, no signal or flow-control keys, no CR-to-LF mapping, and output
// passed on as written (the shell writes its own CR LF, which output
// processing would turn into CR CR LF).
termios RawModeOf(const termios& mode)
{
    termios raw = mode;
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// The terminal's own mode with the suspend key off: Ctrl-Z is then the
// byte 1Ah for whoever reads it, and never stops anyone.
termios CookedModeOf(const termios& mode)
{
    termios cooked = mode;
    cooked.c_cc[VSUSP] = _POSIX_VDISABLE;
    return cooked;
}

// The first standard descriptor on this session's controlling terminal.
int ControllingTerminalFd()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (isatty(fd) && tcgetsid(fd) == getsid(0)) return fd;
    return -1;
}

ConsoleInput InputKindOf(int fd)
{
    if (isatty(fd)) return ConsoleInput::Terminal;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode)) return ConsoleInput::Socket;
    return ConsoleInput::Other;
}

// Applies the CR LF rule to one byte read: a lone LF becomes CR, the LF of a
// CR LF pair is dropped (0 = nothing to hand out). Both halves of a pair
// arrive in the same mode of the terminal.
unsigned char DeliverByte(unsigned char b, bool cooked)
{
    bool pairs = ConsoleState.LastWasCarriageReturn && ConsoleState.LastCarriageReturnCooked == cooked;
    ConsoleState.LastWasCarriageReturn = b == CarriageReturn;
    ConsoleState.LastCarriageReturnCooked = cooked;
    if (b != LineFeed) return b;
    return pairs ? 0 : CarriageReturn;
}

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the byte belongs to a terminal's sequence for a key that is not a
// character (an arrow, a function key): such a key gives the line no byte at
// all, as DOS's line ignored every key that is not a character. The sequence
// must come as a terminal sends it, each byte within EscWaitMs of the one
// before; a byte that comes later (an Esc typed, then "[" typed) is a key of
// its own. Nothing waits for a sequence: the Esc is handed out at once.
bool InKeySequence(unsigned char b)
{
    long long now = NowMs();
    if (now - ConsoleState.LastByteMs > EscWaitMs) ConsoleState.Sequence = KeySequenceState::Outside;
    ConsoleState.LastByteMs = now;
    return KeySequenceTakes(ConsoleState.Sequence, b);
}

// One read(2) of one byte once poll said input is there. Reading byte by byte
// leaves type-ahead after the line end in the terminal (or pipe), where the
// interpreter and its programs find it, as DOS's keyboard buffer had it.
unsigned char ReadOneByte()
{
    unsigned char b = 0;
    ssize_t got = read(STDIN_FILENO, &b, 1);
    if (got == 1) {
        bool cooked = ConsoleState.HaveSavedMode && TypeAheadTake();
        ConsoleState.LastByteEchoed = cooked && ConsoleState.EchoWhenCooked;
        if (InKeySequence(b)) return 0;
        return DeliverByte(b, cooked);
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    ConsoleState.Lost = true;  // 0 = end of input; EIO and others = hung up
    return 0;
}

// Whether the bytes typed ahead in the terminal's own mode were echoed: the
// mode it is in as the line begins (a child may have left another).
bool EchoesInOwnMode()
{
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) now = ConsoleState.SavedMode;
    return (now.c_lflag & ECHO) != 0;
}

void WriteAll(const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t done = write(STDOUT_FILENO, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && errno == EAGAIN) {
            // A program run from the shell may leave the terminal
            // non-blocking: wait until it takes output again.
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            poll(&output, 1, -1);
            continue;
        }
        bool gone = errno == EIO || (ConsoleState.Lost && (errno == EPIPE || errno == ECONNRESET));
        if (done < 0 && gone) {
            // A hung-up terminal, or a caller already found gone: the session
            // is over and the output has nowhere to go. The line reader
            // reports the lost carrier and the shell logs out in order.
            ConsoleState.Lost = true;
            return;
        }
        if (done <= 0) {
            int code = done < 0 ? DosErrorFromErrno(errno) : DosDiskWriteError;
            RunError(code == DosGeneralFailure ? DosDiskWriteError : code, "StdWrite");
        }
        bytes += done;
        count -= std::size_t(done);
    }
}

}  // namespace

int ConsolePendingInput()
{
    int pending = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &pending) == 0 && pending > 0 ? pending : 0;
}

void ConsoleSignalsEarly()
{
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : BreakSignals) {
        InstallHandler(signal, OnBreakSignal);
        sigaddset(&handled, signal);
    }
    InstallHandler(SIGHUP, OnHangUpSignal);
    sigaddset(&handled, SIGHUP);
    for (int signal : IgnoredSignals) InstallHandler(signal, SIG_IGN);
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void ConsoleStartup()
{
    // Whatever started the program may have left descriptors open (a
    // board's user database, a listening socket): none reaches a program.
    CloseOnExecFrom(3);
    ConsoleState = ConsoleStateRecord{};
    ConsoleSignals.HangUpSeen = 0;
    ConsoleSignals.BreakSeen = 0;
    TypeAheadReset();
    ConsoleState.Input = InputKindOf(STDIN_FILENO);
    ConsoleState.TerminalFd = ControllingTerminalFd();
    if (ConsoleState.Input == ConsoleInput::Terminal && tcgetattr(STDIN_FILENO, &ConsoleState.SavedMode) == 0) {
        ConsoleState.HaveSavedMode = true;
        ConsoleState.CookedMode = CookedModeOf(ConsoleState.SavedMode);
    }
    ConsoleSignalsEarly();
    std::atexit(RestoreTerminalAtExit);
}

void ConsoleBreakCheckOff() { ConsoleState.BreakCheck = false; }

void ConsoleLineBegin(bool watchCarrier)
{
    ConsoleState.WatchCarrier = watchCarrier;
    if (ConsoleState.InLine) return;
    ConsoleState.InLine = true;
    ConsoleState.ModeCooked = false;
    // SIGHUP is held back except inside ppoll, so a hang-up between two polls
    // still wakes the next one instead of being lost before it starts.
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigprocmask(SIG_BLOCK, &hangUp, &ConsoleState.MaskOutsideLine);
    sigdelset(&ConsoleState.MaskOutsideLine, SIGHUP);
    // The terminal is the shell's again whatever ran before: its foreground
    // (allowed from the background, as SIGTTOU is ignored here) and its raw
    // mode, so that nothing left over reads the caller's keys or turns the
    // signal keys back on.
    if (ConsoleState.TerminalFd >= 0) tcsetpgrp(ConsoleState.TerminalFd, getpgrp());
    if (!ConsoleState.HaveSavedMode) return;
    ConsoleState.EchoWhenCooked = EchoesInOwnMode();
    termios raw = RawModeOf(ConsoleState.SavedMode);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // Counted once raw: in its own mode the terminal counts whole lines only.
    TypeAheadSync(ConsolePendingInput(), true);
}

void ConsoleLineEnd()
{
    if (!ConsoleState.InLine) return;
    ConsoleState.InLine = false;
    if (ConsoleState.HaveSavedMode) {
        TypeAheadSync(ConsolePendingInput(), false);
        ConsoleState.ModeCooked = tcsetattr(STDIN_FILENO, TCSANOW, &ConsoleState.CookedMode) == 0;
    }
    sigprocmask(SIG_SETMASK, &ConsoleState.MaskOutsideLine, nullptr);
}

void ConsoleWakeAt(std::int64_t monotonicMs) { ConsoleWakeState.AtMs = monotonicMs; }

unsigned char PollConsoleByte()
{
    if (ConsoleSignals.HangUpSeen) ConsoleState.Lost = true;
    if (ConsoleState.Lost) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    std::int64_t waitMs = ConsoleState.WatchCarrier ? CarrierPollMs : -1;
    if (ConsoleWakeState.AtMs != 0) {
        std::int64_t left = ConsoleWakeState.AtMs - MonotonicMs();
        if (left < 0) left = 0;
        if (waitMs < 0 || left < waitMs) waitMs = left;
    }
    timespec limit{time_t(waitMs / 1000), long(waitMs % 1000) * 1000000L};
    int ready = ppoll(&input, 1, waitMs >= 0 ? &limit : nullptr,
                      ConsoleState.InLine ? &ConsoleState.MaskOutsideLine : nullptr);
    if (ConsoleSignals.HangUpSeen) ConsoleState.Lost = true;
    if (ready < 0 && errno != EINTR) ConsoleState.Lost = true;
    if (ready <= 0 || ConsoleState.Lost) return 0;
    if (input.revents & POLLIN) return ReadOneByte();
    ConsoleState.Lost = true;  // POLLHUP, POLLERR or POLLNVAL with nothing left to read
    return 0;
}

bool ConsoleByteEchoed() { return ConsoleState.LastByteEchoed; }

bool ConsoleLineLost() { return ConsoleState.Lost || ConsoleSignals.HangUpSeen; }

void ConsoleMarkLineLost() { ConsoleState.Lost = true; }

void StdWriteChar(char c) { WriteAll(&c, 1); }

void StdWrite(const Str& text) { WriteAll(text.Chars, text.Size()); }

void StdWriteRaw(const char* bytes, int count)
{
    if (count > 0) WriteAll(bytes, std::size_t(count));
}

void StdWriteLn() { WriteAll("\r\n", 2); }

void RestoreTerminal()
{
    for (int i = 0; i < ConsoleState.RestoreHookCount; ++i) ConsoleState.RestoreHooks[i]();
    if (ConsoleState.HaveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &ConsoleState.SavedMode);
    ConsoleState.ModeCooked = false;
}

void ConsoleAddRestoreHook(void (*hook)())
{
    for (int i = 0; i < ConsoleState.RestoreHookCount; ++i)
        if (ConsoleState.RestoreHooks[i] == hook) return;
    if (ConsoleState.RestoreHookCount < MaxRestoreHooks)
        ConsoleState.RestoreHooks[ConsoleState.RestoreHookCount++] = hook;
}

void ConsoleSetSignalRestore(const char* bytes, int count)
{
    if (bytes == nullptr || count < 0) count = 0;
    if (count > MaxSignalRestoreBytes) count = MaxSignalRestoreBytes;
    // Cleared first, so a signal meanwhile never writes half a copy.
    ConsoleState.SignalRestoreCount = 0;
    if (count > 0) std::memcpy(ConsoleState.SignalRestore, bytes, std::size_t(count));
    ConsoleState.SignalRestoreCount = count;
}
