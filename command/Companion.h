// The session's companion: the bundled interpreter started once a session in
// serving mode ("--serve", its link to the shell on descriptor 3; see
// support/handoff/CompanionLink.h), from which every command line the shell
// sends is forked, so that no line pays for loading the program.
//
// Where the kernel offers user namespaces, the shell starts it in a user,
// mount and PID namespace of its own: it covers the shell's files there
// (support/confine/Covers.h) and grants the drive whole, and every command
// is forked into a PID namespace of its own, whose end takes every process
// the command started with it, however it was started. Without them it
// grants the drive around the shell's files (support/confine/Confine.h) and
// sweeps what a command leaves behind, as the subreaper of its commands.
// Either way each command, before it runs anything of the caller's, gives
// up the namespace's powers, denies typing for the caller, and enters a
// Landlock domain of its own; the companion is never dumpable, so no
// program of the caller's can trace it, take its descriptors or read its
// memory, and it is confined by nothing but its own care: it runs nothing
// of the caller's itself.
#pragma once

// True for the argument list that starts serving mode.
bool IsCompanionStart(int argc, char** argv);

// Serves the shell until it ends the link; never returns.
[[noreturn]] void CompanionMain();
