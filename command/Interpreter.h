// The interpreter of one DOS command line given as "/C line".
#pragma once

#include <string_view>

// Runs argv[1] ("/C " and a command line); returns the exit code.
int InterpreterMain(int argc, char** argv);

// The start-up every run shares: the break and pipe signals, the answer on
// the way out, the serial ports shut, the drive taken. False, after the
// message, when the drive cannot be taken.
bool InterpreterStartup();

// Descriptor 3 as the channel of the answer: close-on-exec, and used when
// it is a pipe.
void TakeHandoff();

// Runs the line of a "/C line" tail and answers the shell on descriptor 3;
// the exit code.
int RunTail(std::string_view tail);

// Answers the shell now (once; later calls do nothing).
void FinishRun();

// Ends the interpreter as the break signal would, from its handler: the
// first process of a PID namespace of its own, to which the kernel delivers
// no signal it does not handle, exits instead. Async-signal-safe.
[[noreturn]] void EndByBreak(int signal);
