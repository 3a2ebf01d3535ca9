// The two corrections made to the edited texts before a save.
#include <gtest/gtest.h>

#include <string>

#include "config/ConfigFields.h"

namespace {

struct CorrectionCase {
    std::string Typed;
    std::string Saved;
};

TEST(CorrectionTest, CarrierCheck)
{
    const CorrectionCase cases[] = {
        {"Y1", "Y1"}, {"N8", "N8"},   {"Y9", "Y1"}, {"N0", "N1"}, {"Y", "Y"},  // length 1: its last character is "Y"
        {"Y.", "Y."}, {"N-", "N-"},                                            // a numeric position admits them
        {"y1", "N1"}, {"n2", "N1"},   {"12", "N1"}, {" 1", "N1"}, {"X3", "N1"},
        {"", "N1"},   {"Y50", "Y10"},  // a longer stored text: one character replaced
    };
    for (const CorrectionCase& c : cases) {
        Str text(c.Typed);
        CorrectCarrierCheck(text);
        EXPECT_EQ(std::string(text.View()), c.Saved) << "typed \"" << c.Typed << "\"";
    }
}

TEST(CorrectionTest, LogLevel)
{
    const CorrectionCase cases[] = {
        {"1", "1"}, {"2", "2"}, {"3", "3"},  {"0", "3"},  {"4", "3"},  {"9", "3"},  {"-", "3"},
        {".", "3"}, {"", "3"},  {"12", "3"}, {"-1", "3"}, {" 2", "3"}, {"2 ", "3"},
    };
    for (const CorrectionCase& c : cases) {
        Str text(c.Typed);
        CorrectLogLevel(text);
        EXPECT_EQ(std::string(text.View()), c.Saved) << "typed \"" << c.Typed << "\"";
    }
}

}  // namespace
