// The keys of each kind of terminal an operator may sit at, sent as that
// terminal sends them with TERM naming it, must move through the form the
// same way: the decoder takes the terminal description's key strings first
// and the usual encodings after them.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/harness/PtyHarness.h"

namespace {

struct TerminalKeys {
    const char* Term;
    const char* Left;
    const char* Backspace;
    const char* Down;
    const char* Up;
    const char* ShiftTab;
    const char* End;
};

constexpr TerminalKeys Terminals[] = {
    {"xterm-256color", "\x1bOD", "\x7f", "\x1bOB", "\x1bOA", "\x1b[Z", "\x1bOF"},
    {"linux", "\x1b[D", "\x7f", "\x1b[B", "\x1b[A", "\x1b\t", "\x1b[4~"},  // Shift-Tab is Esc Tab there
    {"screen", "\x1bOD", "\x7f", "\x1bOB", "\x1bOA", "\x1b[Z", "\x1b[4~"},
    {"tmux-256color", "\x1bOD", "\x7f", "\x1bOB", "\x1bOA", "\x1b[Z", "\x1b[4~"},
    {"rxvt", "\x1b[D", "\x08", "\x1b[B", "\x1b[A", "\x1b[Z", "\x1b[8~"},
    {"ansi", "\x1b[D", "\x08", "\x1b[B", "\x1b[A", "\x1b[Z", "\x1b[K"},  // ANSI-BBS terminals
    {"vt100", "\x1bOD", "\x08", "\x1bOB", "\x1bOA", "\x1b[Z", "\x1b[4~"},
};

bool WaitForCursor(Pty::Session& s, int col, int row)
{
    return s.WaitForScreen([&](Pty::Session& t) { return t.CursorCol() == col && t.CursorRow() == row; });
}

TEST(TerminalKeys, EveryTerminalsKeysMoveThroughTheFormAlike)
{
    for (const TerminalKeys& t : Terminals) {
        SCOPED_TRACE(t.Term);
        Pty::ScratchDir dir;
        Pty::Options options;
        options.Program = FORM_PROGRAM;
        options.WorkDir = dir.Path;
        options.Term = t.Term;
        Pty::Session form;
        ASSERT_TRUE(form.Start(options)) << form.Error();
        ASSERT_TRUE(form.WaitForText("Num:")) << form.Screen();
        ASSERT_TRUE(form.WaitForRawMode());
        ASSERT_TRUE(WaitForCursor(form, 10, 2)) << form.Screen();
        form.Write("abc");
        ASSERT_TRUE(WaitForCursor(form, 13, 2)) << form.Screen();
        form.Write(t.Left);
        ASSERT_TRUE(WaitForCursor(form, 12, 2)) << form.Screen();
        form.Write(t.Backspace);  // takes the B
        ASSERT_TRUE(WaitForCursor(form, 11, 2)) << form.Screen();
        form.Write(t.Down);
        ASSERT_TRUE(WaitForCursor(form, 10, 4)) << form.Screen();
        form.Write(t.Up);  // back where the cursor was left
        ASSERT_TRUE(WaitForCursor(form, 11, 2)) << form.Screen();
        form.Write(t.ShiftTab);  // backwards round the ring: field 3
        ASSERT_TRUE(WaitForCursor(form, 10, 6)) << form.Screen();
        form.Write(t.End);
        Pty::Exit end = form.WaitForExit();
        ASSERT_TRUE(end.Ended);
        EXPECT_EQ(end.Code, 0);
        EXPECT_NE(form.Screen().find("[AC]\n[]\n[]\nexit 0"), std::string::npos) << form.Screen();
    }
}

}  // namespace
