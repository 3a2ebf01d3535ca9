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

#include <sys/stat.h>

#include "support/dos/DosPath.h"
#include "support/handoff/Handoff.h"
#include "support/handoff/ShellRules.h"

// Takes the shell's rules from descriptor 4 at start-up. False when no line
// may run: the rules came unreadable, or the environment says the shell
// started this run (BELKARN_RULES) but no rules came with it.
bool TakeShellRules();

// The same for the rules that came with a command to the companion: false
// when they are unreadable.
bool TakeShellRulesFrom(const char* bytes, std::size_t size);

// Where one of the shell's own files is, as the companion found it before
// the command: hostPath its canonical host path (nullptr: it names no file
// in the drive), real its identity before the companion covered it in the
// session's mount namespace, where every cover is the same empty file
// (nullptr: it does not exist). The interpreter then tells the two apart,
// and a hard link to either, by these, and need not resolve the file's DOS
// path again: a directory on the way that other programs keep changing would
// be read whole for it on every command where it is too large for a summary.
void KnowOwnFile(RefusalKind which, const char* hostPath, const struct stat* real);

// The shell's rules once they arrived (the record of the last TakeShellRules
// or TakeShellRulesFrom): the companion reads the paths of the shell's own
// files from it.
const ShellRulesRecord& ShellRulesInForce();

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
