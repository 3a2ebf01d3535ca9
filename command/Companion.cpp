// The companion's work: the set-up once a session (the shell's files
// found and covered, the ruleset built), then for each command a check that
// what the ruleset depends on still holds, the fork that becomes the
// command, and the wait for it, while the link and the covered places are
// watched.
#include "command/Companion.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command/Confinement.h"
#include "command/Interpreter.h"
#include "command/NameRules.h"
#include "command/Output.h"
#include "support/confine/ChildTree.h"
#include "support/confine/Confine.h"
#include "support/confine/ConfineSettings.h"
#include "support/confine/Covers.h"
#include "support/confine/Landlock.h"
#include "support/confine/ResourceLimits.h"
#include "support/confine/Seccomp.h"
#include "support/dos/DosError.h"
#include "support/dos/DosPath.h"
#include "support/handoff/CompanionLink.h"
#include "support/handoff/Handoff.h"
#include "support/image/SelfExe.h"

namespace {

constexpr char ServeOption[] = "--serve";
constexpr char RefusalStart[] = "Access denied - ";
// Stands for the first missing directory on the way to a shell file: its
// place in the deepest directory that exists is shut, whatever it is called.
constexpr char MissingStep[] = "/.belkarn-missing";
// Where a command holds the companion's ruleset until it enters it: just
// above its answer, so that nothing else of the companion's stays open.
constexpr int CommandRulesetFd = HandoffAnswerFd + 1;
constexpr int RetryStoppedMs = 100;  // a command stopped by a terminal it was not given
// The signals a command's first process takes back to their default.
constexpr int CommandSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};
// The break signals, which end the first process of a command. In a PID
// namespace of its own the first process is its init, to which the kernel
// delivers no signal it has no handler for: a handler ends it instead.
constexpr int BreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

struct CompanionStateRecord {
    bool Namespaced = false;   // started in namespaces of its own
    bool CoversReady = false;  // ... and the session's mount namespace is set up
    CompanionDrive Drive = CompanionDrive::Around;
    bool Built = false;
    int BuildError = 0;
    int RulesetFd = -1;
    ConfineReport Report;
    CoverReport Covers;
    ConfineSettingsRecord Settings;
    ResourceLimitsRecord Limits;  // the operator's limits, for each command
    int FileCount = 0;
    int CoverableCount = 0;  // of the shell's files, the ones a cover can hold
    char Files[CoverMaxFiles][PATH_MAX] = {};
    // The log's and the list's places in Files (-1: they name no file in
    // the drive) and identities as found before they were covered (0: not
    // there), for the commands' name rules.
    int FileOf[2] = {-1, -1};
    struct stat Identities[2] = {};
    char DriveRoot[PATH_MAX] = {};
    bool ProcessLimitSaid = false;
    bool MovedWhileRunning = false;  // a covered place changed while the last command ran
    CompanionMessage Message;
};

CompanionStateRecord CompanionState;

void WriteText(const char* text) { OutText(text); }

// ---- The shell's files ----

// Where the shell file named by dosPath lies on the host, canonical (its
// directory's real path and its name when it is missing), in out. False
// when it names no file in the drive (empty, NUL or another device, another
// drive). coverable: it exists as a regular file reached without a link.
bool ShellFilePlace(const Str& dosPath, char (&out)[PATH_MAX], bool& coverable)
{
    coverable = false;
    DosResolved where;
    int error = ResolveDosPath(dosPath, where);
    if (dosPath.Empty() || where.Device != DosDevice::None || (error != 0 && error != 2 && error != 3)) return false;
    std::size_t length = std::strlen(where.HostPath);
    std::size_t extra = error == 3 ? sizeof MissingStep - 1 : 0;
    if (length + extra >= PATH_MAX) return false;
    std::memcpy(out, where.HostPath, length + 1);
    if (extra != 0) std::memcpy(out + length, MissingStep, sizeof MissingStep);
    char real[PATH_MAX];
    struct stat st {};
    coverable = error == 0 && realpath(out, real) != nullptr && std::strcmp(real, out) == 0 && lstat(out, &st) == 0 &&
                S_ISREG(st.st_mode);
    return true;
}

void FindShellFiles()
{
    CompanionStateRecord& state = CompanionState;
    const ShellRulesRecord& rules = ShellRulesInForce();
    state.FileCount = 0;
    state.CoverableCount = 0;
    for (int kind = 0; kind < 2; ++kind) {
        const Str* path = kind == 0 ? &rules.LogFileName : &rules.ExtListFileName;
        bool coverable = false;
        state.Identities[kind] = {};
        state.FileOf[kind] = -1;
        if (!ShellFilePlace(*path, state.Files[state.FileCount], coverable)) continue;
        if (stat(state.Files[state.FileCount], &state.Identities[kind]) != 0) state.Identities[kind] = {};
        bool duplicate = state.FileCount == 1 && std::strcmp(state.Files[0], state.Files[1]) == 0;
        state.FileOf[kind] = duplicate ? 0 : state.FileCount;
        if (duplicate) continue;
        state.FileCount++;
        if (coverable) state.CoverableCount++;
    }
}

// ---- The ruleset ----

// Covers the shell's files where the session allows it; true when they are.
bool CoverFiles()
{
    CompanionStateRecord& state = CompanionState;
    if (!state.CoversReady || state.CoverableCount != state.FileCount) return false;
    const char* files[CoverMaxFiles] = {};
    for (int i = 0; i < state.FileCount; ++i) files[i] = state.Files[i];
    return CoverShellFiles(state.DriveRoot, files, state.FileCount, state.Covers) == 0;
}

void Build()
{
    CompanionStateRecord& state = CompanionState;
    if (state.RulesetFd >= 0) close(state.RulesetFd);
    state.RulesetFd = -1;
    ConfineRequest request;
    request.DriveRoot = state.DriveRoot;
    request.Settings = &state.Settings;
    request.ShellFilesCovered = state.Drive == CompanionDrive::Whole;
    for (int i = 0; i < state.FileCount; ++i) request.NeverOpen[request.NeverOpenCount++] = state.Files[i];
    state.Built = true;
    state.BuildError = BuildConfinement(request, state.Report, state.RulesetFd);
}

// Before each command: the covers laid again where the host moved a file
// (or the drive granted around the files while one cannot be covered), and
// the ruleset built again when what it depends on has changed.
void Refresh()
{
    CompanionStateRecord& state = CompanionState;
    if (state.Drive == CompanionDrive::Around || !CoversHold()) {
        FindShellFiles();
        CompanionDrive drive = CoverFiles() ? CompanionDrive::Whole : CompanionDrive::Around;
        if (drive != state.Drive) state.Built = false;
        state.Drive = drive;
    }
    if (!state.Built || state.BuildError != 0 || (state.Report.Abi > 0 && !ConfinementCurrent())) Build();
}

// ---- Refusals (on the console; the shell runs nothing more for the line) ----

void RefuseSettings()
{
    const ConfineSettingsRecord& settings = CompanionState.Settings;
    WriteText(RefusalStart);
    WriteText(settings.FilePath);
    if (settings.FaultLine > 0) OutText(" line " + std::to_string(settings.FaultLine));
    WriteText(" ");
    WriteText(SettingsFaultText(settings.Fault));
    OutLine("; no command runs until the operator mends it");
}

void RefuseBuild()
{
    const ConfineReport& report = CompanionState.Report;
    WriteText(RefusalStart);
    WriteText("the confinement could not be built (");
    WriteText(report.FailedStep != nullptr ? report.FailedStep : "the rules");
    if (report.FailedPath != nullptr) {
        WriteText(" ");
        WriteText(report.FailedPath);
    }
    WriteText(": ");
    WriteText(std::strerror(CompanionState.BuildError));
    OutLine("); no command runs");
}

// True when the line may run; otherwise the reason is on the console.
bool MayRun()
{
    CompanionStateRecord& state = CompanionState;
    if (state.Settings.Fault != SettingsFault::None) {
        RefuseSettings();
        return false;
    }
    Refresh();
    if (state.BuildError != 0) {
        RefuseBuild();
        return false;
    }
    if (state.Report.Abi == 0 && state.Settings.Required) {
        OutLine(std::string(RefusalStart) + "commands run only confined here (require in " + state.Settings.FilePath +
                "), and this kernel offers no Landlock");
        return false;
    }
    return true;
}

// ---- The command ----

void SetCommandSignals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int signal : CommandSignals) sigaction(signal, &action, nullptr);
    if (CompanionState.Namespaced) {
        action.sa_handler = EndByBreak;
        for (int signal : BreakSignals) sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The answer pipe on descriptor 3, the ruleset just above it for a moment,
// nothing else of the companion's.
int TakeDescriptors(int answerFd)
{
    if (dup2(answerFd, HandoffAnswerFd) != HandoffAnswerFd) return -1;
    int ruleset = CompanionState.RulesetFd >= 0 ? dup2(CompanionState.RulesetFd, CommandRulesetFd) : -1;
    close_range(ruleset >= 0 ? CommandRulesetFd + 1 : CommandRulesetFd, ~0U, 0);
    return ruleset;
}

// Everything that holds the command before anything of the caller's runs:
// the namespace's powers given up, typing for the caller denied, the
// ruleset entered and the operator's resource limits set. False, after the reason, when one of them failed.
bool HoldCommand(int ruleset)
{
    int error = CompanionState.Namespaced ? DropSessionPowers() : 0;
    const char* step = "the session's powers could not be given up";
    if (error == 0 && (error = DenyTerminalInjection()) != 0) step = "the terminal could not be guarded";
    if (error == 0 && ruleset >= 0 && (error = LandlockEnter(ruleset)) != 0)
        step = "the shell's confinement could not be entered";
    if (error == 0 && (error = ApplyResourceLimits(CompanionState.Limits)) != 0)
        step = "the operator's limits could not be set";
    if (ruleset >= 0) close(ruleset);
    if (error == 0 && ruleset >= 0) NoteConfined(CompanionState.Report.Abi);
    if (error == 0) return true;
    OutLine(std::string(RefusalStart) + step + " (" + std::strerror(error) + "), so no command runs");
    return false;
}

// The child's side of the fork: the process group of its own and, where
// the shell says so, the terminal's foreground; the shell's rules and
// directory; then the line. Never returns.
[[noreturn]] void BecomeCommand(const CompanionCommand& command, int answerFd)
{
    setpgid(0, 0);
    if (command.TerminalFd <= 2) tcsetpgrp(command.TerminalFd, getpid());
    SetCommandSignals();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int ruleset = TakeDescriptors(answerFd);
    TakeHandoff();
    if (!HoldCommand(ruleset)) _exit(1);
    if (!TakeShellRulesFrom(command.Rules, command.RulesSize)) {
        OutLine(std::string(RefusalStart) + "the shell's rules did not arrive, so no command runs");
        OutFlush();
        _exit(1);
    }
    for (int kind = 0; kind < 2; ++kind) {
        int file = CompanionState.FileOf[kind];
        const struct stat& real = CompanionState.Identities[kind];
        KnowOwnFile(kind == 0 ? RefusalKind::LogFile : RefusalKind::ListFile,
                    file >= 0 ? CompanionState.Files[file] : nullptr, real.st_ino != 0 ? &real : nullptr);
    }
    // A directory that is gone meanwhile leaves the command at the root,
    // where the companion stands.
    ChangeCurrentDir(Str(std::string_view(command.Dir, command.DirSize)));
    std::exit(RunTail(std::string_view(command.Tail, command.TailSize)));
}

// The first process of a command: a fork into a PID namespace of its own
// where the session has one, a plain fork otherwise.
pid_t ForkCommand()
{
    if (!CompanionState.Namespaced) return fork();
    return static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, 0, 0, 0, 0));
}

// A command that could not be forked: said once, with the process limit
// where that is the cause.
void ReportNoFork(int error)
{
    if (CompanionState.ProcessLimitSaid) return;
    CompanionState.ProcessLimitSaid = true;
    rlimit processes{};
    std::string text = "Commands cannot run: no process could be started for them (" +
                       std::string(std::strerror(error));
    if (error == EAGAIN && getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY)
        text += "; the account's process limit is " + std::to_string(processes.rlim_cur);
    OutLine(text + ")");
}

void OnChildSignal(int) {}

// Ends the command: in a PID namespace of its own, its first process takes
// every other with it.
void EndCommand(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// Waits for the command, continuing it when it stops (nothing may leave the
// session stopped), while the link is watched (the shell gone: the command
// ends) and, with the drive granted whole, the covered places (a change
// while the command runs could leave an uncovered file in its reach: it
// ends). The command's wait status; shellGone when the link ended.
int WaitCommand(pid_t pid, bool tookTerminal, bool& shellGone)
{
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGCHLD);
    bool watchCovers = CompanionState.Drive == CompanionDrive::Whole && CoverWatchFd() >= 0;
    pollfd watched[2] = {{HandoffLinkFd, POLLIN, 0}, {watchCovers ? CoverWatchFd() : -1, POLLIN, 0}};
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (got == pid && WIFSTOPPED(status)) {
            bool terminalStop = WSTOPSIG(status) == SIGTTIN || WSTOPSIG(status) == SIGTTOU;
            if (terminalStop && !tookTerminal) poll(nullptr, 0, RetryStoppedMs);
            kill(-pid, SIGCONT);
            continue;
        }
        if (got == pid || (got < 0 && errno == ECHILD)) return status;
        if (ppoll(watched, 2, nullptr, &waitMask) <= 0) continue;
        if (watched[0].revents != 0) {
            shellGone = true;
            watched[0].fd = -1;
            EndCommand(pid);
        }
        if (watched[1].revents != 0 && CoverEventsAffectShellFiles()) {
            CompanionState.MovedWhileRunning = true;
            watched[1].fd = -1;
            EndCommand(pid);
        }
    }
}

void SayMovedWhileRunning()
{
    if (!CompanionState.MovedWhileRunning) return;
    CompanionState.MovedWhileRunning = false;
    OutLine(std::string(RefusalStart) +
            "the activity log or the protected-file list was moved while the command ran, so the command was ended");
    OutFlush();
}

void SendEnded(int status)
{
    unsigned char bytes[4];
    PutStatus(status, bytes);
    CompanionSend(HandoffLinkFd, 'E', bytes, sizeof bytes);
}

void NotRun(int dosError)
{
    OutFlush();
    unsigned char error = static_cast<unsigned char>(dosError);
    CompanionSend(HandoffLinkFd, 'N', &error, 1);
}

// One command: refused, or forked, reported started and waited for.
void RunOne(const CompanionMessage& message)
{
    CompanionCommand command;
    int answerFd = message.Fd;
    if (!TakeCompanionCommand(message, command) || answerFd < 0) _exit(1);
    if (!MayRun()) {
        close(answerFd);
        NotRun(DosAccessDenied);
        return;
    }
    OutFlush();
    // The command inherits what the companion keeps of the root and of its
    // directory: a large one is then read once, not by every command.
    AdoptShellSummaries(command.Rules, command.RulesSize);
    DosSummariseDirs(Str(std::string_view(command.Dir, command.DirSize)));
    pid_t pid = ForkCommand();
    if (pid == 0) BecomeCommand(command, answerFd);
    int forkError = errno;
    close(answerFd);
    if (pid < 0) {
        ReportNoFork(forkError);
        NotRun(DosGeneralFailure);
        return;
    }
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    CompanionSend(HandoffLinkFd, 'S', nullptr, 0, pidfd);
    if (pidfd >= 0) close(pidfd);
    bool shellGone = false;
    int status = WaitCommand(pid, command.TerminalFd <= 2, shellGone);
    if (!CompanionState.Namespaced) EndChildrenExcept(-1);
    if (shellGone) _exit(0);
    SayMovedWhileRunning();
    SendEnded(status);
}

// ---- The session ----

// The first message: the mode the shell started this in, and its rules.
bool TakeHello()
{
    CompanionMessage& hello = CompanionState.Message;
    if (CompanionReceive(HandoffLinkFd, hello) != 0 || hello.Kind != 'H' || hello.Size < 1) return false;
    if (hello.Fd >= 0) close(hello.Fd);
    CompanionState.Namespaced = hello.Body[0] == static_cast<unsigned char>(CompanionMode::Namespaced);
    return TakeShellRulesFrom(reinterpret_cast<const char*>(hello.Body + 1), hello.Size - 1);
}

void SetUpSession()
{
    CompanionStateRecord& state = CompanionState;
    std::snprintf(state.DriveRoot, sizeof state.DriveRoot, "%s", DriveRootHostPath());
    state.CoversReady = state.Namespaced && CoverStartup() == 0;
    if (!state.Namespaced) ChildTreeStartup();
    struct sigaction childEnded {};
    childEnded.sa_handler = OnChildSignal;
    sigemptyset(&childEnded.sa_mask);
    sigaction(SIGCHLD, &childEnded, nullptr);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    char programs[PATH_MAX] = {};
    SelfExeDir(programs, sizeof programs);
    ReadConfineSettings(programs, state.Settings);
    PrepareResourceLimits(state.Settings, state.Limits);
    NoteCommandLimits(&state.Limits);
    FindShellFiles();
    state.Drive = CoverFiles() ? CompanionDrive::Whole : CompanionDrive::Around;
    if (state.Settings.Fault == SettingsFault::None) Build();
}

}  // namespace

bool IsCompanionStart(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], ServeOption) == 0; }

void CompanionMain()
{
    struct stat link {};
    int type = 0;
    socklen_t size = sizeof type;
    if (fstat(HandoffLinkFd, &link) != 0 || !S_ISSOCK(link.st_mode) ||
        getsockopt(HandoffLinkFd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET) {
        std::fputs("belkarn-command: --serve is for the Belkarn shell alone\n", stderr);
        _exit(2);
    }
    fcntl(HandoffLinkFd, F_SETFD, FD_CLOEXEC);
    prctl(PR_SET_DUMPABLE, 0);
    if (!TakeHello() || !InterpreterStartup()) _exit(1);
    // In namespaces of its own the companion dies with the shell, and the
    // session's PID namespace with it. Without them it must outlive the
    // shell for a moment: the link's end tells it, and it ends what its
    // commands left behind before it goes.
    if (CompanionState.Namespaced) prctl(PR_SET_PDEATHSIG, SIGKILL);
    SetUpSession();
    unsigned char drive = static_cast<unsigned char>(CompanionState.Drive);
    CompanionSend(HandoffLinkFd, 'Y', &drive, 1);
    for (;;) {
        CompanionMessage& message = CompanionState.Message;
        int error = CompanionReceive(HandoffLinkFd, message);
        if (error != 0 || message.Kind != 'C') _exit(error == ENODATA ? 0 : 1);
        RunOne(message);
    }
}
