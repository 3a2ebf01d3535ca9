#include "command/Interpreter.h"

int InterpreterMain(int, char**) { return 1; }
