// The console while a child program runs. The child leads a process group
// of its own and, on the session's terminal, is that terminal's foreground
// group, so its keys (Ctrl-C among them) are its own and the shell must not
// read the terminal. The shell still watches the line: poll(2) with no
// events asked still reports a hang-up (POLLHUP, POLLERR) of a terminal or a
// connection on standard input, and a standard output whose reader has gone
// (nobody left to see anything); a socket whose caller has stopped sending
// (POLLRDHUP) is the end of input once nothing is left in it that could
// still make a command. A pipe's writer gone is the end of a script as much
// as of a caller, and a file never hangs up: their end is met when the shell
// reads again, so that a command piped in runs to its end.
// SIGHUP, SIGTERM and SIGCHLD are held back except inside ppoll, so none of
// them slips in between a check and the wait.
#include "support/system/Console.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/confine/ChildTree.h"
#include "support/system/ConsoleShared.h"
#include "support/system/RunError.h"
#include "support/system/SessionDeadline.h"
#include "support/system/Serial.h"

namespace {

constexpr long DrainPollMs = 100;    // a socket's caller stopped sending, while the rest is read
constexpr int RetryStoppedMs = 100;  // a child stopped by a terminal it does not have
constexpr int WatchedSignals[] = {SIGHUP, SIGTERM, SIGCHLD};

// What the wait watches: standard input for a hang-up, standard output for
// its reader gone, and what the wait is for when it is no child of ours (a
// message on the link to the companion); a descriptor of -1 is not watched.
struct LineWatch {
    pollfd Fds[3];  // standard input, standard output, the link
    bool Draining;  // a socket's caller stopped sending; the rest is still being read
    bool Gone;
};

void OnChildSignal(int) {}

void IgnoreSignal(int signal, struct sigaction& saved)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, &saved);
}

LineWatch StartLineWatch(int link = -1)
{
    LineWatch watch{{{-1, 0, 0}, {STDOUT_FILENO, 0, 0}, {link, POLLIN, 0}}, false, false};
    if (ConsoleState.Input == ConsoleInput::Terminal) watch.Fds[0] = {STDIN_FILENO, 0, 0};
    if (ConsoleState.Input == ConsoleInput::Socket) watch.Fds[0] = {STDIN_FILENO, POLLRDHUP, 0};
    return watch;
}

// Once a socket's caller has stopped sending, what is left can still make a
// command only when it holds a line end: nothing at all, or the one byte
// after the CR that ended the last line (its LF, or the start of a line that
// the end of input cuts off), makes none.
bool NothingLeftToRun()
{
    int pending = ConsolePendingInput();
    return pending == 0 || (pending == 1 && ConsoleState.LastWasCarriageReturn);
}

void NoteInputEvent(LineWatch& watch, short revents)
{
    if (revents & (POLLHUP | POLLERR)) watch.Gone = true;
    if (watch.Gone || !(revents & POLLRDHUP)) return;
    watch.Gone = NothingLeftToRun();
    watch.Draining = !watch.Gone;
    watch.Fds[0].fd = -1;  // stays readable from now on: no more polling it
}

void NoteOutputEvent(LineWatch& watch, short revents)
{
    if (revents & POLLNVAL) watch.Fds[1].fd = -1;  // no standard output to watch
    else if (revents & (POLLHUP | POLLERR)) watch.Gone = true;
}

bool LineGone(LineWatch& watch)
{
    if (watch.Draining && NothingLeftToRun()) watch.Gone = true;
    bool carrierLost = ConsoleState.ChildWatchCarrier &&
                       (FossilStatus(ConsoleState.ChildCarrierPort) & FossilCarrierDetect) == 0;
    if (watch.Gone || carrierLost || ConsoleSignals.HangUpSeen) ConsoleState.Lost = true;
    return ConsoleState.Lost;
}

// True when the child has ended (status set); a stopped child is continued,
// since nothing may leave the session stopped. One that stopped reaching for
// a terminal it was not given would only stop again: it is continued at a
// slow pace, so the two never spin.
bool ChildEnded(pid_t child, int& status)
{
    int got = 0;
    pid_t pid = waitpid(child, &got, WNOHANG | WUNTRACED);
    if (pid == child && WIFSTOPPED(got)) {
        bool terminalStop = WSTOPSIG(got) == SIGTTIN || WSTOPSIG(got) == SIGTTOU;
        if (terminalStop && ConsoleState.ChildTerminalFd < 0) poll(nullptr, 0, RetryStoppedMs);
        kill(-child, SIGCONT);
        return false;
    }
    if (pid == child) status = got;
    return pid == child || (pid < 0 && errno == ECHILD);
}

// The wait's limit: the carrier's poll interval when it is watched, a
// draining socket's, and never past the moment the session's time is up.
const timespec* WaitLimit(const LineWatch& watch, timespec& limit)
{
    long ms = ConsoleState.ChildWatchCarrier ? CarrierPollMs : watch.Draining ? DrainPollMs : -1;
    std::int64_t left = SessionMsLeft();
    if (left >= 0 && (ms < 0 || left < ms)) ms = long(left);
    if (ms < 0) return nullptr;
    limit = {ms / 1000, (ms % 1000) * 1000000L};
    return &limit;
}

void WaitForEvent(LineWatch& watch, const sigset_t& waitMask)
{
    timespec room{};
    const timespec* limit = WaitLimit(watch, room);
    watch.Fds[2].revents = 0;
    if (ppoll(watch.Fds, 3, limit, &waitMask) <= 0) return;
    NoteInputEvent(watch, watch.Fds[0].revents);
    NoteOutputEvent(watch, watch.Fds[1].revents);
}

sigset_t WaitMask()
{
    sigset_t waitMask = ConsoleState.MaskOutsideChild;
    for (int signal : WatchedSignals) sigdelset(&waitMask, signal);
    return waitMask;
}

}  // namespace

void ConsoleWatchCarrier(bool watching, int fossilPort)
{
    ConsoleState.ChildWatchCarrier = watching;
    ConsoleState.ChildCarrierPort = fossilPort;
}

void ConsoleChildBegin()
{
    IgnoreSignal(SIGINT, ConsoleState.SavedInterrupt);
    IgnoreSignal(SIGQUIT, ConsoleState.SavedQuit);
    struct sigaction childEnded {};
    childEnded.sa_handler = OnChildSignal;
    childEnded.sa_flags = SA_RESTART;
    sigemptyset(&childEnded.sa_mask);
    sigaction(SIGCHLD, &childEnded, nullptr);
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : WatchedSignals) sigaddset(&watched, signal);
    sigprocmask(SIG_BLOCK, &watched, &ConsoleState.MaskOutsideChild);
    // The line just read has put the terminal in its own mode already: one
    // mode change less per command.
    if (ConsoleState.HaveSavedMode && !ConsoleState.ModeCooked)
        tcsetattr(STDIN_FILENO, TCSANOW, &ConsoleState.CookedMode);
    ConsoleState.ModeCooked = false;  // the child may set any mode
    int terminal = ConsoleState.TerminalFd;
    ConsoleState.ChildTerminalFd = terminal >= 0 && tcgetpgrp(terminal) == getpgrp() ? terminal : -1;
}

int ConsoleChildTerminal() { return ConsoleState.ChildTerminalFd; }

int ConsoleWaitChild(pid_t child)
{
    sigset_t waitMask = WaitMask();
    LineWatch watch = StartLineWatch();
    int status = 0;
    ConsoleSignals.ChildWaiting = 1;
    while (!ChildEnded(child, status)) {
        // The session's time being up ends the command as a lost line
        // would; the next line read ends the session with its own entry.
        if (LineGone(watch) || ConsoleSignals.BreakSeen || SessionTimeUp()) {
            EndChildTree(child, status);
            break;
        }
        WaitForEvent(watch, waitMask);
    }
    ConsoleSignals.ChildWaiting = 0;
    ReapAdopted(child, status);
    return status;
}

bool ConsoleWaitMessage(int link)
{
    sigset_t waitMask = WaitMask();
    LineWatch watch = StartLineWatch(link);
    ConsoleSignals.ChildWaiting = 1;
    bool arrived = false;
    while (!arrived && !LineGone(watch) && !ConsoleSignals.BreakSeen && !SessionTimeUp()) {
        WaitForEvent(watch, waitMask);
        arrived = watch.Fds[2].revents != 0;
    }
    ConsoleSignals.ChildWaiting = 0;
    return arrived;
}

bool ConsoleBreakSeen() { return ConsoleSignals.BreakSeen != 0; }

// Taking the terminal back from the background is allowed because SIGTTOU
// is ignored here from the first instruction on.
void ConsoleChildEnd()
{
    if (ConsoleState.ChildTerminalFd >= 0) tcsetpgrp(ConsoleState.ChildTerminalFd, getpgrp());
    ConsoleState.ChildTerminalFd = -1;
    sigaction(SIGINT, &ConsoleState.SavedInterrupt, nullptr);
    sigaction(SIGQUIT, &ConsoleState.SavedQuit, nullptr);
    if (ConsoleSignals.BreakSeen) EndProgram(255);
    sigprocmask(SIG_SETMASK, &ConsoleState.MaskOutsideChild, nullptr);
}
