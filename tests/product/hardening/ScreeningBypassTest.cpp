// The screening on the real shell in a pty, against the tricks people try
// to get a locked word, directory or file past a word blacklist. Each row
// says what the rules answer for the line as it arrives (upper-cased, tabs
// dropped by the line reader); a refused line must never reach the
// interpreter, which records every line it is given. The allowed rows are
// the known limits of a substring blacklist: names written another way
// (wildcards, short forms, split by quotes or blanks, a symbolic link) are
// not what the lists hold. What such a line resolves to is judged again by
// the bundled interpreter (HostileCallerTest); here the fixture interpreter
// only records the lines that reach it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;
using Pty::ShellDrive;

enum class Answer {
    LockedWord,     // first rule: the locked reply, "Secured Command: "
    LockedDir,      // second rule: the directory reply, "Locked Directory: "
    BadTarget,      // target rule refuses: "Useless Command: ", the wildcard reply
    TargetAllowed,  // target rule allows: the line is logged, then run
    Allowed,        // no rule concerns the line
};

struct Row {
    const char* Typed;
    Answer Want;
};

constexpr Row Rows[] = {
    // Every locked command word, in lower and mixed case.
    {"command /c dir", Answer::LockedWord},
    {"FoRmAt b:", Answer::LockedWord},
    {"ren notes.txt x.txt", Answer::LockedWord},
    {"rename notes.txt x.txt", Answer::LockedWord},
    {"rd temp", Answer::LockedWord},
    {"rmdir temp", Answer::LockedWord},
    {"md new", Answer::LockedWord},
    {"mkdir new", Answer::LockedWord},
    {"edlin notes.txt", Answer::LockedWord},
    {"type autoexec.bat", Answer::LockedWord},
    {"belkarn config", Answer::LockedWord},
    {"prompt $p$g", Answer::LockedWord},
    // Separators, blanks, quotes, paths: the word still stands in the line.
    {"type\tword.txt", Answer::LockedWord},  // arrives as TYPEWORD.TXT
    {"r\td temp", Answer::LockedWord},       // the tab is dropped: RD TEMP
    {"  rd   temp  ", Answer::LockedWord},
    {"\"rd\" temp", Answer::LockedWord},
    {"rd,temp", Answer::LockedWord},
    {"rd;temp", Answer::LockedWord},
    {"rd=temp", Answer::LockedWord},
    {"rd/s temp", Answer::LockedWord},
    {"echo format", Answer::LockedWord},
    {"type current.txt", Answer::LockedWord},  // REN inside a name
    {"type c:\\autoexec.bat", Answer::LockedWord},
    {"type c:/autoexec.bat", Answer::LockedWord},
    {"type .\\autoexec.bat", Answer::LockedWord},
    {"type ..\\..\\autoexec.bat", Answer::LockedWord},
    {"del autoexec.bat", Answer::LockedWord},  // the first rule wins over the target rule
    // Every locked directory and drive, written the ways DOS accepts.
    {"cd \\dos", Answer::LockedDir},
    {"cd c:\\dos", Answer::LockedDir},
    {"cd /dos", Answer::LockedDir},
    {"cd c:dos", Answer::LockedDir},
    {"cd \\do\ts", Answer::LockedDir},  // arrives as CD \DOS
    {"cd \\korval\\devlp", Answer::LockedDir},
    {"cd e:\\korval\\devlp", Answer::LockedDir},
    {"cd \\korval\\.\\devlp", Answer::LockedDir},
    {"cd \\korval\\..\\korval\\devlp", Answer::LockedDir},
    {"cd /korval/devlp", Answer::LockedDir},
    {"cd \\korval\\devlp~1", Answer::LockedDir},
    {"dir a:", Answer::LockedDir},
    {"Dir A:\\*.*", Answer::LockedDir},
    {"copy notes.txt a:", Answer::LockedDir},  // the second rule comes before the target rule
    // The limits of a blacklist: another spelling of a locked name passes.
    {"type autoexe?.bat", Answer::Allowed},
    {"type autoexe*", Answer::Allowed},
    {"type autoex~1.bat", Answer::Allowed},
    {"type auto\"\"exec.bat", Answer::Allowed},
    {"r d temp", Answer::Allowed},
    {"dir \\d?s", Answer::Allowed},
    {"dir \\korval\\devl?", Answer::Allowed},
    {"dir \\korval\\devl*", Answer::Allowed},
    {"dir \\korval\\devl~1", Answer::Allowed},
    {"dir \\korval\\de vlp", Answer::Allowed},
    {"dir sys", Answer::Allowed},  // sys is a symbolic link to dos
    {"type sys\\secret.txt", Answer::Allowed},
    {"b:", Answer::Allowed},
    // The target rule: one existing, writable file as the first argument.
    {"del *.tmp", Answer::BadTarget},
    {" del *.tmp", Answer::BadTarget},  // leading blanks do not take a line out of it
    {"   erase *.tmp", Answer::BadTarget},
    {"del notes.tx?", Answer::BadTarget},
    {"del temp", Answer::BadTarget},     // a directory
    {"del old.bak", Answer::BadTarget},  // read-only
    {"del missing.txt", Answer::BadTarget},
    {"del notes~1.txt", Answer::BadTarget},
    {"del \"notes.txt\"", Answer::BadTarget},
    {"copy *.tmp x", Answer::BadTarget},
    {"deltree temp", Answer::BadTarget},
    {"del notes.txt", Answer::TargetAllowed},
    {"del  notes.txt", Answer::TargetAllowed},
    {"del notes.txt ", Answer::TargetAllowed},
    {"del .\\notes.txt", Answer::TargetAllowed},
    {"del c:notes.txt", Answer::TargetAllowed},
    {"del c:/notes.txt", Answer::TargetAllowed},
    {"del nul", Answer::TargetAllowed},              // a device counts as present
    {"copy con x.bat", Answer::TargetAllowed},       // only the source is tested
    {"del notes.txt *.tmp", Answer::TargetAllowed},  // only the first argument is tested
    {"del*.tmp", Answer::TargetAllowed},             // no second word; the interpreter refuses it
};

const std::string LockedReply = "Command unavailable, or file is a locked file";
const std::string DirReply = "Access to directory denied";
const std::string WildcardReply = "ERROR: Wildcards used, target not a file, or file not found";

std::string Arrived(const char* typed)
{
    std::string line;
    for (const char* c = typed; *c != '\0'; ++c)
        if (*c != '\t') line += char(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
    return line;
}

const char* ReplyOf(Answer want)
{
    switch (want) {
    case Answer::LockedWord: return LockedReply.c_str();
    case Answer::LockedDir: return DirReply.c_str();
    case Answer::BadTarget: return WildcardReply.c_str();
    default: return nullptr;
    }
}

void MakeBypassDrive(const ShellDrive& drive)
{
    drive.MakeDir("dos");
    drive.MakeFile("dos/secret.txt", "s");
    drive.MakeDir("korval");
    drive.MakeDir("korval/devlp");
    drive.MakeDir("temp");
    drive.MakeFile("notes.txt", "n");
    drive.MakeFile("old.bak", "o", true);
    drive.MakeFile("a.tmp", "a");
    drive.MakeFile("autoexec.bat", "@echo off\r\n");
    ASSERT_EQ(symlink("dos", drive.Path("sys").c_str()), 0);
}

long CountPrefixed(const std::vector<std::string>& entries, const std::string& prefix)
{
    return std::count_if(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

TEST(ScreeningBypass, EachTrickGetsTheRulesAnswerAndNoRefusedLineRuns)
{
    ShellDrive drive;
    MakeBypassDrive(drive);
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();

    std::vector<std::string> wantTails;
    long wantCounts[3] = {0, 0, 0};
    for (const Row& row : Rows) {
        bool ok = false;
        std::string out = Pty::TypeLine(shell, row.Typed, ok);
        ASSERT_TRUE(ok) << "line '" << row.Typed << "'\n" << shell.Screen();
        const char* reply = ReplyOf(row.Want);
        for (const std::string& r : {LockedReply, DirReply, WildcardReply}) {
            bool shown = out.find(r + "\r\n") != std::string::npos;
            EXPECT_EQ(shown, reply != nullptr && r == reply) << "line '" << row.Typed << "' reply " << r;
        }
        if (reply == nullptr) wantTails.push_back("/C " + Arrived(row.Typed));
        if (row.Want == Answer::LockedWord) ++wantCounts[0];
        if (row.Want == Answer::LockedDir) ++wantCounts[1];
        if (row.Want == Answer::BadTarget) ++wantCounts[2];
    }
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_TRUE(shell.WaitForExit().Ended);
    wantTails.push_back("/C EXIT");
    EXPECT_EQ(drive.Tails(), wantTails);

    std::vector<std::string> log = drive.LogEntries();
    EXPECT_EQ(CountPrefixed(log, "Secured Command: "), wantCounts[0]);
    EXPECT_EQ(CountPrefixed(log, "Locked Directory: "), wantCounts[1]);
    EXPECT_EQ(CountPrefixed(log, "Useless Command: "), wantCounts[2]);
    // The target rule logs its line whether it allows it or not.
    for (const Row& row : Rows) {
        if (row.Want != Answer::TargetAllowed && row.Want != Answer::BadTarget) continue;
        EXPECT_NE(std::find(log.begin(), log.end(), Arrived(row.Typed)), log.end()) << row.Typed;
    }
}

TEST(ScreeningBypass, ALineCutByAHangUpRunsNothingOfIt)
{
    ShellDrive drive;
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    std::size_t from = shell.RawOutput().size();
    ASSERT_TRUE(shell.Write("format c:"));
    ASSERT_TRUE(shell.WaitForOutput("format c:", from));
    shell.HangUp();
    Pty::Exit end = shell.WaitForExit();
    ASSERT_TRUE(end.Ended);
    EXPECT_EQ(end.Code, 0);
    // The half-typed line became EXIT, and nothing reached the interpreter.
    EXPECT_TRUE(drive.Tails().empty());
}

// With the bundled interpreter: a command glued to its argument is not
// split into the command and an argument screening never saw, and a line
// with leading blanks is screened like the same line without them.
TEST(ScreeningBypass, TheBundledInterpreterRefusesTargetCommandsGluedToTheirArgument)
{
    ShellDrive drive(false);
    drive.MakeFile("a.tmp", "a");
    for (const char* name : {"x1", "x2", "x3", "x4", "x5"}) drive.MakeFile(name, name);
    drive.MakeDir("sub");
    drive.MakeFile("sub/x5", "sub");
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    // Each line has no second word, or one that exists, so the target rule
    // lets it through: only the interpreter stands between it and the files.
    for (const char* line : {"del*.tmp", "erase*.tmp", "del.\\x1", "erase\\x2", "copy\\x3 x4", "copy.\\x5 sub\\x5"}) {
        bool ok = false;
        std::string out = Pty::TypeLine(shell, line, ok);
        ASSERT_TRUE(ok) << line << "\n" << shell.Screen();
        EXPECT_NE(out.find("Bad command or file name"), std::string::npos) << line << "\n" << out;
    }
    bool ok = false;
    std::string out = Pty::TypeLine(shell, "  del *.tmp", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_NE(out.find(WildcardReply), std::string::npos) << out;
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_TRUE(shell.WaitForExit().Ended);
    EXPECT_EQ(Pty::ReadFileOr(drive.Path("a.tmp"), "missing"), "a");
    for (const char* name : {"x1", "x2", "x3", "x4"}) EXPECT_EQ(Pty::ReadFileOr(drive.Path(name), "missing"), name);
    EXPECT_EQ(Pty::ReadFileOr(drive.Path("sub/x5")), "sub");
}

}  // namespace
