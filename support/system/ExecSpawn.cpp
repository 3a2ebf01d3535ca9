// Starting a program directly with vfork and execve (never through a host
// shell) and waiting for it.
//
// The child leads a process group of its own (so that the group, and with it
// every program the child starts, can be ended as one after a hang-up) and,
// on the session's terminal, becomes the terminal's foreground group before
// it runs its first instruction: it reads the terminal as its own, and its
// break keys are its own. The console watches the line while it waits
// (ConsoleWaitChild).
//
// vfork rather than posix_spawn: the C library's posix_spawn asks the
// disposition of every one of the 64 signals in the child before it runs
// (118 calls of sigaction, while the shell is suspended); the shell knows
// the few it changes and sets just those back to their default.
#include "support/system/ExecShared.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/confine/ResourceLimits.h"
#include "support/dos/DosError.h"
#include "support/handoff/Handoff.h"
#include "support/system/Console.h"
#include "support/system/OperatorSettings.h"

extern char** environ;

namespace {

constexpr int ExecFailedCode = 127;  // a child that could not become the program
// The signals the shell catches or ignores: the child gets them back at
// their default action (an ignored one would otherwise stay ignored in it,
// and a caught one must not reach a handler while the child shares the
// shell's memory).
constexpr int DefaultedSignals[] = {SIGINT,  SIGQUIT, SIGPIPE, SIGXFSZ, SIGHUP,
                                    SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};

// The child's side of vfork. It shares the shell's memory and stack until
// execve, so it makes system calls only, changes nothing of the shell's but
// StartError (and errno), and never returns. Every signal is blocked as it
// starts (the shell blocked them all before vfork), so no handler of the
// shell's runs in it; their dispositions are the default before the mask is
// cleared. On the session's terminal its group becomes the foreground.
[[noreturn]] void BecomeProgram(const char* hostPath, char* const argv[], int terminal)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : DefaultedSignals) sigaction(signal, &standard, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    bool ready = ApplyResourceLimits(SessionResourceLimits()) == 0 && setpgid(0, 0) == 0 &&
                 (terminal < 0 || tcsetpgrp(terminal, getpid()) == 0);
    ready = ready && (ExecState.ReportFd < 0 || dup2(ExecState.ReportFd, HandoffAnswerFd) == HandoffAnswerFd);
    ready = ready && (ExecState.RulesFd < 0 || dup2(ExecState.RulesFd, HandoffRulesFd) == HandoffRulesFd);
    // An operator's program finds /dev/null on the ruleset's number: the
    // bundled interpreter's ruleset came there once, and nothing else may take it.
    ready = ready && (ExecState.ConfineFd < 0 || dup2(ExecState.NullFd, HandoffRulesetFd) == HandoffRulesetFd);
    sigset_t none;
    sigemptyset(&none);
    if (ready && sigprocmask(SIG_SETMASK, &none, nullptr) == 0) execve(hostPath, argv, environ);
    ExecState.StartError = errno != 0 ? errno : EINVAL;
    _exit(ExecFailedCode);
}

// Starts the program; returns its pid, or -1 with the host error in error
// (a child that could not become the program is reaped already).
pid_t StartChild(const char* hostPath, char* const argv[], int& error)
{
    int terminal = ConsoleChildTerminal();
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    ExecState.StartError = 0;
    pid_t child = vfork();
    if (child == 0) BecomeProgram(hostPath, argv, terminal);
    error = child < 0 ? errno : ExecState.StartError;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (child > 0 && error != 0) waitpid(child, nullptr, 0);
    return error != 0 ? -1 : child;
}

}  // namespace

int SpawnAndWait(const char* hostPath, const Str& dosName, const char* argument)
{
    char name[Str::MaxLength + 1];
    std::memcpy(name, dosName.Chars, dosName.Size());
    name[dosName.Size()] = '\0';
    char* argv[] = {name, const_cast<char*>(argument), nullptr};
    int error = 0;
    pid_t child = StartChild(hostPath, argv, error);
    CloseReportWriteEnd();
    if (child < 0) ExecState.BundledRunnable = false;
    if (child < 0) return DosErrorFromErrno(error);
    ConsoleWaitChild(child);
    return 0;
}

void JoinArgument(const Str& prefix, const Str& tail, char* argument)
{
    std::memcpy(argument, prefix.Chars, prefix.Size());
    std::memcpy(argument + prefix.Size(), tail.Chars, tail.Size());
    argument[prefix.Size() + tail.Size()] = '\0';
}
