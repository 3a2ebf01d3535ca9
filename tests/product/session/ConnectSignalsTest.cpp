// The real belkarn as a caller connects: break keys and other keys that
// arrive with the connection, while the shell is still starting and its
// terminal is in the terminal's own mode, and the stop signals at any time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;
using Pty::ShellDrive;

// Waits until the program's break handlers are in place: from then on it is
// the program's own doing what a break key does. (What comes before it is
// the kernel's exec and the dynamic loader; no key can be handled there.)
// The look is repeated without a pause, so that the keys that follow arrive
// as close to that moment as the test can bring them, while the shell is
// still starting.
bool WaitForHandlers(Session& shell)
{
    auto until = std::chrono::steady_clock::now() + Pty::DefaultDeadline;
    while (std::chrono::steady_clock::now() < until)
        if (Pty::CatchesSignal(shell.Pid(), SIGINT) && Pty::CatchesSignal(shell.Pid(), SIGTERM)) return true;
    return false;
}

// The terminal as the pty had it before the program started.
bool TerminalRestored(Session& shell)
{
    termios mode{};
    return shell.TerminalMode(mode) && (mode.c_lflag & (ICANON | ECHO | ISIG)) == tcflag_t(ICANON | ECHO | ISIG) &&
           (mode.c_iflag & ICRNL) != 0 && (mode.c_oflag & OPOST) != 0 && mode.c_cc[VSUSP] == 0x1A;
}

// Ctrl-\ and Ctrl-C typed as the shell starts: while the terminal is in its
// own mode they are breaks (an orderly end with 255, the terminal restored);
// once the line reader has it raw they are bytes, ignored on the line, and
// the shell goes on until EXIT. Never a death by the signal.
TEST(ConnectSignals, BreakKeysArrivingWithTheConnectionEndInOrderOrAreBytes)
{
    for (const char* key : {"\x1c", "\x03"}) {
        int breaks = 0;
        for (int attempt = 0; attempt < 20; ++attempt) {
            SCOPED_TRACE(std::string(key[0] == '\x1c' ? "Ctrl-\\" : "Ctrl-C") + " attempt " + std::to_string(attempt));
            ShellDrive drive;
            Session shell;
            ASSERT_TRUE(shell.Start(drive.ShellOptions())) << shell.Error();
            ASSERT_TRUE(WaitForHandlers(shell));
            ASSERT_TRUE(shell.Write(key));
            ASSERT_TRUE(Pty::WaitUntil([&shell] {
                termios mode{};
                shell.Pump();
                return !shell.Running() || (shell.TerminalMode(mode) && (mode.c_lflag & ICANON) == 0);
            }));
            shell.Write("exit\r");  // fails harmlessly when the break has ended it
            Pty::Exit end = shell.WaitForExit();
            ASSERT_TRUE(end.Ended);
            EXPECT_EQ(end.Signal, 0);
            EXPECT_TRUE(end.Code == 255 || end.Code == 0) << end.Code;
            EXPECT_TRUE(TerminalRestored(shell));
            breaks += end.Code == 255;
        }
        RecordProperty(key[0] == '\x1c' ? "QuitBreaks" : "InterruptBreaks", breaks);
    }
}

// SIGTSTP, SIGTTIN and SIGTTOU stop nothing, also where they could: under a
// parent shell with job control (bash with set -m runs the shell as a job of
// its own on the terminal; the harness's own session leader would be an
// orphaned group, which the kernel never stops). The shell answers the next
// line, and the parent never sees it stopped.
TEST(ConnectSignals, NothingStopsTheShellUnderAParentWithJobControl)
{
    ShellDrive drive;
    Pty::Options options = drive.ShellOptions();
    options.Program = "/bin/bash";
    options.Argv0 = "bash";
    options.Args = {"--norc", "-c", "set -m; \"$0\"; echo \"parent: $?\"", drive.Exe};
    Session parent;
    ASSERT_TRUE(parent.Start(options)) << parent.Error();
    ASSERT_TRUE(parent.WaitForOutput("C:\\>") && parent.WaitForRawMode()) << parent.Screen();
    std::vector<pid_t> children = Pty::ChildrenOf(parent.Pid());
    ASSERT_EQ(children.size(), 1u);
    for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        ASSERT_EQ(kill(children[0], signal), 0);
        bool ok = false;
        std::string out = Pty::TypeLine(parent, "echo awake", ok);
        ASSERT_TRUE(ok) << parent.Screen();
        EXPECT_EQ(out, "echo awake\r\nAWAKE\r\nC:\\>");
    }
    ASSERT_TRUE(parent.Write("exit\r"));
    ASSERT_TRUE(parent.WaitForText("parent: 0")) << parent.Screen();
    EXPECT_EQ(parent.WaitForExit().Code, 0);
}

// A line typed as the shell starts runs once it reads, and shows once:
// echoed by the terminal when it came before the terminal went raw, by the
// shell after the prompt otherwise.
TEST(ConnectSignals, ALineTypedBeforeThePromptRunsAndShowsOnce)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ShellDrive drive;
        Session shell;
        ASSERT_TRUE(shell.Start(drive.ShellOptions())) << shell.Error();
        ASSERT_TRUE(WaitForHandlers(shell));
        ASSERT_TRUE(shell.Write("echo early\r"));
        ASSERT_TRUE(shell.WaitForOutput("EARLY\r\nC:\\>")) << shell.RawOutput();
        EXPECT_EQ(Pty::CountOf(shell.RawOutput(), "echo early"), 1u) << shell.RawOutput();
        EXPECT_EQ(drive.Tails(), std::vector<std::string>{"/C ECHO EARLY"});
        ASSERT_TRUE(shell.Write("exit\r"));
        EXPECT_EQ(shell.WaitForExit().Code, 0);
    }
}

}  // namespace
