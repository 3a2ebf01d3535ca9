// The running kernel's Landlock version, asked with the documented
// landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION).
#include "support/confine/LandlockOffer.h"

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/confine/Landlock.h"

// Asks the kernel for its version and, only when that is positive, for its errata bits; otherwise
// KernelAbi stays 0 and Error says why.
LandlockOffer LandlockOffered()
{
    LandlockOffer offer;
    long version = syscall(SysLandlockCreateRuleset, nullptr, 0, LandlockAskVersion);
    if (version <= 0) {
        offer.Error = version < 0 ? errno : ENOSYS;
        return offer;
    }
    offer.KernelAbi = static_cast<int>(version);
    long errata = syscall(SysLandlockCreateRuleset, nullptr, 0, LandlockAskErrata);
    // A failed errata query counts as 0 and leaves Error untouched.
    offer.Errata = errata > 0 ? static_cast<std::uint32_t>(errata) : 0;
    return offer;
}
