// The write-back of the configuration record into the program's own
// executable. The executable is the file the program was started from (found
// at start-up through /proc/self/exe), not a fixed name in the current
// directory, so the save works wherever the program was started from.
#include "config/ConfigBlock.h"
#include "support/dos/DosError.h"
#include "support/dos/SelfExe.h"
#include "support/system/RunError.h"

namespace {

// The place the run-time error report names: the operation, and for a
// refusal that is not the file's fault, what happened.
struct SaveFailurePlace {
    int Error;
    const char* Place;
};

constexpr SaveFailurePlace SaveFailurePlaces[] = {
    {DosSharingViolation, "SaveConfigBlock: another save of the settings is in progress, these were not saved"},
};

const char* PlaceOf(int error)
{
    for (const SaveFailurePlace& p : SaveFailurePlaces)
        if (p.Error == error) return p.Place;
    return "SaveConfigBlock";
}

}  // namespace

void SaveConfigBlock()
{
    int err = SelfExeWriteRecord(&ConfigBlock, ConfigBlockBytes);
    if (err != 0) RunError(err, PlaceOf(err));
}
