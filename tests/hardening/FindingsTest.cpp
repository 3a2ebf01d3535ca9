// Regression tests for faults the fuzzers found, one table per fault. A
// test stays DISABLED_ while its fault is open in the module's own file.
#include <gtest/gtest.h>

#include "command/Wildcard.h"

namespace {

struct MatchCase {
    const char* Pattern;
    const char* Name;
};

// The long-name matcher compares the pattern's "*" with the name's
// character before it treats it as a wildcard, so a "*" in a host file name
// swallows the pattern's "*": DIR *.* and DEL *.* skip such a file.
TEST(WildcardFindings, DISABLED_APatternStarMatchesAStarInAHostName)
{
    constexpr MatchCase Cases[] = {
        {"*.*", "*A.TXT"},
        {"A*.TXT", "A*B.TXT"},
        {"*", "*X"},
        {"?*", "A*B"},
        {"*B", "*AB"},
    };
    for (const MatchCase& c : Cases) EXPECT_TRUE(DosNameMatches(c.Pattern, c.Name)) << c.Pattern << " " << c.Name;
}

}  // namespace
