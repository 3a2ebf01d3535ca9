// Regression tests for faults the fuzzers found in the wildcard match, one
// table per fault. A test keeps the fault from coming back.
#include <gtest/gtest.h>

#include "command/Wildcard.h"

namespace {

struct MatchCase {
    const char* Pattern;
    const char* Name;
};

// A pattern's "*" is the wildcard even where a host file name holds a "*"
// of its own, so DIR *.* and DEL *.* do not skip such a file.
TEST(WildcardFindings, APatternStarMatchesAStarInAHostName)
{
    constexpr MatchCase Cases[] = {
        {"*.*", "*A.TXT"}, {"A*.TXT", "A*B.TXT"}, {"*", "*X"}, {"?*", "A*B"}, {"*B", "*AB"},
    };
    for (const MatchCase& c : Cases) EXPECT_TRUE(DosNameMatches(c.Pattern, c.Name)) << c.Pattern << " " << c.Name;
}

}  // namespace
