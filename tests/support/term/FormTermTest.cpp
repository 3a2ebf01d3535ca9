// The form engine on the real terminal layer: colours, cursor, keys as
// xterm sends them and mouse reports as gestures, read back as a user sees
// them.
#include <gtest/gtest.h>

#include <csignal>
#include <termios.h>

#include "tests/common/harness/PtyHarness.h"

namespace {

constexpr int Active = 0x1F;    // white on blue
constexpr int Inactive = 0x71;  // blue on light grey

// Each mouse mode the form switched on was switched off after it.
void ExpectMouseModesOff(const std::string& raw)
{
    for (const char* mode : {"1003", "1006"}) {
        std::size_t on = raw.rfind(std::string("\x1b[?") + mode + "h");
        std::size_t off = raw.rfind(std::string("\x1b[?") + mode + "l");
        ASSERT_NE(on, std::string::npos) << mode;
        EXPECT_TRUE(off != std::string::npos && off > on) << "mode " << mode << " left on";
    }
}

class FormTerm : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pty::Options options;
        options.Program = FORM_PROGRAM;
        options.WorkDir = Dir.Path;
        options.Locale = Locale();
        ASSERT_TRUE(Form.Start(options)) << Form.Error();
        ASSERT_TRUE(Form.WaitForText("Num:")) << Form.Screen();
        ASSERT_TRUE(Form.WaitForRawMode());
        ASSERT_TRUE(WaitForCursor(10, 2)) << Form.Screen();
    }

    bool WaitForCursor(int col, int row)
    {
        return Form.WaitForScreen([&](Pty::Session& s) { return s.CursorCol() == col && s.CursorRow() == row; });
    }
    bool WaitForAttr(int col, int row, int attr)
    {
        return Form.WaitForScreen([&](Pty::Session& s) { return Pty::PcAttribute(s.CellAt(col, row)) == attr; });
    }
    // Leaves the form with Esc and returns what the program reported.
    std::string Finish()
    {
        Form.Write("\x1b");
        Pty::Exit end = Form.WaitForExit();
        EXPECT_TRUE(end.Ended);
        EXPECT_EQ(end.Code, 0);
        EXPECT_FALSE(Form.AltScreen());
        return Form.Screen();
    }

    virtual std::string Locale() const { return "C.UTF-8"; }

    Pty::ScratchDir Dir;
    Pty::Session Form;
};

// The same form on a locale that is not UTF-8.
class FormTermPlainLocale : public FormTerm {
protected:
    std::string Locale() const override { return "C"; }
};

TEST_F(FormTerm, TheCurrentFieldIsActiveAndTheOthersInactive)
{
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(10, 2)), Active);
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(19, 2)), Active);
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(10, 4)), Inactive);
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(12, 6)), Inactive);
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(2, 2)), 0x0F);
    EXPECT_TRUE(Form.CursorVisible());
    EXPECT_TRUE(Form.AltScreen());
}

TEST_F(FormTerm, TypingArrowsAndAltKeysAsXtermSendsThem)
{
    Form.Write("ab");
    ASSERT_TRUE(WaitForCursor(12, 2)) << Form.Screen();
    EXPECT_EQ(Form.Row(2).substr(9, 2), "AB");  // the picture upper-cases
    Form.Write("\x1b[B");                       // Down
    ASSERT_TRUE(WaitForAttr(10, 4, Active)) << Form.Screen();
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(10, 2)), Inactive);
    EXPECT_TRUE(WaitForCursor(10, 4));
    Form.Write("xyz\x1b[D\x1b[D");  // Left twice
    ASSERT_TRUE(WaitForCursor(11, 4)) << Form.Screen();
    Form.Write("\x1b[1;5D");  // Ctrl-Left: the field before
    ASSERT_TRUE(WaitForCursor(12, 2)) << Form.Screen();
    Form.Write(
        "\x1b"
        "d");  // Alt-D clears it
    ASSERT_TRUE(WaitForCursor(10, 2)) << Form.Screen();
    Form.Write("q\x1b[Z");  // Shift-Tab: back round the ring to field 3
    ASSERT_TRUE(WaitForAttr(10, 6, Active)) << Form.Screen();
    Form.Write("1e");
    ASSERT_TRUE(WaitForCursor(12, 6));
    std::string out = Finish();
    EXPECT_NE(out.find("[Q]\n[xyz]\n[1e]\nexit 1"), std::string::npos) << out;
}

TEST_F(FormTerm, SgrMouseReportsTurnIntoGestures)
{
    Form.Write("\x1b[<35;40;13M");  // where the real pointer is
    Form.Write("\x1b[<35;40;16M");  // three cells down: "moved down"
    ASSERT_TRUE(WaitForAttr(10, 4, Active)) << Form.Screen();
    Form.Write("\x1b[<35;41;16M");  // one cell right is inside the dead zone
    Form.Write("k");
    ASSERT_TRUE(WaitForCursor(11, 4)) << Form.Screen();
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(10, 4)), Active);
    Form.Write("\x1b[<35;41;15M");  // one cell (8 pixels) up: "moved up"
    ASSERT_TRUE(WaitForAttr(10, 2, Active)) << Form.Screen();
    Form.Write("\x1b[<2;40;13M");  // the right button: Esc
    Pty::Exit end = Form.WaitForExit();
    EXPECT_TRUE(end.Ended);
    EXPECT_NE(Form.Screen().find("[]\n[k]\n[]\nexit 1"), std::string::npos) << Form.Screen();
    EXPECT_EQ(Form.RawOutput().find("\x1b[?1003l"), Form.RawOutput().rfind("\x1b[?1003l"));
}

// Leaving the form switches off both mouse modes it switched on.
TEST_F(FormTerm, LeavingTheFormSwitchesEveryMouseModeOff)
{
    Finish();
    ExpectMouseModesOff(Form.RawOutput());
}

// A break while the form is up takes the signal path, which may only write
// bytes prepared beforehand: they too leave the alternate screen, show the
// cursor and switch the mouse modes off, and the mode is the terminal's own.
TEST_F(FormTerm, ABreakWhileTheFormIsUpPutsTheTerminalBack)
{
    ASSERT_TRUE(Form.SendSignal(SIGTERM));
    Pty::Exit end = Form.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 255);
    EXPECT_FALSE(Form.AltScreen());
    EXPECT_TRUE(Form.CursorVisible());
    ExpectMouseModesOff(Form.RawOutput());
    termios mode{};
    ASSERT_TRUE(Form.TerminalMode(mode));
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
}

// Below 80 x 25 the form says so in one line and drops the keys typed then;
// at 80 x 25 again it is drawn afresh and goes on where it was.
TEST_F(FormTerm, ResizedBelow80x25TheFormSaysSoUntilItFitsAgain)
{
    Form.Write("ab");
    ASSERT_TRUE(WaitForCursor(12, 2)) << Form.Screen();
    ASSERT_TRUE(Form.Resize(20, 60));
    ASSERT_TRUE(Form.WaitForText("Belkarn needs a terminal of at least 80 x 25")) << Form.Screen();
    EXPECT_EQ(Form.Screen().find("Name:"), std::string::npos) << Form.Screen();
    Form.Write("zz\x1b[B");
    ASSERT_TRUE(Form.WaitForKeysRead());
    ASSERT_TRUE(Form.Resize(25, 80));
    ASSERT_TRUE(Form.WaitForText("Num:")) << Form.Screen();
    ASSERT_TRUE(WaitForCursor(12, 2)) << Form.Screen();
    EXPECT_EQ(Form.Row(2).substr(1), "Name:   AB");
    EXPECT_EQ(Form.Screen().find("Belkarn needs"), std::string::npos) << Form.Screen();
    EXPECT_EQ(Pty::PcAttribute(Form.CellAt(10, 2)), Active);
    Form.Write("c");
    ASSERT_TRUE(WaitForCursor(13, 2)) << Form.Screen();
    EXPECT_NE(Finish().find("[ABC]\n[]\n[]\nexit 1"), std::string::npos);
}

// PC glyphs whose bytes are control codes reach the terminal as their
// Unicode characters on a UTF-8 locale, and as "?" on any other: never as
// the control codes (which curses would show as ^A, moving the rest).
TEST_F(FormTerm, ControlByteGlyphsShowAsTheirCharacters)
{
    EXPECT_EQ(Form.Row(8), " Glyphs:\u263a\u2190\u2302\u2591.");
}

TEST_F(FormTermPlainLocale, ControlByteGlyphsShowAsQuestionMarks) { EXPECT_EQ(Form.Row(8), " Glyphs:????."); }

}  // namespace
