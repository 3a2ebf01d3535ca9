// The rules as the kernel holds them: a ruleset built for a scratch drive
// with the log and the list inside it, entered by a child that then tries
// what a program in the drive would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

#include "support/confine/Confine.h"
#include "support/confine/ConfineRules.h"
#include "support/confine/LandlockOffer.h"
#include "tests/support/confine/ConfineChild.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

using Confined::InChild;
using Confined::OpenOutcome;
using Confined::Outcome;

class ConfineRules : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        LandlockOffer offer = LandlockOffered();
        if (offer.KernelAbi == 0) GTEST_SKIP() << "this kernel has no Landlock (" << std::strerror(offer.Error) << ")";
        MakeDir("quickbbs");
        MakeFile("quickbbs/system.log", "log\r\n");
        MakeFile("quickbbs/protect.fls", "SYSTEM.LOG\r\n");
        MakeFile("quickbbs/users.bbs", "Sysop\r\n");
        MakeDir("uploads");
        MakeDir("files/deep");
        MakeFile("notes.txt", "notes\r\n");
        Log = Host("quickbbs/system.log");
        List = Host("quickbbs/protect.fls");
    }

    ConfineRequest Request(bool shellFiles = true) const
    {
        ConfineRequest request;
        request.DriveRoot = root.c_str();
        if (shellFiles) request.NeverOpen[request.NeverOpenCount++] = Log.c_str();
        if (shellFiles) request.NeverOpen[request.NeverOpenCount++] = List.c_str();
        return request;
    }

    // Builds and enters the ruleset in a child, then runs body there.
    static std::string Try(const ConfineRequest& request, const std::function<std::string()>& body)
    {
        return InChild([&] {
            ConfineReport report;
            int fd = -1;
            int error = BuildConfinement(request, report, fd);
            if (error != 0 || fd < 0) return std::string("?build ") + strerrorname_np(error);
            error = LandlockEnter(fd);
            return error != 0 ? std::string("?enter ") + strerrorname_np(error) : body();
        });
    }

    std::string Log, List;
};

struct Attempt {
    const char* What;
    std::function<std::string()> Try;
    const char* Answer;
};

TEST_F(ConfineRules, TheShellsFilesAreShutAndTheWayToThemOnlyListed)
{
    const Attempt attempts[] = {
        {"read the log", [this] { return OpenOutcome(Log, O_RDONLY); }, "EACCES"},
        {"append to the log", [this] { return OpenOutcome(Log, O_WRONLY | O_APPEND); }, "EACCES"},
        {"write the list", [this] { return OpenOutcome(List, O_WRONLY); }, "EACCES"},
        {"cut the log", [this] { return Outcome(truncate(Log.c_str(), 0)); }, "EACCES"},
        {"delete the log", [this] { return Outcome(unlink(Log.c_str())); }, "EACCES"},
        {"link the log into uploads", [this] { return Outcome(link(Log.c_str(), Host("uploads/x").c_str())); },
         "EXDEV"},
        {"move the log's directory", [this] { return Outcome(rename(Host("quickbbs").c_str(), Host("q2").c_str())); },
         "EACCES"},
        {"make a file beside the log", [this] { return OpenOutcome(Host("quickbbs/new"), O_WRONLY | O_CREAT); },
         "EACCES"},
        {"make a file in the root", [this] { return OpenOutcome(Host("new"), O_WRONLY | O_CREAT); }, "EACCES"},
        {"make a directory in the root", [this] { return Outcome(mkdir(Host("d").c_str(), 0755)); }, "EACCES"},
        {"list the root", [this] { return OpenOutcome(Host(""), O_RDONLY | O_DIRECTORY); }, "OK"},
        {"list the log's directory", [this] { return OpenOutcome(Host("quickbbs"), O_RDONLY | O_DIRECTORY); }, "OK"},
        {"write a file in the root", [this] { return OpenOutcome(Host("notes.txt"), O_WRONLY); }, "OK"},
        {"read a file beside the log", [this] { return OpenOutcome(Host("quickbbs/users.bbs"), O_RDONLY); }, "OK"},
        {"make a file deep in the drive", [this] { return OpenOutcome(Host("files/deep/new"), O_WRONLY | O_CREAT); },
         "OK"},
        {"make and remove a directory in uploads",
         [this] {
             std::string made = Outcome(mkdir(Host("uploads/d").c_str(), 0755));
             return made + Outcome(rmdir(Host("uploads/d").c_str()));
         },
         "OKOK"},
        {"make a symbolic link in uploads", [this] { return Outcome(symlink("x", Host("uploads/l").c_str())); },
         "EACCES"},
        {"make a FIFO in uploads", [this] { return Outcome(mkfifo(Host("uploads/f").c_str(), 0644)); }, "EACCES"},
        {"read a file outside the drive", [] { return OpenOutcome("/etc/passwd", O_RDONLY); }, "EACCES"},
        {"read the loader's cache", [] { return OpenOutcome("/etc/ld.so.cache", O_RDONLY); }, "OK"},
        {"write /dev/null", [] { return OpenOutcome("/dev/null", O_WRONLY); }, "OK"},
    };
    for (const Attempt& attempt : attempts)
        EXPECT_EQ(Try(Request(), [&] { return attempt.Try(); }), attempt.Answer) << attempt.What;
}

// A link is judged where it leads: into the shell's files or out of the
// drive it reaches nothing, within the drive it works.
TEST_F(ConfineRules, LinksReachOnlyWhatTheirTargetsMayBeReached)
{
    ASSERT_EQ(symlink("../quickbbs/system.log", Host("uploads/log.lnk").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", Host("uploads/out.lnk").c_str()), 0);
    ASSERT_EQ(symlink("quickbbs", Host("q.lnk").c_str()), 0);
    ASSERT_EQ(symlink("../notes.txt", Host("uploads/notes.lnk").c_str()), 0);
    std::string answers = Try(Request(), [&] {
        std::string got = OpenOutcome(Host("uploads/log.lnk"), O_WRONLY);
        got += " " + OpenOutcome(Host("uploads/out.lnk"), O_RDONLY);
        got += " " + OpenOutcome(Host("q.lnk/system.log"), O_RDONLY);
        return got + " " + OpenOutcome(Host("uploads/notes.lnk"), O_RDONLY);
    });
    EXPECT_EQ(answers, "EACCES EACCES EACCES OK");
}

// A missing log keeps its place shut: a door cannot make the file (or its
// directory) for the shell to write into later.
TEST_F(ConfineRules, AMissingLogCannotBeMadeByTheConfined)
{
    ASSERT_EQ(unlink(Log.c_str()), 0);
    ConfineReport report;
    int fd = -1;
    ASSERT_EQ(BuildConfinement(Request(), report, fd), 0);
    close(fd);
    EXPECT_EQ(report.NeverOpenInDrive, 2);
    EXPECT_EQ(report.NeverOpenMissing, 1);
    EXPECT_EQ(Try(Request(), [&] { return OpenOutcome(Log, O_WRONLY | O_CREAT); }), "EACCES");
    std::filesystem::remove_all(Host("quickbbs"));
    EXPECT_EQ(Try(Request(), [&] { return Outcome(mkdir(Host("quickbbs").c_str(), 0755)); }), "EACCES");
}

// What Landlock cannot hold: a hard link to the log made before. The report
// says so.
TEST_F(ConfineRules, AHardLinkMadeBeforeStillReachesTheLog)
{
    ASSERT_EQ(link(Log.c_str(), Host("uploads/alias").c_str()), 0);
    ConfineReport report;
    int fd = -1;
    ASSERT_EQ(BuildConfinement(Request(), report, fd), 0);
    close(fd);
    EXPECT_EQ(report.NeverOpenLinked, 1);
    EXPECT_EQ(Try(Request(), [&] { return OpenOutcome(Host("uploads/alias"), O_WRONLY); }), "OK");
}

TEST_F(ConfineRules, WithoutShellFilesInsideTheDriveItIsGrantedWhole)
{
    ConfineReport report;
    int fd = -1;
    ASSERT_EQ(BuildConfinement(Request(false), report, fd), 0);
    close(fd);
    EXPECT_TRUE(report.WholeDrive);
    EXPECT_EQ(Try(Request(false), [&] { return OpenOutcome(Host("new"), O_WRONLY | O_CREAT); }), "OK");
}

TEST_F(ConfineRules, TheOperatorsPlacesAreGrantedAndMayNotReachIntoTheDrive)
{
    ConfineSettingsRecord settings;
    std::snprintf(settings.Run[settings.RunCount++], sizeof settings.Run[0], "%s", "/usr/bin/true");
    ConfineRequest request = Request();
    auto runTrue = [] {
        pid_t child = fork();
        if (child == 0) {
            execl("/usr/bin/true", "true", static_cast<char*>(nullptr));
            _exit(errno == EACCES ? 13 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return std::string(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "OK" : "refused");
    };
    EXPECT_EQ(Try(request, runTrue), "refused");
    request.Settings = &settings;
    EXPECT_EQ(Try(request, runTrue), "OK");
    std::string above = std::filesystem::path(root).parent_path();
    std::snprintf(settings.Read[settings.ReadCount++], sizeof settings.Read[0], "%s", above.c_str());
    ConfineReport report;
    int fd = -1;
    EXPECT_EQ(BuildConfinement(request, report, fd), EINVAL);
    EXPECT_EQ(fd, -1);
    ASSERT_NE(report.FailedStep, nullptr);
    EXPECT_STREQ(report.FailedPath, settings.Read[0]);
}

TEST_F(ConfineRules, TheRootOfTheHostIsNoDrive)
{
    ConfineRequest request;
    request.DriveRoot = "/";
    ConfineReport report;
    int fd = -1;
    EXPECT_EQ(BuildConfinement(request, report, fd), EINVAL);
    EXPECT_EQ(fd, -1);
}

// A ruleset built ahead holds the files as they were: a change on the way to
// the shell's files, or a watched file replaced, makes it stale.
TEST_F(ConfineRules, ARulesetBuiltAheadIsStaleOnceTheWayChanges)
{
    auto buildUntilCurrent = [&] {
        // A build right after a change counts as stale once (the file
        // system's clock may not have moved on): build until it holds.
        for (int tries = 0; tries < 200; tries++) {
            ConfineReport report;
            int fd = -1;
            if (BuildConfinement(Request(), report, fd) != 0) return false;
            close(fd);
            if (ConfinementCurrent()) return true;
            usleep(10000);
        }
        return false;
    };
    ASSERT_TRUE(buildUntilCurrent());
    EXPECT_TRUE(ConfinementCurrent());
    MakeFile("files/deep/more.txt");
    EXPECT_TRUE(ConfinementCurrent()) << "beneath a granted directory nothing is shut out";
    MakeFile("new.txt");
    EXPECT_FALSE(ConfinementCurrent()) << "a new entry in the root";
    ASSERT_TRUE(buildUntilCurrent());
    ASSERT_EQ(rename(Host("quickbbs/users.bbs").c_str(), Host("quickbbs/users.old").c_str()), 0);
    EXPECT_FALSE(ConfinementCurrent()) << "an entry renamed beside the log";
}

// The files every program's start reads outside the drive are watched too:
// a ruleset built ahead that grants the old file would shut the new one out
// (a zone change, an upgrade of the C library or of an operator's program).
// The host's own files stay untouched: the child works in a root of its own
// (chroot), where those paths are the test's.
TEST_F(ConfineRules, ARulesetBuiltAheadIsStaleOnceAWatchedFileIsReplaced)
{
    const std::string loader = KnownLoaders[0];
    MakeDir("hostroot/drive");
    MakeDir("hostroot/etc");
    MakeDir("hostroot/usr/share/zoneinfo");
    MakeDir("hostroot/opt");
    MakeDir("hostroot" + loader.substr(0, loader.rfind('/')));
    MakeFile("hostroot/etc/ld.so.cache");
    MakeFile("hostroot/usr/share/zoneinfo/Zone.A");
    MakeFile("hostroot/usr/share/zoneinfo/Zone.B");
    ASSERT_EQ(symlink("/usr/share/zoneinfo/Zone.A", Host("hostroot/etc/localtime").c_str()), 0);
    MakeFile("hostroot" + loader, "loader", 0755);
    MakeFile("hostroot/opt/door", "door", 0755);
    // Another file put in place by a rename, as upgrades and ldconfig do.
    auto replace = [](const std::string& path, const char* linkTo = nullptr) {
        std::string fresh = path + ".new";
        bool made = linkTo != nullptr ? symlink(linkTo, fresh.c_str()) == 0
                                      : static_cast<bool>(std::ofstream(fresh) << "new");
        return made && rename(fresh.c_str(), path.c_str()) == 0;
    };
    struct Row {
        const char* What;
        std::function<bool()> Change;
    };
    const Row rows[] = {
        {"the local time zone set to another zone",
         [&] { return replace("/etc/localtime", "/usr/share/zoneinfo/Zone.B"); }},
        {"the zone file replaced", [&] { return replace("/usr/share/zoneinfo/Zone.B"); }},
        {"the loader's cache rebuilt", [&] { return replace("/etc/ld.so.cache"); }},
        {"the program loader replaced", [&] { return replace(loader); }},
        {"an operator's run program replaced", [&] { return replace("/opt/door"); }},
    };
    std::string answers = InChild([&] {
        if (chroot(Host("hostroot").c_str()) != 0 || chdir("/") != 0) return std::string("?chroot");
        ConfineSettingsRecord settings;
        std::snprintf(settings.Run[settings.RunCount++], sizeof settings.Run[0], "%s", "/opt/door");
        ConfineRequest request;
        request.DriveRoot = "/drive";
        request.Settings = &settings;
        std::string got;
        for (const Row& row : rows) {
            ConfineReport report;
            int fd = -1;
            if (BuildConfinement(request, report, fd) != 0 || fd < 0) return std::string("?build");
            close(fd);
            std::string before = ConfinementCurrent() ? "current" : "stale at once";
            std::string after = !row.Change() ? "not changed" : ConfinementCurrent() ? "current after" : "stale after";
            got += std::string(row.What) + ": " + before + ", " + after + "\n";
        }
        return got;
    });
    if (answers == "?chroot") GTEST_SKIP() << "this process may not take a root of its own";
    std::string expected;
    for (const Row& row : rows) expected += std::string(row.What) + ": current, stale after\n";
    EXPECT_EQ(answers, expected);
}

}  // namespace
