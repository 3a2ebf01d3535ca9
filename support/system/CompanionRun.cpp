// Starting the companion (in namespaces of its own where the kernel allows
// it), handing it each command and waiting for its end, and ending a command
// through its pidfd when the line is lost.
#include "support/system/CompanionRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/confine/ChildTree.h"
#include "support/confine/Covers.h"
#include "support/dos/DosError.h"
#include "support/dos/DosPath.h"
#include "support/handoff/ShellRules.h"
#include "support/handoff/CompanionLink.h"
#include "support/handoff/Handoff.h"
#include "support/system/Console.h"

extern char** environ;

namespace {

constexpr int GraceMs = 500;      // for a command to end itself after the hang-up
constexpr int KillWaitMs = 3000;  // for SIGKILL to take effect
constexpr long NamespaceFlags = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID;
// The signals the shell catches: the child gets them back at their default
// before it becomes the companion (which resets its commands' own).
constexpr int DefaultedSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD};

struct CompanionRunStateRecord {
    pid_t Pid = -1;
    int Link = -1;
    bool Namespaced = false;
    bool Ready = false;             // the companion said it is set up
    bool NamespacesFailed = false;  // one started in namespaces ended before it was ready
    bool CannotStartSaid = false;
    char Program[HostPathMax] = {};  // the interpreter, and the rules it was started with
    char Rules[ShellRulesMaxBytes + ShellRulesMaxSummariesBytes] = {};
    std::size_t RulesSize = 0;
    CompanionMessage Message;
};

CompanionRunStateRecord CompanionRunState;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ---- Starting ----

// The child's side: the link on descriptor 3, the shell's handlers gone,
// then the companion. In namespaces of its own it waits for the shell's word
// first (the identity maps written), and dies with the shell, and its PID
// namespace with it; without them it ends when the link does, after its
// sweep. Never returns.
[[noreturn]] void BecomeCompanion(const char* path, int linkEnd, int goAhead)
{
    if (goAhead >= 0) prctl(PR_SET_PDEATHSIG, SIGKILL);
    char go = 0;
    if (goAhead >= 0 && (read(goAhead, &go, 1) != 1 || KeepSessionPowersAcrossExec() != 0)) _exit(127);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : DefaultedSignals) sigaction(signal, &standard, nullptr);
    if (dup2(linkEnd, HandoffLinkFd) != HandoffLinkFd) _exit(127);
    // argv[0] is the DOS name the shell runs it by, as for every program.
    char name[] = "COMMAND.COM";
    char serve[] = "--serve";
    char* argv[] = {name, serve, nullptr};
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, environ);
    _exit(127);
}

bool WriteProcFile(pid_t pid, const char* file, const char* text)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), file);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t length = std::strlen(text);
    bool written = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return written;
}

// The child's identity maps: the account's own ids; for root every id, so
// that its rights over other owners' files stay as they were.
bool WriteMaps(pid_t pid)
{
    char line[48];
    if (geteuid() == 0)
        return WriteProcFile(pid, "uid_map", "0 0 4294967295") && WriteProcFile(pid, "gid_map", "0 0 4294967295");
    std::snprintf(line, sizeof line, "%u %u 1", unsigned(geteuid()), unsigned(geteuid()));
    if (!WriteProcFile(pid, "setgroups", "deny") || !WriteProcFile(pid, "uid_map", line)) return false;
    std::snprintf(line, sizeof line, "%u %u 1", unsigned(getegid()), unsigned(getegid()));
    return WriteProcFile(pid, "gid_map", line);
}

// Forks the child (in new namespaces when flags ask for them), every signal
// held so that no handler of the shell's runs in it; -1 with errno set.
pid_t CloneChild(long flags, const char* path, int linkEnd, int goAhead)
{
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    pid_t pid = static_cast<pid_t>(syscall(SYS_clone, flags | SIGCHLD, 0, 0, 0, 0));
    if (pid == 0) BecomeCompanion(path, linkEnd, goAhead);
    int error = errno;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return pid;
}

// In user, mount and PID namespaces of its own; -1 where the kernel does
// not let this account make them.
pid_t StartNamespaced(const char* path, int linkEnd)
{
    int goAhead[2];
    if (pipe2(goAhead, O_CLOEXEC) != 0) return -1;
    pid_t pid = CloneChild(NamespaceFlags, path, linkEnd, goAhead[0]);
    close(goAhead[0]);
    if (pid > 0 && !WriteMaps(pid)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (pid > 0 && write(goAhead[1], "g", 1) != 1) pid = -1;
    close(goAhead[1]);
    return pid;
}

void SayCannotStart(int error)
{
    if (CompanionRunState.CannotStartSaid) return;
    CompanionRunState.CannotStartSaid = true;
    Str text = "Commands cannot run: the command interpreter could not be started (";
    const char* reason = std::strerror(error);
    text.Append(std::string_view(reason, std::strlen(reason)));
    text.Append(')');
    StdWrite(text);
    StdWriteLn();
}

void Forget()
{
    if (CompanionRunState.Namespaced && !CompanionRunState.Ready) CompanionRunState.NamespacesFailed = true;
    CompanionRunState.Ready = false;
    if (CompanionRunState.Link >= 0) close(CompanionRunState.Link);
    CompanionRunState.Link = -1;
    if (CompanionRunState.Pid > 0) {
        kill(CompanionRunState.Pid, SIGKILL);
        waitpid(CompanionRunState.Pid, nullptr, 0);
    }
    CompanionRunState.Pid = -1;
    ChildTreeKeep(-1);
}

// ---- A command ----

// The command's process as this shell's PID namespace numbers it, from the
// pidfd's description; -1 when it cannot be read.
pid_t PidOf(int pidfd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* at = std::strstr(text, "\nPid:");
    return at != nullptr ? pid_t(std::strtol(at + 5, nullptr, 10)) : -1;
}

// Waits up to ms for the companion's next message, the line unwatched (it
// is lost already, or the program is ending).
bool MessageWithin(int ms)
{
    pollfd link{CompanionRunState.Link, POLLIN, 0};
    long long until = NowMs() + ms;
    for (long long left = ms; left > 0; left = until - NowMs())
        if (poll(&link, 1, int(left)) > 0) return true;
    return false;
}

// Reads the 'E' that ends a command; false when the link ended instead.
bool TakeEnded(int& status)
{
    CompanionMessage& message = CompanionRunState.Message;
    if (CompanionReceive(CompanionRunState.Link, message) != 0 || message.Kind != 'E' || message.Size != 4) {
        if (message.Fd >= 0) close(message.Fd);
        return false;
    }
    status = TakeStatus(message.Body);
    return true;
}

// Ends the command and everything it started: the hang-up and a moment to
// end itself, then SIGKILL (the first process of a PID namespace takes every
// other with it; without one the companion sweeps what is left). A companion
// that does not report the end is ended itself.
void EndCommand(int pidfd)
{
    pid_t pid = PidOf(pidfd);
    for (int signal : {SIGHUP, SIGTERM, SIGCONT}) {
        if (pid > 0) kill(-pid, signal);
        syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
    }
    int status = 0;
    if (MessageWithin(GraceMs) && TakeEnded(status)) return;
    if (pid > 0) kill(-pid, SIGKILL);
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    if (MessageWithin(KillWaitMs) && TakeEnded(status)) return;
    Forget();
}

// Waits for the command's end while the line is watched.
void WaitCommand(int pidfd)
{
    int status = 0;
    if (ConsoleWaitMessage(CompanionRunState.Link)) {
        if (!TakeEnded(status)) Forget();
        return;
    }
    EndCommand(pidfd);
}

bool SendCommand(CompanionMessage& message, int answerWriteFd)
{
    return CompanionSend(CompanionRunState.Link, message.Kind, message.Body, message.Size, answerWriteFd) == 0;
}

// Sends the command and waits for it to start: 0 once it started (its pidfd
// in the message), a DOS error when the companion refused it (the reason
// on the console), -1 when the link ended meanwhile.
int StartCommand(const CompanionCommand& command, int answerWriteFd)
{
    CompanionRunStateRecord& state = CompanionRunState;
    CompanionMessage& message = state.Message;
    if (state.Link < 0 || !PutCompanionCommand(command, message)) return -1;
    if (!SendCommand(message, answerWriteFd)) {
        Forget();
        return -1;
    }
    for (;;) {
        if (!ConsoleWaitMessage(state.Link)) {
            Forget();
            return DosGeneralFailure;
        }
        if (CompanionReceive(state.Link, message) != 0) {
            Forget();
            return -1;
        }
        if (message.Kind == 'Y') {
            state.Ready = true;
            continue;
        }
        if (message.Kind == 'N') return message.Size == 1 ? int(message.Body[0]) : int(DosGeneralFailure);
        if (message.Kind == 'S' && message.Fd >= 0) return 0;
        if (message.Fd >= 0) close(message.Fd);
        Forget();
        return -1;
    }
}

// Waits for the started command's end (its pidfd in the last message).
int FollowCommand()
{
    int pidfd = CompanionRunState.Message.Fd;
    WaitCommand(pidfd);
    close(pidfd);
    return DosOk;
}

}  // namespace

bool CompanionStart(const char* interpreterPath, const char* rules, std::size_t rulesSize)
{
    CompanionRunStateRecord& state = CompanionRunState;
    if (state.Link >= 0) return true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        SayCannotStart(errno);
        return false;
    }
    pid_t pid = state.NamespacesFailed ? -1 : StartNamespaced(interpreterPath, ends[1]);
    state.Namespaced = pid > 0;
    if (pid < 0) pid = CloneChild(0, interpreterPath, ends[1], -1);
    int error = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        SayCannotStart(error);
        return false;
    }
    state.Pid = pid;
    state.Link = ends[0];
    ChildTreeKeep(pid);
    std::snprintf(state.Program, sizeof state.Program, "%s", interpreterPath);
    if (rulesSize <= sizeof state.Rules) std::memcpy(state.Rules, rules, rulesSize);
    state.RulesSize = rulesSize <= sizeof state.Rules ? rulesSize : 0;
    CompanionMessage& hello = state.Message;
    hello.Body[0] = static_cast<unsigned char>(state.Namespaced ? CompanionMode::Namespaced : CompanionMode::Plain);
    if (rulesSize + 1 > sizeof hello.Body || (std::memcpy(hello.Body + 1, rules, rulesSize),
                                              CompanionSend(state.Link, 'H', hello.Body, rulesSize + 1) != 0)) {
        Forget();
        SayCannotStart(EMSGSIZE);
        return false;
    }
    return true;
}

int CompanionRunCommand(const char* tail, std::size_t tailSize, const char* rules, std::size_t rulesSize,
                        int answerWriteFd)
{
    CompanionRunStateRecord& state = CompanionRunState;
    Str dir = GetCurrentDir();
    CompanionCommand command;
    int terminal = ConsoleChildTerminal();
    command.TerminalFd = terminal >= 0 && terminal <= 2 ? static_cast<unsigned char>(terminal) : NoTerminal;
    command.Dir = dir.Chars;
    command.DirSize = dir.Size();
    command.Tail = tail;
    command.TailSize = tailSize;
    command.Rules = rules;
    command.RulesSize = rulesSize;
    // A companion that started in namespaces of its own but ended before
    // it was ready (a kernel that made the namespaces but refuses what is
    // done in them) is started again plainly, once, and the line sent again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && (!state.NamespacesFailed || !CompanionStart(state.Program, state.Rules, state.RulesSize)))
            break;
        int started = StartCommand(command, answerWriteFd);
        if (started >= 0) return started == 0 ? FollowCommand() : started;
    }
    return DosGeneralFailure;
}

pid_t CompanionPid() { return CompanionRunState.Pid; }

void CompanionStop() { Forget(); }
