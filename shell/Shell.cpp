// The shell driver: the banner, the argument rule, then the restricted
// shell's loop of prompt, read, screen, run and log until the line is EXIT. Shell mode allocates no dynamic memory: every text here
// is the inline Str, and the platform calls below it prepare what they need
// at start-up.
#include "shell/Shell.h"

#include "config/ConfigBlock.h"
#include "generated/Version.h"
#include "log/ActivityLog.h"
#include "shell/ScreeningRules.h"
#include "shell/Session.h"
#include "shell/ShellState.h"
#include "support/dos/Clock.h"
#include "support/dos/DosPath.h"
#include "support/policy/DriveCheck.h"
#include "support/screen/Crt.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"
#include "support/system/RunError.h"
#include "support/system/Sound.h"
#include "support/text/TextOps.h"

namespace {

constexpr unsigned char BannerAttr = 0x1E;  // yellow on blue
constexpr unsigned char NormalAttr = 0x07;  // light grey on black
constexpr int BannerWidth = 79;
constexpr char BannerPrefix[] = "Belkarn v" BELKARN_VERSION " by Quendry - (ACTIVATED) - ";
constexpr char RefusedArgument[] = "Parameter not recognized... type \"BELKARN CONFIG\" for configuration menu";
constexpr char Greeting[] = "Type EXIT to return to system";
constexpr char Interpreter[] = "\\COMMAND.COM";
constexpr char InterpreterSwitch[] = "/C ";

// The interpreter judges the names its commands touch with the screening's
// own rules record; only the paths of the shell's two files go anchored at
// the drive root, where the shell itself found them.
void HandRulesToInterpreter()
{
    ShellRulesRecord rules = ShellState.Rules;
    rules.LogFileName = AnchoredDosPath(ShellState.Rules.LogFileName);
    rules.ExtListFileName = AnchoredDosPath(ShellState.Rules.ExtListFileName);
    ExecSetShellRules(rules);
}

void Greet()
{
    if (ShellState.Rules.ExtListFileName.Size() >= MinListNameChars) LoadProtectedList();
    HandRulesToInterpreter();
    StdWriteLn();
    StdWrite(Greeting);
    StdWriteLn();
}

// The drive-sanity rule: false, after the message, when the start
// directory would hand the caller the host system.
bool DriveServes()
{
    // A start directory that cannot be examined is no concern here: the
    // drive's own start-up has already taken it.
    DriveFault fault = DriveIsUnsafe(DriveRootHostPath(), ExecProgramsDir()).Fault;
    if (fault == DriveFault::None || fault == DriveFault::Unreadable) return true;
    StdErrWrite("Belkarn will not start: the start directory ");
    StdErrWrite(DriveRootHostPath());
    StdErrWrite(" ");
    StdErrWrite(DriveFaultText(fault));
    StdErrWrite(". Start it in the directory that is to be drive C:.\n");
    return false;
}

// The terminal goes raw before the prompt shows (ReadCommand reads in the
// line opened here): keys typed once the prompt is there are echoed by the
// line reader alone, never by the terminal as well.
void Prompt()
{
    ShellState.CurrentDir = GetCurrentDir();
    SessionAtPrompt(ShellState.CurrentDir);
    ConsoleLineBegin(false);
    StdWrite(ShellState.CurrentDir);
    StdWriteChar('>');
}

// A line is refused when the screening refuses it or the interpreter hands
// back a refusal of the shell's rules for it; max-refusals counts them, and
// the one that reaches it ends the session once the line is logged.
void RunShellLoop()
{
    do {
        Prompt();
        ExecPrepareAhead();
        ReadCommand(ShellState.CommandLine);
        ShellState.CommandLine = UpperText(ShellState.CommandLine);
        bool refused = !CheckCommand(ShellState.Rules, ShellState.CommandLine);
        if (!refused) refused = RunCommand(ShellState.CommandLine) > 0;
        if (LogFilterSelects(ShellState.LogLevel, ShellState.CommandLine)) WriteLogEntry(ShellState.CommandLine);
        if (refused && RefusalEndsSession()) {
            AnnounceSessionEnd(SessionEnd::Refusals);
            ShellState.CommandLine = "EXIT";
        }
    } while (!(ShellState.CommandLine == "EXIT"));
    WriteLogEntry(LoggedOutEntry);
    ExecEndSession();
}

}  // namespace

void ShowBanner()
{
    CrtGotoXY(1, 25);
    CrtSetAttr(BannerAttr);
    ShellState.Banner = BannerPrefix;
    ShellState.Banner.Append(LongDate());
    CrtWrite(CenterPad(ShellState.Banner, BannerWidth, ' '));
    CrtSetAttr(NormalAttr);
    CrtWriteLn();
}

StartMode ApplyArgumentRule(int argc, char** argv)
{
    if (argc < 2) return StartMode::Shell;
    if (UpperText(Str(argv[1])) == "CONFIG") return StartMode::Config;
    AlertThreeTimes();
    CrtWrite(RefusedArgument);
    CrtWriteLn();
    return StartMode::Refused;
}

int RunShell()
{
    if (!DriveServes()) return DriveRefusedExitCode;
    UnpackConfig();
    // A relative log or list path names its file from the drive root, once
    // and for all: a path that followed the caller's current directory
    // would send the entries to a file the caller made, and leave the real
    // log unguarded.
    BindActivityLog(AnchoredDosPath(ShellState.Rules.LogFileName));
    if (!EnterSession()) return SessionRefusedExitCode;
    MakeActivityLogAhead();
    Greet();
    RunShellLoop();
    LeaveSession();
    return 0;
}

void UnpackConfig() { UnpackConfigFrom(ConfigBlock); }

// Nothing is started for a caller who is gone: after a lost carrier the
// line EXIT is screened and logged as ever, but the watch would end a
// program started now at once.
int RunCommand(const Str& line)
{
    if (line.Empty() || ConsoleLineLost()) return 0;
    SessionRunning(line);
    ExecProgram(Interpreter, InterpreterSwitch, line);
    for (int i = 0; i < ExecRefusalCount(); ++i) LogRefusal(ExecRefusal(i), line);
    return ExecRefusalCount();
}
