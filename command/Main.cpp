// belkarn-command: the command interpreter behind "\COMMAND.COM".
#include "command/Interpreter.h"

int main(int argc, char** argv)
{
    return InterpreterMain(argc, argv);
}
