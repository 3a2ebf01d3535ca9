// The shell resolves paths and opens files for every command line and must
// allocate nothing doing it (tests/common/fixtures/HeapCount.h counts).
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>

#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"
#include "support/policy/DriveCheck.h"
#include "tests/common/fixtures/DriveFixture.h"
#include "tests/common/fixtures/HeapCount.h"

using HeapCount::Allocations;
using HeapCount::Counting;

namespace {

using NoHeapTest = DriveTest;

TEST_F(NoHeapTest, PathAndFileCallsDoNotAllocate)
{
    MakeDir("Uploads/New");
    MakeFile("Uploads/New/File.Txt", "contents");
    MakeFile("log.txt", "log\x1a");
    ASSERT_EQ(symlink("New", Host("Uploads/Lnk").c_str()), 0);  // each link is checked to stay inside
    // Too many capitalised names for a summary: an index is made of them,
    // once the directory has settled (the layer keeps nothing of a directory
    // changed within a clock tick).
    MakeDir("Caps");
    for (int i = 0; i < 200; ++i) MakeFile("Caps/FILE" + std::to_string(i) + ".DAT");
    poll(nullptr, 0, 50);
    DosResolved r;
    DosFile f;
    DosDirScan scan;
    DosDirEntry entry;
    char buffer[16];
    std::size_t got = 0;
    std::int64_t size = 0;

    Counting = true;
    ResolveDosPath(Str("\\UPLOADS\\NEW\\FILE.TXT"), r);  // case-insensitive scans
    ResolveDosPath(Str("c:uploads\\..\\nosuch\\x"), r);
    ResolveDosPath(Str("\\UPLOADS\\PRN.TXT"), r);
    ResolveDosPath(Str("\\UPLOADS\\LNK\\FILE.TXT"), r);
    ResolveDosPath(Str("\\CAPS\\NOSUCH.TXT"), r);  // reads it and keeps its index
    ResolveDosPath(Str("\\CAPS\\file7.dat"), r);   // from the index
    FileExists(Str("UPLOADS\\NEW\\FILE.TXT"));
    FileExists(Str("NUL"));
    ChangeCurrentDir(Str("UPLOADS\\NEW"));
    GetCurrentDir();
    DosOpen(Str("FILE.TXT"), DosOpenMode::Read, f);
    DosRead(f, buffer, sizeof buffer, got);
    DosClose(f);
    DosOpen(Str("\\LOG.TXT"), DosOpenMode::ReadWrite, f);
    DosFileSize(f, size);
    DosSeek(f, 3);
    DosTruncate(f, 3);
    DosClose(f);
    DosCreate(Str("NEWFILE.TXT"), f);
    DosWrite(f, "x", 1);
    DosClose(f);
    DosCreateWhole(Str("WHOLE.TXT"), "w", 1);
    ResolveDosPath(Str("."), r);
    DosScanBegin(r, scan);
    while (DosScanNext(scan, entry)) {
    }
    DosScanEnd(scan);
    DriveIsUnsafe(DriveRootHostPath(), "/usr/bin");  // the start-up's drive check
    AccountMayWrite(r.HostPath);                     // write xor execute, before a program runs
    Counting = false;

    EXPECT_EQ(Allocations, 0);
    EXPECT_EQ(Content("Uploads/New/newfile.txt"), "x");
    EXPECT_EQ(Content("log.txt"), "log");
    EXPECT_EQ(Content("Uploads/New/whole.txt"), "w");
}

// The counter sees glibc's internal allocations: opendir allocates its stream.
TEST(NoHeapProbe, CountsLibraryAllocations)
{
    Allocations = 0;
    Counting = true;
    DIR* dir = opendir("/");
    Counting = false;
    ASSERT_NE(dir, nullptr);
    closedir(dir);
    EXPECT_GT(Allocations, 0);
}

}  // namespace
