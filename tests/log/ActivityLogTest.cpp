#include "log/ActivityLog.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <regex>
#include <set>
#include <string>
#include <utility>

#include "tests/common/seams/FakeClock.h"
#include "tests/common/fixtures/TempDrive.h"

namespace {

using namespace testing_support;

const std::string Rule(68, '-');
const std::string JanuaryHeader = Rule + "\r\nBelkarn by Quendry - Log created Sunday January 5, 1992\r\n" + Rule +
                                  "\n\r\n";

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
    struct Row {
        DosDate date;
        DosTime time;
        std::string text;
        std::string expected;
    };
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
    struct Row {
        std::string before;
        std::string after;
    };
    const Row rows[] = {
        {"old\r\n\x1A", "old\r\n"},
        {"old\r\n\x1Ajunk\x1Amore", "old\r\n"},                       // cut at the first mark
        {"A\x1A" + filler, "A\x1A" + filler},                         // mark too far back: kept
        {filler + "\x1A" + std::string(127, 'g'), filler},            // first byte of the window
        {std::string(128 - 1, 'h') + "\x1A", std::string(127, 'h')},  // a file shorter than the window
        // A mark with a finished line after it stands inside the text: a
        // cut there would delete that line (an entry another session wrote
        // after the mark arrived). The first mark after the last line end
        // is the one at the end.
        {"old\x1A" + line, "old\x1A" + line},
        {"a\x1A b\r\nc\x1Ajunk\x1A", "a\x1A b\r\nc"},
        {"a\r\n\x1A\r", "a\r\n"},
    };
    for (const Row& r : rows) {
        WriteHostFile(LogHost(), r.before);
        WriteLogEntry("e");
        EXPECT_EQ(ReadHostFile(LogHost()), r.after + line) << r.before.substr(0, 20);
    }
}

// A log that exists but holds nothing (made with touch, or by a rotator's
// create) gets the header, as a new log does; so does one holding nothing
// but a stray end-of-file mark.
TEST_F(ActivityLogTest, AnEmptyLogGetsTheHeaderBeforeItsFirstEntry)
{
    for (const std::string before : {"", "\x1A"}) {
        WriteHostFile(LogHost(), before);
        WriteLogEntry("first");
        WriteLogEntry("second");
        EXPECT_EQ(ReadHostFile(LogHost()), JanuaryHeader + "05-Jan-92 09:07  first\r\n05-Jan-92 09:07  second\r\n")
            << before.size();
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

// A rotator that works on the log at one of the moments an entry races it,
// once: what it does to the log (given its host path) at an entry's open
// and at its first wait for a missing log.
struct Rotator {
    void (*AtOpen)(const std::filesystem::path& log) = nullptr;
    void (*AtMissing)(const std::filesystem::path& log) = nullptr;
    std::filesystem::path Log;
};

Rotator ActiveRotator;

void RotateAtStep(LogStep step)
{
    auto& act = step == LogStep::Opened ? ActiveRotator.AtOpen : ActiveRotator.AtMissing;
    if (act != nullptr) std::exchange(act, nullptr)(ActiveRotator.Log);
}

void RenameAway(const std::filesystem::path& log) { std::filesystem::rename(log, log.string() + ".1"); }

void RenameAwayAndCreate(const std::filesystem::path& log)
{
    RenameAway(log);
    WriteHostFile(log, "");
}

void CreateWithItsOwnLine(const std::filesystem::path& log) { WriteHostFile(log, "ROTATED\r\n"); }

// A rotation between an entry's open and its lock: the entry goes to the
// file that has the log's name by the time it holds the lock (the rotator's
// new log, or a new one it creates itself after waiting for a rotator that
// may create it), never into the rotated copy.
TEST_F(ActivityLogTest, AnEntryRacingARotationGoesToTheLogThatHasTheName)
{
    struct Row {
        const char* Name;
        Rotator Rotation;
        std::string Log;  // what the log holds afterwards
    };
    const std::string entry = "05-Jan-92 09:07  second\r\n";
    const Row rows[] = {
        {"renamed away and a new one created", {RenameAwayAndCreate, nullptr, {}}, JanuaryHeader + entry},
        {"renamed away, none in its place", {RenameAway, nullptr, {}}, JanuaryHeader + entry},
        {"renamed away, the new one created while the entry waits",
         {RenameAway, CreateWithItsOwnLine, {}},
         "ROTATED\r\n" + entry},
    };
    SetLogStepHook(RotateAtStep);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        ActiveRotator = {};
        std::filesystem::remove(LogHost());
        WriteLogEntry("first");
        const std::string before = ReadHostFile(LogHost());
        ActiveRotator = r.Rotation;
        ActiveRotator.Log = LogHost();
        WriteLogEntry("second");
        EXPECT_EQ(ReadHostFile(LogHost()), r.Log);
        EXPECT_EQ(ReadHostFile(LogHost().string() + ".1"), before);
        EXPECT_EQ(ActiveRotator.AtOpen, nullptr) << "the rotator never ran";
        EXPECT_EQ(ActiveRotator.AtMissing, nullptr) << "the entry never waited for the rotator";
    }
    SetLogStepHook(nullptr);
}

// A log that can be neither found nor created: three tones, the three lines
// of old exactly, the reason on a line of its own, and an orderly end with
// exit code 0; nothing is written anywhere.
const std::string Halting =
    "\a\a\aUnable to Create a log file! Probably an improper drive\r\n"
    "was specified, or an invalid path. Enter \"NUL\" as the log\r\n"
    "file if you wish not to have a log file. Program is halting.\r\n";

// Makes the drive read-only for this process alone: a read-only bind mount
// of it in a mount namespace of its own. False where that is not allowed.
bool MakeDriveReadOnly(const std::filesystem::path& root)
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Another account than root's, in root's group or not; false when this
// process may not become it.
bool BecomeOtherAccount(bool rootGroup)
{
    return setgid(rootGroup ? 0 : 65534) == 0 && setgroups(0, nullptr) == 0 && setuid(65534) == 0;
}

// The descriptors TakeEveryDescriptor took, first to last.
int FirstTakenFd = -1;
int LastTakenFd = -1;

// Leaves the process no descriptor to open anything with, until it exits:
// then they are given back, since a sanitizer build's checks at exit need
// some (the handler runs before them, which were registered first).
void TakeEveryDescriptor()
{
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) {
        if (FirstTakenFd < 0) FirstTakenFd = fd;
        LastTakenFd = fd;
    }
    std::atexit([] {
        for (int fd = FirstTakenFd; fd >= 0 && fd <= LastTakenFd; ++fd) close(fd);
    });
}

TEST_F(ActivityLogTest, UncreatableLogStopsWithTheMessageThatSaysWhy)
{
    WriteHostFile(Drive.Root / "readonly.log", "kept\r\n");
    chmod((Drive.Root / "readonly.log").c_str(), 0444);
    WriteHostFile(Drive.Root / "roots.log", "kept\r\n");
    chmod((Drive.Root / "roots.log").c_str(), 0644);
    WriteHostFile(Drive.Root / "present.log", "kept\r\n");
    std::filesystem::create_directory(Drive.Root / "adir");
    std::filesystem::create_directory(Drive.Root / "locked");
    chmod((Drive.Root / "locked").c_str(), 0555);
    chmod(Drive.Outer.c_str(), 0755);  // the other account reaches the drive
    enum class Setup { None, DriveReadOnly, OtherAccount, NoDescriptors };
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const std::string limit = std::to_string(files.rlim_cur);
    struct Row {
        const char* Path;
        Setup How;
        std::string Reason;
    };
    const Row rows[] = {
        {"NODIR\\LOG.TXT", Setup::None, "The directory of the log file NODIR\\LOG.TXT does not exist."},
        {"ADIR", Setup::None, "The log file ADIR is a directory."},
        {"D:\\LOG.TXT", Setup::None, "The log file D:\\LOG.TXT is not on drive C:, the only drive."},
        {"*.LOG", Setup::None, "The log file *.LOG holds * or ?, which no file name can."},
        {"READONLY.LOG", Setup::None, "The log file READONLY.LOG is a read-only file."},
        {"LOCKED\\NEW.LOG", Setup::None,
         "The directory of the log file LOCKED\\NEW.LOG takes no new file (read-only, or this account may not add "
         "one)."},
        {"ROOTS.LOG", Setup::OtherAccount, "This account may not write to the log file ROOTS.LOG."},
        {"NEW.LOG", Setup::OtherAccount,
         "The directory of the log file NEW.LOG takes no new file (read-only, or this account may not add one)."},
        {"PRESENT.LOG", Setup::DriveReadOnly, "The log file PRESENT.LOG lies on a drive that is mounted read-only."},
        {"NEW.LOG", Setup::DriveReadOnly, "The log file NEW.LOG lies on a drive that is mounted read-only."},
        // Every descriptor taken: the limit is to blame, not the drive.
        {"PRESENT.LOG", Setup::NoDescriptors,
         "The log file cannot be opened: the open-file limit of " + limit + " is too low."},
    };
    for (const Row& r : rows) {
        BindActivityLog(r.Path);
        ChildResult child = RunInChild([&] {
            if (r.How == Setup::DriveReadOnly && !MakeDriveReadOnly(Drive.Root)) _exit(97);
            if (r.How == Setup::OtherAccount && !BecomeOtherAccount(false)) _exit(97);
            if (r.How == Setup::NoDescriptors) TakeEveryDescriptor();
            WriteLogEntry("never");
        });
        if (child.ExitCode == 97) {
            std::printf("skipped %s: this process may not %s\n", r.Path,
                        r.How == Setup::DriveReadOnly ? "mount" : "change its account");
            continue;
        }
        EXPECT_EQ(child.ExitCode, 0) << r.Path << "\n" << child.Stderr;
        EXPECT_EQ(child.Stdout, Halting + r.Reason + "\r\n") << r.Path;
    }
    EXPECT_EQ(ReadHostFile(Drive.Root / "readonly.log"), "kept\r\n");
    EXPECT_EQ(ReadHostFile(Drive.Root / "roots.log"), "kept\r\n");
    EXPECT_EQ(ReadHostFile(Drive.Root / "present.log"), "kept\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(Drive.Root / "locked"));
    EXPECT_FALSE(std::filesystem::exists(Drive.Root / "nodir"));
    EXPECT_FALSE(std::filesystem::exists(Drive.Root / "new.log"));
}

// A new log gets mode 0666 less the umask, so another account (a second
// node's, sharing the drive) appends to it wherever the umask lets it.
TEST_F(ActivityLogTest, ANewLogsModeIsTheUmasksAndAnotherAccountAppendsWhereItAllows)
{
    chmod(Drive.Outer.c_str(), 0755);
    struct Row {
        mode_t Umask;
        mode_t Mode;
        bool RootGroup;
        bool Appends;
    };
    const Row rows[] = {
        {022, 0644, true, false},
        {002, 0664, true, true},
        {002, 0664, false, false},
        {000, 0666, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("umask " + std::to_string(r.Umask));
        std::filesystem::remove(LogHost());
        mode_t previous = umask(r.Umask);
        WriteLogEntry("first");
        umask(previous);
        struct stat st {};
        ASSERT_EQ(stat(LogHost().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.Mode);
        ChildResult child = RunInChild([&] {
            if (!BecomeOtherAccount(r.RootGroup)) _exit(97);
            WriteLogEntry("second");
            _exit(0);
        });
        if (child.ExitCode == 97) GTEST_SKIP() << "this process may not change its account";
        EXPECT_EQ(child.ExitCode, 0);
        EXPECT_EQ(child.Stdout.empty(), r.Appends) << child.Stdout;
        EXPECT_EQ(LogEntryTexts(LogHost()),
                  r.Appends ? (std::vector<std::string>{"first", "second"}) : std::vector<std::string>{"first"});
    }
}

// Another program holding the log's lock (flock(1) around a rotation, say)
// makes an entry wait for it, but not for ever: the log waits two seconds,
// and a holder that keeps the lock gives up five times later, which only an
// entry that waits far too long lets happen.
TEST_F(ActivityLogTest, AnEntryWaitsForAnotherHolderOfTheLogsLockButNotForEver)
{
    constexpr int HolderPatienceMs = 10000;
    constexpr int HolderGaveUp = 2;
    WriteLogEntry("first");
    struct Row {
        const char* Name;
        bool HolderLetsGo;
    };
    for (Row r : {Row{"the holder lets go", true}, Row{"the holder keeps it", false}}) {
        SCOPED_TRACE(r.Name);
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        std::fflush(stdout);
        pid_t holder = fork();
        if (holder == 0) {
            int fd = ::open(LogHost().c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || ::write(ready[1], "r", 1) != 1) _exit(1);
            char byte;
            // Holds the lock a moment, then writes a line of its own; or holds
            // it until the entry went in without it, or gives up.
            pollfd p{done[0], POLLIN, 0};
            int heard = poll(&p, 1, r.HolderLetsGo ? 100 : HolderPatienceMs);
            if (r.HolderLetsGo && ::write(fd, "HOLDER\r\n", 8) != 8) _exit(1);
            if (!r.HolderLetsGo && heard != 1) _exit(HolderGaveUp);
            if (!r.HolderLetsGo && ::read(done[0], &byte, 1) != 1) _exit(1);
            _exit(0);
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        WriteLogEntry(Str(r.Name));
        ASSERT_EQ(::write(done[1], "d", 1), 1);
        int status = -1;
        waitpid(holder, &status, 0);
        bool gaveUp = WIFEXITED(status) && WEXITSTATUS(status) == HolderGaveUp;
        EXPECT_EQ(status, 0) << (gaveUp ? "the entry waited for the lock past the holder's patience" : "");
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
        std::vector<std::string> lines = SplitCrLf(ReadHostFile(LogHost()));
        std::vector<std::string> tail(lines.end() - (r.HolderLetsGo ? 2 : 1), lines.end());
        std::vector<std::string> expected;
        if (r.HolderLetsGo) expected.push_back("HOLDER");
        expected.push_back(std::string("05-Jan-92 09:07  ") + r.Name);
        EXPECT_EQ(tail, expected);
    }
}

// Another program cutting the log to nothing at any moment, as logrotate's
// copytruncate does: an entry whose read of the tail comes up short is no
// error, and every entry goes in.
TEST_F(ActivityLogTest, ALogCutWhileItsTailIsReadIsNoError)
{
    WriteLogEntry("first");
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    std::fflush(stdout);
    pid_t cutter = fork();
    if (cutter == 0) {
        ::close(stop[1]);
        int fd = ::open(LogHost().c_str(), O_WRONLY | O_APPEND);
        const std::string filler = std::string(300, 'x') + "\r\n";
        pollfd p{stop[0], POLLIN, 0};
        while (fd >= 0 && poll(&p, 1, 0) == 0) {
            if (::write(fd, filler.data(), filler.size()) < 0 || ftruncate(fd, 0) != 0) _exit(1);
        }
        _exit(0);
    }
    ::close(stop[0]);
    ChildResult writer = RunInChild([] {
        for (int i = 0; i < 3000; ++i) WriteLogEntry("entry");
    });
    ::close(stop[1]);
    int status = -1;
    waitpid(cutter, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(writer.ExitCode, 99) << writer.Stderr;  // the writer's body ran to its end
    EXPECT_EQ(writer.Stderr, "");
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
                for (int i = 0; i < PerWriter; ++i)
                    WriteLogEntry(Str("W" + std::to_string(c) + "-" + std::to_string(i)));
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
