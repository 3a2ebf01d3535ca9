// The write-xor-execute rule for the programs the shell and the interpreter start.
#include "support/policy/DosProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/policy/DriveCheck.h"

namespace {

bool RunsAsRoot() { return geteuid() == 0; }

}  // namespace

ProgramCheck CheckProgramFile(const char* hostPath)
{
    struct stat st;
    // A directory can pass the execute check below, so this type test is what keeps it out.
    if (stat(hostPath, &st) != 0 || !S_ISREG(st.st_mode)) return ProgramCheck::NotAProgram;
    if (faccessat(AT_FDCWD, hostPath, X_OK, AT_EACCESS) != 0) return ProgramCheck::NotAProgram;
    // Mode 0555 gives Writable to an ordinary account that owns the file, but Runs to root, for
    // whom 0755 is Writable.
    return AccountMayChangeProgram(hostPath) ? ProgramCheck::Writable : ProgramCheck::Runs;
}

const char* WritableProgramReason()
{
    // Splits on the effective user as AccountMayWrite does, so the text fits the rule applied.
    if (RunsAsRoot())
        return "has a write permission bit; run as root, a program starts only when it has none (chmod a-w)";
    return "may be written, or is owned, by the account that runs it; a program starts only when that "
           "account cannot change it (give it to another owner, and take away that account's write permission)";
}
