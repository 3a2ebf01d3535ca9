// The real belkarn in a pty, as its user sees it: the banner, the prompt,
// typing, what reaches the interpreter, the log, hang-ups and signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "generated/Version.h"
#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;
using Pty::ShellDrive;

const std::string LoggedOut = "---------------------User Logged Out-------------------";

TEST(ShellScreen, BannerGreetingAndPromptStandWhereTheScrollPutsThem)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    // The banner is written on row 25 and scrolled up by its own line end,
    // the empty line and the greeting: it ends on row 22.
    std::string banner = "Belkarn v" BELKARN_VERSION " by Quendry - (ACTIVATED) - " + Pty::TodayLongDate();
    std::string row = shell.Row(22);
    std::size_t left = (79 - banner.size()) / 2;
    EXPECT_EQ(row, std::string(left, ' ') + banner) << shell.Screen();
    for (int col = 1; col <= 79; ++col) EXPECT_EQ(Pty::PcAttribute(shell.CellAt(col, 22)), 0x1E) << "column " << col;
    EXPECT_EQ(Pty::PcAttribute(shell.CellAt(80, 22)), 0x07);
    EXPECT_EQ(shell.Row(23), "");
    EXPECT_EQ(shell.Row(24), "Type EXIT to return to system");
    EXPECT_EQ(Pty::PcAttribute(shell.CellAt(1, 24)), 0x07);
    EXPECT_EQ(shell.Row(25), "C:\\>");
    EXPECT_EQ(shell.CursorRow(), 25);
    EXPECT_EQ(shell.CursorCol(), 5);
}

// Shell-mode output in the colours each kind of terminal has: the banner
// (bright yellow on blue) as it is where there are sixteen colours, with the
// bright foreground drawn bold where there are eight, and as bold and
// reverse where there are none; text in attribute 7 (the refusal of a stray
// argument) in the terminal's own colours everywhere, never in grey on black.
TEST(ShellScreen, ShellModeOutputShowsInTheColoursEachTerminalHas)
{
    auto look = [](const Pty::Cell& cell) {
        return "fg " + std::to_string(cell.Fg) + " bg " + std::to_string(cell.Bg) + (cell.Bold ? " bold" : "") +
               (cell.Reverse ? " reverse" : "");
    };
    struct Row {
        const char* Term;
        const char* Banner;  // how the banner's first cell looks
    };
    const Row rows[] = {
        {"xterm-256color", "fg 11 bg 4"},
        {"xterm", "fg 3 bg 4 bold"},
        {"vt100", "fg -1 bg -1 bold reverse"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Term);
        ShellDrive drive;
        Session shell;
        Pty::Options options = drive.ShellOptions();
        options.Term = r.Term;
        ASSERT_TRUE(shell.Start(options) && shell.WaitForOutput("C:\\>") && shell.WaitForRawMode()) << shell.Screen();
        EXPECT_EQ(look(shell.CellAt(1, 22)), r.Banner) << shell.Screen();
    }
    ShellDrive drive;
    Session refused;
    ASSERT_TRUE(refused.Start(drive.ShellOptions({"X"}))) << refused.Error();
    ASSERT_TRUE(refused.WaitForExit().Ended);
    std::string screen = refused.Screen();
    std::size_t at = screen.find("Parameter not recognized");
    ASSERT_NE(at, std::string::npos) << screen;
    int row = 1 + int(std::count(screen.begin(), screen.begin() + long(at), '\n'));
    EXPECT_EQ(look(refused.CellAt(1, row)), "fg -1 bg -1") << screen;
}

// Shell mode never starts the full screen, so it loads no curses library:
// the banner's colours come from the terminal description read without one.
TEST(ShellScreen, ShellModeLoadsNoCursesLibrary)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    Pty::TypeLine(shell, "ver", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    std::string maps = Pty::ReadFileOr("/proc/" + std::to_string(shell.Pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    for (const char* library : {"libncurses", "libtinfo"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded:\n" << maps;
}

TEST(ShellInput, TypedLinesReachTheInterpreterUpperCasedAndLowerCaseExitEnds)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    std::string out = Pty::TypeLine(shell, "echo Hello, world", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    // The echo shows what was typed; the interpreter gets it upper-cased.
    EXPECT_EQ(out, "echo Hello, world\r\nHELLO, WORLD\r\nC:\\>");
    // An empty line starts nothing; EXIT with a blank around it does not end.
    for (const char* line : {"", " EXIT", "EXIT "}) {
        Pty::TypeLine(shell, line, ok);
        ASSERT_TRUE(ok) << "line '" << line << "'\n" << shell.Screen();
    }
    ASSERT_TRUE(shell.Write("exit\r"));
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C ECHO HELLO, WORLD", "/C  EXIT", "/C EXIT ", "/C EXIT"}));
    ASSERT_FALSE(drive.LogEntries().empty());
    EXPECT_EQ(drive.LogEntries().back(), LoggedOut);
}

TEST(ShellInput, BackspaceAndDeleteEraseAndNothingErasesAnEmptyLine)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    std::size_t from = shell.RawOutput().size();
    // On the empty line neither key writes anything: the next byte out is
    // the echo of "a".
    ASSERT_TRUE(
        shell.Write("\x08\x7F"
                    "abc\x08\x7F"
                    "d"));
    ASSERT_TRUE(shell.WaitForOutput("d", from));
    EXPECT_EQ(shell.RawOutput().substr(from), "abc\b \b\b \bd");
    EXPECT_EQ(shell.Row(25), "C:\\>ad");
    bool ok = false;
    Pty::TypeLine(shell, "", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(drive.Tails(), std::vector<std::string>{"/C AD"});
}

// The keys a terminal sends as sequences are no characters: nothing of
// them is echoed, reaches the interpreter or the log, and the keys typed
// around them are kept.
TEST(ShellInput, ArrowAndFunctionKeysLeaveNothingInTheLineOrTheLog)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    std::size_t from = shell.RawOutput().size();
    // Up, Left, F1 (SS3), Ctrl-Right, F5, Home, the Linux console's F1.
    ASSERT_TRUE(shell.Write("ec\x1b[A\x1b[Dho\x1bOP \x1b[1;5Ca\x1b[15~\x1b[Hb\x1b[[Az\r"));
    ASSERT_TRUE(shell.WaitForOutput("C:\\>", from)) << shell.Screen();
    EXPECT_EQ(shell.RawOutput().substr(from), "echo abz\r\nABZ\r\nC:\\>");
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_EQ(shell.WaitForExit().Code, 0);
    EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C ECHO ABZ", "/C EXIT"}));
    EXPECT_EQ(drive.LogEntries(), (std::vector<std::string>{"ECHO ABZ", "EXIT", LoggedOut}));
}

TEST(ShellInput, ControlAndHighBytesAreIgnoredWithoutEcho)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    // Every byte the line reader ignores: 0-7, 9, 11, 12, 14-31 (Ctrl-C,
    // Ctrl-S, Ctrl-Z and Esc among them) and 128-255. LF alone is Enter and
    // CR ends the line, so neither is here.
    std::string ignored;
    for (int b = 0; b < 32; ++b)
        if (b != 8 && b != 10 && b != 13) ignored += static_cast<char>(b);
    for (int b = 128; b < 256; ++b) ignored += static_cast<char>(b);
    std::size_t from = shell.RawOutput().size();
    ASSERT_TRUE(shell.Write("q" + ignored + "z"));
    ASSERT_TRUE(shell.WaitForOutput("z", from)) << shell.Screen();
    EXPECT_EQ(shell.RawOutput().substr(from), "qz");
    EXPECT_EQ(shell.BellCount(), 0);
    EXPECT_TRUE(shell.Running());  // Ctrl-C is a byte here, not a break
    bool ok = false;
    Pty::TypeLine(shell, "", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(drive.Tails(), std::vector<std::string>{"/C QZ"});
}

TEST(ShellInput, LineFeedAloneEndsALineAndTheLineFeedOfCrLfIsDropped)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    // One line at a time: what is typed while the interpreter runs is the
    // pty's own business.
    std::size_t from = shell.RawOutput().size();
    for (const char* keys : {"one\n", "two\r\n", "three\r"}) {
        std::size_t before = shell.RawOutput().size();
        ASSERT_TRUE(shell.WaitForRawMode());
        ASSERT_TRUE(shell.Write(keys));
        ASSERT_TRUE(shell.WaitForOutput("C:\\>", before)) << shell.Screen();
    }
    EXPECT_EQ(shell.RawOutput().substr(from), "one\r\nC:\\>two\r\nC:\\>three\r\nC:\\>");
    EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C ONE", "/C TWO", "/C THREE"}));
}

TEST(ShellInput, A255CharacterLineIsHandedOverWholeAndAFurtherKeyIsNotStored)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    std::string line = "ECHO " + std::string(250, 'x');
    bool ok = false;
    std::string out = Pty::TypeLine(shell, line + "Y", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    // The key beyond 255 is not echoed either: the screen shows the line that runs.
    EXPECT_EQ(out, line + "\r\n" + std::string(250, 'X') + "\r\nC:\\>");
    std::string upper = "ECHO " + std::string(250, 'X');
    EXPECT_EQ(drive.Tails(), std::vector<std::string>{"/C " + upper});  // never cut to 126
}

TEST(ShellExit, HangUpWhileALineIsHalfTypedLogsTheLostCarrierAndLogsOut)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    ASSERT_TRUE(shell.Write("dir c"));
    ASSERT_TRUE(shell.WaitForText("C:\\>dir c"));
    shell.HangUp();
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    // The half-typed line is dropped: EXIT is what is logged, and nothing
    // is started for a caller who is gone.
    EXPECT_TRUE(drive.Tails().empty());
    EXPECT_EQ(drive.LogEntries(),
              (std::vector<std::string>{"NO CARRIER detected, program exiting", "EXIT", LoggedOut}));
}

TEST(ShellExit, InputThatEndsAtOnceIsALostCarrierShownOnTheConsole)
{
    ShellDrive drive;
    Pty::Options options = drive.ShellOptions();
    options.StdinPath = "/dev/null";
    Session shell;
    ASSERT_TRUE(shell.Start(options)) << shell.Error();
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    const std::string& raw = shell.RawOutput();
    // Three alarms of two tones each, then the two line ends and the notice.
    EXPECT_NE(raw.find("C:\\>\a\a\a\a\a\a\r\n\r\nNO CARRIER PRESENT!\r\n"), std::string::npos) << raw;
    EXPECT_EQ(drive.LogEntries(),
              (std::vector<std::string>{"NO CARRIER detected, program exiting", "EXIT", LoggedOut}));
}

TEST(ShellLog, OneSessionWritesTheHeaderTheEntriesAndTheLogOutByteForByte)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    Pty::TypeLine(shell, "ver", ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_EQ(shell.WaitForExit().Code, 0);

    std::string log = drive.LogBytes();
    std::string dashes(68, '-');
    std::string header = dashes + "\r\nBelkarn by Quendry - Log created " + Pty::TodayLongDate() + "\r\n" + dashes +
                         "\n\r\n";
    ASSERT_EQ(log.substr(0, header.size()), header);
    std::string body = log.substr(header.size());
    std::vector<std::string> texts = {"VER", "EXIT", LoggedOut};
    for (const std::string& text : texts) {
        ASSERT_GE(body.size(), 17 + text.size() + 2) << body;
        EXPECT_TRUE(Pty::IsEntryPrefix(std::string_view(body).substr(0, 17))) << body;
        EXPECT_EQ(body.substr(17, text.size() + 2), text + "\r\n");
        body = body.substr(17 + text.size() + 2);
    }
    EXPECT_EQ(body, "");
}

TEST(ShellArguments, AStrayArgumentIsRefusedWithThreeAlarmsAndNoLog)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(shell.Start(drive.ShellOptions({"X", "CONFIG"}))) << shell.Error();
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(shell.BellCount(), 6);
    EXPECT_NE(shell.Screen().find("Parameter not recognized... type \"BELKARN CONFIG\" for configuration menu"),
              std::string::npos)
        << shell.Screen();
    EXPECT_EQ(shell.Screen().find("Type EXIT"), std::string::npos);
    EXPECT_FALSE(drive.LogExists());
    EXPECT_TRUE(drive.Tails().empty());
}

TEST(ShellDirectory, TheInterpretersAnswerMovesThePromptOnlyInsideTheDrive)
{
    ShellDrive drive;
    drive.MakeDir("SUB");
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    Pty::TypeLine(shell, "cd sub", ok, "C:\\SUB>");
    ASSERT_TRUE(ok) << shell.Screen();
    // Answers that name no directory of the drive leave it where it is.
    for (const char* answer : {"report D:\\SUB", "report C:\\MISSING", "report garbage", "report SUB", "report "}) {
        Pty::TypeLine(shell, answer, ok, "C:\\SUB>");
        ASSERT_TRUE(ok) << answer << "\n" << shell.Screen();
    }
    Pty::TypeLine(shell, "cd \\", ok, "C:\\>");
    EXPECT_TRUE(ok) << shell.Screen();
}

TEST(ShellSignals, TerminateInterruptOrQuitAtThePromptEndsWith255AndRestoresTheTerminal)
{
    for (int signal : {SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ShellDrive drive;
        Session shell;
        ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
        // While the interpreter runs, the terminal is back in its own mode.
        bool ok = false;
        std::string out = Pty::TypeLine(shell, "ttymode", ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, "ttymode\r\nTTY cooked\r\nC:\\>");
        ASSERT_TRUE(shell.WaitForRawMode());
        termios raw{};
        ASSERT_TRUE(shell.TerminalMode(raw));
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);  // at the prompt: raw
        ASSERT_TRUE(shell.SendSignal(signal));
        Pty::Exit end = shell.WaitForExit();
        ASSERT_TRUE(end.Ended);
        EXPECT_EQ(end.Code, 255);
        termios after{};
        ASSERT_TRUE(shell.TerminalMode(after));
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
        EXPECT_NE(after.c_iflag & ICRNL, 0u);
        EXPECT_NE(after.c_oflag & OPOST, 0u);
    }
}

TEST(ShellSignals, CtrlCWhileTheInterpreterRunsStopsOnlyTheInterpreter)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    std::size_t from = shell.RawOutput().size();
    // The fixture sleeps for a minute unless the break reaches it.
    ASSERT_TRUE(shell.Write("sleep 60000\r"));
    ASSERT_TRUE(shell.WaitForScreen([&drive](Session& s) {
        termios mode{};
        return !drive.Tails().empty() && s.TerminalMode(mode) && (mode.c_lflag & ISIG) != 0;
    }));
    ASSERT_TRUE(shell.Write("\x03"));
    ASSERT_TRUE(shell.WaitForOutput("C:\\>", from)) << shell.Screen();
    EXPECT_TRUE(shell.Running());
    bool ok = false;
    Pty::TypeLine(shell, "echo still here", ok);
    EXPECT_TRUE(ok) << shell.Screen();
}

struct LevelCase {
    std::int16_t Level;
    std::vector<std::string> Logged;  // the filter's entries, in order
};

TEST(ShellLog, TheLogLevelChoosesWhichLinesAreLogged)
{
    const std::vector<std::string> typed = {"", "CD", "VER", "TYPE", "DIR *.*", "DIRECTORY", "CD \\X1"};
    const LevelCase cases[] = {
        {1, {"CD \\X1"}},
        {2, {"VER", "TYPE", "DIR *.*", "DIRECTORY", "CD \\X1", "EXIT"}},
        {3, {"CD", "VER", "TYPE", "DIR *.*", "DIRECTORY", "CD \\X1", "EXIT"}},
        {0, {}},
        {4, {}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE("LogLevel " + std::to_string(c.Level));
        ShellDrive drive;
        std::string error;
        ASSERT_TRUE(drive.UsePatchedShell({Pty::SetLogLevel(c.Level)}, error)) << error;
        Session shell;
        ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
        for (const std::string& line : typed) {
            bool ok = false;
            Pty::TypeLine(shell, line, ok);
            ASSERT_TRUE(ok) << line << "\n" << shell.Screen();
        }
        ASSERT_TRUE(shell.Write("EXIT\r"));
        ASSERT_EQ(shell.WaitForExit().Code, 0);
        std::vector<std::string> expected = c.Logged;
        expected.push_back(LoggedOut);
        EXPECT_EQ(drive.LogEntries(), expected);
    }
}

}  // namespace
