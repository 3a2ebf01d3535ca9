// LandlockOffered for the tests (see CappedOffer.h), linked in place of
// belkarn_landlock_offer's.
#include "tests/common/seams/CappedOffer.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/confine/Landlock.h"
#include "support/confine/LandlockOffer.h"

int CappedAbi = -1;

int RunningKernelAbi()
{
    long version = syscall(SysLandlockCreateRuleset, nullptr, 0, LandlockAskVersion);
    return version > 0 ? static_cast<int>(version) : 0;
}

LandlockOffer LandlockOffered()
{
    LandlockOffer offer;
    int running = RunningKernelAbi();
    offer.KernelAbi = CappedAbi < 0 || CappedAbi > running ? running : CappedAbi;
    offer.Error = offer.KernelAbi == 0 ? EOPNOTSUPP : 0;
    return offer;
}
