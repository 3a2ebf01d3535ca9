// The shell builds the interpreter's ruleset in shell mode, where it
// allocates nothing: reading the operator's settings, building the ruleset
// with the log and the list inside the drive, and checking it before each
// line. malloc, calloc and realloc are replaced for the whole process (glibc's
// own calls come here too) and counted while those run.
#include <gtest/gtest.h>

#include <cstddef>

#include "support/system/ShellConfinement.h"
#include "tests/files/DriveFixture.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace {
bool Counting = false;
int Allocations = 0;
void Count()
{
    if (Counting) ++Allocations;
}
}  // namespace

extern "C" void* malloc(std::size_t n)
{
    Count();
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size)
{
    Count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n)
{
    Count();
    return __libc_realloc(p, n);
}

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
    MakeFile("bin/belkarn-confine.conf", "# settings\nrun /usr/bin/true\nread /usr/share/doc\n");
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
