// Belkarn as an account's login shell (useradd -s, and su - as the login).
// The account's home is the drive. The caveat that matters: whatever starts
// the login shell with a command (su -c, ssh host command, scp, sftp) passes
// "-c command" as arguments, and the shell refuses every argument.
#include <gtest/gtest.h>

#include "tests/common/harness/KitSupport.h"

namespace {

constexpr char Su[] = "/usr/bin/su";

class LoginShellRecipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "making a test account needs root";
        if (!Kit::Executable(Su) || !Kit::Executable("/usr/sbin/useradd"))
            GTEST_SKIP() << "su or useradd is missing (Debian packages util-linux, passwd)";
        std::string error;
        ASSERT_TRUE(layout.Make(error)) << error;
        ASSERT_TRUE(account.Make(layout.Drive, layout.Shell, error)) << error;
        ASSERT_TRUE(account.Own(layout.Drive, error)) << error;
    }

    Pty::Options SuOptions(std::vector<std::string> extra = {}) const
    {
        Pty::Options options;
        options.Program = Su;
        options.Args = {"-", account.Name};
        options.Args.insert(options.Args.end(), extra.begin(), extra.end());
        return options;
    }

    Kit::Layout layout;
    Kit::TestAccount account;
};

TEST_F(LoginShellRecipe, ALoginStartsTheShellInTheHomeDirectory)
{
    Pty::Session login;
    ASSERT_TRUE(login.Start(SuOptions())) << login.Error();
    ASSERT_TRUE(login.WaitForText("Type EXIT to return to system\nC:\\>")) << login.Screen();
    ASSERT_TRUE(login.WaitForRawMode()) << login.Screen();
    // Run as a login shell (argv[0] "-belkarn"), it still finds its
    // interpreter beside itself.
    ASSERT_TRUE(login.Write("type readme.txt\r"));
    ASSERT_TRUE(login.WaitForText("Welcome to the Belkarn demo drive.")) << login.Screen();
    ASSERT_TRUE(login.Write("exit\r"));
    Pty::Exit end = login.WaitForExit();
    ASSERT_TRUE(end.Ended) << login.Screen();
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"TYPE README.TXT", "EXIT", Kit::LoggedOut}));
}

TEST_F(LoginShellRecipe, ACommandPassedToTheLoginShellIsRefusedAndNothingRuns)
{
    Pty::Session login;
    ASSERT_TRUE(login.Start(SuOptions({"-c", "del readme.txt"}))) << login.Error();
    Pty::Exit end = login.WaitForExit();
    ASSERT_TRUE(end.Ended) << login.Screen();
    EXPECT_EQ(end.Code, 0);
    EXPECT_NE(login.Screen().find("Parameter not recognized... type \"BELKARN CONFIG\" for configuration menu"),
              std::string::npos)
        << login.Screen();
    EXPECT_NE(Pty::ReadFileOr(layout.Drive + "/readme.txt"), "");
    EXPECT_EQ(Kit::DriveLog(layout.Drive), "");
}

}  // namespace
