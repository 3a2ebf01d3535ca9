// The restricted shell's operations.
#pragma once

#include "shell/ScreeningRules.h"
#include "support/handoff/Handoff.h"
#include "support/handoff/ShellRules.h"
#include "support/text/Text.h"

// The start banner on the screen console's bottom row, in every mode.
void ShowBanner();

// What the program's arguments ask for: no argument the shell, "CONFIG" in
// any case (later arguments unread) the configuration screen. Any other
// argument is refused here, with three alarms and the message.
enum class StartMode : unsigned char { Shell, Config, Refused };
StartMode ApplyArgumentRule(int argc, char** argv);

// The restricted shell: unpacking, greeting, and the loop until EXIT; the
// program's exit code. A start directory that cannot serve as drive C:
// (support/policy/DriveCheck.h) is refused first, with a message on standard
// error and DriveRefusedExitCode: nothing is run and nothing is logged.
constexpr int DriveRefusedExitCode = 1;
int RunShell();

// At start-up: the settings record in ConfigBlock unpacked into ShellState.
void UnpackConfig();

// Hands one upper-cased line to the interpreter with "/C " and waits;
// nothing runs for an empty line or once the line is lost. Returns how many
// refusals of the shell's rules the interpreter handed back (each logged).
int RunCommand(const Str& line);


// Reads one command line with echo and erasing; "EXIT" after a lost carrier.
void ReadCommand(Str& line);
bool CarrierPresent();

// The four screening rules, with the rules record the interpreter is handed
// too (ShellState.Rules); true when the line may run.
bool CheckCommand(const ShellRulesRecord& rules, Str line);

// Logs a refusal that the interpreter handed back for line, with the entry
// the screening's own rule writes: "Locked Directory: " and the line,
// "External list File: " and the list entry, or the log's or the list's own
// DOS path when the name was one of the shell's files.
void LogRefusal(const ShellRefusal& refusal, const Str& line);

// Reads the protected-file list named by ShellState.Rules.ExtListFileName.
void LoadProtectedList();
