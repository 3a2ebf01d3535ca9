// The shell-mode console on POSIX: standard input read one byte at a time
// through poll(2), a terminal on it switched to raw mode only while a line is
// read, standard output written with write(2), and the signals that stand in
// for DOS's break and for a modem hang-up.
#include "support/system/Console.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/system/RunError.h"

namespace {

constexpr int MaxRestoreHooks = 8;
// Short enough that a watched carrier is sampled well under 100 ms apart,
// long enough that a watched idle line costs next to no CPU.
constexpr long CarrierPollMs = 20;

constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char LineFeed = 10;

struct ConsoleStateRecord {
    bool HaveSavedMode = false;   // standard input is a terminal and its mode is saved
    termios SavedMode{};
    bool InLine = false;          // between ConsoleLineBegin and ConsoleLineEnd
    bool WatchCarrier = false;
    bool LastWasCarriageReturn = false;  // the previous byte read was CR (for CR LF)
    bool Lost = false;            // end of input, read error or hang-up seen
    bool BreakCheck = true;
    sigset_t MaskOutsideLine{};   // the signal mask ppoll waits with
    void (*RestoreHooks[MaxRestoreHooks])() = {};
    int RestoreHookCount = 0;
    struct sigaction SavedInterrupt{};
    struct sigaction SavedQuit{};
};

ConsoleStateRecord ConsoleState;
volatile std::sig_atomic_t HangUpSeen = 0;

void OnBreakSignal(int)
{
    RestoreTerminal();
    _exit(255);
}

void OnHangUpSignal(int) { HangUpSeen = 1; }

void InstallHandler(int signal, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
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

// Applies the CR LF rule to one byte read: a lone LF becomes CR, the LF of a
// CR LF pair is dropped (0 = nothing to hand out).
unsigned char DeliverByte(unsigned char b)
{
    bool afterCarriageReturn = ConsoleState.LastWasCarriageReturn;
    ConsoleState.LastWasCarriageReturn = b == CarriageReturn;
    if (b != LineFeed) return b;
    return afterCarriageReturn ? 0 : CarriageReturn;
}

// One read(2) of one byte once poll said input is there. Reading byte by byte
// leaves type-ahead after the line end in the terminal (or pipe), where the
// interpreter and its programs find it, as DOS's keyboard buffer had it.
unsigned char ReadOneByte()
{
    unsigned char b = 0;
    ssize_t got = read(STDIN_FILENO, &b, 1);
    if (got == 1) return DeliverByte(b);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    ConsoleState.Lost = true;  // 0 = end of input; EIO and others = hung up
    return 0;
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
        if (done < 0 && errno == EIO) {
            // A hung-up terminal: the session is over and the output has
            // nowhere to go. The line reader reports the lost carrier and
            // the shell logs out in order.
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

void ConsoleStartup()
{
    ConsoleState = ConsoleStateRecord{};
    HangUpSeen = 0;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &ConsoleState.SavedMode) == 0)
        ConsoleState.HaveSavedMode = true;
    InstallHandler(SIGTERM, OnBreakSignal);
    InstallHandler(SIGINT, OnBreakSignal);
    InstallHandler(SIGHUP, OnHangUpSignal);
    // A broken standard output shows up as a failed write (run-time error);
    // a file grown past its limit as the file layer's error 101.
    InstallHandler(SIGPIPE, SIG_IGN);
    InstallHandler(SIGXFSZ, SIG_IGN);
    std::atexit(RestoreTerminalAtExit);
}

void ConsoleBreakCheckOff() { ConsoleState.BreakCheck = false; }

void ConsoleLineBegin(bool watchCarrier)
{
    ConsoleState.WatchCarrier = watchCarrier;
    ConsoleState.InLine = true;
    // SIGHUP is held back except inside ppoll, so a hang-up between two polls
    // still wakes the next one instead of being lost before it starts.
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    sigprocmask(SIG_BLOCK, &hangUp, &ConsoleState.MaskOutsideLine);
    sigdelset(&ConsoleState.MaskOutsideLine, SIGHUP);
    if (ConsoleState.HaveSavedMode) {
        termios raw = RawModeOf(ConsoleState.SavedMode);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
}

void ConsoleLineEnd()
{
    if (!ConsoleState.InLine) return;
    ConsoleState.InLine = false;
    if (ConsoleState.HaveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &ConsoleState.SavedMode);
    sigprocmask(SIG_SETMASK, &ConsoleState.MaskOutsideLine, nullptr);
}

unsigned char PollConsoleByte()
{
    if (HangUpSeen) ConsoleState.Lost = true;
    if (ConsoleState.Lost) return 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec limit{0, CarrierPollMs * 1000000L};
    int ready = ppoll(&input, 1, ConsoleState.WatchCarrier ? &limit : nullptr,
                      ConsoleState.InLine ? &ConsoleState.MaskOutsideLine : nullptr);
    if (HangUpSeen) ConsoleState.Lost = true;
    if (ready < 0 && errno != EINTR) ConsoleState.Lost = true;
    if (ready <= 0 || ConsoleState.Lost) return 0;
    if (input.revents & POLLIN) return ReadOneByte();
    ConsoleState.Lost = true;  // POLLHUP, POLLERR or POLLNVAL with nothing left to read
    return 0;
}

bool ConsoleLineLost() { return ConsoleState.Lost || HangUpSeen; }

void StdWriteChar(char c) { WriteAll(&c, 1); }

void StdWrite(const Str& text) { WriteAll(text.Chars, text.Size()); }

void StdWriteRaw(const char* bytes, int count)
{
    if (count > 0) WriteAll(bytes, std::size_t(count));
}

void StdWriteLn() { WriteAll("\r\n", 2); }

void RestoreTerminal()
{
    if (ConsoleState.HaveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &ConsoleState.SavedMode);
    for (int i = 0; i < ConsoleState.RestoreHookCount; ++i) ConsoleState.RestoreHooks[i]();
}

void ConsoleAddRestoreHook(void (*hook)())
{
    for (int i = 0; i < ConsoleState.RestoreHookCount; ++i)
        if (ConsoleState.RestoreHooks[i] == hook) return;
    if (ConsoleState.RestoreHookCount < MaxRestoreHooks) ConsoleState.RestoreHooks[ConsoleState.RestoreHookCount++] = hook;
}

void ConsoleChildBegin()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &ConsoleState.SavedInterrupt);
    sigaction(SIGQUIT, &ignore, &ConsoleState.SavedQuit);
    RestoreTerminal();
}

void ConsoleChildEnd()
{
    sigaction(SIGINT, &ConsoleState.SavedInterrupt, nullptr);
    sigaction(SIGQUIT, &ConsoleState.SavedQuit, nullptr);
}
