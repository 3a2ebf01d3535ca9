// Child programs on POSIX. A program is started directly with posix_spawn
// (never through a host shell) and waited for. The current directory that
// DOS shared between a program and its child travels back on descriptor 3:
// the interpreter writes its current DOS directory there when it ends.
//
// Everything a run needs is prepared once: the spawn attributes, the file
// action that puts the report pipe on descriptor 3 (it always comes from the
// same reserved descriptor number), and BELKARN_DRIVE_C in the environment,
// so that running a line allocates no memory.
#include "support/system/Exec.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosPath.h"
#include "support/dos/ShellRules.h"
#include "support/system/Console.h"
#include "support/system/ShellConfinement.h"
#include "support/text/TextOps.h"

extern char** environ;

namespace {

constexpr int ChildReportFd = 3;
constexpr int ReservedFdFloor = 20;             // well above the standard descriptors
constexpr std::size_t AnswerMaxBytes = 300;     // a DOS path and a line end, with room
constexpr char BundledInterpreter[] = "belkarn-command";
constexpr char DriveVariable[] = "BELKARN_DRIVE_C";

struct ExecStateRecord {
    bool Prepared = false;
    int NullFd = -1;      // /dev/null, put over ReportFd between runs
    int ReportFd = -1;    // reserved number the pipe's write end is moved to
    int RulesFd = -1;     // reserved number the rules pipe's read end is moved to
    int ConfineFd = -1;   // reserved number the interpreter's ruleset is moved to
    bool HaveRules = false;
    ShellRulesBytes Rules;  // the shell's rules, encoded once
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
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

void FindOwnDirectory(const char* argv0)
{
    char self[HostPathMax];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        SetDirectoryOf(self);
    } else if (argv0 != nullptr) {
        SetDirectoryOf(argv0);
    }
}

// The child starts with the default action for the signals the shell
// ignores or catches (ignored ones would otherwise be inherited).
void PrepareAttributes()
{
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM}) sigaddset(&defaults, signal);
    posix_spawnattr_init(&ExecState.Attributes);
    posix_spawnattr_setsigdefault(&ExecState.Attributes, &defaults);
    posix_spawnattr_setflags(&ExecState.Attributes, POSIX_SPAWN_SETSIGDEF);
}

void Prepare()
{
    if (ExecState.Prepared) return;
    ExecState.Prepared = true;
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ExecState.NullFd = null >= 0 ? fcntl(null, F_DUPFD_CLOEXEC, ReservedFdFloor) : -1;
    ExecState.ReportFd = null >= 0 ? fcntl(null, F_DUPFD_CLOEXEC, ReservedFdFloor) : -1;
    ExecState.RulesFd = null >= 0 ? fcntl(null, F_DUPFD_CLOEXEC, ReservedFdFloor) : -1;
    ExecState.ConfineFd = null >= 0 ? fcntl(null, F_DUPFD_CLOEXEC, ReservedFdFloor) : -1;
    if (null >= 0) close(null);
    posix_spawn_file_actions_init(&ExecState.Actions);
    if (ExecState.ReportFd >= 0) posix_spawn_file_actions_adddup2(&ExecState.Actions, ExecState.ReportFd, ChildReportFd);
    if (ExecState.RulesFd >= 0) posix_spawn_file_actions_adddup2(&ExecState.Actions, ExecState.RulesFd, ShellRulesFd);
    if (ExecState.ConfineFd >= 0) posix_spawn_file_actions_adddup2(&ExecState.Actions, ExecState.ConfineFd, ChildConfineFd);
    PrepareAttributes();
}

// Keeps BELKARN_DRIVE_C equal to the drive root; sets it only on a change.
void SyncDriveVariable()
{
    const char* root = DriveRootHostPath();
    if (root == nullptr || root[0] == '\0') return;
    const char* now = std::getenv(DriveVariable);
    if (now == nullptr || std::strcmp(now, root) != 0) setenv(DriveVariable, root, 1);
}

bool IsRunnable(const char* hostPath)
{
    struct stat info{};
    return stat(hostPath, &info) == 0 && S_ISREG(info.st_mode) && access(hostPath, X_OK) == 0;
}

bool IsInterpreterName(const Str& path, const DosResolved& resolved)
{
    Str upper = UpperText(path);
    return upper == "\\COMMAND.COM" || upper == "C:\\COMMAND.COM" || resolved.DosPath == "C:\\COMMAND.COM";
}

// Finds the host program behind the DOS path; writes it to hostPath.
int ChooseProgram(const Str& path, char* hostPath)
{
    DosResolved resolved;
    int error = ResolveDosPath(path, resolved);
    if (error == 0 && resolved.Device == DosDevice::None && IsRunnable(resolved.HostPath)) {
        CopyHostPath(hostPath, resolved.HostPath);
        return 0;
    }
    if (!IsInterpreterName(path, resolved)) return error != 0 ? error : DosAccessDenied;
    if (ExecState.InterpreterDir[0] == '\0') return DosFileNotFound;
    CopyHostPath(hostPath, ExecState.InterpreterDir);
    std::size_t n = std::strlen(hostPath);
    if (n + 1 + sizeof BundledInterpreter > HostPathMax) return DosFileNotFound;
    hostPath[n] = '/';
    std::memcpy(hostPath + n + 1, BundledInterpreter, sizeof BundledInterpreter);
    return IsRunnable(hostPath) ? 0 : DosFileNotFound;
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

bool IsBundledInterpreter(const char* hostPath)
{
    std::size_t n = std::strlen(ExecState.InterpreterDir);
    return n > 0 && std::strncmp(hostPath, ExecState.InterpreterDir, n) == 0 && hostPath[n] == '/' &&
           std::strcmp(hostPath + n + 1, BundledInterpreter) == 0;
}

// The child's descriptor 5: the shell's ruleset for the bundled interpreter,
// which enters it; /dev/null for any other program (an operator's
// COMMAND.COM is the operator's own and not confined by us). False when the
// bundled interpreter may not run (the reason is on the console).
bool HandConfinement(const char* hostPath)
{
    int rulesetFd = -1;
    if (IsBundledInterpreter(hostPath) && !ConfineNextRun(rulesetFd)) return false;
    if (ExecState.ConfineFd < 0) return rulesetFd < 0;
    return dup3(rulesetFd >= 0 ? rulesetFd : ExecState.NullFd, ExecState.ConfineFd, O_CLOEXEC) >= 0;
}

int SpawnAndWait(const char* hostPath, const Str& dosName, const char* argument)
{
    char name[Str::MaxLength + 1];
    std::memcpy(name, dosName.Chars, dosName.Size());
    name[dosName.Size()] = '\0';
    char* argv[] = {name, const_cast<char*>(argument), nullptr};
    pid_t child = 0;
    int error = posix_spawn(&child, hostPath, &ExecState.Actions, &ExecState.Attributes, argv, environ);
    CloseReportWriteEnd();
    if (error != 0) return DosErrorFromErrno(error);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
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
void AdoptAnswer(const char* answer, std::size_t size)
{
    while (size > 0 && (answer[size - 1] == '\n' || answer[size - 1] == '\r')) --size;
    if (size == 0 || size > Str::MaxLength) return;
    for (std::size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(answer[i]) < 32 || answer[i] == 127) return;
    bool absolute = answer[0] == '\\' || answer[0] == '/' || (size >= 3 && answer[1] == ':' && (answer[2] == '\\' || answer[2] == '/'));
    if (!absolute) return;
    ChangeCurrentDir(Str(std::string_view(answer, size)));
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

void ExecSetInterpreterDir(const char* directory) { CopyHostPath(ExecState.InterpreterDir, directory); }

void ExecSetShellRules(const ShellRulesRecord& rules)
{
    EncodeShellRules(rules, ExecState.Rules);
    ExecState.HaveRules = true;
    setenv(ShellRulesRequiredVariable, "4", 1);
    StartShellConfinement(rules.LogFileName, rules.ExtListFileName, ExecState.InterpreterDir);
}

int ExecProgram(const Str& path, const Str& tail) { return ExecProgram(path, Str(), tail); }

int ExecProgram(const Str& path, const Str& tailPrefix, const Str& tail)
{
    Prepare();
    SyncDriveVariable();
    char hostPath[HostPathMax];
    int error = ChooseProgram(path, hostPath);
    if (error != 0) return error;
    if (!HandConfinement(hostPath)) return DosAccessDenied;
    int readFd = -1;
    if (!OpenReportPipe(readFd)) return DosTooManyOpenFiles;
    if (!OpenRulesPipe()) {
        CloseReportWriteEnd();
        close(readFd);
        return DosTooManyOpenFiles;
    }
    char argument[2 * Str::MaxLength + 1];
    JoinArgument(tailPrefix, tail, argument);
    ConsoleChildBegin();
    error = SpawnAndWait(hostPath, path, argument);
    ConsoleChildEnd();
    CloseRulesPipe();
    char answer[AnswerMaxBytes];
    std::size_t got = error == 0 ? ReadAnswer(readFd, answer) : 0;
    close(readFd);
    if (got > 0) AdoptAnswer(answer, got);
    return error;
}
