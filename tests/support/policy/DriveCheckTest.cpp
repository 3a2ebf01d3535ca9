// The drive-sanity rule and the account's write rule, on host directories:
// links are seen through, and what a drive holds is judged by its place
// above the system's directories and the programs' own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/fixtures/DriveFixture.h"
#include "support/policy/DriveCheck.h"

namespace {

using DriveCheckTest = DriveTest;
namespace fs = std::filesystem;

struct VerdictRow {
    std::string Drive;
    std::string Programs;
    DriveFault Fault;
};

TEST_F(DriveCheckTest, WhatCannotServeAsADrive)
{
    fs::create_directories(Host("board/bin"));
    fs::create_symlink("/", Host("to-root"));
    fs::create_symlink("/usr", Host("to-usr"));
    fs::create_symlink("/usr", Host("board/usr"));  // an operator's link inside the drive: no matter
    fs::create_symlink("/etc", Host("board/etc"));
    MakeFile("plain.txt");
    const VerdictRow rows[] = {
        {Host("board"), "/nonexistent", DriveFault::None},
        {Host("board"), "", DriveFault::None},
        {Host("."), Host("board/bin"), DriveFault::HoldsPrograms},  // above the programs
        {Host("board/bin"), Host("board/bin"), DriveFault::HoldsPrograms},
        {Host("board/bin"), Host("board"), DriveFault::None},  // below them is no matter
        {"/", Host("board/bin"), DriveFault::IsRoot},
        {Host("to-root"), "", DriveFault::IsRoot},  // a link to "/"
        {"/usr", "", DriveFault::HoldsSystemDir},
        {Host("to-usr"), "", DriveFault::HoldsSystemDir},
        {"/etc", "", DriveFault::HoldsSystemDir},
        {"/usr/share", "", DriveFault::None},  // inside a system directory, holding none
        {Host("missing"), "", DriveFault::Unreadable},
        {Host("plain.txt"), "", DriveFault::Unreadable},
    };
    for (const VerdictRow& row : rows) {
        DriveVerdict verdict = DriveIsUnsafe(row.Drive.c_str(), row.Programs.empty() ? nullptr : row.Programs.c_str());
        EXPECT_EQ(verdict.Fault, row.Fault) << row.Drive << " with programs in " << row.Programs;
    }
    EXPECT_STREQ(DriveIsUnsafe("/usr", nullptr).Dir, "/usr");
    EXPECT_STREQ(DriveFaultText(DriveFault::HoldsPrograms), "holds the directory of Belkarn's own programs");
}

// The walk up from a directory nested deeper than its path of ".." steps
// can name goes on by descriptors, and still finds the drive above it.
TEST_F(DriveCheckTest, AProgramsDirectoryNestedVeryDeepIsStillSeenBelowTheDrive)
{
    std::string deep = "board";
    fs::create_directories(Host(deep));
    int fd = open(Host(deep).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < 1400 && fd >= 0; ++i) {
        deep += "/d";
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(DriveIsUnsafe(Host("board").c_str(), Host(deep).c_str()).Fault, DriveFault::HoldsPrograms);
    EXPECT_EQ(DriveIsUnsafe(Host(deep).c_str(), Host("board").c_str()).Fault, DriveFault::None);
}

// For root the kernel allows almost every write: DOS's read-only attribute
// (no write bit) decides. For another account the kernel's judgement does.
TEST_F(DriveCheckTest, WhatTheAccountMayWrite)
{
    MakeFile("open.txt", "x", 0644);
    MakeFile("sealed.txt", "x", 0444);
    fs::create_directory(Host("sealed"));
    chmod(Host("sealed").c_str(), 0555);
    EXPECT_TRUE(AccountMayWrite(Host("open.txt").c_str()));
    EXPECT_FALSE(AccountMayWrite(Host("sealed.txt").c_str()));
    EXPECT_FALSE(AccountMayWrite(Host("sealed").c_str()));
    EXPECT_FALSE(AccountMayWrite(Host("missing.txt").c_str()));
}

}  // namespace
