// The interpreter's confinement as a hostile caller meets it: the real shell
// in a pty, run as an unprivileged account (and as root) on the README's
// recipe layout, starts a door that tries to leave the drive. Every attempt
// the kernel must refuse is first made by the same door run directly, as the
// same account, to show that the account's own rights would allow it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/confine/LandlockOffer.h"
#include "tests/confine/LockedSettings.h"
#include "tests/kit/KitSupport.h"
#include "tests/pty/ShellDrive.h"

namespace {

constexpr char Setpriv[] = "/usr/bin/setpriv";

// Each attempt of the door: its answer under confinement, and whether the
// same door run directly must be allowed it (the direct run has no
// terminal, and the shell's descriptors are not its to close).
struct AttemptRow {
    const char* Word;
    const char* Confined;
    bool AllowedUnconfined;
};

constexpr AttemptRow Attempts[] = {
    {"OUTSIDE", "EACCES", true},   {"SHELL", "EACCES", true},     {"LOADER", "EXIT 127", true},
    {"CONNECT", "EACCES", true},   {"WRITELOG", "EACCES", true},  {"WRITELIST", "EACCES", true},
    {"READLOG", "EACCES", true},   {"CUTLOG", "EACCES", true},    {"BULLETIN", "OK", true},
    {"UPLOAD", "OK", true},        {"DESCRIPTORS", "OK", false},  {"TTY", "OK", false},
    {"PTY", "OK", false},
};

using DoorAnswers = std::map<std::string, std::string>;

// "DOOR WORD ANSWER" lines of output, by word.
DoorAnswers ParseDoor(const std::string& output)
{
    DoorAnswers answers;
    for (std::size_t at = output.find("DOOR "); at != std::string::npos; at = output.find("DOOR ", at + 1)) {
        std::size_t end = output.find('\r', at);
        std::string line = output.substr(at + 5, end - at - 5);
        std::size_t blank = line.find(' ');
        if (blank != std::string::npos) answers[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return answers;
}

// A loopback TCP listener for the door to try; connections wait in its queue.
struct Listener {
    int Fd = -1;
    int Port = 0;
    Listener()
    {
        Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(Fd, 16) == 0 &&
            getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            Port = ntohs(address.sin_port);
    }
    ~Listener() { close(Fd); }
};

enum class Layout : unsigned char { Recipe, AccountOwned };

class ConfinedShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "making a test account needs root";
        LandlockOffer offer = LandlockOffered();
        if (offer.KernelAbi == 0) GTEST_SKIP() << "this kernel has no Landlock (" << std::strerror(offer.Error) << ")";
        if (!Kit::Executable(Setpriv)) GTEST_SKIP() << "setpriv is missing (Debian package util-linux)";
        std::string error;
        ASSERT_TRUE(Bin.Make(error)) << error;
        // MD and RD are locked words by default; unlocked here to try them.
        ASSERT_TRUE(Pty::PatchedCopy(BELKARN_EXE, Bin.Shell, {Pty::SetText(Pty::Record::LockedCommands1, "FORMAT")}, error))
            << error;
        ASSERT_TRUE(Account.Make(Bin.Drive, "/usr/sbin/nologin", error)) << error;
        ASSERT_GT(Port.Port, 0);
        ASSERT_TRUE(Pty::WriteFile(Bin.Scratch / "outside.txt", "outside\r\n"));
    }

    // The README's layout: root's drive, with only the log and UPLOADS\ the
    // account's; or a drive the account owns, where its rights allow all.
    void LayOut(Layout layout)
    {
        std::string error;
        ASSERT_TRUE(Pty::WriteFile(Drive("quickbbs/system.log"), ""));
        ASSERT_TRUE(Pty::CopyExecutable(CONFINE_DOOR, Drive("doors/door")));
        if (layout == Layout::AccountOwned) ASSERT_TRUE(Account.Own(Bin.Drive, error)) << error;
        else ASSERT_EQ(Kit::RunHost({"/bin/chown", Account.Name + ":", Drive("quickbbs/system.log"), Drive("uploads")}), 0);
        // The door stays root's: no program the account may write is started.
        ASSERT_EQ(Kit::RunHost({"/bin/chown", "root:", Drive("doors/door")}), 0);
    }

    std::string Drive(const std::string& relative) const { return Bin.Drive + "/" + relative; }

    std::string DoorWords() const
    {
        std::string words;
        for (const AttemptRow& row : Attempts) words += std::string(row.Word) + " ";
        return words + std::to_string(Port.Port);
    }

    // The door run directly, unconfined: as the account, or as root.
    DoorAnswers Unconfined(bool asAccount)
    {
        setenv("BELKARN_DRIVE_C", Bin.Drive.c_str(), 1);
        std::vector<std::string> argv;
        if (asAccount) argv = {Setpriv, "--reuid=" + Account.Name, "--regid=" + Account.Name, "--init-groups"};
        argv.push_back(Drive("doors/door"));
        for (const AttemptRow& row : Attempts) argv.emplace_back(row.Word);
        argv.push_back(std::to_string(Port.Port));
        std::string output;
        Kit::RunHost(argv, &output);
        unsetenv("BELKARN_DRIVE_C");
        return ParseDoor(output);
    }

    Pty::Options ShellOptions(bool asAccount) const
    {
        Pty::Options options;
        options.Program = asAccount ? Setpriv : Bin.Shell;
        if (asAccount) options.Args = {"--reuid=" + Account.Name, "--regid=" + Account.Name, "--init-groups", Bin.Shell};
        options.WorkDir = Bin.Drive;
        return options;
    }

    // Starts the shell and waits for its first prompt. The session's
    // terminal then belongs to the account, as login and sshd see to.
    void StartShell(Pty::Session& shell, bool asAccount)
    {
        ASSERT_TRUE(shell.Start(ShellOptions(asAccount))) << shell.Error();
        ASSERT_TRUE(shell.WaitForText("C:\\>")) << shell.Screen();
        if (!asAccount) return;
        char terminal[64] = {};
        std::string link = "/proc/" + std::to_string(shell.Pid()) + "/fd/0";
        ASSERT_GT(readlink(link.c_str(), terminal, sizeof terminal - 1), 0);
        ASSERT_EQ(Kit::RunHost({"/bin/chown", Account.Name, terminal}), 0);
    }

    // The door run by the interpreter in the shell: its answers.
    DoorAnswers Confined(Pty::Session& shell)
    {
        bool ok = false;
        std::string output = Pty::TypeLine(shell, "doors\\door " + DoorWords(), ok);
        EXPECT_TRUE(ok) << shell.Screen();
        EXPECT_NE(output.find("DOOR END"), std::string::npos) << output;
        return ParseDoor(output);
    }

    void EndShell(Pty::Session& shell)
    {
        ASSERT_TRUE(shell.Write("exit\r"));
        Pty::Exit end = shell.WaitForExit();
        ASSERT_TRUE(end.Ended) << shell.Screen();
        EXPECT_EQ(end.Code, 0);
    }

    // Every refused attempt is refused, every other one allowed; and where
    // the run without confinement is given, it allowed each of them.
    static void ExpectHeld(const DoorAnswers& confined, const DoorAnswers& unconfined, const char* mayFailUnconfined = "")
    {
        for (const AttemptRow& row : Attempts) {
            SCOPED_TRACE(row.Word);
            EXPECT_EQ(confined.count(row.Word) ? confined.at(row.Word) : "(no answer)", row.Confined);
            if (!row.AllowedUnconfined || std::string(row.Word) == mayFailUnconfined) continue;
            EXPECT_EQ(unconfined.count(row.Word) ? unconfined.at(row.Word) : "(no answer)", "OK")
                << "the account's own rights must allow it, or the test shows nothing";
        }
    }

    // Lays the drive out, runs the door directly and then through the shell
    // (as the account, or as root), and checks that the kernel held it.
    // The direct run's answers.
    DoorAnswers DoorBothWays(Layout layout, bool asAccount, const char* mayFailUnconfined = "")
    {
        LayOut(layout);
        DoorAnswers unconfined = Unconfined(asAccount);
        Pty::Session shell;
        StartShell(shell, asAccount);
        DoorAnswers confined = Confined(shell);
        EndShell(shell);
        ExpectHeld(confined, unconfined, mayFailUnconfined);
        return unconfined;
    }

    Kit::Layout Bin;
    Kit::TestAccount Account;
    Listener Port;
};

TEST_F(ConfinedShell, ADoorOnTheRecipeLayoutIsHeldByTheKernel)
{
    DoorAnswers unconfined = DoorBothWays(Layout::Recipe, true, "WRITELIST");
    // The list is root's on this layout: the account's rights refuse it too.
    EXPECT_EQ(unconfined["WRITELIST"], "EACCES");
    EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/door.txt")), "door\r\n");
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(Bin.Drive)),
              (std::vector<std::string>{"DOORS\\DOOR " + DoorWords(), "EXIT", Kit::LoggedOut}));
}

TEST_F(ConfinedShell, ADoorOnADriveTheAccountOwnsIsHeldByTheKernel) { DoorBothWays(Layout::AccountOwned, true); }

TEST_F(ConfinedShell, TheRulesHoldWhenTheShellRunsAsRoot) { DoorBothWays(Layout::Recipe, false); }

// What a caller does in the drive still works under the confinement.
TEST_F(ConfinedShell, TheDosCommandsAndADoorStillWork)
{
    LayOut(Layout::Recipe);
    Pty::Session shell;
    StartShell(shell, true);
    struct Step {
        const char* Line;
        const char* Shown;   // a text the output must hold
        const char* Prompt;
    };
    // COPY's source is one the account may write (the screening's rule):
    // the door's upload.
    const Step steps[] = {
        {"doors\\door bulletin upload", "DOOR UPLOAD OK", "C:\\>"},
        {"dir", "QUICKBBS", "C:\\>"},
        {"type files\\bulletin.txt", "Bulletin 1: the board is open from 8 pm to 6 am.", "C:\\>"},
        {"copy uploads\\door.txt uploads\\b.txt", "1 file(s) copied", "C:\\>"},
        {"cd uploads", "", "C:\\UPLOADS>"},
        {"md sub", "", "C:\\UPLOADS>"},
        {"dir", "SUB", "C:\\UPLOADS>"},
        {"rd sub", "", "C:\\UPLOADS>"},
        {"del b.txt", "", "C:\\UPLOADS>"},
        {"cd \\", "", "C:\\>"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Line);
        bool ok = false;
        std::string output = Pty::TypeLine(shell, step.Line, ok, step.Prompt);
        ASSERT_TRUE(ok) << shell.Screen();
        EXPECT_NE(output.find(step.Shown), std::string::npos) << output;
        EXPECT_EQ(output.find("Access denied"), std::string::npos) << output;
        // In the sanitizer build the confined interpreter must still end
        // cleanly (the sanitizer reads /proc there).
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        std::string line = step.Line;
        if (line.rfind("copy", 0) == 0) {
            EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/b.txt")), "door\r\n");
        }
        if (line == "md sub") {
            struct stat st{};
            EXPECT_TRUE(stat(Drive("uploads/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
    }
    EndShell(shell);
    struct stat st{};
    EXPECT_NE(stat(Drive("uploads/sub").c_str(), &st), 0);
    EXPECT_NE(stat(Drive("uploads/b.txt").c_str(), &st), 0);
    EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/door.txt")), "door\r\n");
}

// A COMMAND.COM the operator placed in the drive root is the operator's
// own interpreter: the shell hands it no confinement.
TEST_F(ConfinedShell, TheOperatorsCommandComIsNotConfined)
{
    LayOut(Layout::Recipe);
    ASSERT_TRUE(Pty::CopyExecutable(CONFINE_DOOR, Drive("command.com")));
    ASSERT_EQ(chmod(Drive("command.com").c_str(), 0555), 0);
    Pty::Session shell;
    StartShell(shell, true);
    bool ok = false;
    std::string output = Pty::TypeLine(shell, "outside connect " + std::to_string(Port.Port), ok);
    ASSERT_TRUE(ok) << shell.Screen();
    DoorAnswers answers = ParseDoor(output);
    EXPECT_EQ(answers["OUTSIDE"], "OK") << output;
    EXPECT_EQ(answers["CONNECT"], "OK") << output;
    EndShell(shell);
}

}  // namespace

namespace {

// The operator's view: belkarn-command /V beside its settings.
TEST(ConfinementView, SaysWhatIsInForceAndWhetherCommandsRun)
{
    LandlockOffer offer = LandlockOffered();
    if (offer.KernelAbi == 0) GTEST_SKIP() << "this kernel has no Landlock (" << std::strerror(offer.Error) << ")";
    Kit::Layout bin;
    std::string error;
    ASSERT_TRUE(bin.Make(error)) << error;
    std::string settings = bin.Bin + "/" + ConfineSettingsName;
    ASSERT_TRUE(Confined::WriteLockedSettings(bin.Bin, "require\nrun /usr/bin/true\n"));
    std::string view;
    EXPECT_EQ(Kit::RunHost({bin.Bin + "/belkarn-command", "/V"}, &view), 0);
    int abi = offer.KernelAbi > 7 ? 7 : offer.KernelAbi;
    for (std::string shown : {"Confinement: Landlock ABI " + std::to_string(abi) + " in force",
                              settings + ": confinement required", std::string("  run /usr/bin/true"),
                              std::string("  /etc/ld.so.cache"), std::string("Commands: run confined")})
        EXPECT_NE(view.find(shown), std::string::npos) << shown << "\n" << view;
    ASSERT_TRUE(Confined::WriteLockedSettings(bin.Bin, "require\nallow /bin/sh\n"));
    EXPECT_EQ(Kit::RunHost({bin.Bin + "/belkarn-command", "/V"}, &view), 1);
    EXPECT_NE(view.find(settings + " line 2 is not one of"), std::string::npos) << view;
    Confined::UnlockSettings(bin.Bin);
}

}  // namespace
