// The screen console in shell mode on real terminals: the model wraps after
// column 80, and the terminal must follow it whatever its own width.
#include <gtest/gtest.h>

#include <string>

#include "tests/pty/PtyHarness.h"

namespace {

TEST(ShellCrt, TheWrapAfterColumn80ShowsOnEveryWidthOfTerminal)
{
    for (int cols : {80, 100, 132}) {
        SCOPED_TRACE(std::to_string(cols) + " columns");
        Pty::ScratchDir dir;
        Pty::Options options;
        options.Program = CRT_PROGRAM;
        options.WorkDir = dir.Path;
        options.Cols = cols;
        Pty::Session crt;
        ASSERT_TRUE(crt.Start(options)) << crt.Error();
        ASSERT_EQ(crt.WaitForExit().Code, 0);
        EXPECT_EQ(crt.Row(22), std::string(80, 'a')) << crt.Screen();
        EXPECT_EQ(crt.Row(23), "bcdef");
        EXPECT_EQ(crt.Row(24), "end");
    }
}

}  // namespace
