// The operator's bounds on the real belkarn in a pty, set to a few seconds:
// the idle timer and the time limit at the prompt, with their warnings, and
// the refused lines that end a session. Each end is told as a lost carrier
// is: alarm, the entry saying why, the notice, the log-out.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/product/bounds/BoundedDrive.h"

namespace {

using Clock = std::chrono::steady_clock;
using Pty::Session;

const std::string LoggedOut = "---------------------User Logged Out-------------------";

double SecondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

bool StartAtPrompt(Session& shell, const Bounds::BoundedDrive& drive)
{
    return drive.Made && drive.StartAtPrompt(shell);
}

// No key: the warning at half of the 3 seconds, the end at 3. A key, and
// a line typed, start the time again; the warning leaves the line typed so
// far after a new prompt, where typing goes on.
TEST(SessionBounds, NoKeyAtThePromptForTheIdleTimeEndsTheSessionAfterAWarning)
{
    Bounds::BoundedDrive drive("idle-timeout 3\n");
    {
        SCOPED_TRACE("no key at all");
        Session shell;
        Clock::time_point start = Clock::now();
        ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
        ASSERT_TRUE(shell.WaitForText("No key for a while: the session ends in 2 seconds unless a key is pressed."))
            << shell.Screen();
        EXPECT_GE(SecondsSince(start), 1.4);
        ASSERT_TRUE(shell.WaitForText("IDLE TIME LIMIT REACHED!")) << shell.Screen();
        Pty::Exit end = shell.WaitForExit();
        EXPECT_GE(SecondsSince(start), 2.9);
        EXPECT_TRUE(end.Ended && end.Code == 0);
        EXPECT_GE(shell.BellCount(), 3) << "the alarm";
        EXPECT_EQ(drive.LogEntries(),
                  (std::vector<std::string>{"No key for 3 seconds, program exiting", "EXIT", LoggedOut}));
    }
    {
        SCOPED_TRACE("keys before the time is up");
        Session shell;
        ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
        ASSERT_TRUE(shell.WaitForText("unless a key is pressed")) << shell.Screen();
        std::size_t from = shell.RawOutput().size();
        ASSERT_TRUE(shell.Write("ec"));
        Clock::time_point typed = Clock::now();
        ASSERT_TRUE(shell.WaitForOutput("unless a key is pressed.", from)) << shell.Screen();
        EXPECT_GE(SecondsSince(typed), 1.4) << "the key started the time again";
        EXPECT_NE(shell.Screen().find("unless a key is pressed.\nC:\\>ec"), std::string::npos)
            << "the line again: " << shell.Screen();
        ASSERT_TRUE(shell.Write("ho on\r"));
        ASSERT_TRUE(shell.WaitForText("IDLE TIME LIMIT REACHED!")) << shell.Screen();
        ASSERT_TRUE(shell.WaitForExit().Ended);
        EXPECT_EQ(drive.Tails(), std::vector<std::string>{"/C ECHO ON"});
        std::vector<std::string> entries = drive.LogEntries();
        ASSERT_GE(entries.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(entries.end() - 4, entries.end()),
                  (std::vector<std::string>{"ECHO ON", "No key for 3 seconds, program exiting", "EXIT", LoggedOut}));
    }
}

// The time limit counts from the start, whatever is typed: a warning at half
// of it (it is under two minutes), the end at the prompt. A command that is
// still running when the time is up makes the session end as soon as it is
// over.
TEST(SessionBounds, TheSessionEndsWhenItsTimeIsUp)
{
    {
        SCOPED_TRACE("at the prompt");
        Bounds::BoundedDrive drive("session-limit 3\n");
        Session shell;
        Clock::time_point start = Clock::now();
        ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
        bool ok = false;
        Pty::TypeLine(shell, "echo busy", ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(shell.WaitForText("The session's time is nearly up: it ends in 2 seconds.")) << shell.Screen();
        ASSERT_TRUE(shell.WaitForText("SESSION TIME LIMIT REACHED!")) << shell.Screen();
        EXPECT_TRUE(shell.WaitForExit().Ended);
        EXPECT_GE(SecondsSince(start), 2.9);
        EXPECT_EQ(drive.LogEntries(),
                  (std::vector<std::string>{"ECHO BUSY", "Session time limit of 3 seconds reached, program exiting",
                                            "EXIT", LoggedOut}));
    }
    {
        SCOPED_TRACE("a command running at the end");
        Bounds::BoundedDrive drive("session-limit 3\n");
        Session shell;
        ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
        ASSERT_TRUE(shell.Write("sleep 4000\r"));
        ASSERT_TRUE(shell.WaitForText("SESSION TIME LIMIT REACHED!")) << shell.Screen();
        EXPECT_TRUE(shell.WaitForExit().Ended);
        EXPECT_EQ(drive.LogEntries(),
                  (std::vector<std::string>{"SLEEP 4000", "Session time limit of 3 seconds reached, program exiting",
                                            "EXIT", LoggedOut}));
    }
}

// A command still running when the time is up is ended with everything it
// started, as on a lost line, and the session ends at once: an operator's
// COMMAND.COM the shell started itself, and a door in the bundled
// interpreter's session.
TEST(SessionBounds, ACommandStillRunningWhenTheTimeIsUpIsEnded)
{
    for (bool bundled : {false, true}) {
        SCOPED_TRACE(bundled ? "a door in the bundled interpreter" : "the operator's COMMAND.COM");
        Bounds::BoundedDrive drive("session-limit 3\n", !bundled);
        drive.MakeDir("DOORS");
        Pty::CopyExecutable(FIXTURE_DOOR, drive.Path("DOORS/DOOR.EXE"));
        std::string line = bundled ? "doors\\door spin" : "sleep 60000";
        Session shell;
        Clock::time_point start = Clock::now();
        ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
        ASSERT_TRUE(shell.Write(line + "\r"));
        ASSERT_TRUE(shell.WaitForText("SESSION TIME LIMIT REACHED!", Pty::Millis(8000))) << shell.Screen();
        EXPECT_TRUE(shell.WaitForExit().Ended);
        EXPECT_LT(SecondsSince(start), 8.0);
        std::string typed = line;
        for (char& c : typed) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(drive.LogEntries(),
                  (std::vector<std::string>{typed, "Session time limit of 3 seconds reached, program exiting", "EXIT",
                                            LoggedOut}));
    }
}

// A door that runs into a resource limit ends with the line that names it,
// and the session goes on.
TEST(SessionBounds, ADoorThatRunsIntoALimitEndsWithALineAndTheSessionGoesOn)
{
    Bounds::BoundedDrive drive("limit cpu 1\n", false);
    drive.MakeDir("DOORS");
    Pty::CopyExecutable(FIXTURE_DOOR, drive.Path("DOORS/DOOR.EXE"));
    Session shell;
    ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
    bool ok = false;
    std::string spun = Pty::TypeLine(shell, "doors\\door spin", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_NE(spun.find("Program ended: it used up its processor time (limit cpu 1)\r\n"), std::string::npos) << spun;
    std::string after = Pty::TypeLine(shell, "doors\\door", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_NE(after.find("DOOR RAN"), std::string::npos) << after;
    ASSERT_TRUE(shell.Write("exit\r"));
    EXPECT_TRUE(shell.WaitForExit().Ended);
}

// Refused lines count whoever refuses them: the screening, or the
// interpreter that refuses the file a link leads to. The line
// before the last gets a warning; the last is logged as ever, then why the
// session ends. Allowed lines in between change nothing.
TEST(SessionBounds, TheThirdRefusedLineEndsTheSession)
{
    Bounds::BoundedDrive drive("max-refusals 3\n", false);
    drive.MakeFile("QUICKBBS/PROTECT.FLS", "USERS.BBS\r\n");
    drive.MakeFile("QUICKBBS/USERS.BBS", "the callers\r\n");
    ASSERT_EQ(symlink("QUICKBBS/USERS.BBS", drive.Path("callers.txt").c_str()), 0);
    Session shell;
    ASSERT_TRUE(StartAtPrompt(shell, drive)) << shell.Screen();
    bool ok = false;
    std::string first = Pty::TypeLine(shell, "format c:", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_EQ(first.find("One more"), std::string::npos);
    Pty::TypeLine(shell, "ver", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    std::string second = Pty::TypeLine(shell, "type callers.txt", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_NE(second.find("One more refused command ends the session."), std::string::npos) << second;
    ASSERT_TRUE(shell.Write("cd \\dos\r"));
    ASSERT_TRUE(shell.WaitForText("TOO MANY REFUSED COMMANDS!")) << shell.Screen();
    Pty::Exit end = shell.WaitForExit();
    EXPECT_TRUE(end.Ended && end.Code == 0);
    EXPECT_EQ(drive.LogEntries(), (std::vector<std::string>{"Secured Command: FORMAT C:", "FORMAT C:", "VER",
                                                            "External list File: USERS.BBS", "TYPE CALLERS.TXT",
                                                            "Locked Directory: CD \\DOS", "CD \\DOS",
                                                            "3 refused command lines, program exiting", LoggedOut}));
}

}  // namespace
