// The interpreter of one DOS command line: "/C line" in argv[1]. It takes
// the drive from BELKARN_DRIVE_C (the host working directory is the drive
// when that is not set) and the shell's rules from descriptor 4, enters the
// ruleset on descriptor 5 when one came (command/Confinement.h), shuts the
// serial ports, runs the line and, on every way out, reports its current DOS
// directory (and any refusal of the rules) on descriptor 3 when that is a
// pipe, so that the shell that started it can make the directory current and
// log the refusal. The session's companion (command/Companion.h) runs each
// line it is sent through the same start-up and RunTail, in a fork.
#include "command/Interpreter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Commands.h"
#include "command/Confinement.h"
#include "command/NameRules.h"
#include "command/Output.h"
#include "generated/Version.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"
#include "support/handoff/Handoff.h"

namespace {

constexpr std::string_view RulesMissingMessage = "Access denied - the shell's rules did not arrive, so no command runs";
constexpr int UsageExitCode = 2;
constexpr char UsageText[] = "Usage: belkarn-command /C command-line\n";
constexpr char HelpText[] =
    "Usage: belkarn-command /C command-line\n"
    "       belkarn-command /V\n"
    "       belkarn-command --version | --help\n"
    "Runs one DOS command line inside the drive: the directory named by\n"
    "BELKARN_DRIVE_C, or the working directory when that is not set. It is the\n"
    "interpreter that the Belkarn shell starts as \\COMMAND.COM. /V shows how the\n"
    "kernel confines commands on this machine. See belkarn-command(1).\n";

using CommandHandler = int (*)(const CommandLine&);

struct InternalCommand {
    std::string_view Name;
    CommandHandler Run;
};

constexpr InternalCommand InternalCommands[] = {
    {"CD", RunCd},     {"CHDIR", RunCd}, {"CLS", RunCls},   {"COPY", RunCopy}, {"DATE", RunDate},  {"DEL", RunDel},
    {"ERASE", RunDel}, {"DIR", RunDir},  {"ECHO", RunEcho}, {"EXIT", RunExit}, {"MD", RunMd},      {"MKDIR", RunMd},
    {"RD", RunRd},     {"RMDIR", RunRd}, {"REM", RunRem},   {"REN", RunRen},   {"RENAME", RunRen}, {"TIME", RunTime},
    {"TYPE", RunType}, {"VER", RunVer},  {"VOL", RunVol},
};

struct InterpreterStateRecord {
    bool HandoffIsPipe = false;  // descriptor 3 was a pipe at start-up
    bool DriveReady = false;
    bool Reported = false;
};

InterpreterStateRecord InterpreterState;

const InternalCommand* FindInternal(std::string_view upperName)
{
    for (const InternalCommand& command : InternalCommands)
        if (command.Name == upperName) return &command;
    return nullptr;
}

}  // namespace

// Descriptor 3 is the shell's; programs started from here never inherit it.
void TakeHandoff()
{
    int flags = fcntl(HandoffAnswerFd, F_GETFD);
    if (flags < 0) return;
    fcntl(HandoffAnswerFd, F_SETFD, flags | FD_CLOEXEC);
    struct stat st {};
    InterpreterState.HandoffIsPipe = fstat(HandoffAnswerFd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Flushes the output and answers the shell with the current directory and
// any refusal of the shell's rules (WriteAnswer, support/handoff/Handoff.h).
void FinishRun()
{
    if (InterpreterState.Reported) return;
    InterpreterState.Reported = true;
    OutFlush();
    if (!InterpreterState.HandoffIsPipe || !InterpreterState.DriveReady) return;
    WriteAnswer(GetCurrentDir(), RefusalAnswer());
}

namespace {

bool IsDriveWord(std::string_view word)
{
    return word.size() == 2 && word[1] == ':' && ((word[0] >= 'A' && word[0] <= 'Z'));
}

int RunLine(std::string_view text)
{
    if (HasRedirection(text)) return Fail("Redirection and pipes are not available");
    CommandLine line = ParseCommandLine(text);
    if (line.Command.empty()) return 0;
    if (IsDriveWord(line.Command)) return line.Command == "C:" && line.Args.empty() ? 0 : Fail(InvalidDriveMessage);
    if (const InternalCommand* command = FindInternal(line.Command)) return command->Run(line);
    return RunExternal(line);
}

// "--version" or "--help" as the one and only argument prints its answer and
// runs nothing; anything else must be "/C line". Returns true when answered.
bool AnswerInfoOption(int argc, char** argv)
{
    if (argc != 2) return false;
    std::string_view option(argv[1]);
    if (option == "--version") std::fputs("belkarn-command (Belkarn) " BELKARN_VERSION "\n", stdout);
    else if (option == "--help") std::fputs(HelpText, stdout);
    else return false;
    return true;
}

// The command line after "/C", or false when the tail is not of that form.
bool CommandText(std::string_view tail, std::string_view& text)
{
    if (tail.size() < 2 || tail[0] != '/' || (tail[1] != 'C' && tail[1] != 'c')) return false;
    if (tail.size() > 2 && tail[2] != ' ') return false;
    text = tail.substr(2);
    return true;
}

// Runs the line of a "/C line" tail and answers the shell; the exit code.
int RunTailText(std::string_view tail)
{
    std::string_view text;
    if (tail.find('\0') != std::string_view::npos || !CommandText(tail, text)) {
        std::fputs(UsageText, stderr);
        FinishRun();
        return UsageExitCode;
    }
    int code = RunLine(text);
    FinishRun();
    return code;
}

}  // namespace

bool IsInternalCommand(std::string_view upperName) { return FindInternal(upperName) != nullptr; }

void EndByBreak(int signal)
{
    if (getpid() != 1) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(signal, &standard, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
    }
    _exit(128 + signal);
}

bool InterpreterStartup()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows as a write error, not a kill
    std::atexit(FinishRun);
    DosSerialPortsOff();
    const char* root = std::getenv(HandoffDriveVariable);
    InterpreterState.DriveReady = root && *root ? DriveStartupAt(root) : DriveStartup();
    if (InterpreterState.DriveReady) return true;
    OutLine(InvalidDriveMessage);
    FinishRun();
    return false;
}

int RunTail(std::string_view tail) { return RunTailText(tail); }

int InterpreterMain(int argc, char** argv)
{
    if (AnswerInfoOption(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
    TakeHandoff();
    if (!InterpreterStartup()) return 1;
    if (!TakeShellRules()) {
        OutLine(RulesMissingMessage);
        FinishRun();
        return 1;
    }
    if (!ConfineInterpreter()) {
        FinishRun();
        return 1;
    }
    if (argc != 2) {
        std::fputs(UsageText, stderr);
        FinishRun();
        return UsageExitCode;
    }
    return RunTailText(argv[1]);
}
