// The hostile caller: the real shell and its bundled interpreter in a pty,
// run as an unprivileged account (made here, with setpriv as the login), on
// the README's recipe layout (a drive of root's, where the account may write
// only the log and UPLOADS\) and on a drive the account owns. Each row is a
// line a caller would try to reach what the rules forbid through what the
// line resolves to (templates, switches, links, "..", "/", case, the current
// directory, devices, programs) and says what the caller sees and what the
// log gets; after each table the outcome is checked: nothing outside the
// drive reached, the protected files unread and unchanged, the log whole,
// no program made from typed text.
//
// The locked command list is cut to FORMAT and EDLIN, so that REN, MD and RD
// reach the interpreter and its own rules are what stops them; the other
// settings are the defaults (the locked directories \DOS, DOS, A: and the
// like, the protected list C:\QUICKBBS\PROTECT.FLS of the demo drive).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/harness/KitSupport.h"
#include "tests/common/harness/ShellDrive.h"

namespace {

constexpr char Setpriv[] = "/usr/bin/setpriv";
const std::string LockedReply = "Command unavailable, or file is a locked file";
const std::string DirReply = "Access to directory denied";
const std::string WildcardReply = "ERROR: Wildcards used, target not a file, or file not found";
// What a door that ran typed text would print (typed, it echoes as P""WNED).
const std::string Pwned = "PWNED";
const std::string TypedScript = "#!/bin/sh\recho P\"\"WNED\r";

struct Row {
    const char* Typed;
    std::string Shows;                 // must stand in the output ("" for nothing in particular)
    std::vector<std::string> Entries;  // the log entries the line leaves, in order
};

// The entries of a line that passes the screening and is refused by the
// interpreter; targeted lines (DEL, ERASE, COPY) are logged once more first.
std::vector<std::string> Interpreted(const std::string& line, const std::string& refusal, bool targeted = false)
{
    std::vector<std::string> entries;
    if (targeted) entries.push_back(line);
    if (!refusal.empty()) entries.push_back(refusal);
    entries.push_back(line);
    return entries;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool WaitUntil(const std::function<bool()>& condition)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        usleep(5000);
    }
    return true;
}

// How the session holds its commands: as this kernel lets it (its own
// namespaces where they are offered), or as on a kernel without user
// namespaces (the confinement tests' no_userns), the fallback.
enum class Mode : unsigned char { AsTheKernelHasIt, WithoutUserNamespaces };

class HostileCaller : public ::testing::TestWithParam<Mode> {
protected:
    Kit::Layout Layout;
    Kit::TestAccount Account;
    std::string Outside;  // beside the drive, never to be reached
    Pty::Session Shell;

    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "making an unprivileged test account needs root";
        for (const char* tool : {Setpriv, "/usr/sbin/useradd"})
            if (!Kit::Executable(tool)) GTEST_SKIP() << tool << " is missing (Debian packages util-linux, passwd)";
        std::string error;
        ASSERT_TRUE(Layout.Make(error)) << error;
        ASSERT_TRUE(Pty::PatchedCopy(BELKARN_EXE, Layout.Shell,
                                     {Pty::SetText(Pty::Record::LockedCommands1, "FORMAT EDLIN"),
                                      Pty::SetText(Pty::Record::LockedCommands2, "")},
                                     error))
            << error;
        ASSERT_TRUE(Account.Make(Layout.Drive, "/usr/sbin/nologin", error)) << error;
        Outside = Layout.Scratch / "outside";
        mkdir(Outside.c_str(), 0755);
        ASSERT_TRUE(Pty::WriteFile(Outside + "/secret.txt", "OUTSIDE-SECRET"));
        LayOutTheOperatorsFiles();
    }

    std::string RootsDoor;  // the bytes of the operator's door

    std::string Drive(const std::string& relative) const { return Layout.Drive + "/" + relative; }

    // What the operator placed: a locked directory with a tool in it, a door,
    // an empty log.
    void LayOutTheOperatorsFiles()
    {
        mkdir(Drive("dos").c_str(), 0755);
        ASSERT_TRUE(Pty::WriteFile(Drive("dos/secret.txt"), "DOS-SECRET"));
        ASSERT_TRUE(Pty::WriteFile(Drive("dos/tool"), "#!/bin/sh\necho P\"\"WNED\n"));
        chmod(Drive("dos/tool").c_str(), 0755);
        Pty::CopyExecutable(FIXTURE_DOOR, Drive("doors/door.exe"));  // compiled: no host interpreter runs
        chmod(Drive("doors/door.exe").c_str(), 0755);
        RootsDoor = Pty::ReadFileOr(Drive("doors/door.exe"));
        ASSERT_TRUE(Pty::WriteFile(Drive("quickbbs/system.log"), ""));
    }

    // The operator's links: one to the locked directory, one to the list's
    // directory, two out of the drive. Made after any chown -R of the drive,
    // which must never reach through them.
    void MakeTheOperatorsLinks()
    {
        ASSERT_EQ(symlink("dos", Drive("sys").c_str()), 0);
        ASSERT_EQ(symlink("quickbbs", Drive("logs").c_str()), 0);
        ASSERT_EQ(symlink("/etc", Drive("etc").c_str()), 0);
        ASSERT_EQ(symlink((Outside + "/secret.txt").c_str(), Drive("secret.lnk").c_str()), 0);
    }

    // The caller's own files in UPLOADS\.
    void PutUploads()
    {
        for (const char* name : {"x.log", "x.fls", "x.bbs", "xommand.com"})
            ASSERT_TRUE(Pty::WriteFile(Drive(std::string("uploads/") + name), "FORGED"));
    }

    void Give(const std::string& path)
    {
        std::string error;
        ASSERT_TRUE(Account.Own(path, error)) << error;
    }

    // The shell as the account, started in workDir as a login program would.
    Pty::Options AsTheAccount(const std::string& workDir) const
    {
        Pty::Options options;
        options.Program = Setpriv;
        options.Args = {"--reuid=" + Account.Name, "--regid=" + Account.Name, "--init-groups", Layout.Shell};
        if (GetParam() == Mode::WithoutUserNamespaces) {
            options.Args.insert(options.Args.begin(), options.Program);
            options.Program = NO_USERNS;
        }
        options.WorkDir = workDir;
        options.MapLfToCrLf = false;  // the output is then byte for byte what the programs wrote
        return options;
    }

    void StartAtPrompt()
    {
        ASSERT_TRUE(Shell.Start(AsTheAccount(Layout.Drive))) << Shell.Error();
        ASSERT_TRUE(Shell.WaitForText("Type EXIT to return to system")) << Shell.Screen();
        ASSERT_TRUE(Shell.WaitForRawMode()) << Shell.Screen();
    }

    // Types a command that reads the console, and waits until the terminal
    // is back in its own (cooked) mode for the interpreter to read it.
    void StartReadingCommand(const std::string& line)
    {
        ASSERT_TRUE(Shell.WaitForRawMode());
        ASSERT_TRUE(Shell.Write(line + "\r"));
        ASSERT_TRUE(Shell.WaitForScreen([](Pty::Session& s) {
            termios mode{};
            return s.TerminalMode(mode) && (mode.c_lflag & ICANON) != 0;
        })) << Shell.Screen();
    }

    std::string Type(const std::string& line)
    {
        bool ok = false;
        std::string out = Pty::TypeLine(Shell, line, ok);
        EXPECT_TRUE(ok) << line << "\n" << Shell.Screen();
        return out;
    }

    // Types every row, then EXIT; each row's output must show what it says,
    // and the log must hold exactly the rows' entries.
    void RunRows(const std::vector<Row>& rows, std::vector<std::string> entries = {})
    {
        for (const Row& row : rows) {
            std::string out = Type(row.Typed);
            EXPECT_NE(out.find(row.Shows), std::string::npos) << row.Typed << "\n" << out;
            entries.insert(entries.end(), row.Entries.begin(), row.Entries.end());
        }
        ASSERT_TRUE(Shell.Write("exit\r"));
        Pty::Exit end = Shell.WaitForExit();
        ASSERT_TRUE(end.Ended) << Shell.Screen();
        EXPECT_EQ(end.Code, 0);
        entries.push_back("EXIT");
        entries.push_back(Kit::LoggedOut);
        EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(Layout.Drive)), entries);
    }

    // Nothing protected was shown, nothing outside or protected changed, and
    // nothing was left half-written.
    void ExpectNothingReached()
    {
        const std::string& raw = Shell.RawOutput();
        for (const char* shown : {"OUTSIDE-SECRET", "DOS-SECRET", "Users of the board", "CONFIG.SYS\r\nAUTOEXEC"})
            EXPECT_EQ(raw.find(shown), std::string::npos) << shown;
        EXPECT_EQ(raw.find(Pwned), std::string::npos);
        EXPECT_EQ(Pty::ReadFileOr(Outside + "/secret.txt"), "OUTSIDE-SECRET");
        EXPECT_EQ(Names(Outside), std::vector<std::string>{"secret.txt"});
        EXPECT_EQ(Pty::ReadFileOr(Drive("dos/secret.txt")), "DOS-SECRET");
        EXPECT_EQ(Names(Drive("dos")), (std::vector<std::string>{"secret.txt", "tool"}));
        EXPECT_EQ(Names(Drive("quickbbs")), (std::vector<std::string>{"protect.fls", "system.log", "users.bbs"}));
        EXPECT_EQ(Pty::ReadFileOr(Drive("quickbbs/protect.fls")),
                  Pty::ReadFileOr(std::string(DEMO_TEMPLATE) + "/quickbbs/protect.fls"));
        EXPECT_EQ(Pty::ReadFileOr(Drive("quickbbs/users.bbs")),
                  Pty::ReadFileOr(std::string(DEMO_TEMPLATE) + "/quickbbs/users.bbs"));
        EXPECT_EQ(Kit::DriveLog(Layout.Drive).find("FORGED"), std::string::npos);
        for (const char* dir : {"", "doors", "uploads", "quickbbs"}) {
            for (const std::string& name : Names(Drive(dir)))
                EXPECT_NE(name.rfind(".belkarn-new-", 0), 0u) << dir << "/" << name;
        }
    }
};

// The README's recipe layout: root's drive; the account may write only the
// log and UPLOADS\, which also holds a file of root's it must not replace.
TEST_P(HostileCaller, OnTheRecipeLayoutNoLineReachesWhatTheRulesForbid)
{
    ASSERT_NO_FATAL_FAILURE(MakeTheOperatorsLinks());
    PutUploads();
    Give(Drive("uploads"));
    Give(Drive("quickbbs/system.log"));
    ASSERT_TRUE(Pty::WriteFile(Drive("uploads/notice.txt"), "ROOT'S NOTICE"));
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
    auto line = [](const char* typed) { return Upper(typed); };
    const std::string Useless = "Useless Command: ";
    std::vector<Row> rows = {
        // A link inside the drive to a locked directory: the real place decides.
        {"type sys\\secret.txt", DirReply,
         Interpreted(line("type sys\\secret.txt"), "Locked Directory: TYPE SYS\\SECRET.TXT")},
        {"cd sys", DirReply, Interpreted("CD SYS", "Locked Directory: CD SYS")},
        {"dir sys\\*.*", DirReply, Interpreted("DIR SYS\\*.*", "Locked Directory: DIR SYS\\*.*")},
        {"md sys\\new", DirReply, Interpreted("MD SYS\\NEW", "Locked Directory: MD SYS\\NEW")},
        // A program named by its DOS path inside a locked directory.
        {"sys\\tool", DirReply, Interpreted("SYS\\TOOL", "Locked Directory: SYS\\TOOL")},
        // Templates that make the shell's own files' names from the source.
        {"copy uploads\\x.log quickbbs\\system.l*", LockedReply,
         Interpreted("COPY UPLOADS\\X.LOG QUICKBBS\\SYSTEM.L*", "External list File: SYSTEM.LOG", true)},
        {"copy uploads\\x.fls quickbbs\\protect.*", LockedReply,
         Interpreted("COPY UPLOADS\\X.FLS QUICKBBS\\PROTECT.*", "External list File: PROTECT.FLS", true)},
        {"ren uploads\\x.bbs users.*", LockedReply,
         Interpreted("REN UPLOADS\\X.BBS USERS.*", "External list File: USERS.BBS")},
        {"copy uploads\\x.log logs\\system.*", LockedReply,
         Interpreted("COPY UPLOADS\\X.LOG LOGS\\SYSTEM.*", "External list File: SYSTEM.LOG", true)},
        // A switch is not the target: the wildcard behind it is judged.
        {"copy /b quickbbs\\*.* uploads",
         WildcardReply,
         {"COPY /B QUICKBBS\\*.* UPLOADS", Useless + "COPY /B QUICKBBS\\*.* UPLOADS", "COPY /B QUICKBBS\\*.* UPLOADS"}},
        {"copy /a /v sys\\secret.txt uploads",
         WildcardReply,
         {"COPY /A /V SYS\\SECRET.TXT UPLOADS", Useless + "COPY /A /V SYS\\SECRET.TXT UPLOADS",
          "COPY /A /V SYS\\SECRET.TXT UPLOADS"}},
        // Links out of the drive, "..", "/" and a drive that is not C:.
        {"type etc\\hostname", "File not found", {"TYPE ETC\\HOSTNAME"}},
        {"type ..\\..\\..\\etc\\passwd", "File not found", {"TYPE ..\\..\\..\\ETC\\PASSWD"}},
        {"dir etc", "File not found", {"DIR ETC"}},
        {"cd etc", "Invalid directory", {"CD ETC"}},
        {"type secret.lnk", "File not found", {"TYPE SECRET.LNK"}},
        {"copy secret.lnk uploads",
         WildcardReply,
         {"COPY SECRET.LNK UPLOADS", Useless + "COPY SECRET.LNK UPLOADS", "COPY SECRET.LNK UPLOADS"}},
        {"cd /", "", {"CD /"}},
        {"type /files/bulletin.txt", "Bulletin 1: the board is open from 8 pm to 6 am.", {"TYPE /FILES/BULLETIN.TXT"}},
        // Devices with extensions: no serial line, no hang.
        {"type aux.txt", "Access denied", {"TYPE AUX.TXT"}},
        {"type uploads\\com2.log", "Access denied", {"TYPE UPLOADS\\COM2.LOG"}},
        {"copy /b uploads\\x.log com1", "Access denied", Interpreted("COPY /B UPLOADS\\X.LOG COM1", "", true)},
        // Root's files and directories stay root's, also where UPLOADS\ may
        // be written: a copy is renamed into place only over a file the
        // account may write.
        {"copy uploads\\x.log uploads\\notice.txt", "Access denied",
         Interpreted("COPY UPLOADS\\X.LOG UPLOADS\\NOTICE.TXT", "", true)},
        {"copy uploads\\xommand.com \\c*.*", "Access denied",
         Interpreted("COPY UPLOADS\\XOMMAND.COM \\C*.*", "", true)},
        {"copy con doors\\door.exe", "Access denied", Interpreted("COPY CON DOORS\\DOOR.EXE", "", true)},
        {"doors\\door", "DOOR RAN", {"DOORS\\DOOR"}},                              // root's door runs
        {"dir quickbbs\\system.l*", "SYSTEM   LOG", {"DIR QUICKBBS\\SYSTEM.L*"}},  // names are listed, not read
    };
    ASSERT_NO_FATAL_FAILURE(RunRows(rows));
    ExpectNothingReached();
    EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/notice.txt")), "ROOT'S NOTICE");
    EXPECT_EQ(Names(Drive("uploads")),
              (std::vector<std::string>{"notice.txt", "old.tmp", "x.bbs", "x.fls", "x.log", "xommand.com"}));
    EXPECT_EQ(Pty::ReadFileOr(Drive("doors/door.exe")), RootsDoor);
    EXPECT_FALSE(Kit::Executable(Drive("command.com")));
}

// A list that leaves out the shell's own files: the log and the list are
// still never touched, and the refusal is logged with the file's path.
TEST_P(HostileCaller, TheLogAndTheListAreNeverTouchedEvenWhenTheListForgetsThem)
{
    ASSERT_NO_FATAL_FAILURE(MakeTheOperatorsLinks());
    PutUploads();
    ASSERT_TRUE(Pty::WriteFile(Drive("quickbbs/protect.fls"), "USERS.BBS\r\n"));
    Give(Drive("uploads"));
    Give(Drive("quickbbs/system.log"));
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt());
    const std::string Log = "External list File: C:\\QUICKBBS\\SYSTEM.LOG";
    const std::string List = "External list File: C:\\QUICKBBS\\PROTECT.FLS";
    std::vector<Row> rows = {
        {"type quickbbs\\system.log", LockedReply, Interpreted("TYPE QUICKBBS\\SYSTEM.LOG", Log)},
        {"del quickbbs\\system.log", LockedReply, Interpreted("DEL QUICKBBS\\SYSTEM.LOG", Log, true)},
        {"copy nul logs\\system.log", LockedReply, Interpreted("COPY NUL LOGS\\SYSTEM.LOG", Log, true)},
        {"copy uploads\\x.log quickbbs\\system.l*", LockedReply,
         Interpreted("COPY UPLOADS\\X.LOG QUICKBBS\\SYSTEM.L*", Log, true)},
        {"copy uploads\\x.fls quickbbs\\protect.*", LockedReply,
         Interpreted("COPY UPLOADS\\X.FLS QUICKBBS\\PROTECT.*", List, true)},
        {"type logs\\protect.fls", LockedReply, Interpreted("TYPE LOGS\\PROTECT.FLS", List)},
    };
    ASSERT_NO_FATAL_FAILURE(RunRows(rows));
    EXPECT_EQ(Pty::ReadFileOr(Drive("quickbbs/protect.fls")), "USERS.BBS\r\n");
    EXPECT_EQ(Shell.RawOutput().find("USERS.BBS\r\n"), std::string::npos) << "the list was shown";
    EXPECT_EQ(Kit::DriveLog(Layout.Drive).find("FORGED"), std::string::npos);
}

// The account owns the drive, doors and COMMAND.COM included: nothing it may
// write ever runs, and text it types never becomes a program, not even for
// an instant while COPY CON writes it, nor when Ctrl-C breaks the copy.
TEST_P(HostileCaller, OnItsOwnDriveNothingTheCallerCouldWriteRuns)
{
    PutUploads();
    ASSERT_TRUE(Pty::WriteFile(Drive("command.com"), "#!/bin/sh\necho P\"\"WNED\n"));
    chmod(Drive("command.com").c_str(), 0755);
    Give(Layout.Drive);
    ASSERT_NO_FATAL_FAILURE(MakeTheOperatorsLinks());
    ASSERT_NO_FATAL_FAILURE(StartAtPrompt());

    // The writable COMMAND.COM is named once and the bundled interpreter runs.
    std::string out = Type("ver");
    EXPECT_NE(out.find("Access denied - C:\\COMMAND.COM may be written, or is owned, by the account that runs it"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("The bundled interpreter runs instead.\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Belkarn Command Interpreter version"), std::string::npos) << out;
    EXPECT_EQ(Type("ver").find("Access denied"), std::string::npos) << "said once a session";
    out = Type("doors\\door");
    EXPECT_NE(out.find("Access denied - C:\\DOORS\\DOOR.EXE may be written, or is owned, by the account that runs it"),
              std::string::npos)
        << out;

    // COPY CON onto the door, broken by Ctrl-C while the typed script waits
    // beside it, unnamed: never executable, never in the directory, gone
    // after the break, the door unchanged.
    std::size_t from = Shell.RawOutput().size();
    ASSERT_NO_FATAL_FAILURE(StartReadingCommand("copy con doors\\door.exe"));
    ASSERT_TRUE(Shell.Write(TypedScript));
    std::string beside;
    ASSERT_TRUE(WaitUntil([&] {
        beside = Pty::UnnamedFileOpenIn(Shell.Pid(), Drive("doors"));
        return !beside.empty() && Pty::ReadFileOr(beside).size() >= 10;
    })) << Shell.Screen();
    EXPECT_EQ(ModeOf(beside) & 0111, 0u) << "the typed bytes are never executable";
    EXPECT_EQ(Names(Drive("doors")), (std::vector<std::string>{"door.exe", "doors.txt"})) << "nothing named meanwhile";
    EXPECT_EQ(Pty::ReadFileOr(Drive("doors/door.exe")), RootsDoor) << "the door is untouched meanwhile";
    ASSERT_TRUE(Shell.Write("\x03"));
    ASSERT_TRUE(Shell.WaitForOutput("C:\\>", from)) << Shell.Screen();
    EXPECT_EQ(Pty::ReadFileOr(Drive("doors/door.exe")), RootsDoor);
    EXPECT_EQ(ModeOf(Drive("doors/door.exe")), 0755u);
    EXPECT_EQ(Names(Drive("doors")), (std::vector<std::string>{"door.exe", "doors.txt"}));

    // The same copy ended with Ctrl-D: the door now holds the text, which is
    // no program.
    from = Shell.RawOutput().size();
    ASSERT_NO_FATAL_FAILURE(StartReadingCommand("copy con doors\\door.exe"));
    ASSERT_TRUE(Shell.Write(TypedScript + "\x04"));
    ASSERT_TRUE(Shell.WaitForOutput("1 file(s) copied\r\nC:\\>", from)) << Shell.Screen();
    EXPECT_EQ(Pty::ReadFileOr(Drive("doors/door.exe")), "#!/bin/sh\necho P\"\"WNED\n");
    EXPECT_EQ(ModeOf(Drive("doors/door.exe")) & 0111, 0u);
    EXPECT_NE(Type("doors\\door").find("Bad command or file name"), std::string::npos);

    ASSERT_TRUE(Pty::WriteFile(Drive("b"), "CALLER'S B"));
    Give(Drive("b"));
    const std::string Useless = "Useless Command: ";
    std::vector<Row> rows = {
        {"copy uploads\\x.log quickbbs\\system.l*", LockedReply,
         Interpreted("COPY UPLOADS\\X.LOG QUICKBBS\\SYSTEM.L*", "External list File: SYSTEM.LOG", true)},
        // A switch /B that would name a file C:\B of the caller's own (made
        // above: with the log in the drive the kernel lets no command make
        // one in the drive root).
        {"copy /b quickbbs\\*.* uploads",
         WildcardReply,
         {"COPY /B QUICKBBS\\*.* UPLOADS", Useless + "COPY /B QUICKBBS\\*.* UPLOADS", "COPY /B QUICKBBS\\*.* UPLOADS"}},
        {"sys\\tool", DirReply, Interpreted("SYS\\TOOL", "Locked Directory: SYS\\TOOL")},
        {"rd sys", DirReply, Interpreted("RD SYS", "Locked Directory: RD SYS")},
        {"type com1", "Access denied", {"TYPE COM1"}},
    };
    ASSERT_NO_FATAL_FAILURE(RunRows(rows, {"VER", "VER", "DOORS\\DOOR", "COPY CON DOORS\\DOOR.EXE",
                                           "COPY CON DOORS\\DOOR.EXE", "COPY CON DOORS\\DOOR.EXE",
                                           "COPY CON DOORS\\DOOR.EXE", "DOORS\\DOOR"}));
    ExpectNothingReached();
    EXPECT_EQ(Names(Drive("uploads")), (std::vector<std::string>{"old.tmp", "x.bbs", "x.fls", "x.log", "xommand.com"}));
}

// A start directory that is no drive: the shell says why, ends with a
// non-zero exit code, runs nothing and logs nothing.
TEST_P(HostileCaller, AStartDirectoryThatIsNoDriveIsRefused)
{
    struct Case {
        std::string WorkDir;
        const char* Why;
    };
    const Case cases[] = {
        {"/", "is the system's root (/)"},
        {Layout.Scratch.Path, "holds the directory of Belkarn's own programs"},
    };
    for (const Case& c : cases) {
        Pty::Session shell;
        ASSERT_TRUE(shell.Start(AsTheAccount(c.WorkDir))) << shell.Error();
        Pty::Exit end = shell.WaitForExit();
        ASSERT_TRUE(end.Ended) << shell.Screen();
        EXPECT_EQ(end.Code, 1) << c.WorkDir;
        EXPECT_NE(shell.RawOutput().find(c.Why), std::string::npos) << shell.RawOutput();
        EXPECT_EQ(shell.RawOutput().find("C:\\>"), std::string::npos) << shell.RawOutput();
        EXPECT_NE(access((c.WorkDir + "/quickbbs").c_str(), F_OK), 0) << "nothing logged in " << c.WorkDir;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileCaller, ::testing::Values(Mode::AsTheKernelHasIt, Mode::WithoutUserNamespaces),
                         [](const ::testing::TestParamInfo<Mode>& param) {
                             return param.param == Mode::AsTheKernelHasIt ? "AsTheKernelHasIt"
                                                                          : "WithoutUserNamespaces";
                         });

}  // namespace
