// What the running kernel offers of Landlock. A library of its own, so that
// a test can link a source file defining LandlockOffered in its place (to
// build rulesets as an older kernel would).
#pragma once

#include <cstdint>

struct LandlockOffer {
    int KernelAbi = 0;         // the kernel's Landlock version; 0 when it has none
    int Error = 0;             // for none: ENOSYS (not built in) or EOPNOTSUPP (disabled at boot)
    std::uint32_t Errata = 0;  // the kernel's fixed-issue bits, 0 where it cannot say
};

LandlockOffer LandlockOffered();
