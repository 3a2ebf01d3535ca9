// The sessions on now, on the real programs in ptys: max-sessions refuses one
// more and frees a killed session's place; belkarn-admin who lists the live
// sessions with what each is doing, and kick ends one as a lost carrier does.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/harness/ProgramRun.h"
#include "support/system/SessionRegistry.h"
#include "tests/product/bounds/BoundedDrive.h"

namespace {

using Pty::Session;

const std::string LoggedOut = "---------------------User Logged Out-------------------";

struct WhoRow {
    long Node = 0;
    pid_t Pid = 0;
    std::string Account, Terminal, From, Start, Idle, Directory, Command;
};

std::vector<WhoRow> Who(const std::string& exe)
{
    ProgramResult who = RunProgram(BELKARN_ADMIN_EXE, {"who", exe});
    EXPECT_EQ(who.ExitCode, 0) << who.Err;
    std::vector<WhoRow> rows;
    std::istringstream lines(who.Out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("NODE", 0), 0u) << "a header first: " << who.Out;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        WhoRow row;
        std::string day, time;
        words >> row.Node >> row.Pid >> row.Account >> row.Terminal >> row.From >> day >> time >> row.Idle >>
            row.Directory;
        row.Start = day + " " + time;
        std::getline(words >> std::ws, row.Command);
        rows.push_back(row);
    }
    return rows;
}

Pty::Options Options(const Bounds::BoundedDrive& drive, const std::string& remote = "")
{
    Pty::Options options = drive.ShellOptions();
    options.Env.push_back(remote.empty() ? "SSH_CONNECTION" : "SSH_CONNECTION=" + remote);
    return options;
}

bool StartAtPrompt(Session& shell, const Bounds::BoundedDrive& drive, const std::string& remote = "")
{
    return shell.Start(Options(drive, remote)) && shell.WaitForOutput("C:\\>") && shell.WaitForRawMode();
}

std::string AccountName()
{
    char name[64];
    AccountNameOf(geteuid(), name, sizeof name);
    return name;
}

// Two nodes: a third session is refused at its start, with the message and
// the entry; a session killed with SIGKILL gives its place up at once.
TEST(Sessions, MaxSessionsRefusesOneMoreAndAKilledSessionFreesItsPlace)
{
    Bounds::BoundedDrive drive("max-sessions 2\n");
    ASSERT_TRUE(drive.Made);
    Session first, second;
    ASSERT_TRUE(StartAtPrompt(first, drive)) << first.Screen();
    ASSERT_TRUE(StartAtPrompt(second, drive)) << second.Screen();
    {
        Session third;
        ASSERT_TRUE(third.Start(Options(drive)));
        Pty::Exit refused = third.WaitForExit();
        EXPECT_TRUE(refused.Ended);
        EXPECT_EQ(refused.Code, 1);
        EXPECT_NE(third.Screen().find("All nodes are in use (2 of 2). Please call again later."), std::string::npos)
            << third.Screen();
        EXPECT_EQ(third.Screen().find("Type EXIT"), std::string::npos) << "no greeting";
    }
    EXPECT_EQ(drive.LogEntries(), std::vector<std::string>{"All nodes in use (2 of 2), session refused"});

    ASSERT_TRUE(first.SendSignal(SIGKILL));
    ASSERT_TRUE(first.WaitForExit().Ended);
    Session again;
    ASSERT_TRUE(StartAtPrompt(again, drive)) << again.Screen();
    std::vector<WhoRow> rows = Who(drive.Exe);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Node, 1);
    EXPECT_EQ(rows[0].Pid, again.Pid()) << "the killed session's place";
    EXPECT_EQ(rows[1].Pid, second.Pid());
}

// Without max-sessions a session's place is numbered by its process: a
// killed session leaves its file behind, and the next session clears it.
TEST(Sessions, AKilledSessionsPlaceIsClearedByTheNextSession)
{
    Bounds::BoundedDrive drive("");
    ASSERT_TRUE(drive.Made);
    Session killed;
    ASSERT_TRUE(StartAtPrompt(killed, drive)) << killed.Screen();
    if (killed.Pid() <= 999) GTEST_SKIP() << "a process id a place under max-sessions could have";
    const std::string left = drive.RegistryDir() + "/node." + std::to_string(killed.Pid());
    ASSERT_TRUE(killed.SendSignal(SIGKILL));
    ASSERT_TRUE(killed.WaitForExit().Ended);
    struct stat st {};
    ASSERT_EQ(stat(left.c_str(), &st), 0) << "left behind";
    Session next;
    ASSERT_TRUE(StartAtPrompt(next, drive)) << next.Screen();
    EXPECT_NE(stat(left.c_str(), &st), 0) << "cleared";
    ASSERT_EQ(Who(drive.Exe).size(), 1u);
}

// who: one line a session, the kernel's holder as its process; the line
// running and the current directory as the session has them. kick: the
// session ends as on a lost carrier, its running command with it, and logs
// that the operator ended it; the other session goes on.
TEST(Sessions, WhoListsTheLiveSessionsAndKickEndsOneAsALostCarrierDoes)
{
    Bounds::BoundedDrive drive("");
    ASSERT_TRUE(drive.Made);
    drive.MakeDir("UPLOADS");
    Session caller, busy;
    ASSERT_TRUE(StartAtPrompt(caller, drive, "10.1.2.3 50000 10.0.0.1 22")) << caller.Screen();
    ASSERT_TRUE(StartAtPrompt(busy, drive)) << busy.Screen();
    bool ok = false;
    Pty::TypeLine(caller, "cd uploads", ok, "C:\\UPLOADS>");
    ASSERT_TRUE(ok) << caller.Screen();
    ASSERT_TRUE(busy.Write("waitfor never.txt\r"));
    ASSERT_TRUE(Pty::WaitUntil([&] { return drive.Tails().size() == 2; }));

    std::vector<WhoRow> rows = Who(drive.Exe);
    ASSERT_EQ(rows.size(), 2u);
    const WhoRow& one = rows[0].Pid == caller.Pid() ? rows[0] : rows[1];
    const WhoRow& two = rows[0].Pid == caller.Pid() ? rows[1] : rows[0];
    EXPECT_EQ(one.Pid, caller.Pid());
    EXPECT_EQ(two.Pid, busy.Pid());
    EXPECT_EQ(one.Node, caller.Pid()) << "without max-sessions the node is the process";
    for (const WhoRow* row : {&one, &two}) {
        EXPECT_EQ(row->Account, AccountName());
        EXPECT_EQ(row->Terminal.rfind("/dev/pts/", 0), 0u) << row->Terminal;
        EXPECT_EQ(row->Start.size(), 16u) << row->Start;
        EXPECT_EQ(row->Idle.rfind("0:00:", 0), 0u) << row->Idle;
    }
    EXPECT_EQ(one.From, "10.1.2.3");
    EXPECT_EQ(one.Directory, "C:\\UPLOADS");
    EXPECT_EQ(one.Command, "-");
    EXPECT_EQ(two.From, "-");
    EXPECT_EQ(two.Directory, "C:\\");
    EXPECT_EQ(two.Command, "WAITFOR NEVER.TXT");

    ProgramResult kick = RunProgram(BELKARN_ADMIN_EXE, {"kick", std::to_string(two.Node), drive.Exe});
    EXPECT_EQ(kick.ExitCode, 0) << kick.Err;
    EXPECT_EQ(kick.Out, "node " + std::to_string(two.Node) + " (process " + std::to_string(busy.Pid()) + ") ended\n");
    EXPECT_TRUE(busy.WaitForExit().Ended);
    EXPECT_NE(busy.Screen().find("SESSION ENDED BY THE OPERATOR!"), std::string::npos) << busy.Screen();
    EXPECT_EQ(drive.LogEntries(),
              (std::vector<std::string>{"CD UPLOADS", "WAITFOR NEVER.TXT", "Ended by the operator, program exiting",
                                        "EXIT", LoggedOut}));
    ASSERT_EQ(Who(drive.Exe).size(), 1u);
    EXPECT_TRUE(caller.Running()) << "the other session goes on";

    ProgramResult none = RunProgram(BELKARN_ADMIN_EXE, {"kick", std::to_string(two.Node), drive.Exe});
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_NE(none.Err.find("no session on node"), std::string::npos) << none.Err;
    EXPECT_EQ(RunProgram(BELKARN_ADMIN_EXE, {"kick", "x1", drive.Exe}).ExitCode, 2);
}

}  // namespace
