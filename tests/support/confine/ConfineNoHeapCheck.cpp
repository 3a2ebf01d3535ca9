// The ruleset is built with fixed buffers only: reading the operator's
// settings, building the ruleset with the log and the list inside the
// drive, and checking it before each line allocate nothing
// (tests/common/fixtures/HeapCount.h counts).
#include <gtest/gtest.h>

#include "support/confine/Confine.h"
#include "tests/common/fixtures/LockedSettings.h"
#include "tests/common/fixtures/DriveFixture.h"
#include "tests/common/fixtures/HeapCount.h"

using HeapCount::Allocations;
using HeapCount::Counting;

namespace {

using ConfineNoHeap = DriveTest;

TEST_F(ConfineNoHeap, BuildingAndCheckingTheRulesetAllocateNothing)
{
    MakeDir("quickbbs");
    MakeFile("quickbbs/system.log", "log\r\n");
    MakeFile("quickbbs/users.bbs", "Sysop\r\n");
    for (const char* name : {"doors", "files", "uploads"}) MakeDir(name);
    MakeFile("notes.txt");
    MakeDir("bin");
    ASSERT_TRUE(Confined::WriteLockedSettings(Host("bin"), "# settings\nrun /usr/bin/true\nread /usr/share/doc\n"));
    std::string bin = Host("bin");
    std::string log = Host("quickbbs/system.log");
    std::string list = Host("quickbbs/protect.fls");
    ConfineSettingsRecord settings;
    ConfineRequest request;
    request.DriveRoot = root.c_str();
    request.NeverOpen[request.NeverOpenCount++] = log.c_str();
    request.NeverOpen[request.NeverOpenCount++] = list.c_str();
    request.Settings = &settings;
    ConfineReport report;
    int fd = -1;
    Counting = true;
    ReadConfineSettings(bin.c_str(), settings);
    int error = BuildConfinement(request, report, fd);
    ConfinementCurrent();
    Counting = false;
    MakeFile("quickbbs/new.txt");  // stale: built again
    Counting = true;
    bool stale = !ConfinementCurrent();
    if (fd >= 0) close(fd);
    error = error != 0 ? error : BuildConfinement(request, report, fd);
    Counting = false;
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(stale);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(Allocations, 0);
}

}  // namespace
