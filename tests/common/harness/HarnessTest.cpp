// The harness itself, against small programs whose behaviour is known: what
// it reads back must be what the terminal shows.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/common/harness/PtyHarness.h"

namespace {

// Sets only the program and its arguments, so each test starts from the harness's defaults and
// changes just the options it is about.
Pty::Options Program(const std::string& path, std::vector<std::string> args = {})
{
    Pty::Options options;
    options.Program = path;
    options.Args = std::move(args);
    return options;
}

TEST(PtyHarness, ColoursAttributesAndCursorReadBack)
{
    // The doubled backslashes reach printf as escapes, which it turns into control bytes itself.
    // The leading newline puts the letters on row 2, since rows and columns count from 1.
    Pty::Session s;
    // Bold ANSI yellow on blue, then bright yellow by index, then blink, on row 2.
    ASSERT_TRUE(s.Start(Program("/usr/bin/printf",
                                {"\\n\\033[1;33;44mA\\033[0m\\033[93;41mB\\033[0;5mC\\033[0m\\033[?25l"})))
        << s.Error();
    ASSERT_TRUE(s.WaitForExit().Ended);
    EXPECT_EQ(s.Row(2), "ABC");
    // The PC attribute holds the background in the high digit and the foreground in the low one,
    // in PC colour order: blue is 4 in ANSI but 1 here, and bold lifts yellow to 0xE, giving 0x1E.
    EXPECT_EQ(Pty::PcAttribute(s.CellAt(1, 2)), 0x1E);
    EXPECT_EQ(Pty::PcAttribute(s.CellAt(2, 2)), 0x4E);
    Pty::Cell blink = s.CellAt(3, 2);
    EXPECT_TRUE(blink.Blink);
    // Blink is the top bit: 0x80 over the default 0x07.
    EXPECT_EQ(Pty::PcAttribute(blink), 0x87);
    EXPECT_EQ(Pty::PcAttribute(s.CellAt(4, 2)), 0x07);  // default colours
    EXPECT_EQ(s.CursorRow(), 2);
    EXPECT_EQ(s.CursorCol(), 4);
    EXPECT_FALSE(s.CursorVisible());
}

TEST(PtyHarness, TypedKeysEchoAndSignalsEndTheProgram)
{
    Pty::Session s;
    ASSERT_TRUE(s.Start(Program("/bin/cat"))) << s.Error();
    // Enter is typed as CR; the cooked tty turns it into LF, which completes the line so that
    // cat's read returns.
    ASSERT_TRUE(s.Write("hello\r"));
    ASSERT_TRUE(s.WaitForText("hello\nhello")) << s.Screen();  // the tty's echo, then cat
    ASSERT_TRUE(s.SendSignal(SIGTERM));
    Pty::Exit end = s.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, -1);
    EXPECT_EQ(end.Signal, SIGTERM);
    termios mode{};
    ASSERT_TRUE(s.TerminalMode(mode));  // still readable after the program ended
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
}

TEST(PtyHarness, HangUpReachesTheProgram)
{
    Pty::Session s;
    ASSERT_TRUE(s.Start(Program("/bin/cat"))) << s.Error();
    // Without Enter cat gets no line, so the x on the screen is the tty's echo alone.
    ASSERT_TRUE(s.Write("x"));
    ASSERT_TRUE(s.WaitForText("x"));
    s.HangUp();
    Pty::Exit end = s.WaitForExit();
    ASSERT_TRUE(end.Ended);
    // SIGHUP, or cat's read failing with EIO first: either way it ended.
    EXPECT_TRUE(end.Signal == SIGHUP || end.Code == 1) << end.Code << " " << end.Signal;
}

TEST(PtyHarness, ScrollbackRawOutputBellsAndExitCode)
{
    Pty::Session s;
    std::string text = "first\\a\\n";
    // With "first" this makes 31 lines, enough to push the first one off the top of the screen and
    // into the scrollback.
    for (int i = 0; i < 30; ++i) text += "line\\n";
    Pty::Options options = Program("/usr/bin/printf", {text});
    ASSERT_TRUE(s.Start(options)) << s.Error();
    Pty::Exit end = s.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    ASSERT_FALSE(s.Scrollback().empty());
    EXPECT_EQ(s.Scrollback().front(), "first");
    EXPECT_EQ(s.BellCount(), 1);
    EXPECT_EQ(s.RawOutput().rfind("first\a\r\n", 0), 0u);  // the tty maps LF to CR LF
}

TEST(PtyHarness, EnvironmentWorkDirAndStdinFile)
{
    Pty::ScratchDir dir;
    Pty::Options options = Program("/usr/bin/env");
    // An entry with "=" sets a variable; the bare name takes HOME out of what the program
    // inherits, as the last check expects.
    options.Env = {"BELKARN_PROBE=yes", "HOME"};
    options.Term = "vt100";
    options.WorkDir = dir.Path;
    options.StdinPath = "/dev/null";
    Pty::Session s;
    ASSERT_TRUE(s.Start(options)) << s.Error();
    ASSERT_TRUE(s.WaitForExit().Ended);
    std::string out = s.RawOutput();
    EXPECT_NE(out.find("BELKARN_PROBE=yes"), std::string::npos);
    EXPECT_NE(out.find("TERM=vt100"), std::string::npos);
    EXPECT_NE(out.find("LC_ALL=C.UTF-8"), std::string::npos);
    EXPECT_EQ(out.find("\nHOME="), std::string::npos);
}

TEST(PtyHarness, FixtureRecordsTheTailAndEndsWithTheAskedCode)
{
    Pty::ScratchDir dir;
    // The whole command tail travels as one argument, blanks included, and the record must hold it
    // unchanged with a line end added.
    Pty::Options options = Program(FIXTURE_COMMAND, {"/C EXITCODE 7"});
    options.Env = {"BELKARN_FIXTURE_RECORD=" + (dir / "record")};
    Pty::Session s;
    ASSERT_TRUE(s.Start(options)) << s.Error();
    Pty::Exit end = s.WaitForExit();
    EXPECT_EQ(end.Code, 7);
    EXPECT_EQ(Pty::ReadFileOr(dir / "record"), "/C EXITCODE 7\n");
}

TEST(PtyHarness, FixtureSeesTheTerminalMode)
{
    Pty::Session s;
    ASSERT_TRUE(s.Start(Program(FIXTURE_COMMAND, {"/C TTYMODE"}))) << s.Error();
    ASSERT_TRUE(s.WaitForExit().Ended);
    EXPECT_EQ(s.Row(1), "TTY cooked");
}

TEST(Cp437, EveryByteRoundTripsThroughUnicode)
{
    for (int b = 1; b < 256; ++b) {
        auto byte = static_cast<unsigned char>(b);
        EXPECT_EQ(Pty::UnicodeToCp437(Pty::Cp437ToUnicode(byte)), byte) << "byte " << b;
    }
    // The expected literal is split because "A" is a hex digit and would otherwise be read as part
    // of the \xB0 escape.
    EXPECT_EQ(Pty::Utf8ToCp437("\u2554\u2550\u2557 \u2591A"),
              "\xC9\xCD\xBB \xB0"
              "A");
    EXPECT_EQ(Pty::Cp437ToUtf8("\xDB\x01"), "\u2588\u263A");
}

TEST(ConfigRecord, FoundByItsDefaultAndPatchedInACopy)
{
    Pty::ScratchDir dir;
    // The filler byte occurs in neither string, so no match can come from the padding.
    std::string exe(5000, '\x7F');
    // A length byte comes before the text: 0x16 is 22, the length of the path. The literal is
    // split since "C" is a hex digit too.
    std::string slot =
        "\x16"
        "C:\\QUICKBBS\\SYSTEM.LOG";
    exe.replace(1000, slot.size(), slot);
    exe.replace(2000, slot.size(), slot);  // a lone copy, not the record
    std::string commands =
        "\x41"
        "COMMAND FORMAT REN";
    // The command list 0x100 past the path is what marks the real record. The copy at 2000 has
    // only filler at that distance, so the search must settle on 1000.
    exe.replace(1000 + 0x100, commands.size(), commands);
    ASSERT_TRUE(Pty::WriteFile(dir / "exe", exe));
    EXPECT_EQ(Pty::FindConfigRecord(exe), 1000);

    std::string error;
    ASSERT_TRUE(Pty::PatchedCopy(dir / "exe", dir / "copy",
                                 {Pty::SetLogLevel(-2), Pty::SetText(Pty::Record::LockedReply, "No")}, error))
        << error;
    std::string copy = Pty::ReadFileOr(dir / "copy");
    ASSERT_EQ(copy.size(), exe.size());
    // The level is a 16-bit number, low byte first: -2 is 0xFFFE, stored as FE FF.
    EXPECT_EQ(copy.substr(1000 + 0x700, 2), "\xFE\xFF");
    EXPECT_EQ(copy.substr(1000 + 0x902, 3), "\x02No");
    // The reply takes a length byte and two letters, 0x902 to 0x904; what follows must stay as it
    // was.
    EXPECT_EQ(copy.substr(1000 + 0x905), exe.substr(1000 + 0x905));
    EXPECT_EQ(copy.substr(0, 1000 + 0x700), exe.substr(0, 1000 + 0x700));
}

}  // namespace
