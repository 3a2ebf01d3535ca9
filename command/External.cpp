// External programs: a regular file with an execute bit, inside the drive,
// named by its DOS path or found in the current directory. Its name is
// judged by the shell's rules, and it runs only when the session's account
// may not change it (write xor execute). It is started directly (never
// through a host shell) with the command's words as its arguments and the
// current directory as its working directory, with no descriptor but the
// standard three, and, where the interpreter is confined, in a Landlock
// domain of its own inside the interpreter's, so that it can neither trace
// nor signal the interpreter that started it; the interpreter waits for it
// and passes its exit code on.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command/Commands.h"
#include "command/Confinement.h"
#include "command/NameRules.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "support/dos/DosError.h"
#include "support/confine/Descriptors.h"
#include "support/confine/Landlock.h"
#include "support/confine/ResourceLimits.h"
#include "support/policy/DosProgram.h"

extern char** environ;

namespace {

constexpr int SignalExitBase = 128;
constexpr int LimitExitCode = 1;  // a program that a limit kept from starting
// Without an extension, a DOS program name was also tried as .COM and .EXE.
constexpr std::string_view ProgramExtensions[] = {"", ".COM", ".EXE"};

ProgramCheck CheckResolved(const DosResolved& where)
{
    if (where.Error != DosOk || !where.Exists || where.IsDirectory || where.Device != DosDevice::None)
        return ProgramCheck::NotAProgram;
    return CheckProgramFile(where.HostPath);
}

// The program the word names, in where; false when there is none.
bool FindProgram(const std::string& word, DosResolved& where, ProgramCheck& check)
{
    if (HasWildcard(word)) return false;
    bool hasExtension = SplitDosPath(word).Name.find('.') != std::string::npos;
    for (std::string_view extension : ProgramExtensions) {
        if (hasExtension && !extension.empty()) break;
        ResolveText(word + std::string(extension), where);
        check = CheckResolved(where);
        if (check != ProgramCheck::NotAProgram) return true;
    }
    return false;
}

// The child's signals: the break keys, SIGPIPE, SIGTERM, SIGHUP and SIGXFSZ
// back to their defaults (the shell may have left them ignored, and the
// interpreter handles some), nothing blocked.
void SetChildSignals()
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGXFSZ}) sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's side of the fork: its directory, signals and descriptors, its
// own domain, then the program. A failure reaches the parent on report as
// an errno value; never returns.
[[noreturn]] void BecomeProgram(const char* program, char* const argv[], const char* workDir, int report)
{
    int error = chdir(workDir) == 0 ? 0 : errno;
    SetChildSignals();
    // Whatever descriptor this process holds beyond the standard three
    // stays here; report closes itself when the program starts.
    CloseOnExecFrom(3);
    if (error == 0 && ConfinedAbi() > 0) error = LandlockEnterNested(ConfinedAbi());
    if (error == 0) execve(program, argv, environ);
    if (error == 0) error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

// Waits for the child with the break keys ignored here: while the program
// runs they are its own. The wait status, and the child's resource use.
int WaitIgnoringBreak(pid_t pid, rusage& usage)
{
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return status;
}

// A program that ran into one of the operator's limits, or could not start
// for one: the line that says so (the session goes on). True when said.
bool SayLimitAtStart(int error)
{
    char line[160];
    const ResourceLimitsRecord* limits = CommandLimits();
    if (limits == nullptr || !ResourceLimitStartNotice(*limits, error, line, sizeof line)) return false;
    OutLine(line);
    return true;
}

void SayLimitReached(int status, const rusage& usage)
{
    char line[160];
    const ResourceLimitsRecord* limits = CommandLimits();
    if (limits != nullptr && ResourceLimitNotice(*limits, status, &usage, line, sizeof line)) OutLine(line);
}

// Starts the program and waits; the exit code, or -1 when it did not start.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& args, const char* workDir)
{
    std::string argv0 = program.substr(program.rfind('/') + 1);
    std::vector<char*> argv{argv0.data()};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) BecomeProgram(program.c_str(), argv.data(), workDir, report[1]);
    int error = pid < 0 ? errno : 0;
    close(report[1]);
    bool failed = pid > 0 && read(report[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
    close(report[0]);
    rusage usage{};
    int status = pid < 0 ? 0 : WaitIgnoringBreak(pid, usage);
    if (pid < 0 || failed) return SayLimitAtStart(error) ? LimitExitCode : -1;
    SayLimitReached(status, usage);
    return WIFEXITED(status) ? WEXITSTATUS(status) : SignalExitBase + WTERMSIG(status);
}

}  // namespace

int RunExternal(const CommandLine& line)
{
    DosResolved program;
    ProgramCheck check = ProgramCheck::NotAProgram;
    DosResolved current;
    if (!FindProgram(line.Command, program, check) || ResolveDosPath(GetCurrentDir(), current) != DosOk)
        return Fail("Bad command or file name");
    if (!NameAllowed(program)) return 1;
    if (check == ProgramCheck::Writable)
        return Fail("Access denied - " + std::string(program.DosPath.View()) + " " + WritableProgramReason());
    OutFlush();
    int code = SpawnAndWait(program.HostPath, line.Args, current.HostPath);
    return code < 0 ? Fail("Bad command or file name") : code;
}
