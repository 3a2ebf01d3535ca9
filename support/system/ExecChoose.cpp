// Choosing the program a DOS path names: the host file behind it, under
// write xor execute, and for "\COMMAND.COM" the operator's COMMAND.COM or
// else the bundled interpreter beside the shell, found once at start-up.
#include "support/system/ExecShared.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/image/SelfExe.h"
#include "support/policy/DosProgram.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"
#include "support/text/TextOps.h"

namespace {

constexpr char BundledInterpreter[] = "belkarn-command";

void CopyHostPath(char* to, const char* from)
{
    std::size_t n = std::strlen(from);
    if (n >= HostPathMax) n = HostPathMax - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The directory part of path (without the last "/"), or empty: argv[0]'s,
// where the program's own path cannot be read.
void SetDirectoryOf(const char* path)
{
    CopyHostPath(ExecState.InterpreterDir, path);
    char* slash = std::strrchr(ExecState.InterpreterDir, '/');
    if (slash == nullptr) ExecState.InterpreterDir[0] = '\0';
    else *slash = '\0';
}

// The bundled interpreter lies beside the shell, outside the drive, where no
// caller writes: it only has to be there. Found so once, it is taken as
// there until starting it fails.
bool BundledRunnable(const char* hostPath)
{
    if (ExecState.BundledRunnable) return true;
    struct stat info {};
    ExecState.BundledRunnable = stat(hostPath, &info) == 0 && S_ISREG(info.st_mode) && access(hostPath, X_OK) == 0;
    return ExecState.BundledRunnable;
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

}  // namespace

void FindOwnDirectory(const char* argv0)
{
    if (SelfExeDir(ExecState.InterpreterDir, sizeof ExecState.InterpreterDir)) return;
    if (argv0 != nullptr) SetDirectoryOf(argv0);
}

bool IsBundledInterpreter(const char* hostPath)
{
    std::size_t n = std::strlen(ExecState.InterpreterDir);
    return n > 0 && std::strncmp(hostPath, ExecState.InterpreterDir, n) == 0 && hostPath[n] == '/' &&
           std::strcmp(hostPath + n + 1, BundledInterpreter) == 0;
}

int ChooseProgram(const Str& path, char* hostPath, bool quiet)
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

void ExecSetInterpreterDir(const char* directory)
{
    CopyHostPath(ExecState.InterpreterDir, directory);
    ExecState.BundledRunnable = false;
}

const char* ExecProgramsDir() { return ExecState.InterpreterDir; }
