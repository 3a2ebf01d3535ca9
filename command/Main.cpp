// belkarn-command: the command interpreter behind "\COMMAND.COM".
#include "command/Confinement.h"
#include "command/Interpreter.h"

int main(int argc, char** argv)
{
    if (IsConfinementQuery(argc, argv)) return ShowConfinement();
    return InterpreterMain(argc, argv);
}
