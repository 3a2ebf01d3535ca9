// The operator's settings file: what each line means, and the faults that
// make it count as broken.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/confine/ConfineSettings.h"
#include "tests/common/fixtures/LockedSettings.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

// Each test puts settings text into a bin directory on the fixture's drive, has
// ReadConfineSettings parse it, and compares the record that comes back. Table-driven tests hold
// one SettingsRow for each text and pass it to ExpectRead, which writes the file, reads it and
// checks the fault before the values. The later tests set file and directory modes by hand,
// because the reader also judges who may change what it reads. There the order of the chmod calls
// matters: a mode left over from an earlier step would raise a fault of its own.
struct SettingsRow {
    const char* Text;
    bool Required;
    int Runs;
    int Reads;
    SettingsFault Fault;
    // Counted from 1; 0 goes with SettingsFault::None.
    int FaultLine;
};

class ConfineSettings : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        MakeDir("bin");
        Bin = Host("bin");
    }

    // Starts from a new record on each call, so nothing from an earlier read can carry over into
    // the next check.
    ConfineSettingsRecord Read() const
    {
        ConfineSettingsRecord settings;
        ReadConfineSettings(Bin.c_str(), settings);
        return settings;
    }

    // The file of the row's text, read as the row says.
    void ExpectRead(const SettingsRow& row) const
    {
        // A failed ASSERT here leaves only this helper, so the caller's loop still goes on to its
        // next row.
        ASSERT_TRUE(Confined::WriteLockedSettings(Bin, row.Text));
        ConfineSettingsRecord settings = Read();
        SCOPED_TRACE(row.Text);
        EXPECT_TRUE(settings.Present);
        EXPECT_EQ(settings.Fault, row.Fault);
        EXPECT_EQ(settings.FaultLine, row.FaultLine);
        // A broken file is compared by fault and line alone. The Required, Runs and Reads of such
        // a row are never looked at, as with the true in the "require\nRequire\n" row.
        if (row.Fault != SettingsFault::None) return;
        EXPECT_EQ(settings.Required, row.Required);
        EXPECT_EQ(settings.RunCount, row.Runs);
        EXPECT_EQ(settings.ReadCount, row.Reads);
    }

    std::string Bin;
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
    for (const SettingsRow& row : rows) ExpectRead(row);
}

// The session's bounds, the resource limits, syslog and the UDP ports: each
// value in its range, each single-valued setting once; a fault names its line.
TEST_F(ConfineSettings, BoundsLimitsSyslogAndPortsTakeTheirValuesAndNothingElse)
{
    ASSERT_TRUE(Confined::WriteLockedSettings(
        Bin,
        "idle-timeout 300\nsession-limit 3600\nmax-refusals 3\nmax-sessions 4\n"
        "limit cpu 30\nlimit fsize 10M\nlimit nproc 64\nlimit as 2G\nsyslog local3\nudp 53\nudp 123\n"));
    ConfineSettingsRecord all = Read();
    // Fatal, because a broken file holds none of its values and each check below would fail for
    // that one reason.
    ASSERT_EQ(all.Fault, SettingsFault::None) << all.FaultLine;
    EXPECT_EQ(all.IdleTimeoutSeconds, 300);
    EXPECT_EQ(all.SessionLimitSeconds, 3600);
    EXPECT_EQ(all.MaxRefusals, 3);
    EXPECT_EQ(all.MaxSessions, 4);
    // Indexed by LimitKind, so the order must follow the enumerators: cpu, fsize, nproc, as.
    // Suffixes count in powers of 1024: 10M is 10 << 20 = 10485760. The 2 is widened first because
    // 2 << 30 does not fit a 32-bit int.
    const std::uint64_t limits[LimitKinds] = {30, 10u << 20, 64, std::uint64_t(2) << 30};
    for (int i = 0; i < LimitKinds; ++i) {
        EXPECT_TRUE(all.LimitSet[i]) << LimitName(LimitKind(i));
        EXPECT_EQ(all.LimitValue[i], limits[i]) << LimitName(LimitKind(i));
    }
    EXPECT_STREQ(FacilityName(all.SyslogFacility), "local3");
    // Fatal, so that the two entries are read only when both were stored.
    ASSERT_EQ(all.UdpCount, 2);
    EXPECT_EQ(all.Udp[0], 53);
    EXPECT_EQ(all.Udp[1], 123);

    ASSERT_TRUE(Confined::WriteLockedSettings(Bin, "require\n"));
    ConfineSettingsRecord none = Read();
    EXPECT_EQ(none.IdleTimeoutSeconds + none.SessionLimitSeconds + none.MaxRefusals + none.MaxSessions, 0);
    EXPECT_EQ(none.SyslogFacility, -1) << "off by default";

    std::string seventeenPorts;
    for (int port = 1; port <= 17; ++port) seventeenPorts += "udp " + std::to_string(port) + "\n";
    const SettingsRow rows[] = {
        {"idle-timeout 0\nmax-sessions 0\n", false, 0, 0, SettingsFault::None, 0},
        {"idle-timeout\n", false, 0, 0, SettingsFault::BadSeconds, 1},
        {"idle-timeout 5m\n", false, 0, 0, SettingsFault::BadSeconds, 1},
        {"session-limit -1\n", false, 0, 0, SettingsFault::BadSeconds, 1},
        {"session-limit 2592001\n", false, 0, 0, SettingsFault::BadSeconds, 1},
        {"idle-timeout 0\nidle-timeout 60\n", false, 0, 0, SettingsFault::GivenTwice, 2},
        {"max-refusals 1000\n", false, 0, 0, SettingsFault::BadCount, 1},
        {"max-sessions 99999999999999999999999\n", false, 0, 0, SettingsFault::BadCount, 1},
        {"limit cpu 0\n", false, 0, 0, SettingsFault::BadLimit, 1},
        {"limit cpu 10K\n", false, 0, 0, SettingsFault::BadLimit, 1},
        {"limit stack 8M\n", false, 0, 0, SettingsFault::BadLimit, 1},
        {"limit as\n", false, 0, 0, SettingsFault::BadLimit, 1},
        {"limit fsize 1M\nlimit as 1G\nlimit fsize 2M\n", false, 0, 0, SettingsFault::GivenTwice, 3},
        {"syslog kern\n", false, 0, 0, SettingsFault::BadFacility, 1},
        {"syslog daemon\nsyslog user\n", false, 0, 0, SettingsFault::GivenTwice, 2},
        {"udp 0\n", false, 0, 0, SettingsFault::BadPort, 1},
        {"udp 65536\n", false, 0, 0, SettingsFault::BadPort, 1},
        {"udp 53 123\n", false, 0, 0, SettingsFault::BadPort, 1},
        {seventeenPorts.c_str(), false, 0, 0, SettingsFault::TooMany, 17},
        {"Idle-Timeout 60\n", false, 0, 0, SettingsFault::UnknownWord, 1},
    };
    for (const SettingsRow& row : rows) ExpectRead(row);
    // Four valid lines come before the unknown word, which shows that values already taken are
    // dropped when a later line fails.
    ASSERT_TRUE(Confined::WriteLockedSettings(Bin,
                                              "max-sessions 2\nrun /usr/bin/perl\nlimit cpu 5\nudp 53\nnonsense\n"));
    ConfineSettingsRecord broken = Read();
    EXPECT_EQ(broken.Fault, SettingsFault::UnknownWord);
    EXPECT_EQ(broken.MaxSessions + broken.RunCount + broken.UdpCount, 0) << "a broken file holds only its fault";
    EXPECT_FALSE(broken.LimitSet[int(LimitKind::Cpu)]);
}

// belkarn.conf is read where it stands; the older file only where it does
// not, and a missing file is named by the new name.
TEST_F(ConfineSettings, TheOlderFileIsReadOnlyWhereNoBelkarnConfStands)
{
    // No file has been written yet, so this is the path reported for a missing one.
    EXPECT_EQ(std::string(Read().FilePath), Bin + "/belkarn.conf");
    Confined::UnlockSettings(Bin);
    std::string legacy = Bin + "/" + LegacySettingsName;
    ASSERT_TRUE(Pty::WriteFile(legacy, "require\nrun /usr/bin/perl\n"));
    // Without these two modes the older file could count as Writable, and its settings would not
    // be taken.
    chmod(legacy.c_str(), 0444);
    chmod(Bin.c_str(), 0555);
    ConfineSettingsRecord old = Read();
    EXPECT_TRUE(old.Present);
    EXPECT_TRUE(old.Required);
    EXPECT_EQ(old.RunCount, 1);
    EXPECT_EQ(std::string(old.FilePath), legacy);

    ASSERT_TRUE(Confined::WriteLockedSettings(Bin, "max-sessions 2\n"));
    ConfineSettingsRecord both = Read();
    EXPECT_EQ(std::string(both.FilePath), Bin + "/belkarn.conf");
    EXPECT_FALSE(both.Required) << "the older file is not read beside it";
    EXPECT_EQ(both.MaxSessions, 2);
    // Mode 0666 would be a Writable fault if this file were examined.
    chmod(legacy.c_str(), 0666);
    EXPECT_EQ(Read().Fault, SettingsFault::None) << "and not judged either";
}

// Writable is judged as the kernel judges it for the account, and for root
// by the write bits of group and others.
TEST_F(ConfineSettings, AFileTheAccountMayChangeIsBroken)
{
    EXPECT_FALSE(Read().Present) << "no file: no fault, best effort";
    EXPECT_EQ(Read().Fault, SettingsFault::None);
    ASSERT_TRUE(Confined::WriteLockedSettings(Bin, "require\n"));
    EXPECT_EQ(Read().Fault, SettingsFault::None);
    std::string file = Bin + "/" + ConfineSettingsName;
    chmod(file.c_str(), 0666);
    EXPECT_EQ(Read().Fault, SettingsFault::Writable) << "the file";
    // Takes the file's own fault away, so that the next one can come only from the directory.
    chmod(file.c_str(), 0444);
    chmod(Bin.c_str(), 0777);
    EXPECT_EQ(Read().Fault, SettingsFault::Writable) << "its directory";
    // Done while the directory is still writable; an account other than root could not remove or
    // create entries once it is 0555.
    std::filesystem::remove(file);
    // Opening a FIFO to read normally waits for a writer, and there is none here, so a reader that
    // blocked would hang the test.
    ASSERT_EQ(mkfifo(file.c_str(), 0444), 0);
    chmod(Bin.c_str(), 0555);
    EXPECT_EQ(Read().Fault, SettingsFault::NotAFile) << "and nothing blocks";
}

TEST_F(ConfineSettings, ARunProgramTheAccountMayChangeIsBroken)
{
    MakeFile("door.sh", "#!/bin/sh\n", 0775);
    // The run line stands second, so a FaultLine of 2 shows that the fault names the program's own
    // line. The program's mode, 0775, gives its group write permission.
    ASSERT_TRUE(Confined::WriteLockedSettings(Bin, "read /usr/share\nrun " + Host("door.sh") + "\n"));
    ConfineSettingsRecord settings = Read();
    EXPECT_EQ(settings.Fault, SettingsFault::ProgramWritable);
    EXPECT_EQ(settings.FaultLine, 2);
}

}  // namespace
