#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell/Shell.h"
#include "log/ActivityLog.h"
#include "shell/ShellState.h"
#include "support/dos/DosPath.h"
#include "support/text/TextOps.h"
#include "tests/common/fixtures/TempDrive.h"

namespace {

using namespace testing_support;
using Log = std::vector<std::string>;

// The stored default lists and replies, joined as the shell unpacks them.
constexpr const char* DefaultCommands[3] = {"COMMAND FORMAT REN RENAME RD RMDIR MD MKDIR EDLIN AUTOEXEC BELKARN",
                                            "PROMPT", ""};
constexpr const char* DefaultDirs[3] = {"\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:", "", ""};
const std::string L = "Command unavailable, or file is a locked file\r\n";
const std::string D = "Access to directory denied\r\n";
const std::string W = "ERROR: Wildcards used, target not a file, or file not found\r\n";

Str Joined(const char* const (&lines)[3])
{
    Str out = lines[0];
    out.Append(' ');
    out.Append(lines[1]);
    out.Append(' ');
    out.Append(lines[2]);
    return out;
}

struct Outcome {
    bool Allowed;
    std::string Console;
    Log Logged;
};

class ScreeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetShellState();
        ASSERT_TRUE(Drive.Started);
        ShellState.CommandList = Joined(DefaultCommands);
        ShellState.CommandCount = std::int16_t(CountWords(ShellState.CommandList));
        ShellState.Rules.DirList = Joined(DefaultDirs);
        ShellState.DirCount = std::int16_t(CountWords(ShellState.Rules.DirList));
        ShellState.Rules.LockedReply = "Command unavailable, or file is a locked file";
        ShellState.Rules.DirReply = "Access to directory denied";
        ShellState.WildcardReply = "ERROR: Wildcards used, target not a file, or file not found";
        BindActivityLog("C:\\SCREEN.LOG");  // absolute: one test changes directory
        WriteHostFile(Drive.Root / "notes.txt", "n");
        WriteHostFile(Drive.Root / "a.txt", "a");
        WriteHostFile(Drive.Root / "b", "b");  // what a switch /B would name as a path
        WriteHostFile(Drive.Root / "old.bak", "o");
        chmod((Drive.Root / "old.bak").c_str(), 0444);
        std::filesystem::create_directory(Drive.Root / "temp");
        WriteHostFile(Drive.Outer / "outside.txt", "x");  // beside the drive, not in it
    }

    void Protect(std::initializer_list<const char*> entries)
    {
        ShellState.Rules.ProtectedCount = 0;
        for (const char* e : entries) ShellState.Rules.ProtectedFiles[ShellState.Rules.ProtectedCount++] = e;
        ShellState.Rules.ProtectedLoaded = true;
    }

    // Screens one line with the log removed first: the answer, what the
    // console showed and the log entries in order.
    Outcome Screen(const std::string& line)
    {
        std::filesystem::remove(Drive.Root / "screen.log");
        StdoutCapture capture;
        bool allowed = CheckCommand(ShellState.Rules, Str(line));
        std::string console = capture.Stop();
        return Outcome{allowed, console, LogEntryTexts(Drive.Root / "screen.log")};
    }

    void Expect(const std::string& line, bool allowed, const std::string& console, const Log& logged)
    {
        Outcome got = Screen(line);
        EXPECT_EQ(got.Allowed, allowed) << "line: " << line;
        EXPECT_EQ(got.Console, console) << "line: " << line;
        EXPECT_EQ(got.Logged, logged) << "line: " << line;
    }

    TempDrive Drive;
};

struct Row {
    std::string line;
    bool allowed;
    std::string console;
    Log logged;
};

TEST_F(ScreeningTest, LockedWordsAndDirectoriesAnywhereInTheLine)
{
    const std::vector<Row> rows = {
        {"TYPE WORD.TXT", false, L, {"Secured Command: TYPE WORD.TXT"}},        // RD inside a name
        {"TYPE CURRENT.TXT", false, L, {"Secured Command: TYPE CURRENT.TXT"}},  // REN inside a name
        {"TYPE \\UTIL\\FORMATS\\A.TXT", false, L, {"Secured Command: TYPE \\UTIL\\FORMATS\\A.TXT"}},
        {"RD REN MD", false, L, {"Secured Command: RD REN MD"}},        // two words: one reply, one entry
        {"RD \\DOS", false, L, {"Secured Command: RD \\DOS"}},          // word before directory
        {"DEL WORD.TXT", false, L, {"Secured Command: DEL WORD.TXT"}},  // rule 1 before the target rule
        {"CD \\DOS", false, D, {"Locked Directory: CD \\DOS"}},
        {"COPY REPORT.TXT A:", false, D, {"Locked Directory: COPY REPORT.TXT A:"}},
        {"EXIT PROMPT", false, L, {"Secured Command: EXIT PROMPT"}},
        {"DIR", true, "", {}},
        {"EXIT", true, "", {}},
        {"", true, "", {}},
        {"TYPE format.txt", true, "", {}},  // lines arrive upper-cased; lower case here is no match
    };
    for (const Row& r : rows) Expect(r.line, r.allowed, r.console, r.logged);
}

TEST_F(ScreeningTest, TargetRuleForDelEraseAndCopy)
{
    auto refused = [](const std::string& line) { return Row{line, false, W, {line, "Useless Command: " + line}}; };
    auto allowed = [](const std::string& line) { return Row{line, true, "", {line}}; };
    const std::vector<Row> rows = {
        allowed("DEL NOTES.TXT"),  // host name in another case
        allowed("ERASE C:\\NOTES.TXT"),
        allowed("COPY A.TXT NOWHERE.TXT"),  // only the first name is tested
        allowed("DEL A.TXT MISSING.TXT"),
        refused("DEL MISSING.TXT A.TXT"),
        refused("DEL *.TMP"),
        refused("DEL ?"),
        // A file that is there but may not be written: the reply, then why.
        {"ERASE OLD.BAK",
         false,
         W + "OLD.BAK is read-only: DEL, ERASE and COPY take only a file that may be written\r\n",
         {"ERASE OLD.BAK", "Useless Command: ERASE OLD.BAK"}},
        {"COPY C:\\OLD.BAK TEMP",
         false,
         W + "C:\\OLD.BAK is read-only: DEL, ERASE and COPY take only a file that may be written\r\n",
         {"COPY C:\\OLD.BAK TEMP", "Useless Command: COPY C:\\OLD.BAK TEMP"}},
        refused("DEL C:\\TEMP"),         // a directory
        refused("DEL ..\\OUTSIDE.TXT"),  // ".." stops at the drive root
        refused("DEL D:\\NOTES.TXT"),
        allowed("DEL NUL"),  // a device counts as existing
        allowed("DEL"),      // no second word: the empty name counts as present
        allowed("DELTREE"),
        allowed("COPY"),
        allowed("COPYX NOTES.TXT"),
        refused("DELTREE MISSING"),
        allowed("ERASEX"),
        refused(" DEL *.TMP"),  // the interpreter skips leading blanks, so the rule does too
        refused("   ERASE *.*"),
        allowed("  COPY NOTES.TXT X.TXT"),
        {"TYPE *.TMP", true, "", {}},
        {"DE", true, "", {}},
        // Switches are not the target: the first other argument is.
        refused("COPY /B *.* A.TXT"),
        refused("COPY /A /V MISSING.TXT NOTES.TXT"),
        allowed("COPY /B NOTES.TXT X.TXT"),
        allowed("COPY /Y/V NOTES.TXT"),
        refused("DEL /P *.TMP"),
        allowed("ERASE /P NOTES.TXT"),
        allowed("COPY /B"),  // switches alone: no target, like COPY alone
    };
    for (const Row& r : rows) Expect(r.line, r.allowed, r.console, r.logged);
}

TEST_F(ScreeningTest, ProtectedFilesInListOrder)
{
    Protect({"CONFIG.SYS", "B.TXT", "A.BAK", "  ", "NOTES.TXT "});
    const std::vector<Row> rows = {
        {"TYPE C:\\CONFIG.SYS", false, L, {"External list File: CONFIG.SYS"}},  // the entry, not the line
        {"TYPE A.BAK B.TXT", false, L, {"External list File: B.TXT"}},          // first in list order
        {"TYPE X  Y", false, L, {"External list File:   "}},                    // two blanks in a row
        {"TYPE NOTES.TXT", true, "", {}},                                       // needs the blank after it
        {"TYPE NOTES.TXT X", false, L, {"External list File: NOTES.TXT "}},
        {"DEL CONFIG.SYS", false, L, {"External list File: CONFIG.SYS"}},  // before the target rule
        {"RD CONFIG.SYS", false, L, {"Secured Command: RD CONFIG.SYS"}},   // rule 1 first
        {"CD \\DOS\\CONFIG.SYS", false, D, {"Locked Directory: CD \\DOS\\CONFIG.SYS"}},
    };
    for (const Row& r : rows) Expect(r.line, r.allowed, r.console, r.logged);

    ShellState.Rules.ProtectedLoaded = false;  // a list not in force is skipped whatever the count says
    Expect("TYPE C:\\CONFIG.SYS", true, "", {});
}

TEST_F(ScreeningTest, EmptyRepliesStillEndTheLine)
{
    ShellState.Rules.LockedReply = "";
    ShellState.Rules.DirReply = "";
    ShellState.WildcardReply = "";
    Expect("TYPE WORD.TXT", false, "\r\n", {"Secured Command: TYPE WORD.TXT"});
    Expect("CD \\DOS", false, "\r\n", {"Locked Directory: CD \\DOS"});
    Expect("DEL *.TMP", false, "\r\n", {"DEL *.TMP", "Useless Command: DEL *.TMP"});
}

TEST_F(ScreeningTest, EmptyListsRefuseNothing)
{
    ShellState.CommandList = "  ";
    ShellState.CommandCount = 0;
    ShellState.Rules.DirList = "  ";
    ShellState.DirCount = 0;
    Protect({});
    Expect("TYPE WORD.TXT \\DOS A:", true, "", {});
    ShellState.CommandCount = 3;  // a count past the words never matches an empty word
    Expect("TYPE WORD.TXT", true, "", {});
}

// The target is judged as the interpreter will see it: joined with the
// current directory, a name past 255 characters names no file, even when
// the host has one there.
TEST_F(ScreeningTest, TargetTooLongWithTheCurrentDirectoryCountsAsAbsent)
{
    std::filesystem::path deep = Drive.Root;
    std::string dos;
    for (int i = 0; i < 12; ++i) {
        deep /= "dddddddd";
        dos += "\\DDDDDDDD";
    }
    std::filesystem::path relative;
    std::string target;
    for (int i = 0; i < 16; ++i) {
        relative /= "tttttttt";
        target += (i == 0 ? "" : "\\") + std::string("TTTTTTTT");
    }
    std::filesystem::create_directories(deep / relative);
    WriteHostFile(deep / relative / "f.txt", "f");
    target += "\\F.TXT";
    ASSERT_EQ(ChangeCurrentDir(Str("C:" + dos)), 0);
    ASSERT_GT(dos.size() + 3 + target.size(), 255u);
    ASSERT_LT(4 + target.size(), 255u);
    Expect("DEL " + target, false, W, {"DEL " + target, "Useless Command: DEL " + target});
    ASSERT_EQ(ChangeCurrentDir("C:\\"), 0);
    Expect("DEL C:" + dos.substr(0, 18) + "\\..\\..\\NOTES.TXT", true, "",
           {"DEL C:" + dos.substr(0, 18) + "\\..\\..\\NOTES.TXT"});
}

}  // namespace
