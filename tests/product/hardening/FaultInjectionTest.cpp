// Faults injected under the real shell: the log's file size limit reached at
// each write, the log removed or made read-only mid-session, a protected
// list that fails after it was opened, standard output closed or a broken
// pipe, a hang-up or SIGTERM while the interpreter runs, and two sessions
// appending to one log at once. Each case expects an orderly end: the
// run-time error report with its exit code, or the documented stop, never a
// hang, a signal death or a half-written log line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;
using Pty::ShellDrive;
using Pty::WaitUntil;

const std::string LoggedOut = "---------------------User Logged Out-------------------";

// How one run of the shell outside a pty ended.
struct ShellRun {
    bool Ended = false;
    int Code = -1;  // exit code, -1 when a signal ended it
    int Signal = 0;
    std::string Out;
    std::string Err;
};

struct Launch {
    std::string Input;        // standard input, from a file
    long FileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    bool CloseStdout = false;
    int StdoutFd = -1;  // standard output onto this descriptor (else a file)
};

// Waits for the process with a generous deadline; kills it when it passes.
void WaitFor(pid_t pid, ShellRun& run)
{
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    run.Ended = pidfd >= 0 && poll(&p, 1, 20000) == 1;
    if (!run.Ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pidfd >= 0) close(pidfd);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Runs the drive's shell with standard input from a file. A file-size limit
// is set in the child with SIGXFSZ ignored, so writes past it fail with
// EFBIG as on a full disk instead of killing the program; the limit holds
// for every regular file, so standard output then goes to /dev/null and
// standard error to a pipe.
ShellRun RunShell(const ShellDrive& drive, const Launch& how, const std::string& tag = "run")
{
    std::string in = drive.Scratch / (tag + ".in"), out = drive.Scratch / (tag + ".out");
    Pty::WriteFile(in, how.Input);
    int err[2];
    if (pipe(err) != 0) return {};
    bool limited = how.FileSizeLimit >= 0;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(drive.Root.c_str()) != 0) _exit(126);
        setenv("BELKARN_FIXTURE_RECORD", drive.RecordPath.c_str(), 1);
        int i = open(in.c_str(), O_RDONLY);
        int o = how.StdoutFd >= 0 ? how.StdoutFd
                : limited         ? open("/dev/null", O_WRONLY)
                                  : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(i, 0);
        dup2(o, 1);
        dup2(err[1], 2);
        close(err[0]);
        if (how.CloseStdout) close(1);
        signal(SIGPIPE, SIG_DFL);
        if (limited) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(how.FileSizeLimit), rlim_t(how.FileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execl(drive.Exe.c_str(), "belkarn", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    ShellRun run;
    WaitFor(pid, run);
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) run.Err.append(buffer, std::size_t(n));
    close(err[0]);
    run.Out = Pty::ReadFileOr(out);
    return run;
}

std::string LogPath(const ShellDrive& drive) { return drive.Path("QUICKBBS/system.log"); }

// Offsets in a whole log at which each write of the shell ended: the
// header goes out alone as the session starts (the log is missing), every
// entry alone.
std::set<std::size_t> WriteEnds(const std::string& log)
{
    std::set<std::size_t> ends{0};
    std::size_t lines = 0;
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
        if (++lines >= 3) ends.insert(at + 2);
    return ends;
}

const std::string Session3Lines = "ECHO ONE\r\nECHO TWO\r\nEXIT\r\n";

// The log with each entry's time blanked: a run that crosses a minute
// writes the same bytes but for the clock. The width stays, so offsets do.
std::string WithoutClock(std::string log)
{
    static const std::regex stamp(R"((^|\n)(\d\d-[A-Za-z]{3}-\d\d )\d\d:\d\d)");
    return std::regex_replace(log, stamp, "$1$2--:--");
}

TEST(LogFaults, AFileSizeLimitAtEachWriteIsTheRuntimeError101)
{
    ShellDrive drive;
    ShellRun whole = RunShell(drive, {Session3Lines});
    ASSERT_TRUE(whole.Ended);
    ASSERT_EQ(whole.Code, 0) << whole.Err;
    std::string full = WithoutClock(Pty::ReadFileOr(LogPath(drive)));
    std::set<std::size_t> ends = WriteEnds(full);
    ASSERT_EQ(ends.size(), 6u) << full;  // none, header, ONE, TWO, EXIT, log-out
    ASSERT_NE(full.find(" --:--  ECHO ONE"), std::string::npos) << full;

    // Limits at, just before and just after every write's end.
    std::set<long> limits;
    for (std::size_t end : ends)
        for (long d : {-1L, 0L, 1L})
            if (long(end) + d >= 0 && long(end) + d < long(full.size())) limits.insert(long(end) + d);
    for (long limit : limits) {
        unlink(LogPath(drive).c_str());
        ShellRun run = RunShell(drive, {Session3Lines, limit});
        ASSERT_TRUE(run.Ended) << "limit " << limit;
        EXPECT_EQ(run.Code, 101) << "limit " << limit << "\n" << run.Err;
        EXPECT_EQ(run.Err.rfind("Runtime error 101 at ", 0), 0u) << "limit " << limit << "\n" << run.Err;
        std::string log = WithoutClock(Pty::ReadFileOr(LogPath(drive)));
        EXPECT_EQ(full.compare(0, log.size(), log), 0) << "limit " << limit << "\n" << log;
    }
}

TEST(LogFaults, ALogOnAFullDiskIsTheRuntimeError101BeforeAnyLineRuns)
{
    ShellDrive drive;
    // The full device inside the drive: a link to /dev/full would lead out
    // of the drive and count as missing.
    if (mknod(LogPath(drive).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod: " << strerror(errno);
    // The first entry is the first line's: the line has run, the entry fails.
    ShellRun run = RunShell(drive, {Session3Lines});
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Code, 101);
    EXPECT_EQ(run.Err.rfind("Runtime error 101 at WriteLogEntry", 0), 0u) << run.Err;
    EXPECT_EQ(drive.Tails(), std::vector<std::string>{"/C ECHO ONE"});
}

// A limit in the middle of an entry takes the whole entry back out of the
// log, so a later append is never glued to a stump of it.
TEST(LogFaults, AShortWriteLeavesNoPartOfTheEntryInTheLog)
{
    ShellDrive drive;
    ShellRun whole = RunShell(drive, {Session3Lines});
    ASSERT_EQ(whole.Code, 0) << whole.Err;
    std::string full = Pty::ReadFileOr(LogPath(drive));
    std::set<std::size_t> ends = WriteEnds(full);
    for (std::size_t end : ends) {
        if (end < 10) continue;
        unlink(LogPath(drive).c_str());
        ShellRun run = RunShell(drive, {Session3Lines, long(end) - 5});
        EXPECT_EQ(run.Code, 101);
        std::string log = Pty::ReadFileOr(LogPath(drive));
        EXPECT_TRUE(ends.count(log.size()) == 1) << "limit " << end - 5 << ": " << log.size() << " bytes kept";
    }
}

TEST(LogFaults, ALogRemovedMidSessionStartsAgainWithAFreshHeader)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    Pty::TypeLine(shell, "echo one", ok);
    ASSERT_TRUE(ok && drive.LogExists());
    ASSERT_EQ(unlink(LogPath(drive).c_str()), 0);
    Pty::TypeLine(shell, "echo two", ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_EQ(shell.WaitForExit().Code, 0);
    std::string log = drive.LogBytes();
    EXPECT_EQ(log.rfind(std::string(68, '-') + "\r\nBelkarn by Quendry - Log created ", 0), 0u) << log;
    EXPECT_EQ(drive.LogEntries(), (std::vector<std::string>{"ECHO TWO", "EXIT", LoggedOut}));
}

// The log's stop: the three lines of old exactly, then the reason on a line
// of its own.
const std::string HaltingLines =
    "Unable to Create a log file! Probably an improper drive\n"
    "was specified, or an invalid path. Enter \"NUL\" as the log\n"
    "file if you wish not to have a log file. Program is halting.\n";

// The stop says what is wrong, after a moment's wait in case a rotation is
// still giving the file its mode.
TEST(LogFaults, ALogMadeReadOnlyMidSessionStopsWithTheReadOnlyMessageAndKeepsItsText)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    Pty::TypeLine(shell, "echo one", ok);
    ASSERT_TRUE(ok);
    std::string before = drive.LogBytes();
    ASSERT_EQ(chmod(LogPath(drive).c_str(), 0444), 0);
    ASSERT_TRUE(shell.Write("echo two\r"));
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    std::string screen = shell.Screen();
    EXPECT_NE(screen.find(HaltingLines + "The log file C:\\QUICKBBS\\SYSTEM.LOG is a read-only file.\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(drive.LogBytes(), before);  // never emptied by a create
    termios mode{};
    ASSERT_TRUE(shell.TerminalMode(mode));
    EXPECT_TRUE((mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0);
}

// At an open-file limit that leaves the shell no descriptor for its files,
// the first entry stops the session, and the reason names the limit rather
// than a drive or a path.
TEST(LogFaults, ALogThatNoDescriptorIsLeftForBlamesTheOpenFileLimit)
{
    ShellDrive drive;
    Pty::Options options = drive.ShellOptions();
    options.OpenFileLimit = 4;
    // A sanitizer build's leak check at exit needs a descriptor that this
    // limit leaves none for.
    options.Env.push_back("LSAN_OPTIONS=detect_leaks=0");
    Session shell;
    ASSERT_TRUE(shell.Start(options)) << shell.Error();
    ASSERT_TRUE(shell.WaitForText("C:\\>")) << shell.Screen();
    ASSERT_TRUE(shell.Write("echo one\r"));
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended) << shell.Screen();
    EXPECT_EQ(end.Code, 0);
    std::string screen = shell.Screen();
    EXPECT_NE(screen.find(HaltingLines + "The log file cannot be opened: the open-file limit of 4 is too low.\n"),
              std::string::npos)
        << screen;
    EXPECT_FALSE(drive.LogExists());
}

// A list that is a device node or a FIFO reads what its other side sends,
// never a list the operator wrote: it is a list that cannot be opened
// (logged, and the session runs without it), not an empty list in force and
// not a run-time error. (A list that fails on read after it opened is the
// run-time error: tests/shell/ProtectedListTest.cpp.)
TEST(ListFaults, AProtectedListThatIsADeviceNodeOrAFifoIsAListThatCannotBeOpened)
{
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "device node");
        ShellDrive drive;
        std::string list = drive.Path("QUICKBBS/PROTECT.FLS");
        unlink(list.c_str());
        // The fuse device opens but refuses every read while nothing is
        // mounted through it.
        int made = fifo ? mkfifo(list.c_str(), 0666) : mknod(list.c_str(), S_IFCHR | 0666, makedev(10, 229));
        if (made != 0) GTEST_SKIP() << "mkfifo/mknod: " << strerror(errno);
        ShellRun run = RunShell(drive, {Session3Lines});
        ASSERT_TRUE(run.Ended);
        EXPECT_EQ(run.Code, 0) << run.Err;
        EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C ECHO ONE", "/C ECHO TWO", "/C EXIT"}));
        EXPECT_EQ(drive.LogEntries(), (std::vector<std::string>{"Unable to open file: C:\\QUICKBBS\\PROTECT.FLS",
                                                                "ECHO ONE", "ECHO TWO", "EXIT", LoggedOut}));
    }
}

// An interpreter killed (SIGKILL, which no guard can catch) while COPY
// writes leaves no part of the new bytes anywhere: they had no name yet. The
// file it was to replace stays as it was.
TEST(CopyFaults, AnInterpreterKilledWhileCopyWritesLeavesNothingBehind)
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        ShellDrive drive(false);
        drive.MakeDir("uploads");
        if (existing) drive.MakeFile("uploads/note.txt", "old\r\n");
        Session shell;
        ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
        std::size_t from = shell.RawOutput().size();
        ASSERT_TRUE(shell.Write("copy con uploads\\note.txt\r"));
        ASSERT_TRUE(shell.WaitForOutput("copy con uploads\\note.txt\r\n", from));
        ASSERT_TRUE(shell.Write("some text\r"));
        std::string writing;
        ASSERT_TRUE(WaitUntil([&] {
            writing = Pty::UnnamedFileOpenIn(shell.Pid(), drive.Path("uploads"));
            return !writing.empty() && !Pty::ReadFileOr(writing).empty();
        })) << shell.Screen();
        std::vector<pid_t> interpreter = Pty::ChildrenOf(shell.Pid());
        ASSERT_EQ(interpreter.size(), 1u);
        ASSERT_EQ(kill(interpreter[0], SIGKILL), 0);
        ASSERT_TRUE(shell.WaitForOutput("C:\\>", from)) << shell.Screen();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(drive.Path("uploads")))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, existing ? std::vector<std::string>{"note.txt"} : std::vector<std::string>{});
        if (existing) {
            EXPECT_EQ(Pty::ReadFileOr(drive.Path("uploads/note.txt")), "old\r\n");
        }
        ASSERT_TRUE(shell.Write("exit\r"));
        EXPECT_EQ(shell.WaitForExit().Code, 0);
    }
}

TEST(OutputFaults, ClosedOrBrokenStandardOutputIsTheRuntimeErrorWithoutAHang)
{
    ShellDrive drive;
    ShellRun closed = RunShell(drive, {Session3Lines, -1, true}, "closed");
    ASSERT_TRUE(closed.Ended);
    EXPECT_EQ(closed.Signal, 0);
    EXPECT_EQ(closed.Code, 6);  // DOS's invalid handle
    EXPECT_EQ(closed.Err.rfind("Runtime error 6 at StdWrite", 0), 0u) << closed.Err;

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // the reader is gone before the first write
    ShellRun broken = RunShell(drive, {Session3Lines, -1, false, ends[1]}, "broken");
    close(ends[1]);
    ASSERT_TRUE(broken.Ended);
    EXPECT_EQ(broken.Signal, 0);  // not killed by SIGPIPE
    EXPECT_EQ(broken.Code, 101);
    EXPECT_EQ(broken.Err.rfind("Runtime error 101 at StdWrite", 0), 0u) << broken.Err;
    EXPECT_TRUE(drive.Tails().empty());
}

// Types a line that makes the fixture interpreter sleep, and waits until it
// has started (it records its tail first).
bool StartSleepingChild(const ShellDrive& drive, Session& shell)
{
    return drive.StartAtPrompt(shell) && shell.Write("sleep 5000\r") &&
           WaitUntil([&] { return !drive.Tails().empty(); });
}

TEST(ChildFaults, AHangUpWhileTheInterpreterRunsEndsItAndIsALostCarrier)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(StartSleepingChild(drive, shell)) << shell.Screen();
    shell.HangUp();
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    // The EXIT that the lost carrier makes is logged but starts nothing.
    EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C SLEEP 5000"}));
    EXPECT_EQ(drive.LogEntries(),
              (std::vector<std::string>{"SLEEP 5000", "NO CARRIER detected, program exiting", "EXIT", LoggedOut}));
}

TEST(ChildFaults, SigtermWhileTheInterpreterRunsEndsWith255AndRestoresTheTerminal)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(StartSleepingChild(drive, shell)) << shell.Screen();
    ASSERT_TRUE(shell.SendSignal(SIGTERM));
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 255);
    termios mode{};
    ASSERT_TRUE(shell.TerminalMode(mode));
    EXPECT_TRUE((mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ISIG) != 0);
}

TEST(LogConcurrency, TwoSessionsAppendingAtOnceKeepEveryLineWhole)
{
    ShellDrive drive;
    std::string inputs[2];
    std::set<std::string> want;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 500; ++i) {
            std::string line = "ECHO " + std::string(1, char('A' + s)) + std::to_string(1000 + i);
            inputs[s] += line + "\r\n";
            want.insert(line);
        }
        inputs[s] += "EXIT\r\n";
    }
    pid_t pids[2];
    for (int s = 0; s < 2; ++s) {
        pids[s] = fork();
        if (pids[s] == 0) {
            ShellRun run = RunShell(drive, {inputs[s]}, "session" + std::to_string(s));
            _exit(run.Ended && run.Code == 0 ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> entries = drive.LogEntries();
    std::multiset<std::string> seen(entries.begin(), entries.end());
    for (const std::string& line : want) EXPECT_EQ(seen.count(line), 1u) << line;
    EXPECT_EQ(seen.count("EXIT"), 2u);
    EXPECT_EQ(seen.count(LoggedOut), 2u);
    EXPECT_EQ(entries.size(), want.size() + 4);  // every line whole, one header
}

}  // namespace
