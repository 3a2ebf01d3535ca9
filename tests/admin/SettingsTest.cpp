// show, set, export and import on a copy of the built shell, each read back:
// through show, through the record bytes in the file, and by starting the
// shell and seeing the settings at work.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AdminFixture.h"
#include "generated/Version.h"

namespace {

using SettingsTest = AdminFixture;

// The whole output of show for a copy nobody has set: one KEY=VALUE line per field, with an empty
// field still printed as its key and an equals sign. Tests compare it as one string, so a changed
// default, a new field or another order has to be changed here too. The stripped shell must give
// the same text.
constexpr const char* DefaultShow =
    "LogFileName=C:\\QUICKBBS\\SYSTEM.LOG\n"
    "ExtListFileName=C:\\QUICKBBS\\PROTECT.FLS\n"
    "LogLevel=2\n"
    "CarrierCheck=N1\n"
    "LockedReply=Command unavailable, or file is a locked file\n"
    "DirReply=Access to directory denied\n"
    "WildcardReply=ERROR: Wildcards used, target not a file, or file not found\n"
    "LockedCommands1=COMMAND FORMAT REN RENAME RD RMDIR MD MKDIR EDLIN AUTOEXEC BELKARN\n"
    "LockedCommands2=PROMPT\n"
    "LockedCommands3=\n"
    "LockedDirs1=\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:\n"
    "LockedDirs2=\n"
    "LockedDirs3=\n";

TEST_F(SettingsTest, ShowsEverySettingInTheFormsOrder)
{
    ProgramResult show = Admin({"show", Exe});
    EXPECT_EQ(show.ExitCode, 0) << show.Err;
    EXPECT_EQ(show.Out, DefaultShow);
}

TEST_F(SettingsTest, VersionAndHelp)
{
    // Both options answer on standard output with exit code 0, and the version line is compared
    // whole, so it has to follow the generated version macro.
    ProgramResult version = Admin({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "belkarn-admin (Belkarn) " BELKARN_VERSION "\n");
    ProgramResult help = Admin({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("belkarn-admin check DRIVE [EXE]"), std::string::npos) << help.Out;
    // Wrong argument lists: none, one argument too many after --version, an unknown option, a
    // misspelt command, and show with no file and with two. They end in exit code 2 with the usage
    // on the error output.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--version", "x"}, {"-v"}, {"shows", Exe}, {"show"}, {"show", Exe, Exe}}) {
        ProgramResult wrong = Admin(args);
        // The empty list has no args[0] to name in the message, hence the test for it.
        EXPECT_EQ(wrong.ExitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(wrong.Err.find("Usage: belkarn-admin"), std::string::npos) << wrong.Err;
    }
}

// Every kind of field set at once, then the shell started on the copy: the
// replies it prints, the words it locks, the log it writes and the level
// all come from the new values.
TEST_F(SettingsTest, SetValuesAreTheShellsNextStart)
{
    // The log's directory has to be there before the session. It is made in lower case although
    // the setting is saved as C:\LOGS\BOARD.LOG, because the shell is expected to find the DOS
    // path under lower-case host names.
    ASSERT_EQ(mkdir((Drive + "/logs").c_str(), 0755), 0);
    // One call gives paths, a number, replies and word lists together. The lower-case path and the
    // word zap show the upper-casing when read back below, while the two replies must keep their
    // case.
    ProgramResult set = Admin({"set", Exe, "LogFileName=c:\\logs\\board.log", "LogLevel=3", "ExtListFileName=NUL",
                               "LockedReply=Not for you.", "DirReply=No such place.", "LockedCommands3=zap",
                               "LockedDirs2=SECRET"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_EQ(set.Err, "");
    EXPECT_EQ(Shown("LogFileName"), "LogFileName=C:\\LOGS\\BOARD.LOG");
    EXPECT_EQ(Shown("LockedCommands3"), "LockedCommands3=ZAP");
    EXPECT_EQ(Shown("LogLevel"), "LogLevel=3");

    // ZAP is locked through LockedCommands3 and SECRET through LockedDirs2, so the first two lines
    // draw the two new replies. The bare cd is allowed and is there for the log.
    ProgramResult session = Shell("zap now\ncd secret\ncd\nexit\n");
    EXPECT_EQ(session.ExitCode, 0) << session.Err;
    EXPECT_NE(session.Out.find("Not for you.\r\n"), std::string::npos) << session.Out;
    EXPECT_NE(session.Out.find("No such place.\r\n"), std::string::npos) << session.Out;
    const std::string log = ReadWholeFile(Drive + "/logs/board.log");
    // The plain CD entry shows an allowed command being logged at the new level 3. Its two leading
    // blanks and its line end keep the search from being satisfied by the CD SECRET entry, where
    // one blank precedes CD and more text follows.
    for (const char* entry : {"  Secured Command: ZAP NOW\r\n", "  Locked Directory: CD SECRET\r\n", "  CD\r\n"})
        EXPECT_NE(log.find(entry), std::string::npos) << entry << " missing from\n" << log;
}

// Given is the text after the equals sign on the command line, Saved the text show must print
// after it. They differ only where the form upper-cases.
struct KeptRow {
    const char* Key;
    const char* Given;
    const char* Saved;
};

// What the form would hold after the value was typed (paths, lists and the
// carrier's first position upper-case) and kept on leaving it.
TEST_F(SettingsTest, SetSavesWhatTheFormWouldHoldAfterTyping)
{
    // The rows run in turn on the same copy, so a later row for a key replaces the earlier value.
    // For CarrierCheck, y8 becomes Y8, while Y alone and Y. are kept as they are, without a port
    // being filled in. An empty reply is a value too, unlike an empty LogLevel, which is refused
    // in the next table.
    const KeptRow rows[] = {
        {"LogLevel", "1", "1"},
        {"LogLevel", "3", "3"},
        {"CarrierCheck", "Y5", "Y5"},
        {"CarrierCheck", "y8", "Y8"},
        {"CarrierCheck", "Y", "Y"},
        {"CarrierCheck", "Y.", "Y."},
        {"LogFileName", "c:\\bbs\\sys.log", "C:\\BBS\\SYS.LOG"},
        {"LockedDirs1", "\\dos a:", "\\DOS A:"},
        {"LockedReply", "Keep the Case", "Keep the Case"},
        {"WildcardReply", "", ""},
    };
    for (const KeptRow& row : rows) {
        const std::string given = std::string(row.Key) + "=" + row.Given;
        ProgramResult set = Admin({"set", Exe, given});
        EXPECT_EQ(set.ExitCode, 0) << given << ": " << set.Err;
        EXPECT_EQ(Shown(row.Key), std::string(row.Key) + "=" + row.Saved) << "set " << given;
    }
}

// Settings are passed together in one set call; Said is a part of the error text, so a row may
// leave out the end of a long message.
struct RefusalRow {
    std::vector<std::string> Settings;
    const char* Said;
};

// A value the form would not take, or a key it does not have, saves nothing:
// not even the good values given with it.
TEST_F(SettingsTest, RefusedValuesLeaveTheFileUnchanged)
{
    const std::string tooLong(77, 'x');
    // Positions in the messages count bytes from 1: in "tab\there" the tab is the fourth, and in
    // the UTF-8 word the first byte of the accented letter is. The carrier value is upper-cased
    // before it is judged, so y9 is reported as Y9. Keys match without regard to case, so LogLevel
    // and loglevel in one call count as the same key given twice.
    const RefusalRow rows[] = {
        {{"Colour=1"}, "'Colour=1': not KEY=VALUE with a known key"},
        {{"LogLevel"}, "'LogLevel': not KEY=VALUE with a known key"},
        {{"LogLevel=12"}, "LogLevel: at most 1 character, not 2"},
        {{"LockedReply=" + tooLong}, "LockedReply: at most 76 characters, not 77"},
        {{"LogFileName=C:\\" + std::string(49, 'A')}, "LogFileName: at most 51 characters, not 52"},
        {{"LogLevel=x"}, "LogLevel: character 1 must be digits"},
        {{"CarrierCheck=YY"}, "CarrierCheck: character 2 must be digits"},
        {{"DirReply=tab\there"}, "DirReply: character 4 must be a printable ASCII character"},
        {{"DirReply=caf\xc3\xa9"}, "DirReply: character 4 must be a printable ASCII character"},
        {{"LogLevel=0"}, "LogLevel: '0' would be saved as '3': the form takes 1, 2 or 3"},
        {{"LogLevel=9"}, "LogLevel: '9' would be saved as '3'"},
        {{"LogLevel=-"}, "LogLevel: '-' would be saved as '3'"},
        {{"LogLevel="}, "LogLevel: '' would be saved as '3'"},
        {{"CarrierCheck=y9"},
         "CarrierCheck: 'Y9' would be saved as 'Y1': the form takes Y or N, then a port from 1 to 8"},
        {{"CarrierCheck=N0"}, "CarrierCheck: 'N0' would be saved as 'N1'"},
        {{"CarrierCheck=X3"}, "CarrierCheck: 'X3' would be saved as 'N1'"},
        {{"CarrierCheck="}, "CarrierCheck: '' would be saved as 'N1'"},
        {{"LockedReply=fine", "LogLevel=4"}, "LogLevel: '4' would be saved as '3'"},
        {{"LogLevel=1", "loglevel=2"}, "LogLevel is given twice"},
        {{"LogLevel=1", "Nope=2"}, "'Nope=2': not KEY=VALUE with a known key"},
    };
    // Taken once, before the loop: since no row may write, the file must still equal these first
    // bytes after each of them.
    const std::string before = ShellBytes();
    for (const RefusalRow& row : rows) {
        std::vector<std::string> args = {"set", Exe};
        args.insert(args.end(), row.Settings.begin(), row.Settings.end());
        ProgramResult set = Admin(args);
        // Exit code 2 stands for refused input; a file that cannot take the save gives 3, as the
        // next test expects.
        EXPECT_EQ(set.ExitCode, 2) << row.Said;
        EXPECT_NE(set.Err.find(row.Said), std::string::npos) << set.Err;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both executables on a failure.
        EXPECT_TRUE(ShellBytes() == before) << "the file changed after: " << row.Said;
    }
}

// A file that cannot be saved into, or is no shell, is left as it was.
TEST_F(SettingsTest, FilesThatCannotTakeASaveStayUnchanged)
{
    const std::string before = ShellBytes();
    // Each obstacle is taken away again before the next one is set up, so that a refusal can only
    // come from the case being tested.
    chmod(Exe.c_str(), 0555);
    ProgramResult readOnly = Admin({"set", Exe, "LogLevel=3"});
    EXPECT_EQ(readOnly.ExitCode, 3);
    EXPECT_NE(readOnly.Err.find("not saved, access denied"), std::string::npos) << readOnly.Err;
    chmod(Exe.c_str(), 0755);
    // The file itself is writable again here, and the save must still be refused: it needs write
    // access to the directory as well.
    chmod(Bin.c_str(), 0555);
    ProgramResult readOnlyDir = Admin({"set", Exe, "LogLevel=3"});
    EXPECT_EQ(readOnlyDir.ExitCode, 3) << readOnlyDir.Err;
    chmod(Bin.c_str(), 0755);
    // A flock lock belongs to the open file description, so the admin program, which opens the
    // file for itself, meets it as another holder's. A read-only descriptor is enough for an
    // exclusive lock, and closing it lets go of the lock.
    int held = open(Exe.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);  // as a save in progress holds it
    ProgramResult busy = Admin({"set", Exe, "LogLevel=3"});
    close(held);
    EXPECT_EQ(busy.ExitCode, 3);
    EXPECT_NE(busy.Err.find("not saved, another save of the settings is in progress"), std::string::npos) << busy.Err;
    EXPECT_TRUE(ShellBytes() == before);

    // The interpreter is a real executable without a settings record, the second path names
    // nothing. Both must give exit code 3 and an error that names the path.
    const std::string interpreter = Bin + "/belkarn-command";
    const std::string interpreterBefore = ReadWholeFile(interpreter);
    for (const std::string& notAShell : {interpreter, Scratch.Path + "/missing"}) {
        ProgramResult set = Admin({"set", notAShell, "LogLevel=3"});
        EXPECT_EQ(set.ExitCode, 3) << notAShell;
        EXPECT_NE(set.Err.find(notAShell), std::string::npos) << set.Err;
    }
    EXPECT_NE(Admin({"show", interpreter}).Err.find("not a Belkarn shell executable"), std::string::npos);
    EXPECT_TRUE(ReadWholeFile(interpreter) == interpreterBefore);
}

// One configured node copied to another: the 3074 bytes travel byte for
// byte, nothing else in the target changes, and its shell then uses them.
TEST_F(SettingsTest, ExportAndImportCarryTheRecordByteForByte)
{
    // The values differ from the defaults, so the target cannot pass by already holding them.
    // LockedCommands2=ZAP and the reply are what the session at the end looks for.
    ASSERT_EQ(Admin({"set", Exe, "LockedReply=Copied reply.", "LockedCommands2=ZAP", "CarrierCheck=N3"}).ExitCode, 0);
    ProgramResult exported = Admin({"export", Exe});
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err;
    ASSERT_EQ(exported.Out.size(), 3074u);
    EXPECT_TRUE(exported.Out == RecordBytes());

    const std::string target = Scratch.Path + "/node2";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    CopyFileTo(BELKARN_EXE, target + "/belkarn");
    CopyFileTo(BELKARN_COMMAND_EXE, target + "/belkarn-command");
    // A mode set on purpose, so that a save which replaced the file without carrying its
    // permissions over would be caught by the stat below.
    chmod((target + "/belkarn").c_str(), 0750);
    const std::string targetBefore = ReadWholeFile(target + "/belkarn");
    ProgramResult imported = Admin({"import", target + "/belkarn"}, exported.Out);
    ASSERT_EQ(imported.ExitCode, 0) << imported.Err;

    const std::string targetAfter = ReadWholeFile(target + "/belkarn");
    // The record is found through the ConfigBlock symbol, independently of the admin program's own
    // search. The lookup gives -1 when there is no such symbol, so the offset is checked before it
    // is used as an index.
    const std::int64_t offset = ElfSymbolFileOffset(targetAfter, "ConfigBlock");
    ASSERT_GT(offset, 0);
    const auto at = static_cast<std::size_t>(offset);
    EXPECT_TRUE(targetAfter.substr(at, 3074) == exported.Out);
    // Puts the old 3074 bytes back into the new file. If the result equals the file before the
    // import, nothing outside the record was changed.
    std::string restored = targetAfter;
    restored.replace(at, 3074, targetBefore.substr(at, 3074));
    EXPECT_TRUE(restored == targetBefore) << "bytes outside the record changed";
    struct stat st {};
    ASSERT_EQ(stat((target + "/belkarn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    // Shell starts whatever Exe names, so from here on the session runs the second node with its
    // own interpreter beside it.
    Exe = target + "/belkarn";
    ProgramResult session = Shell("zap\nexit\n");
    EXPECT_NE(session.Out.find("Copied reply.\r\n"), std::string::npos) << session.Out;
}

TEST_F(SettingsTest, ImportTakesOnlyAWholeRecord)
{
    const std::string record = RecordBytes();
    ASSERT_EQ(record.size(), 3074u);
    const std::string before = ShellBytes();
    // Sizes of 0, 3073, 3075 and 6148 bytes: nothing, one short, one over, and two whole records.
    // Input that merely begins with a good record is therefore refused as well.
    for (const std::string& input : {std::string(), record.substr(0, 3073), record + "x", record + record}) {
        ProgramResult imported = Admin({"import", Exe}, input);
        EXPECT_EQ(imported.ExitCode, 2) << input.size() << " bytes";
        EXPECT_NE(imported.Err.find("exactly the 3074 bytes"), std::string::npos) << imported.Err;
    }
    EXPECT_TRUE(ShellBytes() == before);
}

// A record that the form could not have saved is refused whole, with the
// field that shows it: random bytes (once such a record gave the shell a log
// level of 13386 and a log with a garbage name), and each field's own fault.
TEST_F(SettingsTest, ImportRefusesARecordTheFormCouldNotHaveSaved)
{
    const std::string record = RecordBytes();
    ASSERT_EQ(record.size(), 3074u);
    // A generator with a fixed start value fills the record, so every run tests the same bytes.
    // The unsigned arithmetic wraps around by definition.
    std::string garbage(3074, '\0');
    unsigned state = 12345;
    for (char& c : garbage) c = char((state = state * 1103515245u + 12345u) >> 16);
    // Overwrites bytes in a copy of the good record without changing its length, so the import
    // gets past the size check and the one changed field is what it refuses.
    auto with = [&record](std::size_t offset, const std::string& bytes) {
        std::string changed = record;
        changed.replace(offset, bytes.size(), bytes);
        return changed;
    };
    struct Row {
        std::string Bytes;
        const char* Said;
    };
    // LogLevel is two bytes, low byte first: 4A 34 is 0x344A, or 13386. Text fields begin with a
    // length byte, so 03 before Y12 claims three characters where the field has two positions.
    // Strings holding zero bytes need their explicit length of 2. The literals split after \x05
    // and \x03 keep the following c and a from being read as more hex digits. The garbage row
    // checks only the start of the message, not which field is named.
    const Row rows[] = {
        {garbage, "import refused, nothing written: "},
        {with(0x700, std::string("\x4a\x34", 2)), "LogLevel: '13386' would be saved as '3'"},
        {with(0x700, std::string("\0\0", 2)), "LogLevel: '0' would be saved as '3'"},
        {with(0x802, std::string("\x02X1")), "CarrierCheck: 'X1' would be saved as 'N1'"},
        {with(0x802, std::string("\x02Y9")), "CarrierCheck: 'Y9' would be saved as 'Y1'"},
        {with(0x802, std::string("\x03Y12")), "CarrierCheck: 'Y12' is longer than its 2 positions"},
        {with(0x000, std::string("\x05"
                                 "c:\\x")),
         "LogFileName: character 1 (0x63) is not one the form saves there (it upper-cases it)"},
        {with(0x902, std::string("\x03"
                                 "a\tb")),
         "LockedReply: character 2 (0x09) is not one the form saves there (only printable ASCII)"},
        {with(0x400, std::string("\x04\\\xe9T")), "LockedDirs1: character 2 (0xE9)"},
    };
    const std::string before = ShellBytes();
    for (const Row& row : rows) {
        ProgramResult imported = Admin({"import", Exe}, row.Bytes);
        EXPECT_EQ(imported.ExitCode, 2) << row.Said;
        EXPECT_NE(imported.Err.find(row.Said), std::string::npos) << imported.Err;
    }
    EXPECT_TRUE(ShellBytes() == before) << "nothing written";
    // Comes after the comparison because this import is accepted and does write: a length byte of
    // 1 and the letter Y.
    EXPECT_EQ(Admin({"import", Exe}, with(0x802, std::string("\x01Y"))).ExitCode, 0) << "Y alone the form keeps";
}

// The installed shell is stripped: its record is still found, and a setting
// saved there is what the stripped shell then uses.
TEST_F(SettingsTest, WorksOnAStrippedShell)
{
    ProgramResult strip = RunProgram("/usr/bin/strip", {"--strip-all", Exe});
    // Exit code 127 is taken to mean that strip could not be started, which skips the test;
    // another failure of strip fails it.
    if (strip.ExitCode == 127) GTEST_SKIP() << "strip (binutils) is not installed";
    ASSERT_EQ(strip.ExitCode, 0) << strip.Err;
    // Makes sure that the symbol is really gone; otherwise the checks below would say nothing
    // about finding the record without it.
    ASSERT_EQ(ElfSymbolFileOffset(ShellBytes(), "ConfigBlock"), -1) << "the copy still has its symbol table";
    EXPECT_EQ(Admin({"show", Exe}).Out, DefaultShow);
    ASSERT_EQ(Admin({"set", Exe, "LockedReply=Stripped but set."}).ExitCode, 0);
    // FORMAT is locked by the default LockedCommands1, so the session draws the reply that was
    // just set.
    ProgramResult session = Shell("format c:\nexit\n");
    EXPECT_NE(session.Out.find("Stripped but set.\r\n"), std::string::npos) << session.Out;
}

}  // namespace
