// The interpreter of one DOS command line given as "/C line".
#pragma once

// Runs argv[1] ("/C " and a command line); returns the exit code.
int InterpreterMain(int argc, char** argv);
