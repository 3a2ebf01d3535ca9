// The write-back of the configuration record into the program's own
// executable. The executable is the file the program was started from (found
// at start-up through /proc/self/exe), not a fixed name in the current
// directory, so the save works wherever the program was started from.
#include "config/ConfigBlock.h"
#include "support/dos/DosError.h"
#include "support/image/SelfExe.h"
#include "support/system/RunError.h"

void SaveConfigBlock()
{
    int err = SelfExeWriteRecord(&ConfigBlock, ConfigBlockBytes);
    // Not the file's fault: the report says what happened.
    if (err == DosSharingViolation)
        RunError(err, "SaveConfigBlock: another save of the settings is in progress, these were not saved");
    if (err != 0) RunError(err, "SaveConfigBlock");
}
