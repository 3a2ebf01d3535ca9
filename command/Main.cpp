// belkarn-command: the command interpreter behind "\COMMAND.COM".
#include "command/Companion.h"
#include "command/Confinement.h"
#include "command/Interpreter.h"

// The confinement query is tested first, then the companion start; other argument lists go to
// InterpreterMain.
int main(int argc, char** argv)
{
    if (IsConfinementQuery(argc, argv)) return ShowConfinement();
    if (IsCompanionStart(argc, argv)) CompanionMain();
    return InterpreterMain(argc, argv);
}
