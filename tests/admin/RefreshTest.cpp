// refresh: a board's copy of the programs (the fixture's bin/) brought up to
// "installed" programs beside a copy of belkarn-admin, which differ from the
// board's by a few bytes at their end, as a newer build does. Read back byte
// for byte, by show, and by starting the refreshed shell.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AdminFixture.h"

namespace {

constexpr std::size_t RecordSize = 3074;
const std::string NewerBuild = "a newer build";

class RefreshTest : public AdminFixture {
protected:
    void SetUp() override
    {
        AdminFixture::SetUp();
        Installed = Scratch.Path + "/installed";
        ASSERT_EQ(mkdir(Installed.c_str(), 0755), 0);
        CopyFileTo(BELKARN_ADMIN_EXE, Installed + "/belkarn-admin");
        for (const char* name : {"belkarn", "belkarn-command"}) {
            std::string path = Installed + "/" + name;
            WriteWholeFile(path, ReadWholeFile(Bin + "/" + name) + NewerBuild);
            chmod(path.c_str(), 0755);
        }
    }

    ProgramResult Refresh(const std::string& dir) { return RunProgram(Installed + "/belkarn-admin", {"refresh", dir}); }

    // The board's files, to see that a refusal changed nothing.
    std::vector<std::string> BoardBytes() const
    {
        return {ReadWholeFile(Bin + "/belkarn"), ReadWholeFile(Bin + "/belkarn-command")};
    }

    std::string Installed;
};

TEST_F(RefreshTest, BringsTheBoardsCopyUpToTheInstalledProgramsWithItsOwnSettings)
{
    ASSERT_EQ(Admin({"set", Exe, "LockedReply=The board's own reply.", "LogLevel=3"}).ExitCode, 0);
    ASSERT_EQ(chmod(Exe.c_str(), 0750), 0);
    const std::string record = RecordBytes();
    ASSERT_EQ(record.size(), RecordSize);

    ProgramResult refresh = Refresh(Bin);
    ASSERT_EQ(refresh.ExitCode, 0) << refresh.Err;
    EXPECT_EQ(refresh.Out, Bin + "/belkarn-command refreshed from " + Installed + "/belkarn-command\n" + Bin +
                               "/belkarn refreshed from " + Installed + "/belkarn, its own settings kept\n");
    EXPECT_EQ(ReadWholeFile(Bin + "/belkarn-command"), ReadWholeFile(Installed + "/belkarn-command"));
    // The installed program whole, with the board's record in it.
    std::string expected = ReadWholeFile(Installed + "/belkarn");
    std::int64_t offset = ElfSymbolFileOffset(expected, "ConfigBlock");
    ASSERT_GT(offset, 0);
    expected.replace(static_cast<std::size_t>(offset), RecordSize, record);
    EXPECT_TRUE(ShellBytes() == expected);
    struct stat st {};
    ASSERT_EQ(stat(Exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ProgramResult session = Shell("format c:\nexit\n");
    EXPECT_NE(session.Out.find("The board's own reply.\r\n"), std::string::npos) << session.Out;

    // Again: nothing to do, and it says so.
    refresh = Refresh(Bin);
    ASSERT_EQ(refresh.ExitCode, 0) << refresh.Err;
    EXPECT_EQ(refresh.Out, Bin + "/belkarn-command is the installed program already\n" + Bin +
                               "/belkarn is the installed program already\n");
    EXPECT_TRUE(ShellBytes() == expected);
}

// Whatever keeps one program from being refreshed keeps both: the board is
// left exactly as it was, and the reason is said.
TEST_F(RefreshTest, WhatRefusesEitherProgramLeavesTheBoardAsItWas)
{
    struct Case {
        const char* Name;
        int ExitCode;
        const char* Said;
    };
    const Case cases[] = {
        {"a settings save in progress on the shell", 3, "another save of the settings is in progress"},
        {"a board directory that others may write", 3, "another account could change it"},
        {"a board without its interpreter", 3, "make the copy first"},
        {"the shell a link", 3, "not a file that only this account or root may change"},
        {"the installed programs' own directory", 2, "holds the installed programs themselves"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string> before = BoardBytes();
        std::string dir = Bin, name = c.Name;
        int saveLock = -1;
        if (name.find("save") != std::string::npos) {
            saveLock = open(Exe.c_str(), O_RDONLY);
            ASSERT_EQ(flock(saveLock, LOCK_EX), 0);
        }
        if (name.find("others") != std::string::npos) chmod(Bin.c_str(), 0777);
        if (name.find("interpreter") != std::string::npos)
            rename((Bin + "/belkarn-command").c_str(), (Bin + "/away").c_str());
        if (name.find("link") != std::string::npos) {
            rename(Exe.c_str(), (Bin + "/real").c_str());
            ASSERT_EQ(symlink("real", Exe.c_str()), 0);
        }
        if (name.find("own directory") != std::string::npos) dir = Installed;
        ProgramResult refresh = Refresh(dir);
        EXPECT_EQ(refresh.ExitCode, c.ExitCode);
        EXPECT_NE(refresh.Err.find(c.Said), std::string::npos) << refresh.Err;
        EXPECT_EQ(refresh.Out, "");
        if (saveLock >= 0) close(saveLock);
        chmod(Bin.c_str(), 0755);
        rename((Bin + "/away").c_str(), (Bin + "/belkarn-command").c_str());
        if (name.find("link") != std::string::npos) {
            unlink(Exe.c_str());
            rename((Bin + "/real").c_str(), Exe.c_str());
        }
        EXPECT_TRUE(BoardBytes() == before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Bin), {}), 2) << "a copy was left behind";
    }
}

}  // namespace
