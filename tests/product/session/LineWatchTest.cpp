// The line while a command runs, on the real belkarn in a pty: a hang-up or
// a dropped carrier ends the running program and everything it started (even
// one that ignores the hang-up and one that left its process group) and logs
// the session out; Ctrl-Z and Ctrl-D end COPY CON; keys typed ahead while a
// command runs are run once and shown once; and an open-file limit too low
// for any command is said once instead of silently running nothing.
#include <gtest/gtest.h>

#include <chrono>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;
using Pty::ShellDrive;

const std::string LoggedOut = "---------------------User Logged Out-------------------";
const std::string LostCarrier = "NO CARRIER detected, program exiting";

std::string Upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The terminal is the running program's: in its own mode.
bool ChildHasTheTerminal(Session& s)
{
    termios mode{};
    return s.TerminalMode(mode) && (mode.c_lflag & (ICANON | ECHO | ISIG)) == tcflag_t(ICANON | ECHO | ISIG);
}

// The interpreter running the line once it has the terminal (-1 when none
// came): the bundled one, forked by the shell's companion (the shell's
// child), or the operator's COMMAND.COM, the shell's own child.
pid_t WaitForInterpreter(Session& shell)
{
    pid_t interpreter = -1;
    shell.WaitForScreen([&interpreter](Session& s) {
        interpreter = -1;
        for (pid_t child : Pty::ChildrenOf(s.Pid())) {
            if (!Pty::IsCompanion(child, s.Pid())) interpreter = child;
            else if (std::vector<pid_t> commands = Pty::ChildrenOf(child); !commands.empty())
                interpreter = commands.front();
        }
        return interpreter > 0 && ChildHasTheTerminal(s);
    });
    return interpreter;
}

// Polls on its own: once the shell has gone the pty's end is closed, and the
// screen's wait would ask only once, while the session's processes are
// still being taken down.
bool WaitForEnd(Session&, pid_t pid)
{
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < until; usleep(5000))
        if (Pty::ProcessEnded(pid)) return true;
    return Pty::ProcessEnded(pid);
}

// True when a descriptor of process pid is open on path.
bool HasOpen(pid_t pid, const std::string& path)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 64; ++fd) {
        char target[256] = {};
        ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0 && path == target) return true;
    }
    return false;
}

// What a process has open, to say what it waited on instead.
std::string OpenFilesOf(pid_t pid)
{
    std::string open = "\nprocess " + std::to_string(pid) + " (" +
                       Pty::ReadFileOr("/proc/" + std::to_string(pid) + "/wchan") + ") has open:";
    for (int fd = 0; fd < 64; ++fd) {
        char target[256] = {};
        if (readlink(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), target,
                     sizeof target - 1) > 0)
            open += " " + std::to_string(fd) + "=" + target;
    }
    return open;
}

bool StartAtPrompt(Session& shell, const Pty::Options& options)
{
    return shell.Start(options) && shell.WaitForOutput("C:\\>") && shell.WaitForRawMode();
}

// A drive with the bundled interpreter and a stubborn door in DOORS.
struct DoorDrive : ShellDrive {
    DoorDrive() : ShellDrive(false)
    {
        MakeDir("DOORS");
        Pty::CopyExecutable(FIXTURE_DOOR, Path("DOORS/DOOR.EXE"));
        chmod(Path("DOORS/DOOR.EXE").c_str(), 0555);  // a door its callers cannot write
    }
};

struct HangUpCase {
    const char* Name;
    std::string Typed;
    bool Door;       // the door reports its pid and its helper's in DOORS/PIDS.TXT
    bool Terminate;  // SIGTERM to the shell instead of the hang-up
};

// TYPE blocks on a pipe in the drive whose writer never writes (the serial
// lines, which would block as well, are shut to callers); the door ignores
// SIGHUP and SIGTERM and leaves a helper in a session of its own. Either way the
// hang-up ends them all and the session logs out; SIGTERM to the shell ends
// them all too, then the program (255, the terminal restored).
TEST(LineWatch, AHangUpEndsTheRunningProgramAndAllItStartedThenLogsOut)
{
    const HangUpCase cases[] = {{"TYPE of a silent pipe", "type pipe", false, false},
                                {"a stubborn door", "doors\\door DOORS/PIDS.TXT", true, false},
                                {"SIGTERM during the door", "doors\\door DOORS/PIDS.TXT", true, true}};
    for (const HangUpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        DoorDrive drive;
        std::string pipe = drive.Path("pipe");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
        int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // open, and silent
        ASSERT_GE(writer, 0);
        Pty::Options options = drive.ShellOptions();
        Session shell;
        ASSERT_TRUE(StartAtPrompt(shell, options)) << shell.Screen();
        ASSERT_TRUE(shell.Write(c.Typed + "\r"));
        pid_t interpreter = WaitForInterpreter(shell);
        ASSERT_GT(interpreter, 0) << shell.Screen();
        if (c.Door) {
            // The door and its helper: by the numbers they see, in the
            // command's own process namespace; the host's are found below.
            ASSERT_TRUE(shell.WaitForScreen([&](Session&) {
                return !Pty::ReadFileOr(drive.Path("DOORS/PIDS.TXT")).empty();
            }));
        } else {
            ASSERT_TRUE(shell.WaitForScreen([&](Session&) { return HasOpen(interpreter, pipe); }))
                << shell.Screen() << OpenFilesOf(interpreter);
        }
        std::vector<pid_t> started = Pty::DescendantsOf(shell.Pid());
        EXPECT_GE(started.size(), c.Door ? 4u : 2u) << "the companion, the interpreter (, the door and its helper)";
        if (c.Terminate) ASSERT_TRUE(shell.SendSignal(SIGTERM));
        else shell.HangUp();
        Pty::Exit end = shell.WaitForExit();
        ASSERT_TRUE(end.Ended);
        for (pid_t pid : started) EXPECT_TRUE(WaitForEnd(shell, pid)) << "process " << pid << " still runs";
        if (c.Terminate) {
            EXPECT_EQ(end.Code, 255);
            termios mode{};
            ASSERT_TRUE(shell.TerminalMode(mode));
            EXPECT_EQ(mode.c_cc[VSUSP], 0x1A) << "the terminal as it was found";
            EXPECT_TRUE(drive.LogEntries().empty());
        } else {
            EXPECT_EQ(end.Code, 0);
            EXPECT_EQ(drive.LogEntries(), (std::vector<std::string>{Upper(c.Typed), LostCarrier, "EXIT", LoggedOut}));
        }
        close(writer);
    }
}

// The drive's shell on the given standard input and output (standard error
// to nowhere), outside a pty.
pid_t StartOn(const ShellDrive& drive, int input, int output)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (chdir(drive.Root.c_str()) != 0 || null < 0) _exit(126);
        setenv("BELKARN_FIXTURE_RECORD", drive.RecordPath.c_str(), 1);
        dup2(input, 0);
        dup2(output >= 0 ? output : null, 1);
        dup2(null, 2);
        close_range(3, ~0U, 0);
        execl(drive.Exe.c_str(), "belkarn", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The exit code, or -1 when it did not end within 20 s (it is killed then).
int WaitForCode(pid_t pid)
{
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    bool done = pidfd >= 0 && poll(&ended, 1, 20000) == 1;
    if (!done) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pidfd >= 0) close(pidfd);
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForTails(const ShellDrive& drive, std::size_t count)
{
    return Pty::WaitUntil([&] { return drive.Tails().size() >= count; });
}

// Outside a terminal. A script piped in runs to its end: the pipe's writer
// gone is met when the shell reads again. A caller who is gone (a socket
// hung up, or standard output's reader gone) ends the command that runs;
// the writes that then find nobody do not stop the orderly log-out.
TEST(LineWatch, OutsideATerminalAPipedScriptRunsWholeAndACallerWhoIsGoneEndsTheCommand)
{
    const std::vector<std::string> lostAfterSleep = {"SLEEP 60000", LostCarrier, "EXIT", LoggedOut};
    {
        SCOPED_TRACE("a script piped in");
        ShellDrive drive;
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        std::string script = "sleep 300\r\necho after\r\n";
        ASSERT_EQ(write(in[1], script.data(), script.size()), ssize_t(script.size()));
        close(in[1]);
        pid_t pid = StartOn(drive, in[0], -1);
        close(in[0]);
        EXPECT_EQ(WaitForCode(pid), 0);
        EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C SLEEP 300", "/C ECHO AFTER"}));
        EXPECT_EQ(drive.LogEntries(),
                  (std::vector<std::string>{"SLEEP 300", "ECHO AFTER", LostCarrier, "EXIT", LoggedOut}));
    }
    for (bool wholly : {true, false}) {
        // A connection closed, or one whose caller has stopped sending (as
        // a TCP peer that hung up looks until the next write).
        SCOPED_TRACE(wholly ? "a connection that hangs up" : "a connection whose caller stops sending");
        ShellDrive drive;
        int line[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
        pid_t pid = StartOn(drive, line[1], line[1]);
        close(line[1]);
        ASSERT_EQ(write(line[0], "sleep 60000\r\n", 13), 13);
        ASSERT_TRUE(WaitForTails(drive, 1));
        if (wholly) close(line[0]);
        else shutdown(line[0], SHUT_WR);
        EXPECT_EQ(WaitForCode(pid), 0);
        EXPECT_EQ(drive.LogEntries(), lostAfterSleep);
        if (!wholly) close(line[0]);
    }
    {
        SCOPED_TRACE("standard output's reader gone");
        ShellDrive drive;
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = StartOn(drive, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], "sleep 60000\r\n", 13), 13);
        ASSERT_TRUE(WaitForTails(drive, 1));
        close(out[0]);
        EXPECT_EQ(WaitForCode(pid), 0);
        close(in[1]);
        EXPECT_EQ(drive.LogEntries(), lostAfterSleep);
    }
}

// With carrier watching on, a carrier that drops while a command runs ends
// it, as a hang-up does; the line itself stays up (the carrier comes from a
// shim that answers TIOCMGET from a file, as the kit's tests use it).
TEST(LineWatch, AWatchedCarrierThatDropsWhileACommandRunsEndsItAndLogsOut)
{
    ShellDrive drive;
    std::string error;
    ASSERT_TRUE(drive.UsePatchedShell({Pty::SetText(Pty::Record::CarrierCheck, "Y1")}, error)) << error;
    std::string carrier = drive.Scratch / "carrier";
    ASSERT_TRUE(Pty::WriteFile(carrier, "on"));
    Pty::Options options = drive.ShellOptions();
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.Env.insert(options.Env.end(), {"BELKARN_COM1=/dev/tty", "KIT_CARRIER_FILE=" + carrier,
                                           std::string("LD_PRELOAD=") + CARRIERSWITCH_SO,
                                           std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                               "verify_asan_link_order=0"});
    Session shell;
    ASSERT_TRUE(StartAtPrompt(shell, options)) << shell.Screen();
    ASSERT_TRUE(shell.Write("sleep 60000\r"));
    pid_t interpreter = WaitForInterpreter(shell);
    ASSERT_GT(interpreter, 0) << shell.Screen();
    ASSERT_EQ(unlink(carrier.c_str()), 0);
    ASSERT_TRUE(shell.WaitForText("NO CARRIER PRESENT!")) << shell.Screen();
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    EXPECT_TRUE(WaitForEnd(shell, interpreter));
    EXPECT_EQ(drive.LogEntries(), (std::vector<std::string>{"SLEEP 60000", LostCarrier, "EXIT", LoggedOut}));
}

// COPY CON ends at Ctrl-Z, as on DOS, and at Ctrl-D on an empty line, as on
// a Unix terminal; neither stops anything.
TEST(LineWatch, CtrlZAndCtrlDEndCopyConAndTheSessionGoesOn)
{
    struct Row {
        const char* Name;
        const char* File;
        std::string Keys;
        std::string Bytes;
    };
    const Row rows[] = {
        {"Ctrl-Z", "uploads/notes.txt", "hello\rworld\x1a\r", "hello\nworld"},
        {"Ctrl-D", "uploads/more.txt", "line one\r\x04", "line one\n"},
    };
    ShellDrive drive(false);
    drive.MakeDir("uploads");  // the drive root itself takes no new files while the log lies in the drive
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        std::size_t from = shell.RawOutput().size();
        ASSERT_TRUE(shell.Write(std::string("copy con ") + r.File + "\r"));
        ASSERT_GT(WaitForInterpreter(shell), 0) << shell.Screen();
        ASSERT_TRUE(shell.Write(r.Keys));
        ASSERT_TRUE(shell.WaitForOutput("1 file(s) copied", from)) << shell.Screen();
        ASSERT_TRUE(shell.WaitForOutput("C:\\>", from)) << shell.Screen();
        EXPECT_EQ(Pty::ReadFileOr(drive.Path(r.File), "missing"), r.Bytes);
    }
    bool ok = false;
    Pty::TypeLine(shell, "ver", ok);
    EXPECT_TRUE(ok) << shell.Screen();
}

// Keys typed while a command runs wait for the next prompt: an Enter alone
// (which the terminal hands over as LF, right after the CR that ended the
// running line) and a whole line with its Enter run, a half line stays in
// the line being typed, and what the terminal already echoed is not echoed
// again (erasing it writes nothing, which would rub out the prompt instead).
TEST(LineWatch, KeysTypedWhileACommandRunsRunOnceAndShowOnce)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    ASSERT_TRUE(shell.Write("waitfor go\r"));
    ASSERT_GT(WaitForInterpreter(shell), 0) << shell.Screen();
    ASSERT_TRUE(shell.Write("\recho ahead\recho parx"));
    ASSERT_TRUE(shell.WaitForOutput("echo parx")) << shell.Screen();  // the terminal's own echo
    std::size_t from = shell.RawOutput().size();
    ASSERT_TRUE(Pty::WriteFile(drive.Path("GO"), ""));
    ASSERT_TRUE(shell.WaitForOutput("C:\\>\r\nC:\\>\r\nAHEAD\r\nC:\\>", from)) << shell.RawOutput().substr(from);
    ASSERT_TRUE(shell.WaitForRawMode());
    std::size_t prompt = shell.RawOutput().size();
    ASSERT_TRUE(
        shell.Write("\x7f"
                    "t\r"));
    ASSERT_TRUE(shell.WaitForOutput("PART\r\nC:\\>", prompt)) << shell.RawOutput().substr(prompt);
    EXPECT_EQ(shell.RawOutput().substr(prompt), "t\r\nPART\r\nC:\\>");
    EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C WAITFOR GO", "/C ECHO AHEAD", "/C ECHO PART"}));
    EXPECT_EQ(Pty::CountOf(shell.RawOutput(), "echo ahead"), 1u);
    EXPECT_EQ(Pty::CountOf(shell.RawOutput(), "echo par"), 1u);
}

// The interpreter's start-up needs four descriptors of its own below the
// open-file limit (the report, the rules, the confinement and one standing
// in for them between runs): they move down with the limit, and a limit that leaves
// none is said once.
TEST(LineWatch, ALowOpenFileLimitStillRunsCommandsOrIsSaidOnce)
{
    const std::string tooLow = "Commands cannot run: the open-file limit of 8 is too low\r\n";
    for (int limit : {20, 12, 10, 8}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        ShellDrive drive;
        Pty::Options options = drive.ShellOptions();
        options.OpenFileLimit = limit;
        Session shell;
        ASSERT_TRUE(StartAtPrompt(shell, options)) << shell.Screen();
        bool ok = false;
        std::string first = Pty::TypeLine(shell, "echo one", ok);
        ASSERT_TRUE(ok) << shell.Screen();
        std::string second = Pty::TypeLine(shell, "echo two", ok);
        ASSERT_TRUE(ok) << shell.Screen();
        if (limit > 8) {
            EXPECT_EQ(first, "echo one\r\nONE\r\nC:\\>");
            EXPECT_EQ(second, "echo two\r\nTWO\r\nC:\\>");
        } else {
            EXPECT_EQ(first, "echo one\r\n" + tooLow + "C:\\>");
            EXPECT_EQ(second, "echo two\r\nC:\\>");
            EXPECT_TRUE(drive.Tails().empty());
        }
        ASSERT_TRUE(shell.Write("exit\r"));
        EXPECT_EQ(shell.WaitForExit().Code, 0);
    }
}

}  // namespace
