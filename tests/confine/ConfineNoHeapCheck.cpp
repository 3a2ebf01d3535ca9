// The shell builds the interpreter's ruleset in shell mode, where it
// allocates nothing: reading the operator's settings, building the ruleset
// with the log and the list inside the drive, and checking it before each
// line (tests/files/HeapCount.h counts).
#include <gtest/gtest.h>

#include "support/system/ShellConfinement.h"
#include "tests/confine/LockedSettings.h"
#include "tests/files/DriveFixture.h"
#include "tests/files/HeapCount.h"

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
    int fd = -1;
    Counting = true;
    StartShellConfinement("C:\\QUICKBBS\\SYSTEM.LOG", "C:\\QUICKBBS\\PROTECT.FLS", bin.c_str());
    bool runs = ConfineNextRun(fd);
    Counting = false;
    MakeFile("new.txt");  // stale: built again
    Counting = true;
    runs = runs && ConfineNextRun(fd);
    Counting = false;
    EXPECT_TRUE(runs);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(Allocations, 0);
}

}  // namespace
