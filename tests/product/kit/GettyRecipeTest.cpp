// Belkarn behind agetty on a terminal line, as on a modem line: agetty
// hands the line to the shell without asking for a login name (-n), and
// setpriv, as the login program, drops agetty's root rights to the line's
// own account before the shell starts in the drive (--chdir).
//
// No modem answers here, so the line is a pty. A pty has no modem control
// lines (TIOCMGET fails, so a watched carrier counts as absent): the plain
// runs keep watching off, a modem hanging up is the pty's hang-up, and
// watching itself runs with a preloaded stand-in for the carrier detect line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "generated/Version.h"
#include "tests/common/harness/KitSupport.h"

namespace {

constexpr char Agetty[] = "/usr/sbin/agetty";
constexpr char Setpriv[] = "/usr/bin/setpriv";

class GettyRecipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "agetty and a test account need root";
        for (const char* tool : {Agetty, Setpriv})
            if (!Kit::Executable(tool)) GTEST_SKIP() << tool << " is missing (Debian package util-linux)";
        std::string error;
        ASSERT_TRUE(layout.Make(error)) << error;
        ASSERT_TRUE(account.Make(layout.Drive, "/usr/sbin/nologin", error)) << error;
        ASSERT_TRUE(account.Own(layout.Drive, error)) << error;
    }

    // agetty on the pty the harness gives it ("-": the line is standard
    // input), as the getty unit of a serial port runs it: no login prompt,
    // setpriv with the shell as the login program, no /etc/issue (-i), no
    // clearing (-J), a local line (-L, CLOCAL: a pty has no carrier).
    Pty::Options GettyOptions() const
    {
        Pty::Options options;
        options.Program = Agetty;
        std::string login = "--reuid=" + account.Name + " --regid=" + account.Name + " --init-groups " + layout.Shell;
        options.Args = {"-n", "-l", Setpriv, "-o", login, "-i", "-J", "--chdir", layout.Drive, "-L", "-", "xterm"};
        options.WorkDir = layout.Scratch.Path;  // not the drive: --chdir makes it so
        return options;
    }

    void StartAtPrompt(const Pty::Options& options)
    {
        ASSERT_TRUE(line.Start(options)) << line.Error();
        ASSERT_TRUE(line.WaitForText("Type EXIT to return to system\nC:\\>")) << line.Screen();
        ASSERT_TRUE(line.WaitForRawMode()) << line.Screen();
    }

    std::vector<std::string> Log() const { return Kit::LogTexts(Kit::DriveLog(layout.Drive)); }

    Kit::Layout layout;
    Kit::TestAccount account;
    Pty::Session line;
};

TEST_F(GettyRecipe, TheShellGetsTheLineInTheDriveAsTheLinesAccount)
{
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt(GettyOptions()));
    ASSERT_TRUE(line.Write("dir\r"));
    ASSERT_TRUE(line.WaitForText("bytes free\nC:\\>")) << line.Screen();
    EXPECT_NE(line.Screen().find("QUICKBBS     <DIR>"), std::string::npos) << line.Screen();
    ASSERT_TRUE(line.Write("exit\r"));
    Pty::Exit end = line.WaitForExit();
    ASSERT_TRUE(end.Ended) << line.Screen();
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"DIR", "EXIT", Kit::LoggedOut}));
    struct stat info {};
    ASSERT_EQ(stat((layout.Drive + "/quickbbs/system.log").c_str(), &info), 0);
    EXPECT_NE(info.st_uid, 0u) << "the shell kept agetty's root rights";
}

TEST_F(GettyRecipe, AHangUpOfTheLineIsALostCarrier)
{
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt(GettyOptions()));
    ASSERT_TRUE(line.Write("ver\r"));
    ASSERT_TRUE(line.WaitForText("version " BELKARN_VERSION "\n\nC:\\>")) << line.Screen();
    line.HangUp();
    Pty::Exit end = line.WaitForExit();
    ASSERT_TRUE(end.Ended);
    // The log-out is the shell's own: an exit code, not death by SIGHUP.
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"VER", "NO CARRIER detected, program exiting", "EXIT", Kit::LoggedOut}));
}

TEST_F(GettyRecipe, WatchingTheLinesOwnCarrierThroughDevTtyEndsTheSessionWhenItDrops)
{
    std::string error;
    ASSERT_TRUE(Pty::PatchedCopy(BELKARN_EXE, layout.Shell, {Pty::SetText(Pty::Record::CarrierCheck, "Y1")}, error))
        << error;
    std::string shim = layout.Bin + "/carrierswitch.so";
    ASSERT_TRUE(Pty::CopyExecutable(CARRIERSWITCH_SO, shim));
    std::string carrier = layout.Scratch / "carrier";
    ASSERT_TRUE(Pty::WriteFile(carrier, "on"));
    Pty::Options options = GettyOptions();
    // COM1 is the line itself, reached as the controlling terminal: the
    // account may open /dev/tty even where the line's device node is root's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.Env = {"BELKARN_COM1=/dev/tty", "KIT_CARRIER_FILE=" + carrier, "LD_PRELOAD=" + shim,
                   std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt(options));
    ASSERT_TRUE(line.Write("ver\r"));
    ASSERT_TRUE(line.WaitForText("version " BELKARN_VERSION "\n\nC:\\>")) << line.Screen();
    ASSERT_EQ(unlink(carrier.c_str()), 0);
    ASSERT_TRUE(line.WaitForText("NO CARRIER PRESENT!")) << line.Screen();
    Pty::Exit end = line.WaitForExit();
    ASSERT_TRUE(end.Ended) << line.Screen();
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"VER", "NO CARRIER detected, program exiting", "EXIT", Kit::LoggedOut}));
}

}  // namespace
