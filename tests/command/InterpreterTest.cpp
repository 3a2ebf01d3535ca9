// The real belkarn-command, run as the shell runs it: BELKARN_DRIVE_C names a
// temporary drive, argv[1] is "/C line", descriptor 3 is a pipe whose answer
// is read back, standard input and output are pipes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "command/Confinement.h"
#include "generated/Version.h"
#include "support/handoff/ShellRules.h"
#include "tests/common/fixtures/RefusalReasons.h"
#include "tests/common/fixtures/SampleRules.h"

namespace fs = std::filesystem;

namespace {

// What the child finds as descriptor 3: a pipe that RunTail reads back, nothing at all, or a plain
// file named handoff beside the drive. With the last two RunTail still makes its pipe, but the
// child gets no writable end, so Dir comes back empty.
enum class Handoff { Pipe, Closed, File };

struct RunResult {
    std::string Out;
    std::string Err;
    std::string Dir;  // what came back on descriptor 3
    // Stays -1 until waitpid has answered. A child ended by a signal is stored as 128 plus the
    // signal number, so signal 11 reads as 139.
    int ExitCode = -1;
};

// Takes over fd and closes it. The loop ends when read returns 0, which on a pipe needs each write
// end to be closed, so a caller must first close its own copy or this waits forever. An
// interrupted read is retried; another read error ends the text with what has arrived so far.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

class Interpreter : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/belkarn-command-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The drive is one level below the temporary directory, so that outside can be its
        // neighbour and TearDown removes both by deleting the parent.
        Root = fs::path(pattern) / "drive";
        Outside = fs::path(pattern) / "outside";
        fs::create_directories(Root / "sub");
        fs::create_directories(Outside);
    }
    void TearDown() override { fs::remove_all(Root.parent_path()); }

    void Write(const fs::path& relative, const std::string& bytes, mode_t mode = 0644)
    {
        fs::path path = Root / relative;
        std::ofstream(path, std::ios::binary) << bytes;
        chmod(path.c_str(), mode);
        // A fixed time stamp keeps the listing's date and time columns known.
        struct utimbuf when {
            FixedTime, FixedTime
        };
        utime(path.c_str(), &when);
    }

    std::string Read(const fs::path& relative)
    {
        // A missing file reads as an empty string, the same as an empty one, so a test that must
        // tell them apart asks fs::exists as well.
        std::ifstream in(Root / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs argv[1] = tail with the host working directory cwd (inside the drive).
    RunResult RunTail(const std::vector<std::string>& args, const std::string& input = {},
                      Handoff handoff = Handoff::Pipe, const fs::path& cwd = {})
    {
        int in[2], out[2], err[2], dir[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        EXPECT_EQ(pipe(dir), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        fs::path handoffFile = Root.parent_path() / "handoff";
        if (handoff == Handoff::Pipe) posix_spawn_file_actions_adddup2(&actions, dir[1], 3);
        else if (handoff == Handoff::Closed) posix_spawn_file_actions_addclose(&actions, 3);
        else posix_spawn_file_actions_addopen(&actions, 3, handoffFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], dir[0], dir[1]})
            if (fd > 3) posix_spawn_file_actions_addclose(&actions, fd);
        int rules = GiveRules();
        if (rules >= 0) posix_spawn_file_actions_adddup2(&actions, rules, 4);
        if (!OnFive.empty()) posix_spawn_file_actions_addopen(&actions, 5, OnFive.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, (cwd.empty() ? Root : Root / cwd).c_str());
        std::string driveVar = "BELKARN_DRIVE_C=" + Root.string();
        std::vector<char*> env = {driveVar.data(), const_cast<char*>("TZ=UTC"),
                                  const_cast<char*>("PATH=/usr/bin:/bin")};
        if (RequireRules) env.push_back(const_cast<char*>("BELKARN_RULES=4"));
        for (std::string& extra : ExtraEnv) env.push_back(extra.data());
        env.push_back(nullptr);
        std::vector<char*> argv = {const_cast<char*>("COMMAND.COM")};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, BELKARN_COMMAND_EXE, &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (rules >= 0) close(rules);
        for (int fd : {in[0], out[1], err[1], dir[1]}) close(fd);
        EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(in[1]);
        RunResult result;
        result.Out = ReadAll(out[0]);
        result.Err = ReadAll(err[0]);
        result.Dir = ReadAll(dir[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    RunResult Run(const std::string& line, const std::string& input = {}, const fs::path& cwd = {})
    {
        return RunTail({"/C " + line}, input, Handoff::Pipe, cwd);
    }

    // The read end of a pipe holding Rules whole, or -1 when none are given.
    int GiveRules()
    {
        // Runs before the child exists, so the whole record must fit in the pipe's buffer or the
        // write would block. Closing the write end lets a reader meet the end right after the last
        // byte and so notice a record that is too short or too long. O_CLOEXEC keeps the original
        // read end out of the child; the copy made by dup2 on descriptor 4 does not carry that
        // flag and stays open.
        int ends[2];
        if (!Rules || pipe2(ends, O_CLOEXEC) != 0) return -1;
        EXPECT_EQ(write(ends[1], Rules->data(), Rules->size()), static_cast<ssize_t>(Rules->size()));
        close(ends[1]);
        return ends[0];
    }

    static constexpr time_t FixedTime = 1797951900;  // 12-22-26 3:05p UTC
    std::optional<std::string> Rules;                // the bytes on descriptor 4
    bool RequireRules = false;                       // BELKARN_RULES in the environment
    std::vector<std::string> ExtraEnv;               // more of the environment, "NAME=value"
    fs::path OnFive;                                 // a file opened as descriptor 5; empty: none
    fs::path Root;
    fs::path Outside;
};

// True when the directory last changed at least seconds ago.
bool SettledFor(const fs::path& dir, double seconds)
{
    struct stat st {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (stat(dir.c_str(), &st) != 0) return false;
    return double(now.tv_sec - st.st_ctim.tv_sec) + double(now.tv_nsec - st.st_ctim.tv_nsec) / 1e9 > seconds;
}

// The output with the free-space line (which the disk decides) left out.
std::string WithoutFreeLine(const std::string& out)
{
    // Cuts from the start of the line that holds the phrase to just past its line end. The phrase
    // is 13 characters with its CR LF, hence free + 13, and start + 2 keeps the line end before
    // it. For "a\r\n 9 bytes free\r\nb", free is 5 and start is 1, so "a\r\n" and "b" remain. Text
    // without the phrase comes back unchanged.
    std::size_t free = out.find(" bytes free\r\n");
    if (free == std::string::npos) return out;
    std::size_t start = out.rfind("\r\n", free);
    return out.substr(0, start + 2) + out.substr(free + 13);
}

TEST_F(Interpreter, RefusesAnythingButSlashC)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{},
                                                                                      {"DIR"},
                                                                                      {"/K DIR"},
                                                                                      {"/CDIR"},
                                                                                      {"/C", "DIR"},
                                                                                      {"--version", "/C DIR"},
                                                                                      {"/C DIR", "--help"},
                                                                                      {"--VERSION"},
                                                                                      {" --version"},
                                                                                      {"--version "},
                                                                                      {"-version"},
                                                                                      {"--help=x"}}) {
        RunResult r = RunTail(args);
        EXPECT_EQ(r.ExitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.Err, "Usage: belkarn-command /C command-line\n");
        EXPECT_EQ(r.Out, "");
    }
    for (const char* empty : {"/C", "/C ", "/c    "}) {
        RunResult r = RunTail({empty});
        EXPECT_EQ(r.ExitCode, 0) << empty;
        EXPECT_EQ(r.Out, "") << empty;
        EXPECT_EQ(r.Dir, "C:\\") << empty;
    }
}

// --version and --help only as the whole argument list: they answer, run
// nothing and hand nothing back on descriptor 3.
TEST_F(Interpreter, AnswersVersionAndHelpAndRunsNothing)
{
    RunResult version = RunTail({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "belkarn-command (Belkarn) " BELKARN_VERSION "\n");
    EXPECT_EQ(version.Dir, "");
    RunResult help = RunTail({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; the help may go on after its first line.
    EXPECT_EQ(help.Out.rfind("Usage: belkarn-command /C command-line\n", 0), 0u) << help.Out;
    EXPECT_EQ(help.Dir, "");
    // Run puts "/C " in front, so here the same word is a command line, and no command has that
    // name.
    RunResult asLine = Run("--version");
    EXPECT_EQ(asLine.Out, "Bad command or file name\r\n");
}

std::string RulesBytes(const ShellRulesRecord& rules)
{
    // The string is built with an explicit length, so zero bytes inside the encoded record do not
    // end it early.
    ShellRulesBytes bytes;
    EncodeShellRules(rules, bytes);
    return std::string(bytes.Bytes, bytes.Size);
}

// Started by the shell, the interpreter runs nothing without the shell's
// rules; the rules stay its own, unseen by the programs it starts.
TEST_F(Interpreter, RunsNothingWithoutTheShellsRules)
{
    // The script prints fd4-open only if descriptor 4 was passed on to it, so an answer of plain
    // "ran" proves that it was closed first. A program's own line ends come through untouched,
    // which is why "ran\n" is expected below and "ran\r\n" from ECHO.
    Write("sub/fds", "#!/bin/sh\ntest -e /proc/self/fd/4 && echo fd4-open; echo ran\n", 0555);
    const std::string refused = "Access denied - the shell's rules did not arrive, so no command runs\r\n";
    RequireRules = true;
    // Three ways the rules can fail to arrive: no pipe at all, the eight bytes BKRULES1 with
    // nothing after them, and a complete record with four bytes too many. All must be refused
    // alike, even for a harmless ECHO.
    for (std::optional<std::string> given : {std::optional<std::string>(), std::optional<std::string>("BKRULES1"),
                                             std::optional<std::string>(RulesBytes({}) + "more")}) {
        Rules = given;
        RunResult r = Run("ECHO ran");
        EXPECT_EQ(r.Out, refused) << (given ? *given : "no rules");
        EXPECT_EQ(r.ExitCode, 1);
    }
    // A record that holds no rules is still a valid answer from the shell, so commands run. What
    // counts is that it arrived whole.
    Rules = RulesBytes({});
    EXPECT_EQ(Run("ECHO ran").Out, "ran\r\n");
    EXPECT_EQ(Run("SUB\\FDS").Out, "ran\n");
    RequireRules = false;
    Rules.reset();
    EXPECT_EQ(Run("ECHO ran").Out, "ran\r\n") << "started by hand, not by the shell";
}

// Started by hand with a descriptor 5 that is no ruleset (one its caller
// left open), the interpreter runs the line unconfined, as without one, and
// no program it starts gets that descriptor: the interpreter keeps it
// close-on-exec, whichever way it starts a program.
TEST_F(Interpreter, ADescriptorFiveThatIsNoRulesetStaysOutOfItsPrograms)
{
    Write("fds", "#!/bin/sh\ntest -e /proc/self/fd/5 && echo fd5-open; echo ran\n", 0555);
    std::ofstream(Outside / "left-open") << "no ruleset";
    OnFive = Outside / "left-open";
    EXPECT_EQ(Run("ECHO ran").Out, "ran\r\n");
    EXPECT_EQ(Run("FDS").Out, "ran\n");
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(OnFive.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 5) != 5) _exit(2);
        bool runs = ConfineInterpreter();
        int flags = fcntl(5, F_GETFD);
        _exit(!runs ? 3 : flags < 0 ? 4 : (flags & FD_CLOEXEC) == 0 ? 5 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "3: the line may not run, 4: descriptor 5 closed, 5: it stays open across exec";
}

// The shell's rules judge the names a command resolves to, not the words
// typed: wildcards, templates, links inside the drive, the current
// directory, case and path steps all end in the same judged DOS path. The
// log and the list are never touched, listed on the protected list or not.
TEST_F(Interpreter, TheShellsRulesJudgeEveryResolvedName)
{
    fs::create_directories(Root / "dos");
    fs::create_directories(Root / "quickbbs");
    fs::create_directories(Root / "uploads");
    Write("dos/secret.txt", "secret");
    Write("dos/door", "#!/bin/sh\necho door\n", 0555);
    Write("quickbbs/system.log", "log");
    Write("quickbbs/protect.fls", "USERS.BBS\r\n");
    Write("quickbbs/users.bbs", "users");
    Write("uploads/x.log", "forged");
    Write("uploads/y.txt", "upload");
    Write("uploads/y.fls", "forged");
    fs::create_directory_symlink("dos", Root / "sys");
    fs::create_directory_symlink("quickbbs", Root / "logs");
    fs::create_hard_link(Root / "quickbbs/system.log", Root / "uploads/hard");
    Rules = RulesBytes(SampleRules({"USERS.BBS", "CONFIG.SYS"}));
    RequireRules = true;

    struct Case {
        const char* Line;
        const char* From;     // the current directory, below the root
        const char* Refusal;  // what follows the directory on descriptor 3; nullptr: allowed
    };
    const Case cases[] = {
        {"TYPE SYS\\SECRET.TXT", "", "DIR"},  // a link inside the drive to a locked directory
        {"COPY SYS\\*.* UPLOADS", "", "DIR"},
        {"CD SYS", "", "DIR"},
        {"DIR SYS", "", "DIR"},
        {"TYPE SECRET.TXT", "dos", "DIR"},  // the current directory
        {"TYPE ..\\DOS\\SECRET.TXT", "uploads", "DIR"},
        {"SYS\\DOOR", "", "DIR"},  // a program by its DOS path
        {"COPY CON SYS\\NEW.TXT", "", "DIR"},
        {"MD DOS2", "", "DIR"},                                  // a substring, as on the typed line
        {"COPY UPLOADS\\X.LOG QUICKBBS\\SYSTEM.L*", "", "LOG"},  // a template
        {"COPY UPLOADS\\Y.FLS QUICKBBS\\PROTECT.*", "", "LIST"},
        {"DEL QUICKBBS\\SYSTEM.LOG", "", "LOG"},
        {"TYPE quickbbs\\system.log", "", "LOG"},
        {"TYPE C:/QUICKBBS/./SYSTEM.LOG", "", "LOG"},
        {"TYPE LOGS\\SYSTEM.LOG", "", "LOG"},  // a directory link
        {"TYPE UPLOADS\\HARD", "", "LOG"},     // a second name of the same file
        {"DIR QUICKBBS\\SYSTEM.LOG", "", "LOG"},
        {"COPY QUICKBBS\\USERS.B?S UPLOADS", "", "ENTRY 1"},
        {"COPY QUICKBBS\\*.* UPLOADS", "", "LIST"},       // the first refused name, in listing order
        {"REN UPLOADS\\X.LOG USERS.BBS", "", "ENTRY 1"},  // the new name
        {"DEL ..\\QUICKBBS\\USERS.BBS", "uploads", "ENTRY 1"},
        {"DIR QUICKBBS", "", nullptr},  // names are listed, not read
        {"TYPE UPLOADS\\Y.TXT", "", nullptr},
        {"COPY UPLOADS\\Y.TXT UPLOADS\\Z.TXT", "", nullptr},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.Line, {}, c.From);
        std::size_t cut = r.Dir.find('\n');
        std::string refusal = cut == std::string::npos ? "" : r.Dir.substr(cut + 1);
        if (c.Refusal == nullptr) {
            EXPECT_EQ(refusal, "") << c.Line;
            EXPECT_EQ(r.Out.find("reply"), std::string::npos) << c.Line << "\n" << r.Out;
            continue;
        }
        EXPECT_EQ(refusal, c.Refusal) << c.Line;
        std::string reply = std::string(c.Refusal) == "DIR" ? "dir reply" : "locked reply";
        EXPECT_EQ(r.Out, reply + "\r\n") << c.Line;
        EXPECT_EQ(r.ExitCode, 1) << c.Line;
    }
    EXPECT_EQ(Read("quickbbs/system.log"), "log");
    EXPECT_EQ(Read("quickbbs/protect.fls"), "USERS.BBS\r\n");
    EXPECT_EQ(Read("quickbbs/users.bbs"), "users");
    EXPECT_EQ(Read("dos/secret.txt"), "secret");
    EXPECT_EQ(Read("uploads/x.log"), "forged");
    EXPECT_FALSE(fs::exists(Root / "dos2"));
    EXPECT_FALSE(fs::exists(Root / "dos/new.txt"));
    EXPECT_FALSE(fs::exists(Root / "uploads/users.bbs"));
    EXPECT_FALSE(fs::exists(Root / "uploads/secret.txt"));
    EXPECT_FALSE(fs::exists(Root / "uploads/system.log"));
    EXPECT_EQ(Read("uploads/z.txt"), "upload");
}

TEST_F(Interpreter, SimpleCommandsWriteDosText)
{
    struct Case {
        const char* Line;
        const char* Out;
    };
    // Each row runs in a new process, so ECHO OFF in one of them has no effect on the next. The
    // redirection signs are refused even inside the text of an ECHO.
    const Case cases[] = {
        {"VER", "\r\nBelkarn Command Interpreter version " BELKARN_VERSION "\r\n\r\n"},
        {"ver", "\r\nBelkarn Command Interpreter version " BELKARN_VERSION "\r\n\r\n"},
        {"ECHO Hello  world", "Hello  world\r\n"},
        {"ECHO", "ECHO is on\r\n"},
        {"ECHO.", "\r\n"},
        {"ECHO OFF", ""},
        {"REM anything at all", ""},
        {"EXIT", ""},
        {"VOL", "\r\n Volume in drive C is BELKARN\r\n"},
        {"VOL D:", "Invalid drive specification\r\n"},
        {"CLS", "\x1b[H\x1b[2J"},
        {"C:", ""},
        {"D:", "Invalid drive specification\r\n"},
        {"NOSUCH", "Bad command or file name\r\n"},
        {"DIR > LIST.TXT", "Redirection and pipes are not available\r\n"},
        {"TYPE < SUB", "Redirection and pipes are not available\r\n"},
        {"ECHO a|b", "Redirection and pipes are not available\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.Line).Out, c.Out) << c.Line;
    // The refusal has to come before a target file is opened. Both spellings are checked because
    // the host tells them apart and new names are made in lower case.
    EXPECT_FALSE(fs::exists(Root / "list.txt"));
    EXPECT_FALSE(fs::exists(Root / "LIST.TXT"));
    // Only the fixed beginning is compared, since the rest depends on the clock.
    EXPECT_TRUE(Run("DATE").Out.starts_with("Current date is "));
    EXPECT_TRUE(Run("TIME").Out.starts_with("Current time is "));
}

TEST_F(Interpreter, ChangesDirectoryAndHandsItBack)
{
    fs::create_directories(Root / "sub" / "deep");
    struct Case {
        const char* Line;
        const char* From;  // host working directory below the drive root
        const char* Out;
        const char* Dir;
    };
    const Case cases[] = {
        {"CD", "sub", "C:\\SUB\r\n", "C:\\SUB"},
        {"CD C:", "sub", "C:\\SUB\r\n", "C:\\SUB"},
        {"CD SUB", "", "", "C:\\SUB"},
        {"cd sub\\deep", "", "", "C:\\SUB\\DEEP"},
        {"CD..", "sub/deep", "", "C:\\SUB"},
        {"CD\\", "sub/deep", "", "C:\\"},
        {"CD ..", "", "", "C:\\"},  // ".." stops at the root
        {"CD \\..\\..", "sub", "", "C:\\"},
        {"CD C:..", "sub/deep", "", "C:\\SUB"},
        {"CD ...", "sub", "Invalid directory\r\n", "C:\\SUB"},
        {"CD D:\\", "sub", "Invalid drive specification\r\n", "C:\\SUB"},
        {"CD NOSUCH", "sub", "Invalid directory\r\n", "C:\\SUB"},
        {"CD SUB DEEP", "", "Too many parameters\r\n", "C:\\"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.Line, {}, c.From);
        EXPECT_EQ(r.Out, c.Out) << c.Line;
        EXPECT_EQ(r.Dir, c.Dir) << c.Line;
    }
}

TEST_F(Interpreter, HandoffOnlyGoesToAPipe)
{
    // A closed descriptor 3 must not turn a successful command into a failure.
    RunResult closed = RunTail({"/C CD SUB"}, {}, Handoff::Closed);
    EXPECT_EQ(closed.ExitCode, 0);
    EXPECT_EQ(closed.Out, "");
    RunResult file = RunTail({"/C CD SUB"}, {}, Handoff::File);
    EXPECT_EQ(file.ExitCode, 0);
    // The child opens this file empty, so a size of 0 shows that the interpreter recognised
    // something other than a pipe and wrote nothing to it.
    EXPECT_EQ(fs::file_size(Root.parent_path() / "handoff"), 0u);
    // Every way out answers, also a failed command and a bad argument.
    EXPECT_EQ(Run("TYPE NOSUCH", {}, "sub").Dir, "C:\\SUB");
    EXPECT_EQ(RunTail({"/X"}, {}, Handoff::Pipe, "sub").Dir, "C:\\SUB");
}

TEST_F(Interpreter, ListsADirectoryInDosForm)
{
    Write("readme.txt", "hello\r\n");
    Write("sub/a.txt", "x");
    Write("Long File Name.text", "12345");
    struct utimbuf when {
        FixedTime, FixedTime
    };
    utime((Root / "sub").c_str(), &when);
    utime(Root.c_str(), &when);
    RunResult r = Run("DIR");
    EXPECT_EQ(WithoutFreeLine(r.Out),
              "\r\n Volume in drive C is BELKARN\r\n Directory of C:\\\r\n\r\n"
              "LONG FILE NAME.TEXT         5 12-22-26  3:05p\r\n"
              "README   TXT        7 12-22-26  3:05p\r\n"
              "SUB          <DIR>    12-22-26  3:05p\r\n"
              "        3 file(s)           12 bytes\r\n");
    EXPECT_NE(r.Out.find(" bytes free\r\n"), std::string::npos);

    RunResult sub = Run("DIR SUB");
    EXPECT_NE(sub.Out.find(" Directory of C:\\SUB\r\n"), std::string::npos);
    EXPECT_NE(sub.Out.find("..           <DIR>"), std::string::npos);
    EXPECT_NE(sub.Out.find("A        TXT        1 12-22-26  3:05p\r\n"), std::string::npos);

    EXPECT_EQ(WithoutFreeLine(Run("DIR /W").Out),
              "\r\n Volume in drive C is BELKARN\r\n Directory of C:\\\r\n\r\n"
              "LONG FILE NAME.TEXT README.TXT      [SUB]\r\n"
              "        3 file(s)           12 bytes\r\n");
    EXPECT_NE(Run("DIR *.TXT").Out.find("        1 file(s)            7 bytes\r\n"), std::string::npos);
    EXPECT_NE(Run("DIR *").Out.find("        3 file(s)"), std::string::npos);  // "*" is "*.*"
    EXPECT_NE(Run("dir sub\\*.txt").Out.find("A        TXT"), std::string::npos);
    EXPECT_EQ(Run("DIR *.NONE").Out,
              "\r\n Volume in drive C is BELKARN\r\n Directory of C:\\\r\n\r\nFile not found\r\n");
    EXPECT_EQ(Run("DIR /P").Out, "Invalid switch - /P\r\n");
    EXPECT_EQ(Run("DIR D:\\").Out, "Invalid drive specification\r\n");
}

TEST_F(Interpreter, HostNamesDosCannotTypeAreShownSafely)
{
    // A file made on the host can hold bytes that no DOS command can type. Printed raw, this name
    // would send the terminal a clear-screen sequence, so control bytes must appear as "?".
    Write("bad\x1b[2Jname", "e");
    Write("tab\tname.txt", "t");
    RunResult r = Run("DIR");
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.Out.find("BAD?[2JNAME"), std::string::npos);
    EXPECT_NE(r.Out.find("TAB?NAME.TXT"), std::string::npos);
    // A wildcard still reaches them, so they can be cleaned away.
    EXPECT_EQ(Run("DEL *.*", "y\n").Out, "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n");
    EXPECT_FALSE(fs::exists(Root / "bad\x1b[2Jname"));
    EXPECT_FALSE(fs::exists(Root / "tab\tname.txt"));
}

TEST_F(Interpreter, NamesThatDifferOnlyInCase)
{
    Write("readme.txt", "lower");
    Write("README.TXT", "upper");
    RunResult dir = Run("DIR");
    EXPECT_NE(dir.Out.find("        3 file(s)           10 bytes"), std::string::npos);  // and SUB
    EXPECT_EQ(Run("TYPE README.TXT").Out, "upper");                                      // the exact-case name wins
    EXPECT_EQ(Run("DEL README.TXT").Out, "");
    EXPECT_FALSE(fs::exists(Root / "README.TXT"));
    EXPECT_EQ(Read("readme.txt"), "lower");
}

// DIR of one name lists every entry that is the name but for case, and for
// a name without an extension the same with its dot (one name to DOS),
// alike when the interpreter reads the directory and when it answers from
// its summary of it (once the directory has settled).
TEST_F(Interpreter, ListingOneNameShowsEveryCaseVariantOfIt)
{
    for (const char* name : {"notes.txt", "Notes.txt", "NOTES.TXT", "notes.txt.old", "a", "A", "a.", "ab"})
        Write(name, "x");
    struct Case {
        const char* Line;
        const char* Count;
    };
    const Case cases[] = {
        {"DIR NOTES.TXT", "        3 file(s)            3 bytes\r\n"},
        {"DIR notes.txt", "        3 file(s)            3 bytes\r\n"},
        {"DIR A", "        3 file(s)            3 bytes\r\n"},
        {"DIR A.", "        3 file(s)            3 bytes\r\n"},
        {"DIR AB.", "        1 file(s)            1 bytes\r\n"},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases)
            EXPECT_NE(Run(c.Line).Out.find(c.Count), std::string::npos) << c.Line << " " << Run(c.Line).Out;
        EXPECT_NE(Run("DIR NOSUCH.TXT").Out.find("File not found"), std::string::npos);
        // Then once more when the directory has settled (bounded wait).
        for (int wait = 0; pass == 0 && !SettledFor(Root, 0.03) && wait < 300; ++wait) poll(nullptr, 0, 10);
    }
}

TEST_F(Interpreter, LinksStayInsideTheDrive)
{
    std::ofstream(Outside / "secret.txt") << "secret";
    fs::create_directory_symlink(Root / "sub", Root / "inlink");
    fs::create_directory_symlink(Outside, Root / "outlink");
    fs::create_symlink(Outside / "secret.txt", Root / "passwd");
    Write("sub/a.txt", "inside");
    EXPECT_EQ(Run("TYPE INLINK\\A.TXT").Out, "inside");
    EXPECT_EQ(Run("CD INLINK").Out, "");
    struct Case {
        const char* Line;
        std::string Out;
    };
    // DOS's message, then the boundary as the reason on a line of its own.
    const std::string passwd = "C:\\PASSWD leads outside the drive through a link\r\n";
    const std::string outlink = "C:\\OUTLINK leads outside the drive through a link\r\n";
    const std::string copied = "        0 file(s) copied\r\n";
    const Case cases[] = {
        {"TYPE OUTLINK\\SECRET.TXT",
         "File not found\r\nC:\\OUTLINK\\SECRET.TXT leads outside the drive through a link\r\n"},
        {"TYPE PASSWD", "File not found\r\n" + passwd},
        {"CD OUTLINK", "Invalid directory\r\n" + outlink},
        // Missing for DOS, but the name is taken: never replaced.
        {"COPY SUB\\A.TXT PASSWD", "Access denied\r\n" + passwd + copied},
        {"COPY SUB\\A.TXT OUTLINK", "Access denied\r\n" + outlink + copied},
        {"COPY SUB\\A.TXT OUTLINK\\NEW.TXT",
         "Path not found\r\nC:\\OUTLINK\\NEW.TXT leads outside the drive through a link\r\n" + copied},
        {"COPY PASSWD SUB", "File not found\r\n" + passwd + copied},
        {"DEL PASSWD", "File not found\r\n" + passwd},
        {"REN OUTLINK\\*.TXT *.OLD", "Duplicate file name or file not found\r\n" + outlink},
        {"DIR OUTLINK\\*.*", "\r\n Volume in drive C is BELKARN\r\n\r\nFile not found\r\n" + outlink},
        {"MD OUTLINK\\NEW",
         "Unable to create directory\r\nC:\\OUTLINK\\NEW leads outside the drive through a link\r\n"},
        {"RD OUTLINK", "Invalid path, not directory, or directory not empty\r\n" + outlink},
        // A name that is simply missing has no such line.
        {"TYPE NOSUCH.TXT", "File not found\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.Line).Out, c.Out) << c.Line;
    RunResult dir = Run("DIR");
    EXPECT_NE(dir.Out.find("INLINK"), std::string::npos);
    EXPECT_EQ(dir.Out.find("OUTLINK"), std::string::npos);
    EXPECT_EQ(dir.Out.find("PASSWD"), std::string::npos);
    EXPECT_EQ(dir.Out.find(Outside.string()), std::string::npos);
    std::ifstream in(Outside / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
    EXPECT_FALSE(fs::exists(Outside / "new"));
    EXPECT_FALSE(fs::exists(Outside / "new.txt"));
}

// Where the directory that a change needs is one whose entries callers do
// not change (the drive root, and the directories on the way to the shell's
// log and list, which the kernel's confinement holds; here their read-only
// attribute refuses the same changes), DOS's message is followed by the
// reason. A refusal by the file itself, or by any other directory, keeps
// DOS's message alone.
TEST_F(Interpreter, RefusalsInTheDirectoriesCallersDoNotChangeSayWhy)
{
    fs::create_directories(Root / "quickbbs");
    fs::create_directories(Root / "uploads");
    fs::create_directories(Root / "locked");
    Write("notes.txt", "notes");
    Write("old.txt", "old");
    Write("readonly.txt", "kept", 0444);
    Write("quickbbs/users.bbs", "users");
    Write("uploads/a.txt", "a");
    Rules = RulesBytes(SampleRules({}));
    for (const char* dir : {"", "quickbbs", "locked"}) chmod((Root / dir).c_str(), 0555);
    const std::string& root = RefusalReasons::Root;
    const std::string& quickbbs = RefusalReasons::Quickbbs;
    const std::string& copied = RefusalReasons::NoneCopied;
    struct Case {
        const char* Line;
        std::string Out;
    };
    const Case cases[] = {
        {"COPY UPLOADS\\A.TXT C:\\", "Access denied\r\n" + root + copied},
        {"COPY UPLOADS\\A.TXT OLD.TXT", "Access denied\r\n" + root + copied},
        {"DEL NOTES.TXT", "Access denied\r\n" + root},
        {"REN NOTES.TXT NEW.TXT", "Access denied\r\n" + root},
        {"MD NEW", "Unable to create directory\r\n" + root},
        {"RD UPLOADS", "Access denied\r\n" + root},
        {"COPY UPLOADS\\A.TXT QUICKBBS", "Access denied\r\n" + quickbbs + copied},
        {"DEL QUICKBBS\\USERS.BBS", "Access denied\r\n" + quickbbs},
        {"MD QUICKBBS\\NEW", "Unable to create directory\r\n" + quickbbs},
        // The file's own refusal, a name already taken, another directory.
        {"COPY UPLOADS\\A.TXT READONLY.TXT", "Access denied\r\n" + copied},
        {"DEL READONLY.TXT", "Access denied\r\n"},
        {"MD UPLOADS", "Unable to create directory\r\n"},
        {"COPY UPLOADS\\A.TXT LOCKED", "Access denied\r\n" + copied},
        {"MD LOCKED\\NEW", "Unable to create directory\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.Line).Out, c.Out) << c.Line;
    for (const char* dir : {"", "quickbbs", "locked"}) chmod((Root / dir).c_str(), 0755);
    EXPECT_EQ(Read("notes.txt"), "notes");
    EXPECT_EQ(Read("old.txt"), "old");
}

TEST_F(Interpreter, LongLinesAreTakenWhole)
{
    std::string text(250, 'x');
    EXPECT_EQ(Run("ECHO " + text).Out, text + "\r\n");
    // 255 bytes is the longest file name Linux file systems commonly allow, so names of this
    // length can really exist on the drive.
    std::string name(255, 'A');
    EXPECT_EQ(Run("TYPE " + name).Out, "File not found\r\n");
    EXPECT_EQ(Run(name).Out, "Bad command or file name\r\n");
    // A name longer than a DOS text is never cut down to another file's name.
    Write(std::string(255, 'b'), "cut");
    EXPECT_EQ(Run("TYPE .\\" + std::string(255, 'B')).Out, "File not found\r\n");
}

TEST_F(Interpreter, CopiesFiles)
{
    Write("a.txt", "alpha");
    Write("b.txt", "beta");
    Write("c.doc", "gamma");
    EXPECT_EQ(Run("COPY A.TXT SUB").Out, "        1 file(s) copied\r\n");
    EXPECT_EQ(Read("sub/a.txt"), "alpha");
    EXPECT_EQ(Run("COPY *.TXT SUB\\*.BAK").Out, "A.TXT\r\nB.TXT\r\n        2 file(s) copied\r\n");
    EXPECT_EQ(Read("sub/b.bak"), "beta");
    EXPECT_EQ(Run("COPY C.DOC NEW.DOC").Out, "        1 file(s) copied\r\n");
    EXPECT_EQ(Read("new.doc"), "gamma");
    EXPECT_EQ(Run("COPY *.TXT ALL.TXT").Out, "A.TXT\r\nB.TXT\r\n        1 file(s) copied\r\n");
    EXPECT_EQ(Read("all.txt"), "alphabeta");
    EXPECT_EQ(Run("COPY SUB\\A.TXT").Out, "        1 file(s) copied\r\n");     // into the current directory
    EXPECT_EQ(Run("COPY NUL EMPTY.TXT").Out, "        1 file(s) copied\r\n");  // a device as source
    EXPECT_EQ(Read("empty.txt"), "");

    struct Case {
        const char* Line;
        const char* Out;
    };
    const Case faults[] = {
        {"COPY A.TXT", "File cannot be copied onto itself\r\n        0 file(s) copied\r\n"},
        {"COPY A.TXT .\\a.txt", "File cannot be copied onto itself\r\n        0 file(s) copied\r\n"},
        {"COPY *.TXT A.TXT", "File cannot be copied onto itself\r\n        0 file(s) copied\r\n"},
        {"COPY NOSUCH.TXT SUB", "File not found\r\n        0 file(s) copied\r\n"},
        {"COPY A.TXT NOSUCH\\X.TXT", "Path not found\r\n        0 file(s) copied\r\n"},
        {"COPY", "Required parameter missing\r\n"},
        {"COPY A B C", "Too many parameters\r\n"},
        {"COPY A.TXT D:\\", "Invalid drive specification\r\n"},
    };
    for (const Case& c : faults) EXPECT_EQ(Run(c.Line).Out, c.Out) << c.Line;
    EXPECT_EQ(Read("a.txt"), "alpha");
    EXPECT_EQ(Read("all.txt"), "alphabeta");
}

TEST_F(Interpreter, CopyOntoAReadOnlyFileIsRefused)
{
    Write("a.txt", "new");
    Write("locked.txt", "keep", 0444);
    EXPECT_EQ(Run("COPY A.TXT LOCKED.TXT").Out, "Access denied\r\n        0 file(s) copied\r\n");
    EXPECT_EQ(Read("locked.txt"), "keep");
}

TEST_F(Interpreter, DeletesFiles)
{
    Write("a.txt", "a");
    Write("b.txt", "b");
    Write("keep.doc", "k");
    Write("locked.txt", "l", 0444);
    // The host would let the owner remove this file, since unlinking asks for write permission on
    // the directory and not on the file. The refusal is the interpreter's own reading of mode 0444
    // as read-only.
    EXPECT_EQ(Run("DEL LOCKED.TXT").Out, "Access denied\r\n");
    EXPECT_TRUE(fs::exists(Root / "locked.txt"));
    EXPECT_EQ(Run("ERASE A.TXT").Out, "");
    EXPECT_FALSE(fs::exists(Root / "a.txt"));
    EXPECT_EQ(Run("DEL *.TXT").Out, "Access denied\r\n");  // b.txt goes, the read-only one stays
    EXPECT_FALSE(fs::exists(Root / "b.txt"));
    EXPECT_TRUE(fs::exists(Root / "locked.txt"));
    EXPECT_EQ(Run("DEL NOSUCH.TXT").Out, "File not found\r\n");
    EXPECT_EQ(Run("DEL").Out, "Required parameter missing\r\n");

    const std::string question = "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n";
    // Any wildcard that covers all files asks first, and only a clear yes deletes. An answer that
    // is neither yes nor no repeats just the second line of the question, so "maybe" and then "N"
    // shows it twice.
    EXPECT_EQ(Run("DEL *.*", "n\n").Out, question);
    EXPECT_EQ(Run("DEL *", "").Out, question);  // end of input answers no
    EXPECT_EQ(Run("DEL *.*", "maybe\nN\n").Out, question + "Are you sure (Y/N)?\r\n");
    EXPECT_TRUE(fs::exists(Root / "keep.doc"));
    Write("sub/x.txt", "x");
    EXPECT_EQ(Run("DEL SUB", "y\n").Out, question);  // a directory named whole means all its files
    EXPECT_FALSE(fs::exists(Root / "sub/x.txt"));
    EXPECT_TRUE(fs::exists(Root / "sub"));
}

TEST_F(Interpreter, MakesAndRemovesDirectories)
{
    struct Case {
        const char* Line;
        const char* Out;
    };
    Write("sub/a.txt", "a");
    // The rows build on each other: the first creates NEW, the second finds the name taken, and
    // the last removes it again. RD has one message for a directory that is not empty, a file, a
    // missing name and the root.
    const Case cases[] = {
        {"MD NEW", ""},
        {"MD NEW", "Unable to create directory\r\n"},
        {"MD SUB\\A.TXT", "Unable to create directory\r\n"},
        {"MD NOSUCH\\NEW", "Unable to create directory\r\n"},
        {"MD A*B", "Unable to create directory\r\n"},
        {"MKDIR", "Required parameter missing\r\n"},
        {"RD SUB", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD SUB\\A.TXT", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD NOSUCH", "Invalid path, not directory, or directory not empty\r\n"},
        {"RD \\", "Invalid path, not directory, or directory not empty\r\n"},
        {"RMDIR NEW", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.Line).Out, c.Out) << c.Line;
    EXPECT_FALSE(fs::exists(Root / "new"));
    EXPECT_TRUE(fs::exists(Root / "sub/a.txt"));
    EXPECT_EQ(Run("MD Mixed").Out, "");
    EXPECT_TRUE(fs::is_directory(Root / "mixed"));  // new names are lower case
    fs::create_directories(Root / "mixed" / "in");
    // The path is spelled from the root, so the match with the current directory has to be made on
    // resolved paths. Linux itself would allow removing an empty directory that a process is
    // working in.
    EXPECT_EQ(Run("RD \\MIXED\\IN", {}, "mixed/in").Out, "Invalid path, not directory, or directory not empty\r\n");
    EXPECT_TRUE(fs::exists(Root / "mixed" / "in"));  // never the current directory
}

// The serial ports are shut: reading one would wait for a line nobody
// writes to (here a FIFO standing in for the modem).
TEST_F(Interpreter, ReachesNoSerialLine)
{
    ASSERT_EQ(mkfifo((Root / "modem").c_str(), 0666), 0);
    ExtraEnv = {"BELKARN_COM1=" + (Root / "modem").string(), "BELKARN_COM2=" + (Root / "modem").string()};
    Write("a.txt", "a");
    for (const char* line : {"TYPE AUX", "TYPE COM1", "TYPE SUB\\COM2.TXT", "COPY AUX A.TXT", "COPY COM1: A.TXT"})
        EXPECT_EQ(Run(line).Out.substr(0, 13), "Access denied") << line;
    const std::string why =
        "Callers cannot open the serial ports (AUX, COM1-COM8): the shell alone watches the line\r\n";
    EXPECT_EQ(Run("COPY A.TXT COM2").Out, "Access denied\r\n" + why + "        0 file(s) copied\r\n");
    EXPECT_EQ(Run("COPY AUX A.TXT").Out, "Access denied\r\n" + why + "        0 file(s) copied\r\n");
    EXPECT_EQ(Run("TYPE COM1").Out, "Access denied\r\n" + why);
    EXPECT_EQ(Read("a.txt"), "a");
    EXPECT_EQ(Run("TYPE NUL").Out, "");
}

TEST_F(Interpreter, TypesFilesSafely)
{
    Write("text.txt", "line one\r\nline two\r\n");
    Write("binary.bin", std::string("ok\x1b]0;title\x07") + '\0' +
                            "\x7f\x1a"
                            "after");
    EXPECT_EQ(Run("TYPE TEXT.TXT").Out, "line one\r\nline two\r\n");
    EXPECT_EQ(Run("TYPE BINARY.BIN").Out, "ok.]0;title...");  // stops at the end-of-file byte
    EXPECT_EQ(Run("TYPE SUB").Out, "Access denied\r\n");
    EXPECT_EQ(Run("TYPE NOSUCH").Out, "File not found\r\n");
    EXPECT_EQ(Run("TYPE *.TXT").Out, "File not found\r\n");
    EXPECT_EQ(Run("TYPE NUL").Out, "");
    EXPECT_EQ(Run("TYPE").Out, "Required parameter missing\r\n");
}

TEST_F(Interpreter, RenamesFiles)
{
    Write("a.txt", "a");
    Write("b.txt", "b");
    Write("c.doc", "c");
    EXPECT_EQ(Run("REN *.TXT *.BAK").Out, "");
    EXPECT_EQ(Read("a.bak"), "a");
    EXPECT_EQ(Read("b.bak"), "b");
    // The target already exists, so neither file may change: a plain rename on the host would
    // silently replace a.bak.
    EXPECT_EQ(Run("RENAME C.DOC A.BAK").Out, "Duplicate file name or file not found\r\n");
    EXPECT_EQ(Read("c.doc"), "c");
    EXPECT_EQ(Read("a.bak"), "a");
    EXPECT_EQ(Run("REN NOSUCH X").Out, "Duplicate file name or file not found\r\n");
    // The new name must be a bare name; REN does not move a file to another directory.
    EXPECT_EQ(Run("REN C.DOC SUB\\C.DOC").Out, "Invalid parameter\r\n");
    EXPECT_EQ(Run("REN C.DOC").Out, "Required parameter missing\r\n");
    EXPECT_EQ(Run("REN C.DOC A B").Out, "Too many parameters\r\n");
}

// External programs live in the drive; these are scripts whose interpreter
// the operator's system provides.
TEST_F(Interpreter, RunsProgramsInsideTheDrive)
{
    // Reports what a started program sees: its arguments, its host directory and whether
    // descriptor 3 leaked into it. The expected output has no fd3-open line, so the hand-off must
    // be closed for programs. The two blanks in "SHOW one  two" vanish because the words arrive as
    // separate arguments.
    Write("sub/show", "#!/bin/sh\necho \"args:$*\"; pwd; test -e /proc/self/fd/3 && echo fd3-open; exit 7\n", 0555);
    Write("sub/reader", "#!/bin/sh\nread line; echo \"got:$line\"\n", 0555);
    Write("sub/crash", "#!/bin/sh\nkill -SEGV $$\n", 0555);
    Write("sub/plain", "#!/bin/sh\necho never\n", 0644);
    RunResult r = Run("SHOW one  two", {}, "sub");
    EXPECT_EQ(r.Out, "args:one two\n" + (Root / "sub").string() + "\n");
    // The program's exit code becomes the interpreter's own, and the directory is still handed
    // back.
    EXPECT_EQ(r.ExitCode, 7);
    EXPECT_EQ(r.Dir, "C:\\SUB");
    EXPECT_EQ(Run("\\SUB\\SHOW x").Out, "args:x\n" + Root.string() + "\n");  // by DOS path, run here
    EXPECT_EQ(Run("READER", "typed\n", "sub").Out, "got:typed\n");
    Write("sub/tool.com", "#!/bin/sh\necho tool\n", 0555);
    EXPECT_EQ(Run("TOOL", {}, "sub").Out, "tool\n");  // a name without extension also tries .COM
    RunResult crash = Run("CRASH", {}, "sub");
    EXPECT_EQ(crash.ExitCode, 128 + SIGSEGV);
    EXPECT_EQ(crash.Dir, "C:\\SUB");
    // Each of these fails for its own reason, yet the answer is the same: PLAIN has no execute
    // bit, SHOW.EXE and ..\SHOW do not exist, the steps up stop at the drive's root, and S* is not
    // expanded for a command name.
    for (const char* line : {"PLAIN", "SHOW.EXE", "..\\SHOW", "/bin/true", "\\..\\..\\..\\bin\\true", "S*"})
        EXPECT_EQ(Run(line, {}, "sub").Out, "Bad command or file name\r\n") << line;
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A program that the account may write never runs (write xor execute), and
// a copy keeps execute bits only when every source was a program; it never
// gives them to a file that had none.
TEST_F(Interpreter, CopyNeverMakesAProgramOfText)
{
    // prog and other differ in the owner's write bit, and that alone decides which of them runs.
    Write("prog", "#!/bin/sh\necho operator\n", 0755);
    Write("other", "#!/bin/sh\necho other\n", 0555);
    Write("note.txt", "#!/bin/sh\necho user\n");
    EXPECT_TRUE(Run("PROG").Out.starts_with("Access denied - C:\\PROG ")) << "writable by the account";
    EXPECT_EQ(Run("OTHER").Out, "other\n");
    EXPECT_EQ(Run("COPY OTHER PROG").Out, "        1 file(s) copied\r\n");  // a program copied stays one
    EXPECT_EQ(ModeOf(Root / "prog"), 0755u);
    EXPECT_EQ(Run("COPY NOTE.TXT PROG").Out, "        1 file(s) copied\r\n");
    // All execute bits are gone and the rest is kept: 0755 without 0111 is 0644. Otherwise a user
    // could put text into an existing program and run it.
    EXPECT_EQ(ModeOf(Root / "prog"), 0644u);
    EXPECT_EQ(Read("prog"), "#!/bin/sh\necho user\n");
    EXPECT_EQ(Run("PROG").Out, "Bad command or file name\r\n");
    // The bits are put back so that the joining form of COPY, with a wildcard source, starts from
    // a program too.
    chmod((Root / "prog").c_str(), 0755);
    EXPECT_EQ(Run("COPY *.TXT PROG").Out, "NOTE.TXT\r\n        1 file(s) copied\r\n");  // joined, too
    EXPECT_EQ(ModeOf(Root / "prog"), 0644u);
    EXPECT_EQ(Run("COPY OTHER NEW").Out, "        1 file(s) copied\r\n");
    // A new file gets no execute bits even when its source has them; PROG kept its bits above
    // because it already had them.
    EXPECT_EQ(ModeOf(Root / "new") & 0111, 0u) << "no command makes a file executable";
    EXPECT_EQ(Run("COPY OTHER OTHER.BAK").Out, "        1 file(s) copied\r\n");
    EXPECT_EQ(Run("DIR").Out.find(".BELKARN"), std::string::npos) << "nothing left beside the copies";
}

TEST_F(Interpreter, ProgramsOutsideTheDriveNeverRun)
{
    // The file is a working program with execute bits, so only its place outside the drive can
    // stop it. The answer is the one for a missing name, not the "Access denied" that a writable
    // program inside the drive gets.
    std::ofstream(Outside / "tool") << "#!/bin/sh\necho ran\n";
    chmod((Outside / "tool").c_str(), 0755);
    fs::create_symlink(Outside / "tool", Root / "tool");
    fs::create_directory_symlink(Outside, Root / "out");
    for (const char* line : {"TOOL", "OUT\\TOOL", "../outside/tool"})
        EXPECT_EQ(Run(line).Out, "Bad command or file name\r\n") << line;
}

// A file-size limit (the host's way of a full disk) is a write error that
// COPY reports and cleans up after; it must not kill the interpreter.
TEST_F(Interpreter, CopyPastAFileSizeLimitIsAWriteError)
{
    Write("big.bin", std::string(100000, 'x'));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered, because an ordinary process cannot raise its hard limit
    // again. The child inherits the limit, while the pipes are not subject to it. By default a
    // write past it raises SIGXFSZ, which ends the process, so exit code 1 below shows that the
    // interpreter survived it.
    rlimit small{0, old.rlim_max};  // the first write already lies past the limit
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunResult r = Run("COPY BIG.BIN COPY.BIN");
    // Restored before the result is checked, so that a failing check cannot leave the limit in
    // force for later tests in this process.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(r.ExitCode, 1) << r.Out;
    EXPECT_NE(r.Out.find("Insufficient disk space"), std::string::npos) << r.Out;
    EXPECT_FALSE(fs::exists(Root / "copy.bin"));
}

}  // namespace
