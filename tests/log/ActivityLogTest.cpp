#include "log/ActivityLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include <regex>
#include <set>
#include <string>

#include "tests/log/FakeClock.h"
#include "tests/log/TempDrive.h"

namespace {

using namespace testing_support;

const std::string Rule(68, '-');
const std::string JanuaryHeader = Rule + "\r\nBelkarn by Quendry - Log created Sunday January 5, 1992\r\n" + Rule + "\n\r\n";

class ActivityLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Drive.Started);
        FakeClock = FakeClockRecord{};
        BindActivityLog("ACTIVITY.LOG");
    }
    std::filesystem::path LogHost() const { return Drive.Root / "activity.log"; }

    TempDrive Drive;
};

// The empty log path writes to standard output, without a header: the
// plainest place to read the entry line exactly as formatted.
TEST_F(ActivityLogTest, EntryLineFormat)
{
    struct Row { DosDate date; DosTime time; std::string text; std::string expected; };
    const std::string long255(255, 'x');
    const Row rows[] = {
        {{1992, 1, 5, 0}, {9, 7, 0}, "EXIT", "05-Jan-92 09:07  EXIT"},
        {{2005, 12, 31, 6}, {23, 59, 59}, "x", "31-Dec-05 23:59  x"},
        {{2000, 5, 10, 3}, {0, 0, 0}, "", "10-May-00 00:00  "},  // the 17-character prefix alone
        {{1999, 9, 1, 3}, {12, 30, 0}, long255, "01-Sep-99 12:30  " + long255.substr(0, 238)},
    };
    BindActivityLog("");
    for (const Row& r : rows) {
        FakeClock.Date = r.date;
        FakeClock.Time = r.time;
        StdoutCapture capture;
        WriteLogEntry(Str(r.text));
        EXPECT_EQ(capture.Stop(), r.expected + "\r\n") << r.text.substr(0, 10);
    }
}

TEST_F(ActivityLogTest, FirstEntryCreatesTheHeaderAndLaterEntriesAppend)
{
    WriteLogEntry("first");
    EXPECT_EQ(ReadHostFile(LogHost()), JanuaryHeader + "05-Jan-92 09:07  first\r\n");
    FakeClock.Time = DosTime{10, 11, 0};
    WriteLogEntry("second");
    EXPECT_EQ(ReadHostFile(LogHost()), JanuaryHeader + "05-Jan-92 09:07  first\r\n05-Jan-92 10:11  second\r\n");
}

TEST_F(ActivityLogTest, ExistingLogFoundWhateverTheCaseOfItsHostName)
{
    WriteHostFile(Drive.Root / "Activity.Log", "old\r\n");
    WriteLogEntry("new");
    EXPECT_EQ(ReadHostFile(Drive.Root / "Activity.Log"), "old\r\n05-Jan-92 09:07  new\r\n");
}

TEST_F(ActivityLogTest, EndOfFileMarkInTheLast128BytesIsCutAway)
{
    const std::string line = "05-Jan-92 09:07  e\r\n";
    const std::string filler(200, 'f');
    struct Row { std::string before; std::string after; };
    const Row rows[] = {
        {"old\r\n\x1A", "old\r\n"},
        {"old\r\n\x1Ajunk\x1Amore", "old\r\n"},                 // cut at the first mark
        {"A\x1A" + filler, "A\x1A" + filler},                     // mark too far back: kept
        {filler + "\x1A" + std::string(127, 'g'), filler},        // first byte of the window
        {std::string(128 - 1, 'h') + "\x1A", std::string(127, 'h')},  // a file shorter than the window
        {"", ""},                                                 // an empty file
    };
    for (const Row& r : rows) {
        WriteHostFile(LogHost(), r.before);
        WriteLogEntry("e");
        EXPECT_EQ(ReadHostFile(LogHost()), r.after + line) << r.before.substr(0, 20);
    }
}

TEST_F(ActivityLogTest, NulKeepsNothingAndWritesNoHeader)
{
    std::filesystem::create_directory(Drive.Root / "sub");
    BindActivityLog("NUL");
    StdoutCapture capture;
    WriteLogEntry("gone");
    BindActivityLog("C:\\SUB\\NUL.LOG");  // a device in any directory, with any extension
    WriteLogEntry("gone too");
    EXPECT_EQ(capture.Stop(), "");
    EXPECT_TRUE(std::filesystem::is_empty(Drive.Root / "sub"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Drive.Root), {}), 1);
}

TEST_F(ActivityLogTest, LogRemovedMidRunIsRecreatedWithAFreshHeader)
{
    WriteLogEntry("one");
    std::filesystem::remove(LogHost());
    WriteLogEntry("two");
    EXPECT_EQ(ReadHostFile(LogHost()), JanuaryHeader + "05-Jan-92 09:07  two\r\n");
}

// A log that can be neither found nor created: three tones, the three
// lines, and an orderly end with exit code 0; nothing is written anywhere.
TEST_F(ActivityLogTest, UncreatableLogStopsWithTheMessageAndExitCodeZero)
{
    const std::string expected =
        "\a\a\a"
        "Unable to Create a log file! Probably an improper drive\r\n"
        "was specified, or an invalid path. Enter \"NUL\" as the log\r\n"
        "file if you wish not to have a log file. Program is halting.\r\n";
    WriteHostFile(Drive.Root / "readonly.log", "kept\r\n");
    chmod((Drive.Root / "readonly.log").c_str(), 0444);
    std::filesystem::create_directory(Drive.Root / "adir");
    std::filesystem::create_directory(Drive.Root / "locked");
    chmod((Drive.Root / "locked").c_str(), 0555);
    const char* paths[] = {"NODIR\\LOG.TXT", "READONLY.LOG", "ADIR", "D:\\LOG.TXT", "LOCKED\\NEW.LOG", "*.LOG"};
    for (const char* path : paths) {
        BindActivityLog(path);
        ChildResult child = RunInChild([] { WriteLogEntry("never"); });
        EXPECT_EQ(child.ExitCode, 0) << path;
        EXPECT_EQ(child.Stdout, expected) << path;
    }
    EXPECT_EQ(ReadHostFile(Drive.Root / "readonly.log"), "kept\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(Drive.Root / "locked"));
    EXPECT_FALSE(std::filesystem::exists(Drive.Root / "nodir"));
}

// A failure after the log was found is the run-time error report.
TEST_F(ActivityLogTest, WriteFailureOnAnExistingLogIsARunTimeError)
{
    // The full device inside the drive (a link to /dev/full would lead out
    // of it and count as missing).
    if (mknod((Drive.Root / "full.log").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod: " << strerror(errno);
    BindActivityLog("FULL.LOG");
    ChildResult child = RunInChild([] { WriteLogEntry("lost"); });
    EXPECT_EQ(child.ExitCode, 101);
    EXPECT_NE(child.Stderr.find("Runtime error 101 at WriteLogEntry"), std::string::npos) << child.Stderr;
}

// Two programs appending to one log at once: every line arrives whole and
// none is lost, because each entry is one write on a handle opened for
// appending.
// Waits for every forked writer; each must have ended with exit code 0.
template <std::size_t N>
void ExpectAllExitCleanly(const pid_t (&children)[N])
{
    for (pid_t child : children) {
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(ActivityLogTest, TwoProcessesAppendingKeepEveryLineWhole)
{
    constexpr int PerProcess = 1000;
    WriteLogEntry("start");
    auto logger = [](char who) {
        for (int i = 0; i < PerProcess; ++i) {
            std::string text = std::string(1, who) + std::to_string(i) + " " + std::string(150, who);
            WriteLogEntry(Str(text));
        }
    };
    std::fflush(stdout);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            logger(c == 0 ? 'A' : 'B');
            _exit(0);
        }
    }
    ExpectAllExitCleanly(children);

    std::vector<std::string> lines = SplitCrLf(ReadHostFile(LogHost()));
    const std::vector<std::string> header = SplitCrLf(JanuaryHeader);
    const std::regex whole("05-Jan-92 09:07  ([AB])([0-9]+) (A{150}|B{150})");
    std::set<std::string> seen;
    std::vector<std::string> others;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, whole)) {
            others.push_back(line);
            continue;
        }
        EXPECT_EQ(m[3].str()[0], m[1].str()[0]) << line;
        seen.insert(m[1].str() + m[2].str());
    }
    std::vector<std::string> expectedOthers = header;
    expectedOthers.push_back("05-Jan-92 09:07  start");
    EXPECT_EQ(others, expectedOthers);
    EXPECT_EQ(seen.size(), std::size_t(2 * PerProcess));
    EXPECT_EQ(lines.size(), std::size_t(2 * PerProcess) + 4);
}

}  // namespace

// Sessions that start on a missing log at the same moment: one of them creates
// it with the header, the others append; nobody's first entry is wiped.
TEST_F(ActivityLogTest, SessionsCreatingTheLogAtOnceKeepOneHeaderAndEveryEntry)
{
    constexpr int Writers = 4;
    constexpr int PerWriter = 50;
    for (int round = 0; round < 10; ++round) {
        ::unlink(LogHost().c_str());
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::fflush(stdout);
        pid_t children[Writers];
        for (int c = 0; c < Writers; ++c) {
            children[c] = fork();
            if (children[c] == 0) {
                char go;
                ::close(gate[1]);
                if (::read(gate[0], &go, 1) != 0) _exit(3);  // released when the gate closes
                for (int i = 0; i < PerWriter; ++i) WriteLogEntry(Str("W" + std::to_string(c) + "-" + std::to_string(i)));
                _exit(0);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        ExpectAllExitCleanly(children);
        std::vector<std::string> lines = SplitCrLf(ReadHostFile(LogHost()));
        const std::vector<std::string> header = SplitCrLf(JanuaryHeader);
        ASSERT_GE(lines.size(), header.size());
        EXPECT_TRUE(std::equal(header.begin(), header.end(), lines.begin())) << "round " << round;
        EXPECT_EQ(lines.size(), header.size() + std::size_t(Writers * PerWriter)) << "round " << round;
    }
}
