// ExecProgram with real child programs: exec_probe stands behind COMMAND.COM
// (or belkarn-command) in a temporary drive and reports what it was given.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/dos/DosPath.h"
#include "support/handoff/ShellRules.h"
#include "tests/common/fixtures/SampleRules.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"

namespace fs = std::filesystem;

namespace {

class ExecTest : public ::testing::Test {
protected:
    fs::path Root;

    void SetUp() override
    {
        char pattern[] = "/tmp/belkarn-exec-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        fs::create_directories(Root / "sub" / "sub2");
        fs::create_directories(Root / "sub2");
        fs::create_directories(Root / "sub2\x01");
        fs::create_directories(Root / std::string(252, 'a'));
        fs::create_directories(Root / "bin");
        ASSERT_EQ(chdir(Root.c_str()), 0);
        ASSERT_TRUE(DriveStartup());
        ExecSetInterpreterDir((Root / "nowhere").c_str());
    }

    void TearDown() override
    {
        ExecEndSession();
        if (chdir("/") != 0) ADD_FAILURE() << "chdir";
        fs::remove_all(Root);
    }

    void InstallProbe(const fs::path& where, fs::perms mode = fs::perms(0555))
    {
        fs::copy_file(EXEC_PROBE_PATH, where, fs::copy_options::overwrite_existing);
        fs::permissions(where, mode);
    }

    // probe.out, one item per line; empty when the probe did not run.
    std::vector<std::string> ProbeReport()
    {
        std::vector<std::string> items;
        std::ifstream in(Root / "probe.out");
        for (std::string item; std::getline(in, item);) items.push_back(item);
        fs::remove(Root / "probe.out");
        return items;
    }

    void KillHolder()
    {
        std::ifstream in(Root / "probe.pid");
        int pid = 0;
        if (in >> pid && pid > 0) kill(pid, SIGKILL);
    }
};

std::string S(const Str& t) { return std::string(t.View()); }

TEST_F(ExecTest, RunsTheDrivesCommandComDirectlyWithTheWholeTail)
{
    InstallProbe(Root / "command.com");
    // Shell metacharacters stay plain text: no host shell is involved.
    std::string line = "ECHO \"$HOME\" `id` ; | > * ";
    line += std::string(255 - line.size(), 'Z');
    signal(SIGPIPE, SIG_IGN);  // as the shell has it; the child must get the default
    EXPECT_EQ(ExecProgram("\\COMMAND.COM", "/C ", Str(line)), 0);
    signal(SIGPIPE, SIG_DFL);
    std::vector<std::string> expected = {"2", "\\COMMAND.COM", "/C " + line, DriveRootHostPath(), "1", "1"};
    EXPECT_EQ(ProbeReport(), expected);
    EXPECT_EQ(ExecProgram("\\COMMAND.COM", "/C DIR"), 0) << "the one-piece tail";
    EXPECT_EQ(ProbeReport().at(2), "/C DIR");
}

TEST_F(ExecTest, InterpretersAnswerOnDescriptor3BecomesTheCurrentDirectory)
{
    InstallProbe(Root / "COMMAND.COM");
    struct Row {
        std::string tail;
        const char* dir;
    };
    const Row rows[] = {
        {"REPORT C:\\SUB2", "C:\\SUB2"},
        {"REPORT c:\\sub2\r\n", "C:\\SUB2"},
        {"REPORT \\SUB2", "C:\\SUB2"},
        {"REPORT C:\\", "C:\\"},
        {"HOLD C:\\SUB2", "C:\\SUB2"},   // a grandchild keeps the pipe open
        {"REPORT D:\\SUB2", "C:\\SUB"},  // another drive
        {"REPORT C:\\MISSING", "C:\\SUB"},
        // Each of these names a directory that the fixture has, read as the
        // answer must not be read: only the rule keeps the directory.
        {"REPORT SUB2", "C:\\SUB"},          // not an absolute DOS path (C:\SUB\SUB2)
        {"REPORT C:\\SUB2\x01", "C:\\SUB"},  // a control byte
        {"REPORTA 280", "C:\\SUB"},          // too long (its first 255 characters name one)
        {"CLOSE", "C:\\SUB"},
        {"HOLDSILENT", "C:\\SUB"},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(ChangeCurrentDir("C:\\SUB"), 0);
        EXPECT_EQ(ExecProgram("\\COMMAND.COM", Str("/C " + r.tail)), 0) << r.tail;
        KillHolder();
        EXPECT_EQ(S(GetCurrentDir()), r.dir) << r.tail;
        EXPECT_FALSE(ProbeReport().empty()) << r.tail << ": the interpreter ran";
    }
}

// After the directory, the answer carries the refusals of the shell's rules
// one per line; the directory is still taken, and lines that are none of
// them are ignored.
TEST_F(ExecTest, RefusalsComeBackBesideTheDirectory)
{
    InstallProbe(Root / "COMMAND.COM");
    struct Row {
        std::string Tail;
        const char* Dir;
        std::vector<std::pair<RefusalKind, int>> Refusals;
    };
    const Row rows[] = {
        {"REPORT C:\\SUB2\nDIR", "C:\\SUB2", {{RefusalKind::LockedDirectory, 0}}},
        {"REPORT C:\\SUB2\r\nENTRY 7\nLOG\nLIST",
         "C:\\SUB2",
         {{RefusalKind::ProtectedEntry, 7}, {RefusalKind::LogFile, 0}, {RefusalKind::ListFile, 0}}},
        {"REPORT nonsense\nENTRY 50", "C:\\SUB", {{RefusalKind::ProtectedEntry, 50}}},
        {"REPORT C:\\SUB2\nENTRY 51\nENTRY 07\nENTRY\nDIR x\ndir\nLOGS", "C:\\SUB2", {}},
        {"REPORT C:\\SUB2", "C:\\SUB2", {}},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(ChangeCurrentDir("C:\\SUB"), 0);
        EXPECT_EQ(ExecProgram("\\COMMAND.COM", Str("/C " + r.Tail)), 0) << r.Tail;
        EXPECT_EQ(S(GetCurrentDir()), r.Dir) << r.Tail;
        std::vector<std::pair<RefusalKind, int>> got;
        for (int i = 0; i < ExecRefusalCount(); ++i) got.emplace_back(ExecRefusal(i).Kind, ExecRefusal(i).Entry);
        EXPECT_EQ(got, r.Refusals) << r.Tail;
        ProbeReport();
    }
}

// The bundled interpreter runs each line in the session's companion; CD
// shows it ran (its answer makes the directory current).
TEST_F(ExecTest, FallsBackToTheBundledInterpreter)
{
    fs::copy_file(BELKARN_COMMAND_EXE, Root / "bin" / "belkarn-command");
    fs::permissions(Root / "bin" / "belkarn-command", fs::perms(0555));
    ExecSetInterpreterDir((Root / "bin").c_str());
    struct Row {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Row rows[] = {
        {"no COMMAND.COM", [](const fs::path&) {}},
        {"COMMAND.COM without execute permission",
         [](const fs::path& root) {
             std::ofstream(root / "COMMAND.COM") << "x";
             fs::permissions(root / "COMMAND.COM", fs::perms(0644));
         }},
        {"COMMAND.COM that the account may write",
         [](const fs::path& root) {
             std::ofstream(root / "COMMAND.COM") << "#!/bin/sh\nexit 0\n";  // would leave no report
             fs::permissions(root / "COMMAND.COM", fs::perms(geteuid() == 0 ? 0755 : 0700));
         }},
        {"COMMAND.COM is a directory",
         [](const fs::path& root) {
             fs::create_directory(root / "COMMAND.COM");
             fs::permissions(root / "COMMAND.COM", fs::perms(0755));
         }},
    };
    for (const Row& r : rows) {
        fs::remove_all(Root / "COMMAND.COM");
        r.make(Root);
        EXPECT_EQ(ExecProgram("\\COMMAND.COM", "/C ", "CD SUB"), 0) << r.name;
        EXPECT_EQ(S(GetCurrentDir()), "C:\\SUB") << r.name;
        ASSERT_EQ(ChangeCurrentDir("C:\\"), 0);
    }
}

// What a call writes to standard output (the console).
std::string ShownBy(const std::function<void()>& call)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    int output = dup(1);
    dup2(ends[1], 1);
    close(ends[1]);
    call();
    dup2(output, 1);
    close(output);
    std::string shown;
    char buffer[1024];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(n));
    close(ends[0]);
    return shown;
}

// Without any interpreter a line runs nothing, and the console says once
// why, instead of letting every line vanish.
TEST_F(ExecTest, NoInterpreterAtAllIsAnErrorAndRunsNothing)
{
    std::ofstream(Root / "COMMAND.COM") << "x";
    fs::permissions(Root / "COMMAND.COM", fs::perms(0644));
    std::string shown = ShownBy([] { EXPECT_NE(ExecProgram("\\COMMAND.COM", "/C ", "VER"), 0); });
    EXPECT_EQ(shown, "Commands cannot run: the command interpreter " + (Root / "nowhere" / "belkarn-command").string() +
                         " is missing or cannot be run\r\n");
    fs::remove(Root / "COMMAND.COM");
    shown = ShownBy([] { EXPECT_NE(ExecProgram("\\COMMAND.COM", "/C ", "VER"), 0); });
    EXPECT_EQ(shown, "") << "said once a session";
    EXPECT_NE(ExecProgram("\\NOSUCH.EXE", "", "VER"), 0);
    EXPECT_TRUE(ProbeReport().empty());
    EXPECT_EQ(S(GetCurrentDir()), "C:\\");
}

TEST_F(ExecTest, TheShellIgnoresInterruptsOnlyWhileTheChildRuns)
{
    InstallProbe(Root / "COMMAND.COM");
    EXPECT_EXIT(
        {
            ConsoleStartup();  // SIGINT now ends the program with 255
            ExecProgram("\\COMMAND.COM", "/C INTERRUPT");
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            ConsoleStartup();
            ExecProgram("\\COMMAND.COM", "/C VER");
            raise(SIGINT);
            _exit(7);
        },
        ::testing::ExitedWithCode(255), "");
}

// The rules reach the child whole on descriptor 4, from the shell alone: a
// BELKARN_RULES the caller's environment might hold is set anew.
TEST_F(ExecTest, TheShellsRulesReachTheChildOnDescriptor4)
{
    InstallProbe(Root / "COMMAND.COM");
    ExecProgram("\\COMMAND.COM", "/C VER");
    std::ifstream none(Root / "probe.rules");
    std::string nothing(std::istreambuf_iterator<char>(none), {});
    EXPECT_EQ(nothing, "") << "no rules set: descriptor 4 holds nothing";
    ShellRulesRecord rules = SampleRules({"SYSTEM.LOG"});
    setenv("BELKARN_RULES", "from the caller", 1);
    ExecSetShellRules(rules);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(ExecProgram("\\COMMAND.COM", "/C VER"), 0);
        std::ifstream in(Root / "probe.rules", std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        ShellRulesRecord got;
        ASSERT_TRUE(DecodeShellRules(bytes.data(), bytes.size(), got)) << "run " << run;
        EXPECT_EQ(S(got.DirList), "\\DOS A:");
        EXPECT_EQ(got.ProtectedCount, 1);
        EXPECT_EQ(std::string(got.ProtectedFiles[0].View()), "SYSTEM.LOG");
        EXPECT_TRUE(got.ProtectedLoaded);
        EXPECT_EQ(S(got.LogFileName), "C:\\QUICKBBS\\SYSTEM.LOG");
        EXPECT_EQ(S(got.ExtListFileName), "C:\\QUICKBBS\\PROTECT.FLS");
        fs::remove(Root / "probe.rules");
    }
    EXPECT_STREQ(std::getenv("BELKARN_RULES"), "4");
    unsetenv("BELKARN_RULES");
}

TEST_F(ExecTest, EveryRunClosesItsDescriptors)
{
    auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    InstallProbe(Root / "COMMAND.COM");
    ExecProgram("\\COMMAND.COM", "/C ", "VER");  // the first run reserves its descriptors
    auto before = openDescriptors();
    for (const char* tail : {"/C REPORT C:\\SUB", "/C CLOSE", "/C REPORT nonsense"}) ExecProgram("\\COMMAND.COM", tail);
    fs::remove(Root / "COMMAND.COM");
    ExecProgram("\\COMMAND.COM", "/C VER");  // nothing to run
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
