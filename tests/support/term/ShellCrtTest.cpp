// The screen console in shell mode on real terminals: the model wraps after
// column 80, and the terminal must follow it whatever its own width and
// however it wraps; the model's rows stand on the terminal's bottom rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/common/harness/PtyHarness.h"

namespace {

// An xterm without automatic margins, as the terminal description says it:
// compiled with tic into dir, for TERMINFO.
bool MakeTerminalWithoutMargins(const Pty::ScratchDir& dir)
{
    std::string source = dir / "noam.src";
    return Pty::WriteFile(source, "xterm-noam|xterm without automatic margins,\n\tam@, xenl@, use=xterm-256color,\n") &&
           std::system(("tic -o '" + dir.Path + "' '" + source + "'").c_str()) == 0;
}

// A terminal 80 columns wide that wraps at once after its last column
// (automatic margins without xterm's pending wrap, as ANSI.SYS and "ansi"
// do) gets no line end at the model's wrap, which would leave an empty row;
// every other one (wider, pending wrap, or no automatic margins) gets CR LF,
// which keeps the two in step.
TEST(ShellCrt, TheWrapAfterColumn80AndTheBottomRowShowOnEveryTerminal)
{
    struct Row {
        const char* Term;
        int Cols, Rows;
        bool LineEndAtWrap;
    };
    const Row rows[] = {
        {"xterm-256color", 80, 25, true}, {"xterm-256color", 100, 25, true}, {"xterm-256color", 132, 25, true},
        {"ansi", 80, 25, false},          {"ansi", 100, 25, true},           {"xterm-noam", 80, 25, true},
        {"xterm-256color", 80, 30, true},
    };
    Pty::ScratchDir descriptions;
    ASSERT_TRUE(MakeTerminalWithoutMargins(descriptions));
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.Term) + ", " + std::to_string(r.Cols) + " x " + std::to_string(r.Rows));
        Pty::ScratchDir dir;
        Pty::Options options;
        options.Program = CRT_PROGRAM;
        options.WorkDir = dir.Path;
        options.Term = r.Term;
        options.Env = {"TERMINFO=" + descriptions.Path};
        options.Cols = r.Cols;
        options.Rows = r.Rows;
        Pty::Session crt;
        ASSERT_TRUE(crt.Start(options)) << crt.Error();
        ASSERT_EQ(crt.WaitForExit().Code, 0);
        EXPECT_EQ(crt.Row(r.Rows - 3), std::string(80, 'a')) << crt.Screen();
        EXPECT_EQ(crt.Row(r.Rows - 2), "bcdef");
        EXPECT_EQ(crt.Row(r.Rows - 1), "end");
        const std::string& raw = crt.RawOutput();
        std::size_t wrap = raw.find(std::string(80, 'a'));
        ASSERT_NE(wrap, std::string::npos);
        std::string between = raw.substr(wrap + 80, raw.find('b', wrap) - wrap - 80);
        EXPECT_EQ(between.find('\n') != std::string::npos, r.LineEndAtWrap) << "between the wrap's rows: " << between;
    }
}

}  // namespace
