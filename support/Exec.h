// Running a program and waiting for it, as DOS's EXEC did.
#pragma once

#include "support/Text.h"

// Resolves path in the drive and runs it with the tail as its one argument
// (argv[0] is the DOS name, argv[1] the tail exactly as given; the tail is
// never cut). "\COMMAND.COM" is the interpreter: a COMMAND.COM (any case) in
// the drive root that may be executed, or else the bundled belkarn-command
// beside the belkarn executable. No host shell is involved. The child shares
// standard input, output and error and gets the environment plus
// BELKARN_DRIVE_C; descriptor 3 is a pipe on which the interpreter reports its
// current DOS directory when it ends, which then becomes current here.
// Returns 0 when the program was started and has finished, or a DOS error.
int ExecProgram(const Str& path, const Str& tail);

// Records where belkarn's own executable lives, to find belkarn-command.
void ExecStartup(const char* argv0);
