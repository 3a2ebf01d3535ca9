// The shell's rules where the interpreter's commands act: every name a
// command touches, once every wildcard, template and path step is resolved,
// is judged as the screening judges a typed line. A locked directory word in
// it gets the directory reply, a protected-list entry in it the locked-files
// reply; the activity log and the protected-file list themselves are never
// touched, whatever the list holds. Both the DOS path as the command reached
// it and the one where the object really lies (links inside the drive
// resolved) are judged. A refusal is handed back to the shell, which logs it.
#pragma once

#include <string>
#include <string_view>

#include "support/dos/DosPath.h"

// Takes the shell's rules from descriptor 4 at start-up. False when no line
// may run: the rules came unreadable, or the environment says the shell
// started this run (BELKARN_RULES) but no rules came with it.
bool TakeShellRules();

// Judges one name: dosPath as the command resolved it, hostPath where the
// path layer (or a scan) found it, nullptr for a device. True when the
// command may act on it; otherwise the reply has been written and the
// refusal kept for the shell.
bool NameAllowed(std::string_view dosPath, const char* hostPath);
// The same for a resolution, whatever its outcome (a missing directory's
// name is judged as text, so that nothing shows what a locked one holds).
bool NameAllowed(const DosResolved& where);

// Why the drive's own rules keep a command from making, deleting or
// renaming an entry directly in the directory (its host path dirHost, its DOS
// path dirDos as the command reached it), or "" when they do not: the drive
// root, and every directory on the way from it to the shell's log and list,
// take no new entries and lose none (the kernel's confinement holds them so
// whatever the account's rights). For the line after DOS's own message.
std::string FixedDirectoryReason(const char* dirHost, std::string_view dirDos);

// What follows the directory in the answer on descriptor 3: this run's
// refusal as its line, or nothing.
Str RefusalAnswer();
