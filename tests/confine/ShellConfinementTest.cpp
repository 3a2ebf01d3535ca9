// The shell's side: the ruleset handed to the bundled interpreter, built
// again when stale, and the lines refused where no confinement may be had.
#include <gtest/gtest.h>

#include "support/confine/Landlock.h"
#include "support/system/ShellConfinement.h"
#include "tests/confine/CappedOffer.h"
#include "tests/confine/ConfineChild.h"
#include "tests/confine/LockedSettings.h"
#include "tests/files/DriveFixture.h"

namespace {

class ShellConfinement : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        if (RunningKernelAbi() == 0) GTEST_SKIP() << "this kernel has no Landlock";
        MakeDir("quickbbs");
        MakeFile("quickbbs/system.log", "log\r\n");
        MakeDir("bin");
    }

    void TearDown() override
    {
        CappedAbi = -1;
        DriveTest::TearDown();
    }

    void Start(const std::string& settings = "")
    {
        Confined::UnlockSettings(Host("bin"));
        std::filesystem::remove(Host(std::string("bin/") + ConfineSettingsName));
        if (!settings.empty()) {
            ASSERT_TRUE(Confined::WriteLockedSettings(Host("bin"), settings));
        }
        StartShellConfinement("C:\\QUICKBBS\\SYSTEM.LOG", "C:\\QUICKBBS\\PROTECT.FLS", Host("bin").c_str());
    }

    // ConfineNextRun, with what it showed on standard output.
    bool Next(int& fd, std::string& shown)
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        int output = dup(1);
        dup2(ends[1], 1);
        close(ends[1]);
        bool runs = ConfineNextRun(fd);
        dup2(output, 1);
        close(output);
        char buffer[1024];
        ssize_t n = read(ends[0], buffer, sizeof buffer);
        close(ends[0]);
        shown.assign(buffer, n > 0 ? std::size_t(n) : 0);
        return runs;
    }
};

struct OutcomeRow {
    int Abi;
    const char* Settings;
    bool Runs;
    bool Ruleset;
    const char* Shown;
};

TEST_F(ShellConfinement, TheBundledInterpreterRunsConfinedOrNotAtAll)
{
    const OutcomeRow rows[] = {
        {7, "", true, true, ""},
        {0, "", true, false, ""},
        {0, "require\n", false, false, "Access denied - commands run only confined here"},
        {7, "require\n", true, true, ""},
        {7, "allow everything\n", false, false, "line 1 is not one of: require, run PATH, read PATH"},
    };
    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.Abi) + " " + row.Settings);
        CappedAbi = row.Abi;
        Start(row.Settings);
        int fd = -2;
        std::string shown;
        EXPECT_EQ(Next(fd, shown), row.Runs);
        EXPECT_EQ(fd >= 0 && LandlockIsRuleset(fd), row.Ruleset);
        EXPECT_NE(shown.find(row.Shown), std::string::npos) << shown;
    }
}

// A file the operator adds to the drive root while the shell waits is
// reachable by the next line: the ruleset is built again for it.
TEST_F(ShellConfinement, AChangeInTheRootIsInTheNextLinesRuleset)
{
    Start();
    int fd = -1;
    std::string shown;
    ASSERT_TRUE(Next(fd, shown));
    MakeFile("new.txt", "new");
    ASSERT_TRUE(Next(fd, shown));
    std::string answer = Confined::InChild([&] {
        return LandlockEnter(fd) == 0 ? Confined::OpenOutcome(Host("new.txt"), O_RDONLY) : "?enter";
    });
    EXPECT_EQ(answer, "OK");
}

}  // namespace
