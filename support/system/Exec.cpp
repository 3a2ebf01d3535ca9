// Child programs on POSIX. The bundled interpreter runs each line in the
// session's companion (CompanionRun.h); any other program is started
// directly with vfork and execve (never through a host shell) and waited
// for. The current directory that DOS shared between a program and its
// child travels back on descriptor 3: the interpreter writes its current DOS
// directory there when it ends, with the refusals of the shell's rules after
// it. The rules themselves go out with the command to the companion, and on
// descriptor 4 to a program started here (support/handoff/ShellRules.h). After
// every command, whatever it left behind that came to the shell ends.
//
// Everything a run needs is prepared once: the reserved descriptor numbers
// that the report pipe (descriptor 3 in the child), the rules pipe
// (descriptor 4) and /dev/null for descriptor 5 always come from, the
// encoded rules, and BELKARN_DRIVE_C in the environment, so that running a
// line allocates no memory.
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
#include "support/system/Exec.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosPath.h"
#include "support/policy/DosProgram.h"
#include "support/image/SelfExe.h"
#include "support/handoff/ShellRules.h"
#include "support/confine/ChildTree.h"
#include "support/system/CompanionRun.h"
#include "support/system/OperatorSettings.h"
#include "support/system/Console.h"
#include "support/text/TextOps.h"

extern char** environ;

namespace {

constexpr int ChildReportFd = 3;
constexpr int ReservedFdFloor = 20;             // well above the standard descriptors, where the limit allows
constexpr int LowestReservedFd = 6;             // above the child's own descriptors 3, 4 and 5
constexpr int ReservedFds = 4;                  // NullFd, ReportFd, RulesFd and ConfineFd
constexpr std::size_t AnswerMaxBytes = 512;     // a DOS path, a line end and refusals, with room
constexpr int MaxRefusals = 4;
constexpr char BundledInterpreter[] = "belkarn-command";
constexpr char DriveVariable[] = "BELKARN_DRIVE_C";
constexpr int ExecFailedCode = 127;  // a child that could not become the program
// An operator's program finds /dev/null on this descriptor: the bundled
// interpreter's ruleset came there once, and nothing else may take it.
constexpr int ChildConfineFd = 5;
// The signals the shell catches or ignores: the child gets them back at
// their default action (an ignored one would otherwise stay ignored in it,
// and a caught one must not reach a handler while the child shares the
// shell's memory).
constexpr int DefaultedSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD};

struct ExecStateRecord {
    bool Prepared = false;
    int NullFd = -1;      // /dev/null, put over ReportFd between runs
    int ReportFd = -1;    // reserved number the pipe's write end is moved to
    int RulesFd = -1;     // reserved number the rules pipe's read end is moved to
    int ConfineFd = -1;   // reserved number the interpreter's ruleset is moved to
    bool HaveRules = false;
    ShellRulesBytes Rules;  // the shell's rules, encoded once
    Str DirList;            // the locked directory words, for a directory handed back
    int DirCount = 0;
    char RulesWithSummaries[ShellRulesMaxBytes + ShellRulesMaxSummariesBytes] = {};
    ShellRefusal Refusals[MaxRefusals];  // handed back by the last run
    int RefusalCount = 0;
    bool RefusedInterpreterShown = false;
    int StartError = 0;  // set by a child that could not become the program
    bool NoDescriptorsSaid = false;
    bool NoInterpreterSaid = false;
    bool BundledRunnable = false;  // belkarn-command was found runnable (until it fails to start)
    char InterpreterDir[HostPathMax] = {};
};

ExecStateRecord ExecState;

void CopyHostPath(char* to, const char* from)
{
    std::size_t n = std::strlen(from);
    if (n >= HostPathMax) n = HostPathMax - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The directory part of path (without the last "/"), or empty.
void SetDirectoryOf(const char* path)
{
    CopyHostPath(ExecState.InterpreterDir, path);
    char* slash = std::strrchr(ExecState.InterpreterDir, '/');
    if (slash == nullptr) ExecState.InterpreterDir[0] = '\0';
    else *slash = '\0';
}

// Where the running executable lies: as SelfExeStartup read it, else from
// /proc (a program that does not keep its own record), else argv[0].
void FindOwnDirectory(const char* argv0)
{
    if (SelfExePath()[0] != '\0') {
        SetDirectoryOf(SelfExePath());
        return;
    }
    char self[HostPathMax];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        SetDirectoryOf(self);
    } else if (argv0 != nullptr) {
        SetDirectoryOf(argv0);
    }
}

// The lowest number the reserved descriptors may take: 20, or below it where
// the open-file limit is lower, but never on the child's own descriptors.
// A limit too low for both leaves them unset: nothing can run (said once).
int ReservedFloor()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ReservedFdFloor;
    long highest = long(limit.rlim_cur) - ReservedFds;
    if (highest >= ReservedFdFloor) return ReservedFdFloor;
    return highest > LowestReservedFd ? int(highest) : LowestReservedFd;
}

// A copy of fd at the highest free number from floor down to the lowest
// the children allow (descriptors inherited from the caller may sit there).
int ReserveDescriptor(int fd, int floor)
{
    for (int at = floor; at >= LowestReservedFd; --at) {
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, at);
        if (copy >= 0) return copy;
    }
    return -1;
}

void ReserveDescriptors()
{
    int floor = ReservedFloor();
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) return;
    ExecState.NullFd = ReserveDescriptor(null, floor);
    ExecState.ReportFd = ExecState.NullFd >= 0 ? ReserveDescriptor(null, floor) : -1;
    ExecState.RulesFd = ExecState.ReportFd >= 0 ? ReserveDescriptor(null, floor) : -1;
    ExecState.ConfineFd = ExecState.RulesFd >= 0 ? ReserveDescriptor(null, floor) : -1;
    close(null);
    if (ExecState.ConfineFd >= 0 || ExecState.NullFd < 0) return;
    // Fewer than all four are no use: leave them to the shell's files.
    for (int* fd : {&ExecState.NullFd, &ExecState.ReportFd, &ExecState.RulesFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void Prepare()
{
    if (ExecState.Prepared) return;
    ExecState.Prepared = true;
    ReserveDescriptors();
    ChildTreeStartup();
}

// Keeps BELKARN_DRIVE_C equal to the drive root; sets it only on a change.
void SyncDriveVariable()
{
    const char* root = DriveRootHostPath();
    if (root == nullptr || root[0] == '\0') return;
    const char* now = std::getenv(DriveVariable);
    if (now == nullptr || std::strcmp(now, root) != 0) setenv(DriveVariable, root, 1);
}

// The bundled interpreter lies beside the shell, outside the drive, where no
// caller writes: it only has to be there. Found so once, it is taken as
// there until starting it fails.
bool BundledRunnable(const char* hostPath)
{
    if (ExecState.BundledRunnable) return true;
    struct stat info{};
    ExecState.BundledRunnable = stat(hostPath, &info) == 0 && S_ISREG(info.st_mode) && access(hostPath, X_OK) == 0;
    return ExecState.BundledRunnable;
}

bool IsBundledInterpreter(const char* hostPath)
{
    std::size_t n = std::strlen(ExecState.InterpreterDir);
    return n > 0 && std::strncmp(hostPath, ExecState.InterpreterDir, n) == 0 && hostPath[n] == '/' &&
           std::strcmp(hostPath + n + 1, BundledInterpreter) == 0;
}

// Once a session, on the console: no interpreter can run, and where the
// bundled one was looked for, so that a line does not just vanish.
void SayNoInterpreter(const char* hostPath)
{
    if (ExecState.NoInterpreterSaid) return;
    ExecState.NoInterpreterSaid = true;
    StdWrite("Commands cannot run: the command interpreter ");
    StdWriteRaw(hostPath, int(std::strlen(hostPath)));
    StdWrite(" is missing or cannot be run");
    StdWriteLn();
}

// The bundled interpreter's host path, or false when it is not there.
bool BundledPath(char* hostPath)
{
    if (ExecState.InterpreterDir[0] == '\0') return false;
    CopyHostPath(hostPath, ExecState.InterpreterDir);
    std::size_t n = std::strlen(hostPath);
    if (n + 1 + sizeof BundledInterpreter > HostPathMax) return false;
    hostPath[n] = '/';
    std::memcpy(hostPath + n + 1, BundledInterpreter, sizeof BundledInterpreter);
    return BundledRunnable(hostPath);
}

bool IsInterpreterName(const Str& path, const DosResolved& resolved)
{
    Str upper = UpperText(path);
    return upper == "\\COMMAND.COM" || upper == "C:\\COMMAND.COM" || resolved.DosPath == "C:\\COMMAND.COM";
}

// Once a session, on the console: the operator's COMMAND.COM is not run,
// and why, so that a writable one does not go unnoticed.
void ShowRefusedInterpreter(const DosResolved& resolved)
{
    if (ExecState.RefusedInterpreterShown) return;
    ExecState.RefusedInterpreterShown = true;
    Str text = "Access denied - ";
    text.Append(resolved.DosPath);
    StdWrite(text);
    StdWriteChar(' ');
    StdWriteRaw(WritableProgramReason(), int(std::strlen(WritableProgramReason())));
    StdWriteLn();
    StdWrite("The bundled interpreter runs instead.");
    StdWriteLn();
}

// Finds the host program behind the DOS path; writes it to hostPath. A
// program the session's account may write never runs (write xor execute):
// for "\COMMAND.COM" the bundled interpreter then runs instead.
int ChooseProgram(const Str& path, char* hostPath, bool quiet = false)
{
    DosResolved resolved;
    int error = ResolveDosPath(path, resolved);
    bool found = error == 0 && resolved.Device == DosDevice::None;
    ProgramCheck check = found ? CheckProgramFile(resolved.HostPath) : ProgramCheck::NotAProgram;
    if (check == ProgramCheck::Runs) {
        CopyHostPath(hostPath, resolved.HostPath);
        return 0;
    }
    if (!IsInterpreterName(path, resolved)) return error != 0 ? error : DosAccessDenied;
    if (check == ProgramCheck::Writable && !quiet) ShowRefusedInterpreter(resolved);
    if (BundledPath(hostPath)) return 0;
    if (!quiet) SayNoInterpreter(ExecState.InterpreterDir[0] != '\0' ? hostPath : BundledInterpreter);
    return DosFileNotFound;
}

// The child's view of the report pipe: its write end on the reserved number
// (descriptor 3 in the child); the read end, non-blocking, in readFd.
bool OpenReportPipe(int& readFd)
{
    int ends[2];
    if (ExecState.ReportFd < 0 || pipe2(ends, O_CLOEXEC) != 0) return false;
    int moved = dup3(ends[1], ExecState.ReportFd, O_CLOEXEC);
    close(ends[1]);
    if (moved < 0) {
        close(ends[0]);
        return false;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    readFd = ends[0];
    return true;
}

// Drops the shell's copy of the write end, keeping the number reserved.
void CloseReportWriteEnd() { dup3(ExecState.NullFd, ExecState.ReportFd, O_CLOEXEC); }

// The child's descriptor 4: a new pipe already holding the shell's rules, on
// the reserved number; /dev/null there when the shell has set no rules.
bool OpenRulesPipe()
{
    if (!ExecState.HaveRules) return true;
    int readEnd = ShellRulesPipe(ExecState.Rules);
    if (readEnd < 0 || ExecState.RulesFd < 0) {
        if (readEnd >= 0) close(readEnd);
        return false;
    }
    int moved = dup3(readEnd, ExecState.RulesFd, O_CLOEXEC);
    close(readEnd);
    return moved >= 0;
}

void CloseRulesPipe() { dup3(ExecState.NullFd, ExecState.RulesFd, O_CLOEXEC); }

// The child's side of vfork. It shares the shell's memory and stack until
// execve, so it makes system calls only, changes nothing of the shell's but
// StartError (and errno), and never returns. Every signal is blocked as it
// starts (the shell blocked them all before vfork), so no handler of the
// shell's runs in it; their dispositions are the default before the mask is
// cleared. On the session's terminal its group becomes the foreground.
[[noreturn]] void BecomeProgram(const char* hostPath, char* const argv[], int terminal)
{
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    for (int signal : DefaultedSignals) sigaction(signal, &standard, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    bool ready = ApplyResourceLimits(SessionResourceLimits()) == 0 && setpgid(0, 0) == 0 && (terminal < 0 || tcsetpgrp(terminal, getpid()) == 0);
    ready = ready && (ExecState.ReportFd < 0 || dup2(ExecState.ReportFd, ChildReportFd) == ChildReportFd);
    ready = ready && (ExecState.RulesFd < 0 || dup2(ExecState.RulesFd, ShellRulesFd) == ShellRulesFd);
    ready = ready && (ExecState.ConfineFd < 0 || dup2(ExecState.NullFd, ChildConfineFd) == ChildConfineFd);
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

// Without descriptors for the report pipe no command can run: the shell says
// so once, with the limit, instead of letting every line vanish.
void ReportNoDescriptors()
{
    if (ExecState.NoDescriptorsSaid) return;
    ExecState.NoDescriptorsSaid = true;
    rlimit limit{};
    Str text = "Commands cannot run: the open-file limit";
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        text.Append(" of ");
        text.Append(IntToText(int(limit.rlim_cur)));
    }
    text.Append(" is too low");
    StdWrite(text);
    StdWriteLn();
}

// Whatever the child left in the pipe, up to AnswerMaxBytes. The read end is
// non-blocking: a grandchild still holding the write end cannot hang us.
std::size_t ReadAnswer(int readFd, char* answer)
{
    std::size_t got = 0;
    while (got < AnswerMaxBytes) {
        ssize_t n = read(readFd, answer + got, AnswerMaxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

// A DOS path such as "C:\UPLOADS" (a trailing line end allowed) becomes the
// current directory when the path layer finds it inside the drive. Anything
// else (empty, too long, control bytes, not an absolute DOS path) is ignored.
void AdoptDirectory(const char* answer, std::size_t size)
{
    while (size > 0 && (answer[size - 1] == '\n' || answer[size - 1] == '\r')) --size;
    if (size == 0 || size > Str::MaxLength) return;
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(answer[i]) < 32 || answer[i] == 127) return;
    bool absolute = answer[0] == '\\' || answer[0] == '/' || (size >= 3 && answer[1] == ':' && (answer[2] == '\\' || answer[2] == '/'));
    if (!absolute) return;
    // The interpreter enters no locked directory; one that says it did is
    // not believed.
    Str dir(std::string_view(answer, size));
    if (FirstListWordIn(ExecState.DirList, ExecState.DirCount, UpperText(dir).View()) != 0) return;
    ChangeCurrentDir(dir);
}

// The answer on descriptor 3 (support/handoff/ShellRules.h): the directory on
// its first line, then one refusal per line; lines that are none are ignored.
void AdoptAnswer(const char* answer, std::size_t size)
{
    std::string_view rest(answer, size);
    std::size_t end = rest.find('\n');
    AdoptDirectory(answer, end == std::string_view::npos ? size : end);
    while (end != std::string_view::npos && ExecState.RefusalCount < MaxRefusals) {
        rest.remove_prefix(end + 1);
        end = rest.find('\n');
        ShellRefusal refusal;
        if (ParseRefusal(Slice(rest, 0, end), refusal)) ExecState.Refusals[ExecState.RefusalCount++] = refusal;
    }
}

// prefix and tail joined into one NUL-terminated argument.
void JoinArgument(const Str& prefix, const Str& tail, char* argument)
{
    std::memcpy(argument, prefix.Chars, prefix.Size());
    std::memcpy(argument + prefix.Size(), tail.Chars, tail.Size());
    argument[prefix.Size() + tail.Size()] = '\0';
}

}  // namespace

void ExecStartup(const char* argv0)
{
    Prepare();
    FindOwnDirectory(argv0);
    SyncDriveVariable();
}

void ExecSetInterpreterDir(const char* directory)
{
    CopyHostPath(ExecState.InterpreterDir, directory);
    ExecState.BundledRunnable = false;
}

const char* ExecProgramsDir() { return ExecState.InterpreterDir; }

void ExecSetShellRules(const ShellRulesRecord& rules)
{
    EncodeShellRules(rules, ExecState.Rules);
    ExecState.HaveRules = true;
    ExecState.DirList = rules.DirList;
    ExecState.DirCount = CountWords(rules.DirList);
    setenv(ShellRulesRequiredVariable, "4", 1);
}

void ExecPrepareAhead()
{
    if (CompanionPid() > 0) return;
    char hostPath[HostPathMax];
    bool bundled = ChooseProgram("\\COMMAND.COM", hostPath, true) == 0 && IsBundledInterpreter(hostPath);
    if (!ExecState.HaveRules || !bundled) return;
    // The summaries the shell has made go along: the companion then need
    // not read the directories on the way to the log and the list again.
    std::size_t rulesSize = ShellRulesWithSummaries(ExecState.Rules, ExecState.RulesWithSummaries,
                                                    sizeof ExecState.RulesWithSummaries);
    CompanionStart(hostPath, ExecState.RulesWithSummaries, rulesSize);
}

void ExecEndSession()
{
    CompanionStop();
    EndChildrenExcept(-1);
}

int ExecProgram(const Str& path, const Str& tail) { return ExecProgram(path, Str(), tail); }

int ExecRefusalCount() { return ExecState.RefusalCount; }

ShellRefusal ExecRefusal(int index) { return ExecState.Refusals[index]; }

namespace {

// The bundled interpreter's run: the line goes to the session's companion
// with the rules and the path layer's summaries (the interpreter mostly
// works in the current directory: its summary goes along, so that it need
// not read the directory), and the answer comes back on a pipe of its own.
int RunBundled(const char* hostPath, const char* argument)
{
    DosSummariseCurrentDir();
    if (!ExecState.HaveRules) EncodeShellRules(ShellRulesRecord{}, ExecState.Rules);
    std::size_t rulesSize = ShellRulesWithSummaries(ExecState.Rules, ExecState.RulesWithSummaries,
                                                    sizeof ExecState.RulesWithSummaries);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        ReportNoDescriptors();
        return DosTooManyOpenFiles;
    }
    int error = DosOk;
    ConsoleChildBegin();
    if (!CompanionStart(hostPath, ExecState.RulesWithSummaries, rulesSize)) error = DosGeneralFailure;
    if (error == DosOk)
        error = CompanionRunCommand(argument, std::strlen(argument), ExecState.RulesWithSummaries, rulesSize, ends[1]);
    close(ends[1]);
    ConsoleChildEnd();
    char answer[AnswerMaxBytes];
    std::size_t got = error == DosOk ? ReadAnswer(ends[0], answer) : 0;
    close(ends[0]);
    if (got > 0) AdoptAnswer(answer, got);
    return error;
}

// Any other program (an operator's COMMAND.COM): started here, with the
// rules and the answer on descriptors 4 and 3.
int RunDirect(const char* hostPath, const Str& dosName, const char* argument)
{
    // The rules pipe first: its two ends are free again before the report
    // pipe takes two, so a low open-file limit needs only two spare.
    int readFd = -1;
    if (!OpenRulesPipe()) {
        ReportNoDescriptors();
        return DosTooManyOpenFiles;
    }
    if (!OpenReportPipe(readFd)) {
        CloseRulesPipe();
        ReportNoDescriptors();
        return DosTooManyOpenFiles;
    }
    ConsoleChildBegin();
    int error = SpawnAndWait(hostPath, dosName, argument);
    ConsoleChildEnd();
    CloseRulesPipe();
    char answer[AnswerMaxBytes];
    std::size_t got = error == 0 ? ReadAnswer(readFd, answer) : 0;
    close(readFd);
    if (got > 0) AdoptAnswer(answer, got);
    return error;
}

}  // namespace

int ExecProgram(const Str& path, const Str& tailPrefix, const Str& tail)
{
    ExecState.RefusalCount = 0;
    Prepare();
    SyncDriveVariable();
    char hostPath[HostPathMax];
    int error = ChooseProgram(path, hostPath);
    if (error != 0) return error;
    char argument[2 * Str::MaxLength + 1];
    JoinArgument(tailPrefix, tail, argument);
    error = IsBundledInterpreter(hostPath) ? RunBundled(hostPath, argument) : RunDirect(hostPath, path, argument);
    // Whatever the command left running (a process that left its group and
    // came here as an orphan) ends with it.
    EndChildrenExcept(CompanionPid());
    return error;
}
