// The rules record the shell hands the interpreter: what is encoded comes
// back whole, and anything that is not one whole record is refused.
#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/handoff/ShellRules.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

ShellRulesRecord FullRules()
{
    ShellRulesRecord rules;
    rules.DirList = Str(std::string(255, 'D'));
    for (int i = 0; i < ShellRulesMaxEntries; ++i) rules.ProtectedFiles[i].Assign(std::string(12, char('A' + i % 26)));
    rules.ProtectedCount = ShellRulesMaxEntries;
    rules.ProtectedLoaded = true;
    rules.LockedReply = Str(std::string(255, 'L'));
    rules.DirReply = Str(std::string(255, 'R'));
    rules.LogFileName = Str(std::string(255, 'G'));
    rules.ExtListFileName = Str(std::string(255, '\0'));  // any byte, even NUL
    return rules;
}

std::string Encoded(const ShellRulesRecord& rules)
{
    ShellRulesBytes bytes;
    EncodeShellRules(rules, bytes);
    return std::string(bytes.Bytes, bytes.Size);
}

TEST(ShellRules, TheFullestRecordComesBackWhole)
{
    ShellRulesRecord rules = FullRules();
    std::string bytes = Encoded(rules);
    EXPECT_EQ(bytes.size(), ShellRulesMaxBytes);
    ShellRulesRecord back;
    ASSERT_TRUE(DecodeShellRules(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.DirList, rules.DirList);
    EXPECT_EQ(back.ProtectedCount, ShellRulesMaxEntries);
    for (int i = 0; i < ShellRulesMaxEntries; ++i) EXPECT_EQ(back.ProtectedFiles[i], rules.ProtectedFiles[i]);
    EXPECT_TRUE(back.ProtectedLoaded);
    EXPECT_EQ(back.LockedReply, rules.LockedReply);
    EXPECT_EQ(back.DirReply, rules.DirReply);
    EXPECT_EQ(back.LogFileName, rules.LogFileName);
    EXPECT_EQ(back.ExtListFileName, rules.ExtListFileName);

    ShellRulesRecord empty;
    std::string none = Encoded(empty);
    ASSERT_TRUE(DecodeShellRules(none.data(), none.size(), back));
    EXPECT_FALSE(back.ProtectedLoaded);
    EXPECT_EQ(back.ProtectedCount, 0);
    EXPECT_TRUE(back.DirList.Empty());
}

TEST(ShellRules, AnythingButOneWholeRecordIsRefused)
{
    std::string good = Encoded(FullRules());
    ShellRulesRecord one;
    one.ProtectedFiles[0] = "X.TXT";
    one.ProtectedCount = 1;
    std::string small = Encoded(one);
    struct Case {
        const char* Why;
        std::string Bytes;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"another magic", "BKRULES2" + small.substr(8)},
        {"no end record", small.substr(0, small.size() - 2)},
        {"cut inside a record", small.substr(0, 12)},
        {"bytes after the end", small + "x"},
        {"an end record with bytes", small.substr(0, small.size() - 1) + std::string("\x01z", 2)},
        {"an unknown tag", small.substr(0, 8) + std::string("Q\x00", 2) + small.substr(8)},
        {"a 51st entry", good.substr(0, 8) + std::string("E\x01X", 3) + good.substr(8)},
        {"an entry of 13 characters",
         small.substr(0, 8) + std::string("E\x0d") + std::string(13, 'N') + small.substr(8)},
        {"the flag with bytes", small.substr(0, 8) + std::string("Y\x01y", 3) + small.substr(8)},
    };
    for (const Case& c : cases) {
        ShellRulesRecord got;
        got.ProtectedLoaded = true;
        EXPECT_FALSE(DecodeShellRules(c.Bytes.data(), c.Bytes.size(), got)) << c.Why;
        EXPECT_FALSE(got.ProtectedLoaded) << c.Why << ": a refused record leaves no rules behind";
    }
}

// The rules with the summaries, as a command to the companion carries them.
std::string WithSummaries(const ShellRulesBytes& rules)
{
    std::string bytes(ShellRulesMaxBytes + ShellRulesMaxSummariesBytes, '\0');
    bytes.resize(ShellRulesWithSummaries(rules, bytes.data(), bytes.size()));
    return bytes;
}

// Everything a rules pipe holds.
std::string PipeBytes(const ShellRulesBytes& rules)
{
    int fd = ShellRulesPipe(rules);
    EXPECT_GE(fd, 0);
    std::string bytes;
    char buffer[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, std::size_t(got));
    if (fd >= 0) close(fd);
    return bytes;
}

// Where the 'S' record of the directory's summary starts in piped bytes.
std::size_t SummaryRecordOf(const std::string& bytes, ino_t inode)
{
    for (std::size_t at = 8; at + 2 <= bytes.size(); at += 2 + static_cast<unsigned char>(bytes[at + 1])) {
        if (bytes[at] != 'S') continue;
        unsigned long long got = 0;
        for (int i = 7; i >= 0; --i) got = got << 8 | static_cast<unsigned char>(bytes[at + 10 + std::size_t(i)]);
        if (got == inode) return at;
    }
    return std::string::npos;
}

void WaitSettled(const std::string& dir)
{
    for (int pass = 0; pass < 300; ++pass) {
        struct stat st {};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        stat(dir.c_str(), &st);
        if (double(now.tv_sec - st.st_ctim.tv_sec) + double(now.tv_nsec - st.st_ctim.tv_nsec) / 1e9 > 0.03) return;
        poll(nullptr, 0, 10);
    }
}

}  // namespace

// A command carries the summaries the shell's path layer keeps, every slot
// full, before the end record: the rules still decode whole, and the
// interpreter's side takes the summaries over. The pipe a program the shell
// starts itself reads holds the rules alone (a new pipe takes them whole
// without waiting for its reader). A summary taken over stands
// for its directory only while the change time it gives is the directory's.
TEST_F(DriveTest, TheShellsSummariesTravelWithItsRulesAndServeOnlyWhileValid)
{
    for (int d = 0; d < DosSummarySlots; ++d) {
        MakeDir("d" + std::to_string(d));
        // Capitalised names that fill most of a summary.
        for (int i = 0; i < 60; ++i)
            MakeFile("d" + std::to_string(d) + "/Name" + std::string(10, char('A' + i % 26)) + std::to_string(i));
    }
    MakeFile("d0/Notes.txt");
    for (int d = 0; d < DosSummarySlots; ++d) WaitSettled(Host("d" + std::to_string(d)));
    for (int d = DosSummarySlots - 1; d >= 0; --d) {
        DosResolved r;
        ResolveDosPath(Str("D" + std::to_string(d) + "\\NOTES.TXT"), r);
        EXPECT_EQ(r.Error, d == 0 ? 0 : 2) << d;
    }
    ASSERT_EQ(DosSummaryCount(), DosSummarySlots);
    ShellRulesBytes rules;
    EncodeShellRules(ShellRulesRecord{}, rules);
    EXPECT_EQ(PipeBytes(rules), std::string(rules.Bytes, rules.Size));
    std::string piped = WithSummaries(rules);
    EXPECT_GT(piped.size(), rules.Size + DosSummarySlots * 700);
    EXPECT_LE(piped.size(), ShellRulesMaxBytes + ShellRulesMaxSummariesBytes);
    ShellRulesRecord back;
    ASSERT_TRUE(DecodeShellRules(piped.data(), piped.size(), back));
    EXPECT_EQ(AdoptShellSummaries(piped.data(), piped.size()), DosSummarySlots);

    // A summary handed over is taken as it comes: one that lists NOTES.TXT
    // where the directory holds Notes.txt makes NOTES.TXT the name's spelling.
    struct stat d0 {};
    ASSERT_EQ(stat(Host("d0").c_str(), &d0), 0);
    std::size_t record = SummaryRecordOf(piped, d0.st_ino);
    ASSERT_NE(record, std::string::npos);
    std::string forged = piped;
    forged.replace(forged.find("Notes.txt", record), 9, "NOTES.TXT");
    ASSERT_EQ(AdoptShellSummaries(forged.data(), forged.size()), DosSummarySlots);
    DosResolved r;
    EXPECT_EQ(ResolveDosPath(Str("D0\\notes.txt"), r), 2);
    // With any other change time it stands for no state of the directory: the
    // directory is read again and the name found as it is.
    forged[record + 2 + 24] = char(forged[record + 2 + 24] ^ 1);
    ASSERT_EQ(AdoptShellSummaries(forged.data(), forged.size()), DosSummarySlots);
    EXPECT_EQ(ResolveDosPath(Str("D0\\notes.txt"), r), 0);
    EXPECT_EQ(std::string(r.HostPath), Host("d0/Notes.txt"));
}
