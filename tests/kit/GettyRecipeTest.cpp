// Belkarn behind agetty on a terminal line, as on a modem line: agetty
// hands the line to the shell without asking for a login name, in the
// drive's directory. No modem answers here, so the line is a pty: it has no
// modem control lines (TIOCMGET fails and the carrier would count as absent),
// so these runs keep carrier watching off. A modem that drops the carrier
// hangs the line up, and that is what the pty's hang-up shows.
#include <gtest/gtest.h>

#include "tests/kit/KitSupport.h"

namespace {

constexpr char Agetty[] = "/usr/sbin/agetty";

// agetty on the pty the harness gives it ("-": the line is standard input),
// as the getty unit of a serial port would run it: no login prompt (-n),
// the shell as the login program (-l), no /etc/issue (-i), no clearing (-J),
// the drive as the working directory (--chdir), a local line (-L: CLOCAL,
// since a pty has no carrier).
Pty::Options GettyOptions(const Kit::Layout& layout)
{
    Pty::Options options;
    options.Program = Agetty;
    options.Args = {"-n", "-l", layout.Shell, "-i", "-J", "--chdir", layout.Drive, "-L", "-", "xterm"};
    options.WorkDir = layout.Scratch.Path;   // not the drive: --chdir makes it so
    return options;
}

class GettyRecipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "agetty needs root to take the line";
        if (!Kit::Executable(Agetty)) GTEST_SKIP() << "agetty is not installed (Debian package util-linux)";
        std::string error;
        ASSERT_TRUE(layout.Make(error)) << error;
        ASSERT_TRUE(line.Start(GettyOptions(layout))) << line.Error();
        ASSERT_TRUE(line.WaitForText("Type EXIT to return to system\nC:\\>")) << line.Screen();
        ASSERT_TRUE(line.WaitForRawMode()) << line.Screen();
    }

    Kit::Layout layout;
    Pty::Session line;
};

TEST_F(GettyRecipe, TheShellGetsTheLineInTheDriveAndEndsOnExit)
{
    ASSERT_TRUE(line.Write("dir\r"));
    ASSERT_TRUE(line.WaitForText("QUICKBBS     <DIR>")) << line.Screen();
    ASSERT_TRUE(line.WaitForText("bytes free\nC:\\>")) << line.Screen();
    ASSERT_TRUE(line.Write("exit\r"));
    Pty::Exit end = line.WaitForExit();
    ASSERT_TRUE(end.Ended) << line.Screen();
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"DIR", "EXIT", Kit::LoggedOut}));
}

TEST_F(GettyRecipe, AHangUpOfTheLineIsALostCarrier)
{
    ASSERT_TRUE(line.Write("ver\r"));
    ASSERT_TRUE(line.WaitForText("version 1.01\n\nC:\\>")) << line.Screen();
    line.HangUp();
    Pty::Exit end = line.WaitForExit();
    ASSERT_TRUE(end.Ended);
    // The log-out is the shell's own: an exit code, not a signal.
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"VER", "NO CARRIER detected, program exiting", "EXIT", Kit::LoggedOut}));
}

}  // namespace
