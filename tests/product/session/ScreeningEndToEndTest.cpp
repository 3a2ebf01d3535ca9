// Command screening on the real binary with its stored lists: what the user
// sees after each line, what reaches the interpreter, and the log's entries
// in their order (the screening entries, then the log-level filter's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "tests/common/harness/ShellDrive.h"

namespace {

using Pty::Session;
using Pty::ShellDrive;

const std::string LockedReply = "Command unavailable, or file is a locked file";
const std::string DirReply = "Access to directory denied";
const std::string WildcardReply = "ERROR: Wildcards used, target not a file, or file not found";

struct ScreenedLine {
    std::string Typed;
    std::string Reply;                 // "" when the line is allowed
    std::vector<std::string> Entries;  // the log entries it leaves, in order
};

TEST(ShellScreening, TheStoredListsRefuseAndAllowAsTheUserExpects)
{
    ShellDrive drive;
    drive.MakeFile("QUICKBBS/PROTECT.FLS", "; files nobody may touch\r\nCONFIG.SYS\r\n");
    drive.MakeFile("NOTES.TXT", "notes\r\n");
    drive.MakeFile("OLD.BAK", "old\r\n", true);
    drive.MakeDir("TEMP");

    // The stored log level is 2: the filter logs every line of 3 or more
    // characters after whatever screening logged.
    const ScreenedLine lines[] = {
        // RD stands inside WORD, REN inside CURRENT.
        {"type word.txt", LockedReply, {"Secured Command: TYPE WORD.TXT", "TYPE WORD.TXT"}},
        {"type current.txt", LockedReply, {"Secured Command: TYPE CURRENT.TXT", "TYPE CURRENT.TXT"}},
        {"cd \\dos", DirReply, {"Locked Directory: CD \\DOS", "CD \\DOS"}},
        // The locked drive A: decides before the target rule is reached.
        {"copy report.txt a:", DirReply, {"Locked Directory: COPY REPORT.TXT A:", "COPY REPORT.TXT A:"}},
        // The protected list's entry is logged, not the line.
        {"type c:\\config.sys", LockedReply, {"External list File: CONFIG.SYS", "TYPE C:\\CONFIG.SYS"}},
        {"del notes.txt", "", {"DEL NOTES.TXT", "DEL NOTES.TXT"}},
        {"del *.tmp", WildcardReply, {"DEL *.TMP", "Useless Command: DEL *.TMP", "DEL *.TMP"}},
        // The interpreter skips leading blanks, so the rule must not.
        {" del *.tmp", WildcardReply, {" DEL *.TMP", "Useless Command:  DEL *.TMP", " DEL *.TMP"}},
        // A file that is there but read-only: the reply, then why.
        {"erase old.bak",
         WildcardReply + "\r\nOLD.BAK is read-only: DEL, ERASE and COPY take only a file that may be written",
         {"ERASE OLD.BAK", "Useless Command: ERASE OLD.BAK", "ERASE OLD.BAK"}},
        {"del c:\\temp", WildcardReply, {"DEL C:\\TEMP", "Useless Command: DEL C:\\TEMP", "DEL C:\\TEMP"}},
        {"dir", "", {"DIR"}},
        {"", "", {}},
    };

    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    std::vector<std::string> expectedEntries;
    for (const ScreenedLine& line : lines) {
        SCOPED_TRACE("line '" + line.Typed + "'");
        bool ok = false;
        std::string out = Pty::TypeLine(shell, line.Typed, ok);
        ASSERT_TRUE(ok) << shell.Screen();
        std::string reply = line.Reply.empty() ? "" : line.Reply + "\r\n";
        EXPECT_EQ(out, line.Typed + "\r\n" + reply + "C:\\>");
        expectedEntries.insert(expectedEntries.end(), line.Entries.begin(), line.Entries.end());
        EXPECT_EQ(drive.LogEntries(), expectedEntries);  // written before the next prompt
    }
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_EQ(shell.WaitForExit().Code, 0);

    EXPECT_EQ(drive.Tails(), (std::vector<std::string>{"/C DEL NOTES.TXT", "/C DIR", "/C EXIT"}));
    expectedEntries.push_back("EXIT");
    expectedEntries.push_back("---------------------User Logged Out-------------------");
    EXPECT_EQ(drive.LogEntries(), expectedEntries);
}

TEST(BundledInterpreter, RunsWhenTheDriveHasNoCommandComAndHandsBackItsDirectory)
{
    ShellDrive drive(false);
    drive.MakeDir("SUB");
    drive.MakeFile("HELLO.TXT", "hello\r\n");
    Session shell;
    ASSERT_TRUE(drive.StartAtPrompt(shell)) << shell.Screen();
    bool ok = false;
    std::string listing = Pty::TypeLine(shell, "dir", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    std::transform(listing.begin(), listing.end(), listing.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_NE(listing.find("HELLO"), std::string::npos) << listing;
    EXPECT_NE(listing.find("SUB"), std::string::npos) << listing;
    Pty::TypeLine(shell, "cd sub", ok, "C:\\SUB>");
    ASSERT_TRUE(ok) << shell.Screen();
    Pty::TypeLine(shell, "cd ..", ok, "C:\\>");
    ASSERT_TRUE(ok) << shell.Screen();
    ASSERT_TRUE(shell.Write("exit\r"));
    EXPECT_EQ(shell.WaitForExit().Code, 0);
}

}  // namespace
