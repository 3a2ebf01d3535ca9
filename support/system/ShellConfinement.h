// The shell's side of the interpreter's confinement (support/confine): the
// shell builds the Landlock ruleset ahead, from its own rules and the
// operator's settings alone, and hands it to the bundled interpreter on
// descriptor 5 for every line; the interpreter enters it before it runs the
// line. The ruleset is built again only when what it depends on has
// changed (ConfinementCurrent), so a line usually costs the shell a few stat
// calls and the interpreter the entering alone.
#pragma once

#include "support/text/Text.h"

// The bundled interpreter finds the shell's ruleset here.
constexpr int ChildConfineFd = 5;

// Reads the operator's settings (belkarn-confine.conf in programsDir) and
// notes the shell's files: the rulesets shut the activity log and the
// protected-file list at the places their DOS paths resolve to. Call once,
// after the rules are known. Builds nothing yet.
void StartShellConfinement(const Str& logDosPath, const Str& listDosPath, const char* programsDir);

// While the shell waits for a line: builds the ruleset when there is none
// yet or it is stale, so that the line need not wait for it. On a drive
// whose way to a shell file holds many entries this is the costly part.
void BuildShellConfinementAhead();

// Before the bundled interpreter runs: the ruleset to hand it in rulesetFd
// (built again first when stale), or -1 when the kernel has no Landlock and
// the operator does not require it. False, after the reason has been shown
// on the console, when no command may run: the settings are broken, the
// ruleset could not be built, or confinement is required and this kernel
// cannot give it. Before StartShellConfinement: true with -1.
bool ConfineNextRun(int& rulesetFd);
