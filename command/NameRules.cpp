// The shell's rules in the interpreter.
#include "command/NameRules.h"

#include <cstdlib>

#include "support/dos/ShellRules.h"

namespace {

struct NameRulesStateRecord {
    bool Given = false;  // the shell's rules are in force
    ShellRulesRecord Rules;
};

NameRulesStateRecord NameRulesState;

}  // namespace

bool TakeShellRules()
{
    ShellRulesArrival arrival = ReceiveShellRules(NameRulesState.Rules);
    NameRulesState.Given = arrival == ShellRulesArrival::Given;
    if (arrival == ShellRulesArrival::Unreadable) return false;
    return NameRulesState.Given || std::getenv(ShellRulesRequiredVariable) == nullptr;
}
