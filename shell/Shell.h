// The restricted shell's operations.
#pragma once

#include "support/text/Text.h"

// The start banner on the screen console's bottom row, in every mode.
void ShowBanner();

// What the program's arguments ask for: no argument the shell, "CONFIG" in
// any case (later arguments unread) the configuration screen. Any other
// argument is refused here, with three alarms and the message.
enum class StartMode : unsigned char { Shell, Config, Refused };
StartMode ApplyArgumentRule(int argc, char** argv);

// The restricted shell: unpacking, greeting, and the loop until EXIT.
void RunShell();

// Start-up steps 9 to 15: ConfigBlock unpacked into ShellState.
void UnpackConfig();

// Hands one upper-cased line to the interpreter with "/C " and waits;
// nothing runs for an empty line or once the line is lost.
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
