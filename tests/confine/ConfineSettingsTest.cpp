// The operator's settings file: what each line means, and the faults that
// make it count as broken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/confine/ConfineSettings.h"
#include "tests/confine/LockedSettings.h"
#include "tests/files/DriveFixture.h"

namespace {

// Writes a settings file into a scratch bin directory, reads it back through ReadConfineSettings
// and checks the record that comes out. WriteLockedSettings leaves file and directory in a state
// that reads without a Writable fault, so tests of permissions start there and loosen one thing at
// a time.
class ConfineSettings : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        MakeDir("bin");
        Bin = Host("bin");
    }

    // Starts from a new record on each call, so counts and faults of an earlier file cannot carry
    // over.
    ConfineSettingsRecord Read() const
    {
        ConfineSettingsRecord settings;
        ReadConfineSettings(Bin.c_str(), settings);
        return settings;
    }

    std::string Bin;
};

// FaultLine counts from 1, and 0 goes with no fault. Required, Runs and Reads are compared only in
// rows without a fault.
struct SettingsRow {
    const char* Text;
    bool Required;
    int Runs;
    int Reads;
    SettingsFault Fault;
    int FaultLine;
};

TEST_F(ConfineSettings, EachLineIsOneSettingAndAnythingElseBreaksTheFile)
{
    const SettingsRow rows[] = {
        {"", false, 0, 0, SettingsFault::None, 0},
        {"# the board's doors\n\nrequire\n", true, 0, 0, SettingsFault::None, 0},
        {"  run   /usr/bin/perl  \r\nread /usr/share/perl\r\n", false, 1, 1, SettingsFault::None, 0},
        {"require\nrun /usr/bin/perl\nread /usr/share/perl\nread /usr/lib/perl5", true, 1, 2, SettingsFault::None, 0},
        {"require\nRequire\n", true, 0, 0, SettingsFault::UnknownWord, 2},
        {"require now\n", false, 0, 0, SettingsFault::UnknownWord, 1},
        {"run perl\n", false, 0, 0, SettingsFault::BadPath, 1},
        {"read\n", false, 0, 0, SettingsFault::BadPath, 1},
        {"allow /usr/bin/perl\n", false, 0, 0, SettingsFault::UnknownWord, 1},
    };
    for (const SettingsRow& row : rows) {
        ASSERT_TRUE(Confined::WriteLockedSettings(Bin, row.Text));
        ConfineSettingsRecord settings = Read();
        SCOPED_TRACE(row.Text);
        // A broken file is still present, which keeps it apart from having no file.
        EXPECT_TRUE(settings.Present);
        EXPECT_EQ(settings.Fault, row.Fault);
        EXPECT_EQ(settings.FaultLine, row.FaultLine);
        if (row.Fault != SettingsFault::None) continue;
        EXPECT_EQ(settings.Required, row.Required);
        EXPECT_EQ(settings.RunCount, row.Runs);
        EXPECT_EQ(settings.ReadCount, row.Reads);
    }
}

// Writable is judged as the kernel judges it for the account, and for root
// by the write bits of group and others.
TEST_F(ConfineSettings, AFileTheAccountMayChangeIsBroken)
{
    // Must come before the first write, while bin is still empty.
    EXPECT_FALSE(Read().Present) << "no file: no fault, best effort";
    EXPECT_EQ(Read().Fault, SettingsFault::None);
    ASSERT_TRUE(Confined::WriteLockedSettings(Bin, "require\n"));
    EXPECT_EQ(Read().Fault, SettingsFault::None);
    std::string file = Bin + "/" + ConfineSettingsName;
    chmod(file.c_str(), 0666);
    EXPECT_EQ(Read().Fault, SettingsFault::Writable) << "the file";
    // The file is locked again before the directory is opened up, so the second Writable can only
    // come from the directory.
    chmod(file.c_str(), 0444);
    chmod(Bin.c_str(), 0777);
    EXPECT_EQ(Read().Fault, SettingsFault::Writable) << "its directory";
    std::filesystem::remove(file);
    // Made while bin is still 0777, as an ordinary account could not add it at 0555. With both
    // modes tight again, the fault left is the file's kind.
    ASSERT_EQ(mkfifo(file.c_str(), 0444), 0);
    chmod(Bin.c_str(), 0555);
    EXPECT_EQ(Read().Fault, SettingsFault::NotAFile) << "and nothing blocks";
}

TEST_F(ConfineSettings, ARunProgramTheAccountMayChangeIsBroken)
{
    MakeFile("door.sh", "#!/bin/sh\n", 0775);
    ASSERT_TRUE(Confined::WriteLockedSettings(Bin, "read /usr/share\nrun " + Host("door.sh") + "\n"));
    ConfineSettingsRecord settings = Read();
    EXPECT_EQ(settings.Fault, SettingsFault::ProgramWritable);
    EXPECT_EQ(settings.FaultLine, 2);
}

}  // namespace
