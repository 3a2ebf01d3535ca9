// Between the files of child programs (Exec.cpp): the state record they
// share, and what each offers the others. ExecChoose.cpp chooses the
// program, ExecHandoff.cpp is the shell's side of the hand-over (the
// reserved descriptors, the rules and answer pipes, the answer adopted),
// ExecSpawn.cpp starts a program directly and waits for it.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "support/dos/DosPath.h"
#include "support/handoff/Handoff.h"
#include "support/handoff/ShellRules.h"
#include "support/text/Text.h"

struct ExecStateRecord {
    bool Prepared = false;
    int NullFd = -1;     // /dev/null, put over ReportFd between runs
    int ReportFd = -1;   // reserved number the pipe's write end is moved to
    int RulesFd = -1;    // reserved number the rules pipe's read end is moved to
    int ConfineFd = -1;  // reserved number the interpreter's ruleset is moved to
    bool HaveRules = false;
    ShellRulesBytes Rules;  // the shell's rules, encoded once
    Str DirList;            // the locked directory words, for a directory handed back
    int DirCount = 0;
    char RulesWithSummaries[ShellRulesMaxBytes + ShellRulesMaxSummariesBytes] = {};
    ShellRefusal Refusals[HandoffAnswerMaxRefusals];  // handed back by the last run
    int RefusalCount = 0;
    bool RefusedInterpreterShown = false;
    int StartError = 0;  // set by a child that could not become the program
    bool NoDescriptorsSaid = false;
    bool NoInterpreterSaid = false;
    bool BundledRunnable = false;  // belkarn-command was found runnable (until it fails to start)
    char InterpreterDir[HostPathMax] = {};
};

extern ExecStateRecord ExecState;

// --- Choosing the program (ExecChoose.cpp). ---

// Where the running executable lies: SelfExeDir (support/image/SelfExe.h),
// else the directory of argv[0].
void FindOwnDirectory(const char* argv0);

// True when hostPath is the bundled interpreter beside the shell.
bool IsBundledInterpreter(const char* hostPath);

// Finds the host program behind the DOS path; writes it to hostPath. A
// program the session's account may write never runs (write xor execute):
// for "\COMMAND.COM" the bundled interpreter then runs instead.
int ChooseProgram(const Str& path, char* hostPath, bool quiet = false);

// --- The shell's side of the hand-over (ExecHandoff.cpp). ---

// Reserves the descriptor numbers the pipes and /dev/null always come from.
void ReserveDescriptors();

// Keeps BELKARN_DRIVE_C equal to the drive root; sets it only on a change.
void SyncDriveVariable();

// The child's view of the report pipe: its write end on the reserved number
// (descriptor 3 in the child); the read end, non-blocking, in readFd.
bool OpenReportPipe(int& readFd);

// Drops the shell's copy of the write end, keeping the number reserved.
void CloseReportWriteEnd();

// The child's descriptor 4: a new pipe already holding the shell's rules, on
// the reserved number; /dev/null there when the shell has set no rules.
bool OpenRulesPipe();
void CloseRulesPipe();

// Without descriptors for the report pipe no command can run: the shell says
// so once, with the limit, instead of letting every line vanish.
void ReportNoDescriptors();

// The answer on descriptor 3 (support/handoff/Handoff.h), as ReadAnswer
// read it: its directory made current, its refusals kept for the shell.
void AdoptAnswer(const char* answer, std::size_t size);

// --- Starting a program directly (ExecSpawn.cpp). ---

// Starts the program at hostPath with argv[0] the DOS name and argv[1] the
// argument, and waits for it while the line is watched. 0, or a DOS error
// when it could not be started.
int SpawnAndWait(const char* hostPath, const Str& dosName, const char* argument);

// prefix and tail joined into one NUL-terminated argument.
void JoinArgument(const Str& prefix, const Str& tail, char* argument);
