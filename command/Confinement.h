// The interpreter's confinement: before it runs a line, the bundled
// interpreter enters the Landlock ruleset that the shell built for it from
// the shell's own rules (support/system/ShellConfinement.h), and so does
// every program it starts. The rules themselves are support/confine's.
#pragma once

// Enters the ruleset on descriptor 5 when one came, and closes it; programs
// started from here never see descriptor 5. True when the line may run:
// confined, or no ruleset came (started by hand, or by a shell on a kernel
// without Landlock whose operator does not require it: the shell refuses the
// line itself otherwise). False, after "Access denied - ..." has been
// written, when a ruleset came but could not be entered.
bool ConfineInterpreter();

// The Landlock version of the domain this interpreter entered (0: none):
// the programs it starts are each given a domain of their own inside it.
void NoteConfined(int abi);
int ConfinedAbi();

// The operator's resource limits the interpreter runs under (null: none
// known, as for an interpreter started by hand): a program that runs into
// one is said to have.
struct ResourceLimitsRecord;
void NoteCommandLimits(const ResourceLimitsRecord* limits);
const ResourceLimitsRecord* CommandLimits();

// "belkarn-command /V": the operator's view of the confinement on this
// machine, for the account it runs as. True for that argument list.
bool IsConfinementQuery(int argc, char** argv);

// Writes the view to standard output: the Landlock version in force and
// what it holds, the settings beside the programs, the fixed read-only list
// and what happens to commands. Exit code 0 when commands would run, 1 when
// the shell would refuse them (broken settings, or confinement required
// where this kernel offers none).
int ShowConfinement();
