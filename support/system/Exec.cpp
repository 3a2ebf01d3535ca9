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
// The work is shared by job: ExecChoose.cpp chooses the program,
// ExecHandoff.cpp is the shell's side of the hand-over, ExecSpawn.cpp starts
// a program directly; this file holds their state and the calls of Exec.h.
#include "support/system/Exec.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "support/confine/ChildTree.h"
#include "support/dos/DosError.h"
#include "support/dos/DosPath.h"
#include "support/handoff/Handoff.h"
#include "support/handoff/ShellRules.h"
#include "support/system/CompanionRun.h"
#include "support/system/Console.h"
#include "support/system/ExecShared.h"

ExecStateRecord ExecState;

namespace {

void Prepare()
{
    if (ExecState.Prepared) return;
    ExecState.Prepared = true;
    ReserveDescriptors();
    ChildTreeStartup();
}

}  // namespace

void ExecStartup(const char* argv0)
{
    Prepare();
    FindOwnDirectory(argv0);
    SyncDriveVariable();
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
    char answer[HandoffAnswerMaxBytes];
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
    char answer[HandoffAnswerMaxBytes];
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
