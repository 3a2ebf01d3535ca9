// The record as it lies in the built executables: found by its symbol and
// the segment arithmetic, it must hold the defaults, and the running program
// must find it at the same offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProgramRun.h"
#include "config/ConfigBlock.h"

namespace {

TEST(ElfRecordTest, BuiltProgramCarriesTheDefaultRecord)
{
    const std::string elf = ReadWholeFile(BELKARN_EXE);
    const std::int64_t offset = ElfSymbolFileOffset(elf, "ConfigBlock");
    ASSERT_GT(offset, 0) << "no ConfigBlock with file bytes in " << BELKARN_EXE;
    ASSERT_LE(offset + 3074, static_cast<std::int64_t>(elf.size()));
    const char* record = elf.data() + offset;
    EXPECT_EQ(std::string(record, 23), std::string("\x16" "C:\\QUICKBBS\\SYSTEM.LOG"));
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

}  // namespace
