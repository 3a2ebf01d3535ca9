// The operator's settings file: what each line means, and the faults that
// make it count as broken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/confine/ConfineSettings.h"
#include "tests/files/DriveFixture.h"

namespace {

using ConfineSettings = DriveTest;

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
        MakeFile(ConfineSettingsName, row.Text, 0644);
        ConfineSettingsRecord settings;
        ReadConfineSettings(root.c_str(), settings);
        SCOPED_TRACE(row.Text);
        EXPECT_TRUE(settings.Present);
        EXPECT_EQ(settings.Fault, row.Fault);
        EXPECT_EQ(settings.FaultLine, row.FaultLine);
        if (row.Fault != SettingsFault::None) continue;
        EXPECT_EQ(settings.Required, row.Required);
        EXPECT_EQ(settings.RunCount, row.Runs);
        EXPECT_EQ(settings.ReadCount, row.Reads);
    }
}

TEST_F(ConfineSettings, AFileTheAccountMayChangeIsBroken)
{
    ConfineSettingsRecord settings;
    ReadConfineSettings(root.c_str(), settings);
    EXPECT_FALSE(settings.Present) << "no file: no fault, best effort";
    EXPECT_EQ(settings.Fault, SettingsFault::None);
    MakeFile(ConfineSettingsName, "require\n", 0644);
    ReadConfineSettings(root.c_str(), settings);
    bool asRoot = geteuid() == 0;
    // As root the file is judged by its write bits for group and others;
    // any other account by what the kernel lets it write.
    EXPECT_EQ(settings.Fault, asRoot ? SettingsFault::None : SettingsFault::Writable);
    chmod(Host(ConfineSettingsName).c_str(), 0666);
    ReadConfineSettings(root.c_str(), settings);
    EXPECT_EQ(settings.Fault, SettingsFault::Writable);
    std::filesystem::remove(Host(ConfineSettingsName));
    ASSERT_EQ(mkfifo(Host(ConfineSettingsName).c_str(), 0644), 0);
    ReadConfineSettings(root.c_str(), settings);
    EXPECT_EQ(settings.Fault, asRoot ? SettingsFault::NotAFile : SettingsFault::Writable) << "and nothing blocks";
}

TEST_F(ConfineSettings, ARunProgramTheAccountMayChangeIsBroken)
{
    MakeFile("door.sh", "#!/bin/sh\n", 0775);
    MakeFile(ConfineSettingsName, "run " + Host("door.sh") + "\n", 0644);
    ConfineSettingsRecord settings;
    ReadConfineSettings(root.c_str(), settings);
    EXPECT_EQ(settings.Fault, geteuid() == 0 ? SettingsFault::ProgramWritable : SettingsFault::Writable);
    EXPECT_EQ(settings.FaultLine, geteuid() == 0 ? 1 : 0);
}

}  // namespace
