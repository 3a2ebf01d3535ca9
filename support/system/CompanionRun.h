// The shell's side of its companion (command/Companion.h): the bundled
// interpreter started once a session, from which each command is forked.
// Where the kernel lets this account make a user namespace, the companion
// starts in a user, mount and PID namespace of its own (the shell writes its
// identity maps: the account's own ids, or every id for root, whose rights
// over other owners' files stay as they were); otherwise it starts plainly.
// The shell never waits for it at start-up: a command it sends waits in the
// link until the companion is ready.
#pragma once

#include <sys/types.h>

#include "support/text/Text.h"

// Starts the companion (the program at interpreterPath) and hands it the
// shell's rules (the encoded record, support/handoff/ShellRules.h, with the path
// layer's summaries when they go along), unless it runs already. False when
// it could not be started (said once).
bool CompanionStart(const char* interpreterPath, const char* rules, std::size_t rulesSize);

// Runs one command in the companion: tail is the interpreter's argument
// ("/C line"), rules the rules with the path layer's summaries; the
// command's answer (its DOS directory and refusals) arrives on answerWriteFd,
// which the companion passes on. Waits while the line is watched; on a loss,
// or SIGTERM, the command and everything it started are ended. Returns 0
// once the command has run and ended, or a DOS error when it was not run
// (the reason is on the console).
int CompanionRunCommand(const char* tail, std::size_t tailSize, const char* rules, std::size_t rulesSize,
                        int answerWriteFd);

// The companion's process, for the sweeps to leave alone; -1 when none runs.
pid_t CompanionPid();

// Ends the companion and everything in its session (the shell's end).
void CompanionStop();
