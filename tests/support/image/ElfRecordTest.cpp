// The record as it lies in the built executables: found by its symbol and
// the segment arithmetic, it must hold the defaults, and the running program
// must find it at the same offset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/common/harness/ProgramRun.h"
#include "config/ConfigBlock.h"
#include "support/image/ElfRecord.h"

namespace {

TEST(ElfRecordTest, BuiltProgramCarriesTheDefaultRecord)
{
    const std::string elf = ReadWholeFile(BELKARN_EXE);
    const std::int64_t offset = ElfSymbolFileOffset(elf, "ConfigBlock");
    ASSERT_GT(offset, 0) << "no ConfigBlock with file bytes in " << BELKARN_EXE;
    ASSERT_LE(offset + 3074, static_cast<std::int64_t>(elf.size()));
    const char* record = elf.data() + offset;
    EXPECT_EQ(std::string(record, 23), std::string("\x16"
                                                   "C:\\QUICKBBS\\SYSTEM.LOG"));
    EXPECT_EQ(std::string(record + 0x700, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(std::string(record + 0x802, 3), std::string("\x02N1"));
    // Every byte, leftovers after the lengths included, is the compiled-in record.
    EXPECT_EQ(std::memcmp(record, &ConfigBlock, 3074), 0);
}

TEST(ElfRecordTest, RunningProgramFindsTheRecordWhereTheFileHasIt)
{
    const std::int64_t offset = ElfSymbolFileOffset(ReadWholeFile(SAVE_PROBE_EXE), "ConfigBlock");
    ASSERT_GT(offset, 0);
    ProgramResult run = RunProgram(SAVE_PROBE_EXE, {"offset"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, std::to_string(offset) + "\n");
}

// Installed programs are stripped: the record is found through its dynamic
// symbol, at the place the full symbol table gives, and other programs and
// files give none.
TEST(ElfRecordTest, AStrippedProgramStillShowsWhereItsRecordIs)
{
    TempDir dir;
    const std::string stripped = dir.Path + "/belkarn";
    ProgramResult strip = RunProgram("/usr/bin/strip", {"--strip-all", "-o", stripped, BELKARN_EXE});
    if (strip.ExitCode == 127) GTEST_SKIP() << "strip (binutils) is not installed";
    ASSERT_EQ(strip.ExitCode, 0) << strip.Err;
    const std::string bytes = ReadWholeFile(stripped);
    ASSERT_EQ(ElfSymbolFileOffset(bytes, "ConfigBlock"), -1) << "strip left the symbol table";
    const std::int64_t offset = ElfSymbolFileOffset(ReadWholeFile(BELKARN_EXE), "ConfigBlock");
    int fd = open(stripped.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ElfRecordOffset(fd, "ConfigBlock", ConfigBlockBytes), offset);
    EXPECT_EQ(std::memcmp(bytes.data() + offset, &ConfigBlock, ConfigBlockBytes), 0);
    EXPECT_EQ(ElfRecordOffset(fd, "ConfigBlock", ConfigBlockBytes - 1), -1) << "a record of another size";
    EXPECT_EQ(ElfRecordOffset(fd, "ConfigBloc", ConfigBlockBytes), -1);
    close(fd);
    const std::string cut = dir.Path + "/cut";
    WriteWholeFile(cut, bytes.substr(0, static_cast<std::size_t>(offset) + 100));
    fd = open(cut.c_str(), O_RDONLY);
    EXPECT_EQ(ElfRecordOffset(fd, "ConfigBlock", ConfigBlockBytes), -1) << "a file cut short";
    close(fd);
}

}  // namespace
