// The restricted shell's operations.
#pragma once

#include "support/text/Text.h"

// The program entry proper: start-up, the argument rule, and the shell loop.
// Returns the exit code of an orderly end.
int BelkarnMain(int argc, char** argv);

// Start-up steps 9 to 15: ConfigBlock unpacked into ShellState.
void UnpackConfig();

// Hands one upper-cased line to the interpreter with "/C " and waits.
void RunCommand(const Str& line);

// True when the log-level filter selects the line.
bool LogFilterSelects(int logLevel, const Str& line);

// Reads one command line with echo and erasing; "EXIT" after a lost carrier.
void ReadCommand(Str& line);
bool CarrierPresent();

// The four screening rules; true when the line may run.
bool CheckCommand(Str line);

// Reads the protected-file list named by ShellState.ExtListFileName.
void LoadProtectedList();
