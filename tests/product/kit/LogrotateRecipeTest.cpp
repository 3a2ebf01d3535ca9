// The log's rotation with logrotate, as the manual page and the packaged
// example give it, run for real on a live session: the README's layout (the
// log root's, written by the account through its group), the shell running
// as the account in a pty, and logrotate -f run as root between two lines.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/harness/KitSupport.h"

namespace {

constexpr char Logrotate[] = "/usr/sbin/logrotate";
constexpr char SetprivTool[] = "/usr/bin/setpriv";
constexpr char ExamplePath[] = "/srv/bbs/drive/quickbbs/system.log";

// The stanza of the example file: its lines from the first that is not a
// comment.
std::string Stanza(const std::string& example)
{
    std::size_t at = 0;
    while (at < example.size() && example[at] == '#') at = example.find('\n', at) + 1;
    return example.substr(at);
}

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Types a line and waits for the next prompt after it.
bool TypeLine(Pty::Session& shell, const std::string& line)
{
    std::size_t from = shell.RawOutput().size();
    return shell.WaitForRawMode() && shell.Write(line + "\r") && shell.WaitForOutput("C:\\>", from);
}

class LogrotateRecipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "a test account and the log's owner need root";
        if (!Kit::Executable(Logrotate)) GTEST_SKIP() << Logrotate << " is missing (Debian package logrotate)";
        if (!Kit::Executable(SetprivTool)) GTEST_SKIP() << SetprivTool << " is missing (Debian package util-linux)";
        std::string error;
        ASSERT_TRUE(layout.Make(error)) << error;
        ASSERT_TRUE(account.Make(layout.Drive, "/usr/sbin/nologin", error)) << error;
        Log = layout.Drive + "/quickbbs/system.log";
        // The README's layout: the drive root's; the log root's, in the
        // account's group, mode 0660; UPLOADS\ the account's.
        ASSERT_TRUE(Pty::WriteFile(Log, ""));
        ASSERT_EQ(Kit::RunHost({"/bin/chgrp", account.Name, Log}), 0);
        ASSERT_EQ(chmod(Log.c_str(), 0660), 0);
        ASSERT_TRUE(account.Own(layout.Drive + "/uploads", error)) << error;
    }

    // setpriv's arguments that run the rest as the account.
    std::vector<std::string> AccountArgs(const std::vector<std::string>& rest) const
    {
        std::vector<std::string> args = {"--reuid=" + account.Name, "--regid=" + account.Name, "--init-groups"};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    // The packaged example, made for this drive and account.
    std::string Config() const
    {
        std::string example = Pty::ReadFileOr(LOGROTATE_EXAMPLE);
        return Replaced(Replaced(Stanza(example), ExamplePath, Log), "root caller", "root " + account.Name);
    }

    Kit::Layout layout;
    Kit::TestAccount account;
    std::string Log;
};

// The manual page gives the same stanza as the packaged example.
TEST(LogrotateStanza, TheManualPageShowsThePackagedExample)
{
    std::string stanza = Stanza(Pty::ReadFileOr(LOGROTATE_EXAMPLE));
    ASSERT_NE(stanza.find("create 0660 root caller"), std::string::npos) << stanza;
    std::string page = Pty::ReadFileOr(BELKARN_MANUAL_PAGE);
    EXPECT_NE(page.find(".EX\n" + stanza + ".EE\n"), std::string::npos) << stanza;
}

// A rotation under a running session: the old entries go to the rotated
// file, the new log has the layout's owner, group and mode, the session's
// next entry starts it with the header, and the session goes on to its
// log-out. A program of the caller's cannot change the log's mode.
TEST_F(LogrotateRecipe, LogrotateRotatesTheLogUnderALiveSession)
{
    Pty::Options options;
    options.Program = SetprivTool;
    options.Args = AccountArgs({layout.Shell});
    options.WorkDir = layout.Drive;
    Pty::Session shell;
    ASSERT_TRUE(shell.Start(options)) << shell.Error();
    ASSERT_TRUE(shell.WaitForText("C:\\>")) << shell.Screen();
    ASSERT_TRUE(TypeLine(shell, "echo one")) << shell.Screen();

    std::string config = layout.Scratch / "belkarn.logrotate";
    ASSERT_TRUE(Pty::WriteFile(config, Config()));
    ASSERT_EQ(chmod(config.c_str(), 0644), 0);
    std::string output;
    ASSERT_EQ(Kit::RunHost({Logrotate, "-f", "-s", layout.Scratch / "logrotate.state", config}, &output), 0) << output;
    EXPECT_EQ(Kit::LogTexts(Pty::ReadFileOr(Log + ".1")), (std::vector<std::string>{"ECHO ONE"}));
    struct stat st {};
    ASSERT_EQ(stat(Log.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    group* own = getgrnam(account.Name.c_str());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(st.st_gid, own->gr_gid);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_size, 0);
    std::vector<std::string> chmodAsAccount = {SetprivTool};
    for (const std::string& arg : AccountArgs({"/bin/chmod", "0444", Log})) chmodAsAccount.push_back(arg);
    EXPECT_NE(Kit::RunHost(chmodAsAccount), 0) << "the account changed the log's mode";

    ASSERT_TRUE(TypeLine(shell, "echo two")) << shell.Screen();
    ASSERT_TRUE(shell.Write("exit\r"));
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended) << shell.Screen();
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(shell.Screen().find("Program is halting"), std::string::npos) << shell.Screen();
    std::string log = Pty::ReadFileOr(Log);
    EXPECT_EQ(log.rfind(std::string(68, '-') + "\r\nBelkarn by Quendry - Log created ", 0), 0u) << log;
    EXPECT_EQ(Kit::LogTexts(log), (std::vector<std::string>{"ECHO TWO", "EXIT", Kit::LoggedOut}));
}

}  // namespace
