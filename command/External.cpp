// External programs: a regular file with an execute bit, inside the drive,
// named by its DOS path or found in the current directory. Its name is
// judged by the shell's rules, and it runs only when the session's account
// may not write it (write xor execute). It is started directly (never
// through a host shell) with the command's words as its arguments and the
// current directory as its working directory; the interpreter waits for it
// and passes its exit code on.
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <cerrno>

#include "command/Commands.h"
#include "command/NameRules.h"
#include "command/Output.h"
#include "command/Wildcard.h"
#include "support/dos/DosError.h"
#include "support/dos/DosProgram.h"

extern char** environ;

namespace {

constexpr int SignalExitBase = 128;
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

// The child's signals: the break keys, SIGPIPE, SIGTERM and SIGXFSZ back to their
// defaults (the shell may have left them ignored), nothing blocked.
void SetChildSignals(posix_spawnattr_t& attr)
{
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGXFSZ}) sigaddset(&defaults, sig);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Waits for the child with the break keys ignored here: while the program
// runs they are its own. The wait status.
int WaitIgnoringBreak(pid_t pid)
{
    struct sigaction ignore{}, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return status;
}

// Starts the program and waits; the exit code, or -1 when it did not start.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& args, const char* workDir)
{
    std::string argv0 = program.substr(program.rfind('/') + 1);
    std::vector<char*> argv{argv0.data()};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workDir);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    SetChildSignals(attr);
    pid_t pid = 0;
    int started = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = WaitIgnoringBreak(pid);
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
