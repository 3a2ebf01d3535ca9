// The save of the record into a copy of a program that carries it: only the
// record's bytes change, the file keeps its length, mode and owner, a refused
// or failed save leaves the old file whole, a save killed at any step leaves
// either the old file or the new one and no copy for long, and of two saves
// at once the second is refused, never lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/harness/ProgramRun.h"
#include "config/ConfigBlock.h"

namespace {

constexpr std::size_t RecordBytes = 3074;
constexpr int StepCount = 8;    // the save's steps, TempCreated .. DirFlushed
constexpr int NamedStep = 5;    // only from here to the rename has the copy a name
constexpr int RenamedStep = 6;  // from this step on the new file is in place

// The edits every changing save makes, as the probe takes them and as the
// record should then read.
const std::vector<std::string> Edits = {"reply=Saved reply", "level=3", "long", "short"};

ConfigBlockRecord EditedRecord()
{
    ConfigBlockRecord r = ConfigBlock;
    SetSlotText(r.LockedReply, "Saved reply");
    SetConfigLogLevel(r, 3);
    SetSlotText(r.DirReply, Str(std::string(255, 'L')));
    SetSlotText(r.LogFileName, "C:\\AB");
    return r;
}

std::vector<std::string> Args(const std::string& mode, const std::vector<std::string>& more)
{
    std::vector<std::string> args = {mode};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class SaveTest : public ::testing::Test {
protected:
    TempDir Dir;
    std::string Bin = Dir.Path + "/bin";
    std::string Work = Dir.Path + "/work";
    std::string Exe = Bin + "/probe";
    std::string Before;
    std::int64_t Offset = -1;

    void SetUp() override
    {
        ASSERT_FALSE(Dir.Path.empty());
        std::filesystem::create_directory(Bin);
        std::filesystem::create_directory(Work);
        CopyFileTo(SAVE_PROBE_EXE, Exe);
        Before = ReadWholeFile(Exe);
        Offset = ElfSymbolFileOffset(Before, "ConfigBlock");
        ASSERT_GT(Offset, 0);
    }

    // Runs the copy from a directory that does not hold it.
    ProgramResult Run(const std::vector<std::string>& args, long long fileSizeLimit = -1)
    {
        return RunProgram(Exe, args, ProgramOptions{Work, fileSizeLimit, {}});
    }

    std::string WithRecord(const ConfigBlockRecord& record) const
    {
        std::string bytes = Before;
        std::memcpy(bytes.data() + Offset, &record, RecordBytes);
        return bytes;
    }

    std::vector<std::string> BinEntries() const
    {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(Bin)) names.push_back(e.path().filename());
        return names;
    }

    mode_t ModeOf(const std::string& path) const
    {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(SaveTest, OnlyTheRecordChangesAndTheNextStartSeesIt)
{
    chmod(Exe.c_str(), 0750);
    ProgramResult run = Run(Args("save", Edits));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "saved\n");

    const std::string after = ReadWholeFile(Exe);
    ASSERT_EQ(after.size(), Before.size());
    EXPECT_TRUE(after == WithRecord(EditedRecord())) << "bytes outside the record changed, or the record is wrong";
    const char* record = after.data() + Offset;
    EXPECT_EQ(std::string(record + 0x700, 2), std::string("\x03\x00", 2));
    EXPECT_EQ(static_cast<unsigned char>(record[0xA02]), 255);
    // A shortened text: length 5, the old characters after it kept as they were.
    EXPECT_EQ(std::string(record, 12), std::string("\x05"
                                                   "C:\\ABICKBBS"));
    EXPECT_EQ(ModeOf(Exe), 0750u);
    EXPECT_EQ(BinEntries(), std::vector<std::string>{"probe"});

    ProgramResult next = Run({"dump"});
    ASSERT_EQ(next.ExitCode, 0);
    EXPECT_NE(next.Out.find("\nSaved reply\n"), std::string::npos) << next.Out;
    EXPECT_NE(next.Out.find("\n" + std::string(255, 'L') + "\n"), std::string::npos);
    EXPECT_EQ(next.Out.substr(next.Out.size() - 2), "3\n");
}

TEST_F(SaveTest, SavingUnchangedValuesLeavesTheFileAsItWas)
{
    ProgramResult run = Run({"save"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(ReadWholeFile(Exe) == Before);
}

TEST_F(SaveTest, StartedThroughALinkSavesTheFileItNames)
{
    const std::string link = Work + "/linked";
    ASSERT_EQ(symlink(Exe.c_str(), link.c_str()), 0);
    ProgramResult run = RunProgram(link, Args("save", Edits), ProgramOptions{Work, -1, {}});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(ReadWholeFile(Exe) == WithRecord(EditedRecord()));
}

struct RefusedCase {
    const char* Name;
    mode_t ExeMode;
    mode_t BinMode;
    bool LimitFileSize;
    int Error;
};

TEST_F(SaveTest, RefusedSavesStopWithTheErrorAndKeepTheOldFile)
{
    const RefusedCase cases[] = {
        {"read-only executable", 0555, 0755, false, 5},
        {"read-only directory", 0755, 0555, false, 5},
        {"file-size limit, as a full disk", 0755, 0755, true, 101},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        chmod(Exe.c_str(), c.ExeMode);
        chmod(Bin.c_str(), c.BinMode);
        ProgramResult run = Run(Args("save", Edits), c.LimitFileSize ? static_cast<long long>(Before.size() / 2) : -1);
        EXPECT_EQ(run.ExitCode, c.Error);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find("Runtime error " + std::to_string(c.Error) + " at SaveConfigBlock"), std::string::npos)
            << run.Err;
        EXPECT_TRUE(ReadWholeFile(Exe) == Before);
        EXPECT_EQ(ModeOf(Exe), c.ExeMode);
        EXPECT_EQ(BinEntries(), std::vector<std::string>{"probe"});
        chmod(Bin.c_str(), 0755);
        chmod(Exe.c_str(), 0755);
    }
}

TEST_F(SaveTest, AFileThatReplacedTheRunningProgramIsLeftAlone)
{
    ProgramResult run = Run(Args("replaced", Edits));
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_NE(run.Err.find("Runtime error 5 at SaveConfigBlock"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadWholeFile(Exe), "another program");
    EXPECT_EQ(BinEntries(), std::vector<std::string>{"probe"});
}

TEST_F(SaveTest, AFailedStepLeavesTheOldFileAndNoCopy)
{
    const std::string after = WithRecord(EditedRecord());
    for (int step = 0; step < StepCount; ++step) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        WriteWholeFile(Exe, Before);
        ProgramResult run = Run(Args("fail", Args(std::to_string(step), Edits)));
        EXPECT_EQ(run.ExitCode, 31);
        EXPECT_NE(run.Err.find("Runtime error 31 at SaveConfigBlock"), std::string::npos) << run.Err;
        // Once the copy has replaced the original, the new file stands.
        EXPECT_TRUE(ReadWholeFile(Exe) == (step < RenamedStep ? Before : after));
        EXPECT_EQ(BinEntries(), std::vector<std::string>{"probe"});
    }
}

// The copy has a name only between its naming and the rename; one left
// there by a kill is removed by the next save.
TEST_F(SaveTest, ASaveKilledAtAnyStepLeavesTheOldFileOrTheNewOneAndNoCopyForLong)
{
    const std::string after = WithRecord(EditedRecord());
    for (int step = 0; step < StepCount; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        WriteWholeFile(Exe, Before);
        ProgramResult run = Run(Args("kill", Args(std::to_string(step), Edits)));
        EXPECT_EQ(run.Signal, SIGKILL);
        EXPECT_TRUE(ReadWholeFile(Exe) == (step < RenamedStep ? Before : after));
        std::vector<std::string> entries = BinEntries();
        if (step != NamedStep) {
            EXPECT_EQ(entries, std::vector<std::string>{"probe"});
            continue;
        }
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(ReadWholeFile(Bin + "/" + (entries[0] == "probe" ? entries[1] : entries[0])), after);
        ProgramResult next = Run({"save"});
        EXPECT_EQ(next.ExitCode, 0) << next.Err;
        EXPECT_EQ(BinEntries(), std::vector<std::string>{"probe"});
    }
}

// Two real processes save at once: one holds its save at a step while the
// other tries. The second is refused with its own error and the first one's
// settings stand; a program that started before another save replaced its
// file is refused as well, rather than undoing that save.
TEST_F(SaveTest, OfTwoSavesAtOnceTheSecondIsRefusedAndTheFirstStands)
{
    struct Row {
        const char* Name;
        int HeldStep;
        int SecondError;
    };
    const Row rows[] = {
        {"second save while the first writes its copy", 0, 32},
        {"second save while the first names its copy", NamedStep, 32},
        {"second program started before the first save, saving after it", -1, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        WriteWholeFile(Exe, Before);
        bool firstHolds = r.HeldStep >= 0;
        StartedProgram held = StartProgram(Exe,
                                           firstHolds ? Args("hold", {std::to_string(r.HeldStep), "reply=First"})
                                                      : Args("await", {"reply=Second"}),
                                           ProgramOptions{Work, -1, {}});
        ASSERT_TRUE(WaitForOutput(held, firstHolds ? "held" : "ready"));
        ProgramResult other = Run(Args("save", {firstHolds ? "reply=Second" : "reply=First"}));
        ProgramResult first = firstHolds ? FinishProgram(held) : other;
        ProgramResult second = firstHolds ? other : FinishProgram(held);
        EXPECT_EQ(first.ExitCode, 0) << first.Err;
        EXPECT_EQ(second.ExitCode, r.SecondError);
        EXPECT_EQ(second.Err.rfind("Runtime error " + std::to_string(r.SecondError) + " at SaveConfigBlock", 0), 0u)
            << second.Err;
        if (r.SecondError == 32) {
            EXPECT_NE(second.Err.find("another save of the settings is in progress"), std::string::npos);
        }
        ProgramResult dump = Run({"dump"});
        EXPECT_NE(dump.Out.find("\nFirst\n"), std::string::npos) << dump.Out;
        EXPECT_EQ(BinEntries(), std::vector<std::string>{"probe"});
    }
}

}  // namespace
