// check on a table of small drives: a clean layout passes, and each drive
// with one fault gets the finding that names it. The layouts are judged by
// write bits (the tests may run as root, for whom they decide) and once for
// a real unprivileged account, as the operator is told to run it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "AdminFixture.h"

namespace {

namespace fs = std::filesystem;

// One board: the programs in Bin, the drive with its log, its list, an
// upload directory and a door. Clean: nothing in it is writable for the
// account but the log and the upload directory.
struct Board {
    // The order matters: MakeBoard fills Bin, Exe and Drive by position.
    std::string Bin, Exe, Drive;
    std::string List() const { return Drive + "/quickbbs/protect.fls"; }
    std::string Log() const { return Drive + "/quickbbs/system.log"; }
    std::string Door() const { return Drive + "/doors/door.exe"; }
};

// The mode is set by chmod after creation because the umask would cut one given at creation.
// Parents made on the way keep their default mode.
void MakeDir(const std::string& path, mode_t mode)
{
    fs::create_directories(path);
    chmod(path.c_str(), mode);
}

void WriteFileMode(const std::string& path, const std::string& bytes, mode_t mode)
{
    WriteWholeFile(path, bytes);
    chmod(path.c_str(), mode);
}

Board MakeBoard(const std::string& root, const std::string& bin)
{
    Board b{bin, bin + "/belkarn", root + "/drive"};
    MakeDir(b.Bin, 0755);
    CopyFileTo(BELKARN_EXE, b.Exe);
    CopyFileTo(BELKARN_COMMAND_EXE, b.Bin + "/belkarn-command");
    chmod(b.Exe.c_str(), 0555);
    chmod((b.Bin + "/belkarn-command").c_str(), 0555);
    MakeDir(b.Drive + "/quickbbs", 0755);
    MakeDir(b.Drive + "/doors", 0755);
    MakeDir(b.Drive + "/uploads", 0755);
    WriteFileMode(b.List(), "SYSTEM.LOG\r\nPROTECT.FLS\r\n", 0444);
    WriteFileMode(b.Log(), "", 0644);
    CopyFileTo("/bin/true", b.Door());  // a compiled door: it needs no host program
    chmod(b.Door().c_str(), 0555);
    for (const std::string& dir : {b.Drive + "/quickbbs", b.Drive + "/doors", b.Drive, b.Bin}) chmod(dir.c_str(), 0555);
    return b;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Changes a board's layout as root or its owner may, whatever its modes.
void Writable(const std::string& path, const std::function<void()>& change)
{
    // The old mode is remembered and put back, so the change itself is the only difference left on
    // the board. A failed ASSERT inside change returns from that lambda alone, and the mode is
    // still restored.
    struct stat st {};
    stat(path.c_str(), &st);
    chmod(path.c_str(), 0755);
    change();
    chmod(path.c_str(), st.st_mode & 07777);
}

void WriteList(const Board& b, const std::string& bytes)
{
    Writable(b.Drive + "/quickbbs", [&] { WriteFileMode(b.List(), bytes, 0444); });
}

// One fault: Make spoils a fresh board, and check must then print exactly the findings listed.
struct FaultRow {
    const char* Fault;
    std::function<void(Board&)> Make;
    std::vector<std::string> Findings;  // one fragment per finding line, in order
    std::string DriveArg = {};          // checked instead of the board's drive
};

class LayoutCheckTest : public AdminFixture {
protected:
    // An empty drive means the board's own.
    ProgramResult Check(const Board& b, const std::string& drive = {})
    {
        return Admin({"check", drive.empty() ? b.Drive : drive, b.Exe});
    }
    void Set(const Board& b, const std::string& setting)
    {
        // set needs both the shell and its directory writable, and MakeBoard left both at 0555.
        // The nested calls open the two and close them again, the shell first.
        Writable(b.Bin, [&] { Writable(b.Exe, [&] { ASSERT_EQ(Admin({"set", b.Exe, setting}).ExitCode, 0); }); });
    }
};

TEST_F(LayoutCheckTest, ACleanLayoutPasses)
{
    Board b = MakeBoard(Scratch.Path, Scratch.Path + "/board-bin");
    ProgramResult check = Check(b);
    // Findings go to standard output and decide the exit code; notes go to standard error and
    // leave it at 0.
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    EXPECT_EQ(check.Out, "");
    EXPECT_NE(check.Err.find("note: the account may write in C:\\UPLOADS"), std::string::npos) << check.Err;
}

TEST_F(LayoutCheckTest, EachFaultIsNamed)
{
    std::string fiftyOne = "SYSTEM.LOG\r\nPROTECT.FLS\r\n";
    for (int i = 3; i <= 51; ++i) fiftyOne += "FILE" + std::to_string(i) + ".TXT\r\n";
    const FaultRow rows[] = {
        {"drive root writable",
         [](Board& b) { chmod(b.Drive.c_str(), 0755); },
         {"the drive root is writable by the account"}},
        {"door writable",
         [](Board& b) { chmod(b.Door().c_str(), 0755); },
         {"C:\\DOORS\\DOOR.EXE: a program the account may write or owns"}},
        {"door directory writable",
         [](Board& b) { chmod((b.Drive + "/doors").c_str(), 0755); },
         {"C:\\DOORS: holds programs and the account may write it"}},
        {"shell writable",
         [](Board& b) { chmod(b.Exe.c_str(), 0755); },
         {"/belkarn: the account may change the shell"}},
        {"interpreter writable",
         [](Board& b) { chmod((b.Bin + "/belkarn-command").c_str(), 0755); },
         {"/belkarn-command: the account may change the shell"}},
        {"list with LF line ends",
         [](Board& b) { WriteList(b, "SYSTEM.LOG\nPROTECT.FLS\n"); },
         {"has Unix (LF) line ends", "does not name the log SYSTEM.LOG", "does not name the list itself PROTECT.FLS"}},
        {"entry over 12 characters",
         [](Board& b) { WriteList(b, "SYSTEM.LOG\r\nPROTECT.FLS\r\nVERYLONGNAME.TXT\r\n"); },
         {"line 3: 16 characters long; only the first 12, 'VERYLONGNAME', are the entry"}},
        {"entry in small letters",
         [](Board& b) { WriteList(b, "SYSTEM.LOG\r\nPROTECT.FLS\r\nusers.bbs\r\n"); },
         {"line 3: 'users.bbs' has small letters"}},
        {"entry with a blank",
         [](Board& b) { WriteList(b, "SYSTEM.LOG \r\nPROTECT.FLS\r\n"); },
         {"line 1: 'SYSTEM.LOG ' holds a blank", "does not name the log SYSTEM.LOG"}},
        {"log not on the list",
         [](Board& b) { WriteList(b, "PROTECT.FLS\r\n"); },
         {"does not name the log SYSTEM.LOG"}},
        {"list not on the list",
         [](Board& b) { WriteList(b, ";the log\r\nSYSTEM.LOG\r\n"); },
         {"does not name the list itself PROTECT.FLS"}},
        {"more than 50 entries", [&](Board& b) { WriteList(b, fiftyOne); }, {"has more than 50 entries"}},
        {"list missing",
         [](Board& b) { Writable(b.Drive + "/quickbbs", [&] { fs::remove(b.List()); }); },
         {"cannot be read as the protected-file list"}},
        {"list writable",
         [](Board& b) { chmod(b.List().c_str(), 0644); },
         {"the account may write the protected-file list"}},
        {"log read-only", [](Board& b) { chmod(b.Log().c_str(), 0444); }, {"the account cannot write the log"}},
        {"log missing where it cannot be made",
         [](Board& b) { Writable(b.Drive + "/quickbbs", [&] { fs::remove(b.Log()); }); },
         {"does not exist and the account cannot create it"}},
        {"no list configured",
         [this](Board& b) { Set(b, "ExtListFileName=NUL"); },
         {"ExtListFileName: 'NUL' names no list"}},
        {"log directory missing",
         [this](Board& b) { Set(b, "LogFileName=C:\\NOWHERE\\SYSTEM.LOG"); },
         {"C:\\NOWHERE\\SYSTEM.LOG: its directory does not exist"}},
        {"script door without its run line",
         [](Board& b) {
             Writable(b.Drive + "/doors",
                      [&] { WriteFileMode(b.Drive + "/doors/game.pl", "#!/usr/bin/perl -w\n", 0555); });
         },
         {"C:\\DOORS\\GAME.PL: a script for /usr/bin/perl, which no run line allows"}},
        {"script door through env",
         [](Board& b) {
             Writable(b.Drive + "/doors",
                      [&] { WriteFileMode(b.Drive + "/doors/game.py", "#!/usr/bin/env python3\n", 0555); });
         },
         {"C:\\DOORS\\GAME.PY: a script that finds its interpreter through /usr/bin/env"}},
        {"settings the account may write",
         [](Board& b) { Writable(b.Bin, [&] { WriteFileMode(b.Bin + "/belkarn.conf", "require\n", 0666); }); },
         {"/belkarn.conf: the account may change the settings file"}},
        {"settings that do not parse",
         [](Board& b) { Writable(b.Bin, [&] { WriteFileMode(b.Bin + "/belkarn.conf", "require\nidle 5\n", 0444); }); },
         {"/belkarn.conf line 2: is not one of: require"}},
        {"relative log path",
         [this](Board& b) { Set(b, "LogFileName=QUICKBBS\\SYSTEM.LOG"); },
         {"LogFileName 'QUICKBBS\\SYSTEM.LOG': is a relative path - give it from the drive's root"}},
        {"relative list path",
         [this](Board& b) { Set(b, "ExtListFileName=QUICKBBS\\PROTECT.FLS"); },
         {"ExtListFileName 'QUICKBBS\\PROTECT.FLS': is a relative path"}},
        {"carrier watched on no serial line",
         [this](Board& b) { Set(b, "CarrierCheck=Y1"); },
         {"CarrierCheck 'Y1': watches /dev/null, which is no serial line: every session started so ends at once"}},
        {"carrier watched on no port",
         [this](Board& b) { Set(b, "CarrierCheck=Y"); },
         {"CarrierCheck 'Y': names no port from COM1 to COM8"}},
        {"drive is /", [](Board&) {}, {"drive /: is the root directory"}, "/"},
        {"drive holds /usr", [](Board&) {}, {"drive /usr: holds the system directory /usr"}, "/usr"},
    };
    // The port as the shell would find it in check's environment.
    setenv("BELKARN_COM1", "/dev/null", 1);
    int n = 0;
    for (const FaultRow& row : rows) {
        const std::string root = Scratch.Path + "/case" + std::to_string(++n);
        Board b = MakeBoard(root, root + "/bin");
        row.Make(b);
        ProgramResult check = Check(b, row.DriveArg);
        EXPECT_EQ(check.ExitCode, 1) << row.Fault << "\n" << check.Out << check.Err;
        const std::vector<std::string> found = Lines(check.Out);
        ASSERT_EQ(found.size(), row.Findings.size()) << row.Fault << "\n" << check.Out;
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].find(row.Findings[i]), std::string::npos) << row.Fault << ": " << found[i];
    }
    unsetenv("BELKARN_COM1");
}

// A script door whose interpreter a run line allows is no finding, nor is a
// script for a program inside the drive.
TEST_F(LayoutCheckTest, AScriptDoorWithItsRunLinePasses)
{
    Board b = MakeBoard(Scratch.Path, Scratch.Path + "/board-bin");
    Writable(b.Drive + "/doors", [&] {
        WriteFileMode(b.Drive + "/doors/game.pl", "#!/usr/bin/perl\n", 0555);
        WriteFileMode(b.Drive + "/doors/own.sh", "#!" + b.Door() + "\n", 0555);
    });
    Writable(b.Bin, [&] { WriteFileMode(b.Bin + "/belkarn.conf", "run /usr/bin/perl\n", 0444); });
    ProgramResult check = Check(b);
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
}

// A drive root of 1,000 files more costs every command where the account has
// no user namespaces (the rules are granted around the shell's files, entry
// by entry), and nothing where it has them (the session covers the files).
TEST_F(LayoutCheckTest, ALargeDirectoryOnTheWayToTheLogIsAFindingWhereTheFallbackHolds)
{
    Board b = MakeBoard(Scratch.Path, Scratch.Path + "/board-bin");
    Writable(b.Drive, [&] {
        for (int i = 0; i < 1000; ++i) WriteFileMode(b.Drive + "/f" + std::to_string(i) + ".dat", "", 0644);
    });
    const std::string costly = "C:\\ (" + b.Drive + "): holds 1003 entries on the way to the log or the list";
    ProgramResult fallback = RunProgram(NO_USERNS, {BELKARN_ADMIN_EXE, "check", b.Drive, b.Exe});
    EXPECT_EQ(fallback.ExitCode, 1) << fallback.Out << fallback.Err;
    EXPECT_EQ(Lines(fallback.Out).size(), 1u) << fallback.Out;
    EXPECT_NE(fallback.Out.find(costly), std::string::npos) << fallback.Out;
    bool offered = RunProgram("/usr/bin/unshare",
                              {"--user", "--map-current-user", "--mount", "--pid", "--fork", "/bin/true"})
                       .ExitCode == 0;
    ProgramResult check = Check(b);
    EXPECT_EQ(check.Out.find(costly) == std::string::npos, offered) << check.Out;
}

TEST_F(LayoutCheckTest, ADriveHoldingTheProgramsIsNoDrive)
{
    // Placing bin below the drive is the one fault, and exactly one finding line is expected for
    // it.
    Board b = MakeBoard(Scratch.Path, Scratch.Path + "/drive/bin");
    ProgramResult check = Check(b);
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_EQ(Lines(check.Out).size(), 1u) << check.Out;
    EXPECT_NE(check.Out.find("holds the programs' own directory"), std::string::npos) << check.Out;
}

// The README's layout, checked as the account that runs the shell: clean for
// it (the drive is root's, the log root's and written through the account's
// group, the uploads the account's), while a door the account owns, a log it
// owns (as a logrotate "create 0640 caller caller" makes it) and a directory
// of its own on the way to the log are found. Judged by the kernel, not by
// write bits.
TEST_F(LayoutCheckTest, TheReadmeLayoutIsCleanForTheShellsAccount)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    Board b = MakeBoard(Scratch.Path, Scratch.Path + "/bin2");
    CopyFileTo(BELKARN_ADMIN_EXE, Scratch.Path + "/belkarn-admin");
    for (const std::string& path : {b.Drive, b.Drive + "/quickbbs", b.Drive + "/doors", b.Bin, b.Door(), b.Exe})
        chmod(path.c_str(), 0755);
    chmod(b.List().c_str(), 0644);
    ASSERT_EQ(chown(b.Log().c_str(), 0, 65534), 0);
    chmod(b.Log().c_str(), 0660);
    ASSERT_EQ(chown((b.Drive + "/uploads").c_str(), 65534, 65534), 0);
    const std::vector<std::string> asAccount = {
        "--reuid=65534", "--regid=65534", "--clear-groups", Scratch.Path + "/belkarn-admin", "check", b.Drive, b.Exe};
    ProgramResult clean = RunProgram("/usr/bin/setpriv", asAccount);
    EXPECT_EQ(clean.ExitCode, 0) << clean.Out << clean.Err;
    EXPECT_NE(clean.Err.find("note: judged for the account"), std::string::npos) << clean.Err;

    ASSERT_EQ(chown(b.Door().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(b.Log().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((b.Drive + "/quickbbs").c_str(), 65534, 65534), 0);
    ProgramResult found = RunProgram("/usr/bin/setpriv", asAccount);
    EXPECT_EQ(found.ExitCode, 1);
    for (const std::string& finding :
         {std::string("C:\\DOORS\\DOOR.EXE: a program the account may write or owns"),
          std::string("C:\\QUICKBBS\\SYSTEM.LOG: the account owns the log: a program of a caller's may make it "
                      "read-only, and every later session halts"),
          "C:\\QUICKBBS (" + b.Drive + "/quickbbs): the account owns this directory on the way to the log or the list"})
        EXPECT_NE(found.Out.find(finding), std::string::npos) << finding << "\n" << found.Out;
}

}  // namespace
