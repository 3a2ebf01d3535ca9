// Running a program and waiting for it, as DOS's EXEC did.
#pragma once

#include "support/handoff/Handoff.h"
#include "support/handoff/ShellRules.h"
#include "support/text/Text.h"

// Resolves path in the drive and runs it with the tail as its one argument
// (argv[0] is the DOS name, argv[1] the tail exactly as given; the tail is
// never cut). "\COMMAND.COM" is the interpreter: a COMMAND.COM (any case) in
// the drive root that the session's account may execute and may not write
// (write xor execute; a writable one is named on the console once, as refused),
// or else the bundled belkarn-command beside the belkarn executable. No host shell is involved. The child shares
// standard input, output and error and gets the environment plus
// BELKARN_DRIVE_C; descriptor 3 is a pipe on which the interpreter reports its
// current DOS directory when it ends, which then becomes current here.
// The program runs in a process group of its own, as the terminal's
// foreground on the session's terminal; while it runs the line is watched,
// and a loss ends it and everything it started (Console.h); when it ends,
// nothing it started runs on. Returns 0 when
// the program was started and has finished, or a DOS error (4 when the
// open-file limit leaves no descriptors to start it, said once on the
// console).
int ExecProgram(const Str& path, const Str& tail);

// The same with the tail given in two pieces, prefix and rest, so that a full
// 255-character line after "/C " reaches the program whole.
int ExecProgram(const Str& path, const Str& tailPrefix, const Str& tail);

// Records where belkarn's own executable lives, to find belkarn-command, and
// puts the drive root into the environment as BELKARN_DRIVE_C (once, so that
// running a line allocates nothing). Call after DriveStartup.
void ExecStartup(const char* argv0);

// Hands the shell's rules on. Call once at start-up, after the
// protected-file list is loaded. Three things follow:
//   - the rules are encoded here, once, and go with every line to the
//     bundled interpreter and on descriptor 4 to any other program
//     (support/handoff/ShellRules.h);
//   - HandoffRequireRules (support/handoff/Handoff.h) puts BELKARN_RULES
//     into the environment, so that an interpreter without them runs nothing;
//   - ExecPrepareAhead starts the session's companion from now on, which
//     builds the confinement from the rules and puts every command into it
//     (command/Companion.h); where a command may not run confined, it runs
//     nothing and says why, and ExecProgram returns 5 (access denied).
void ExecSetShellRules(const ShellRulesRecord& rules);

// While the shell waits for a line, once its prompt is shown: starts the
// session's companion (support/system/CompanionRun.h) when it does not run
// yet, so that neither the prompt nor the line waits for it to load and
// build its confinement. ExecProgram still starts it itself when this was
// not called.
void ExecPrepareAhead();

// At the session's end: the companion and everything still running of the
// session end.
void ExecEndSession();

// The refusals of the shell's rules that the last program handed back on
// descriptor 3 (support/handoff/Handoff.h), for the shell to log.
int ExecRefusalCount();
ShellRefusal ExecRefusal(int index);

// The directory of the running programs (belkarn, and belkarn-command beside
// it), as ExecStartup found it; empty when it could not be found.
const char* ExecProgramsDir();

// Test seam: looks for belkarn-command in directory instead of beside the
// running executable.
void ExecSetInterpreterDir(const char* directory);
