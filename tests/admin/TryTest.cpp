// belkarn-admin try against the real shell: for each line of a table (the
// README's walkthrough among them), in the same drive and at two log levels,
// what try says the shell would reply, log and run is what a real session
// in a pty replies, logs and runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/harness/ProgramRun.h"
#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;

const std::string LoggedOut = "---------------------User Logged Out-------------------";

struct Told {
    int Code = -1;
    std::string Reply;                 // "" when try names none
    std::vector<std::string> Entries;  // the log's, in order
};

Told Try(const Pty::ShellDrive& drive, const std::string& line)
{
    ProgramOptions options;
    options.WorkDir = drive.Root;
    ProgramResult run = RunProgram(BELKARN_ADMIN_EXE, {"try", drive.Exe, line}, options);
    Told told;
    told.Code = run.ExitCode;
    std::istringstream lines(run.Out);
    bool inLog = false;
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind("Reply: ", 0) == 0) told.Reply = text.substr(7);
        if (inLog && text.rfind("  ", 0) == 0) told.Entries.push_back(text.substr(2));
        inLog = inLog || text.rfind("Log (", 0) == 0;
    }
    return told;
}

struct Seen {
    std::string Output;                // what the session wrote for the line
    std::vector<std::string> Entries;  // what it logged for it
    bool Ran = false;                  // the interpreter got the line
};

// A session that types the line (keys as given) and then EXIT; the log and
// the interpreter's record are taken afresh.
Seen Session1(const Pty::ShellDrive& drive, const std::string& keys)
{
    Seen seen;
    std::remove(drive.Path("QUICKBBS/system.log").c_str());
    std::remove(drive.RecordPath.c_str());
    Session shell;
    bool ok = drive.StartAtPrompt(shell);
    EXPECT_TRUE(ok) << shell.Screen();
    if (!ok) return seen;
    seen.Output = Pty::TypeLine(shell, keys, ok);
    EXPECT_TRUE(ok) << shell.Screen();
    EXPECT_TRUE(shell.Write("exit\r") && shell.WaitForExit().Ended);
    seen.Entries = drive.LogEntries();
    // The log-out, and the EXIT typed after the line where the level logs it.
    for (const std::string& last : {LoggedOut, std::string("EXIT")})
        if (!seen.Entries.empty() && seen.Entries.back() == last) seen.Entries.pop_back();
    seen.Ran = !drive.Tails().empty() && drive.Tails().front() != "/C EXIT";
    return seen;
}

TEST(Try, SaysWhatARealSessionRepliesLogsAndRunsForEachLine)
{
    struct Row {
        std::string Keys;  // as typed; try gets the same bytes
        bool Runs;
    };
    const Row rows[] = {
        {"dir", true},
        {"type files\\bulletin.txt", true},
        {"format c:", false},
        {"cd \\dos", false},
        {"type quickbbs\\users.bbs", false},
        {"del *.tmp", false},
        {"del uploads\\old.tmp", true},
        {"type word.txt", false},
        {"copy notes.txt a:", false},
        {"erase notes.txt", false},
        {"del", true},
        {"  del *.*", false},
        {"ver", true},
        {"dirr\x7f", true},
    };
    for (int level : {1, 3}) {
        Pty::ShellDrive drive;
        std::string error;
        ASSERT_TRUE(drive.UsePatchedShell({Pty::SetLogLevel(std::int16_t(level))}, error)) << error;
        drive.MakeFile("QUICKBBS/PROTECT.FLS",
                       "CONFIG.SYS\r\nAUTOEXEC.BAT\r\nUSERS.BBS\r\nSYSTEM.LOG\r\nPROTECT.FLS\r\n");
        drive.MakeFile("QUICKBBS/USERS.BBS", "callers\r\n");
        drive.MakeDir("FILES");
        drive.MakeFile("FILES/BULLETIN.TXT", "Bulletin 1\r\n");
        drive.MakeDir("UPLOADS");
        drive.MakeFile("UPLOADS/OLD.TMP", "old\r\n");
        drive.MakeFile("NOTES.TXT", "notes\r\n", true);
        for (const Row& row : rows) {
            SCOPED_TRACE("level " + std::to_string(level) + ": " + row.Keys);
            Told told = Try(drive, row.Keys);
            Seen seen = Session1(drive, row.Keys);
            EXPECT_EQ(told.Code, row.Runs ? 0 : 1);
            EXPECT_EQ(seen.Ran, row.Runs);
            EXPECT_EQ(told.Entries, seen.Entries);
            if (told.Reply.empty()) continue;
            EXPECT_NE(seen.Output.find(told.Reply + "\r\n"), std::string::npos) << seen.Output;
        }
    }
}

}  // namespace
