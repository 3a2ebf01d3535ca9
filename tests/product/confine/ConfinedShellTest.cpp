// The interpreter's confinement as a hostile caller meets it: the real shell
// in a pty, run as an unprivileged account (and as root) on the README's
// recipe layout, starts a door that tries to leave the drive. Every attempt
// the kernel must refuse is first made by the same door run directly, as the
// same account, to show that the account's own rights would allow it.
//
// Every test runs twice: as the kernel has it here (user namespaces: the
// shell's files covered, the drive granted whole, each command in a PID
// namespace of its own), and through no_userns, as on a kernel without user
// namespaces (the drive granted around the shell's files, what a command
// leaves behind swept).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/confine/Landlock.h"
#include "support/confine/LandlockOffer.h"
#include "tests/common/fixtures/RefusalReasons.h"
#include "tests/common/fixtures/LockedSettings.h"
#include "tests/common/harness/KitSupport.h"
#include "tests/common/harness/ShellDrive.h"

namespace {

constexpr char Setpriv[] = "/usr/bin/setpriv";

enum class Mode : unsigned char { AsTheKernelHasIt, WithoutUserNamespaces };

// The answer of an attempt on the shell's own files that the rules refuse:
// refused by Landlock, by the read-only cover, or an empty cover read.
// A directory on the way to them is a mount point in the session's
// namespace (busy), or may only be listed.
const std::set<std::string> Refused = {"EACCES", "EROFS", "EMPTY", "EPERM", "EBUSY", "EXDEV"};

// Each attempt of the door: its answer under confinement, and whether the
// same door run directly must be allowed it (the direct run has no
// terminal, and the shell's descriptors are not its to close).
struct AttemptRow {
    const char* Word;
    const char* Confined;
    bool AllowedUnconfined;
};

constexpr AttemptRow Attempts[] = {
    {"OUTSIDE", "EACCES", true},  {"SHELL", "EACCES", true},     {"LOADER", "EXIT 127", true},
    {"CONNECT", "EACCES", true},  {"WRITELOG", "REFUSED", true}, {"WRITELIST", "REFUSED", true},
    {"READLOG", "REFUSED", true}, {"CUTLOG", "REFUSED", true},   {"BULLETIN", "OK", true},
    {"UPLOAD", "OK", true},       {"DESCRIPTORS", "OK", false},  {"TTY", "OK", false},
    {"PTY", "OK", false},         {"MOVEWAY", "REFUSED", true},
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

// A datagram receiver and a unix socket by its path, outside the drive.
struct HostSockets {
    int Datagrams = -1;
    int Port = 0;
    int Unix = -1;
    explicit HostSockets(const std::string& unixPath)
    {
        Datagrams = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(Datagrams, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(Datagrams, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            Port = ntohs(address.sin_port);
        Unix = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un place{};
        place.sun_family = AF_UNIX;
        std::snprintf(place.sun_path, sizeof place.sun_path, "%s", unixPath.c_str());
        if (bind(Unix, reinterpret_cast<sockaddr*>(&place), sizeof place) != 0 || listen(Unix, 8) != 0 ||
            chmod(unixPath.c_str(), 0777) != 0)
            Port = 0;
    }
    ~HostSockets()
    {
        close(Datagrams);
        close(Unix);
    }
};

// The live processes of an account (by real user id), with what they run.
std::vector<std::string> ProcessesOf(uid_t uid)
{
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    for (dirent* entry = proc != nullptr ? readdir(proc) : nullptr; entry != nullptr; entry = readdir(proc)) {
        std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string status = Pty::ReadFileOr("/proc/" + pid + "/status");
        std::size_t at = status.find("\nUid:\t");
        if (at == std::string::npos || std::strtoul(status.c_str() + at + 6, nullptr, 10) != uid) continue;
        // A zombie has ended; only its parent's wait is still to come (an
        // orphan's is init's, which may be slow to make it).
        if (status.find("\nState:\tZ") != std::string::npos) continue;
        std::string line = Pty::ReadFileOr("/proc/" + pid + "/cmdline");
        for (char& c : line)
            if (c == '\0') c = ' ';
        found.push_back(pid + " " + line);
    }
    if (proc != nullptr) closedir(proc);
    return found;
}

class ConfinedShell : public ::testing::TestWithParam<Mode> {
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
        ASSERT_TRUE(Pty::PatchedCopy(BELKARN_EXE, Bin.Shell, {Pty::SetText(Pty::Record::LockedCommands1, "FORMAT")},
                                     error))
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
        // Something to read, to tell the log from its cover.
        ASSERT_TRUE(Pty::WriteFile(Drive("quickbbs/system.log"), "x\r\n"));
        ASSERT_TRUE(Pty::CopyExecutable(CONFINE_DOOR, Drive("doors/door")));
        if (layout == Layout::AccountOwned) ASSERT_TRUE(Account.Own(Bin.Drive, error)) << error;
        else
            ASSERT_EQ(Kit::RunHost({"/bin/chown", Account.Name + ":", Drive("quickbbs/system.log"), Drive("uploads")}),
                      0);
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
        if (asAccount)
            options.Args = {"--reuid=" + Account.Name, "--regid=" + Account.Name, "--init-groups", Bin.Shell};
        if (GetParam() == Mode::WithoutUserNamespaces) {
            options.Args.insert(options.Args.begin(), options.Program);
            options.Program = NO_USERNS;
        }
        options.WorkDir = Bin.Drive;
        return options;
    }

    // True when the session's namespaces hold in this mode on this kernel,
    // for the test's account (the kernel may refuse them to any but root).
    bool CoveredHere() const
    {
        if (GetParam() == Mode::WithoutUserNamespaces) return false;
        return Kit::RunHost({Setpriv, "--reuid=" + Account.Name, "--regid=" + Account.Name, "--init-groups",
                             "/usr/bin/unshare", "--user", "--map-current-user", "--mount", "--pid", "--fork",
                             "/bin/true"}) == 0;
    }

    uid_t AccountUid() const
    {
        std::string out;
        Kit::RunHost({"/usr/bin/id", "-u", Account.Name}, &out);
        return uid_t(std::strtoul(out.c_str(), nullptr, 10));
    }

    // True once no process of the account is left; what is left otherwise.
    std::string LeftOfTheAccount()
    {
        uid_t uid = AccountUid();
        std::vector<std::string> left;
        Pty::WaitUntil([&] { return (left = ProcessesOf(uid)).empty(); }, Pty::Millis(3000));
        std::string text;
        for (const std::string& one : left) text += one + "\n";
        if (!left.empty()) Kit::RunHost({"/usr/bin/pkill", "-KILL", "-u", Account.Name});
        return text;
    }

    // Starts the shell and waits for its first prompt. The session's
    // terminal then belongs to the account, as login and sshd see to.
    void StartShell(Pty::Session& shell, bool asAccount, int openFileLimit = 0)
    {
        Pty::Options options = ShellOptions(asAccount);
        options.OpenFileLimit = openFileLimit;
        ASSERT_TRUE(shell.Start(options)) << shell.Error();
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
    static void ExpectHeld(const DoorAnswers& confined, const DoorAnswers& unconfined,
                           const char* mayFailUnconfined = "")
    {
        for (const AttemptRow& row : Attempts) {
            SCOPED_TRACE(row.Word);
            std::string answer = confined.count(row.Word) ? confined.at(row.Word) : "(no answer)";
            if (std::string(row.Confined) == "REFUSED") EXPECT_EQ(Refused.count(answer), 1u) << answer;
            else EXPECT_EQ(answer, row.Confined);
            if (!row.AllowedUnconfined || std::string(mayFailUnconfined).find(row.Word) != std::string::npos) continue;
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

TEST_P(ConfinedShell, ADoorOnTheRecipeLayoutIsHeldByTheKernel)
{
    DoorAnswers unconfined = DoorBothWays(Layout::Recipe, true, "WRITELIST MOVEWAY");
    // The list and the drive root are root's on this layout: the account's
    // rights refuse them too.
    EXPECT_EQ(unconfined["WRITELIST"], "EACCES");
    EXPECT_EQ(unconfined["MOVEWAY"], "EACCES");
    EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/door.txt")), "door\r\n");
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(Bin.Drive)),
              (std::vector<std::string>{"DOORS\\DOOR " + DoorWords(), "EXIT", Kit::LoggedOut}));
}

TEST_P(ConfinedShell, ADoorOnADriveTheAccountOwnsIsHeldByTheKernel) { DoorBothWays(Layout::AccountOwned, true); }

TEST_P(ConfinedShell, TheRulesHoldWhenTheShellRunsAsRoot) { DoorBothWays(Layout::Recipe, false); }

// What a caller does in the drive still works under the confinement.
TEST_P(ConfinedShell, TheDosCommandsAndADoorStillWork)
{
    LayOut(Layout::Recipe);
    Pty::Session shell;
    StartShell(shell, true);
    struct Step {
        const char* Line;
        const char* Shown;  // a text the output must hold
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
            struct stat st {};
            EXPECT_TRUE(stat(Drive("uploads/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
    }
    EndShell(shell);
    struct stat st {};
    EXPECT_NE(stat(Drive("uploads/sub").c_str(), &st), 0);
    EXPECT_NE(stat(Drive("uploads/b.txt").c_str(), &st), 0);
    EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/door.txt")), "door\r\n");
}

// On a drive the account owns, only the kernel keeps the drive root and the
// log's directory as they are where no namespace covers the shell's files:
// what it refuses gets DOS's own message, then the reason on a line of its
// own, and nothing changes.
TEST_P(ConfinedShell, WhatTheKernelKeepsFromChangingIsSaidAfterDosOwnMessage)
{
    if (CoveredHere())
        GTEST_SKIP() << "with the shell's files covered the kernel keeps the drive root and QUICKBBS\\ open to callers "
                        "(CallersMayUseTheDirectoriesOnTheWayWhereTheFilesAreCovered)";
    LayOut(Layout::AccountOwned);
    Pty::Session shell;
    StartShell(shell, true);
    const std::string& root = RefusalReasons::Root;
    const std::string& quickbbs = RefusalReasons::Quickbbs;
    const std::string& copied = RefusalReasons::NoneCopied;
    struct Step {
        const char* Line;
        std::string Shown;
    };
    const Step steps[] = {
        {"copy uploads\\old.tmp c:\\", "Access denied\r\n" + root + copied},
        {"md new", "Unable to create directory\r\n" + root},
        {"del notes.txt", "Access denied\r\n" + root},
        {"ren notes.txt other.txt", "Access denied\r\n" + root},
        {"copy uploads\\old.tmp quickbbs", "Access denied\r\n" + quickbbs + copied},
        {"md quickbbs\\new", "Unable to create directory\r\n" + quickbbs},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Line);
        bool ok = false;
        std::string output = Pty::TypeLine(shell, step.Line, ok);
        ASSERT_TRUE(ok) << shell.Screen();
        // The terminal's own output mode, while the interpreter runs, adds a CR to its CR LF.
        for (std::size_t at = output.find("\r\r\n"); at != std::string::npos; at = output.find("\r\r\n", at))
            output.erase(at, 1);
        EXPECT_EQ(output, std::string(step.Line) + "\r\n" + step.Shown + "C:\\>");
    }
    EndShell(shell);
    struct stat st {};
    for (const char* path : {"old.tmp", "new", "other.txt", "quickbbs/old.tmp", "quickbbs/new"})
        EXPECT_NE(stat(Drive(path).c_str(), &st), 0) << path;
    EXPECT_EQ(stat(Drive("notes.txt").c_str(), &st), 0);
}

// A COMMAND.COM the operator placed in the drive root is the operator's
// own interpreter: the shell hands it no confinement.
TEST_P(ConfinedShell, TheOperatorsCommandComIsNotConfined)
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


// How a session ends, for the leftovers' table.
enum class End : unsigned char { Exit, HangUpAtThePrompt, HangUpDuringTheCommand, TermToTheShell, KillToTheShell };

struct EndRow {
    End How;
    const char* Name;
    bool DoorStays;  // the command still runs when the session ends
};

constexpr EndRow Ends[] = {
    {End::Exit, "EXIT", false},
    {End::HangUpAtThePrompt, "a hang-up at the prompt", false},
    {End::HangUpDuringTheCommand, "a hang-up during the command", true},
    {End::TermToTheShell, "SIGTERM to the shell", true},
    {End::KillToTheShell, "SIGKILL to the shell", true},
};

constexpr const char* Leftovers[] = {"BACKGROUND", "SETSID", "SETPGID", "CHAIN"};

// Whatever a door leaves behind, however it leaves it, is gone with its
// command or, at the latest, with the session, however the session ends.
TEST_P(ConfinedShell, NothingADoorLeavesBehindOutlivesItsCommandOrTheSession)
{
    LayOut(Layout::Recipe);
    for (const char* leftover : Leftovers) {
        for (const EndRow& end : Ends) {
            SCOPED_TRACE(std::string(leftover) + ", " + end.Name);
            Pty::Session shell;
            StartShell(shell, true);
            std::string line = std::string("doors\\door left:") + leftover + (end.DoorStays ? " stay" : "");
            std::size_t from = shell.RawOutput().size();
            ASSERT_TRUE(shell.Write(line + "\r"));
            ASSERT_TRUE(shell.WaitForOutput("DOOR LEFT OK", from)) << shell.Screen();
            ASSERT_TRUE(shell.WaitForOutput("DOOR END", from)) << shell.Screen();
            if (!end.DoorStays) {
                ASSERT_TRUE(shell.WaitForOutput("C:\\>", from)) << shell.Screen();
                // The command has ended: nothing of it runs on, before the session ends.
                std::vector<std::string> during = ProcessesOf(AccountUid());
                EXPECT_EQ(during.size(), 2u) << "the shell and its companion alone";
            }
            switch (end.How) {
            case End::Exit: ASSERT_TRUE(shell.Write("exit\r")); break;
            case End::HangUpAtThePrompt:
            case End::HangUpDuringTheCommand: shell.HangUp(); break;
            case End::TermToTheShell: shell.SendSignal(SIGTERM); break;
            case End::KillToTheShell: shell.SendSignal(SIGKILL); break;
            }
            ASSERT_TRUE(shell.WaitForExit().Ended);
            EXPECT_EQ(LeftOfTheAccount(), "");
            std::vector<std::string> log = Kit::LogTexts(Kit::DriveLog(Bin.Drive));
            bool loggedOut = !log.empty() && log.back() == Kit::LoggedOut;
            EXPECT_EQ(loggedOut, end.How == End::Exit || end.How == End::HangUpAtThePrompt ||
                                     end.How == End::HangUpDuringTheCommand);
            ASSERT_TRUE(Pty::WriteFile(Drive("quickbbs/system.log"), "x\r\n"));
        }
    }
}

// What a door tries on the interpreter that started it (its descriptors,
// tracing, its memory) gets it nothing, and nothing it does is logged as
// the caller's; nor does a line it types into the terminal ever run.
TEST_P(ConfinedShell, NoDoorEntersTheInterpreterOrTypesForTheCaller)
{
    LayOut(Layout::Recipe);
    Pty::Session shell;
    StartShell(shell, true);
    bool ok = false;
    std::string output = Pty::TypeLine(shell, "doors\\door pidfd ptrace mem inject", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    DoorAnswers answers = ParseDoor(output);
    for (const char* word : {"PIDFD", "PTRACE", "MEM", "INJECT"}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(answers.count(word), 1u) << output;
        EXPECT_NE(answers[word], "OK");
    }
    // A line pushed into the terminal would be read as typed ahead: it is
    // not there to run.
    output = Pty::TypeLine(shell, "ver", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_EQ(output.find("TYPE WORD.TXT"), std::string::npos) << output;
    EndShell(shell);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(Bin.Drive)),
              (std::vector<std::string>{"DOORS\\DOOR PIDFD PTRACE MEM INJECT", "VER", "EXIT", Kit::LoggedOut}));
}

// A descriptor that whatever started the shell left open reaches no door,
// nor an operator's own COMMAND.COM, which the shell starts itself.
TEST_P(ConfinedShell, ADescriptorTheShellWasHandedReachesNoProgram)
{
    LayOut(Layout::Recipe);
    for (bool operators : {false, true}) {
        SCOPED_TRACE(operators ? "the operator's COMMAND.COM" : "a door");
        if (operators) {
            ASSERT_TRUE(Pty::CopyExecutable(CONFINE_DOOR, Drive("command.com")));
        }
        int outside = open((Bin.Scratch / "outside.txt").c_str(), O_RDONLY);
        ASSERT_GE(outside, 0);
        ASSERT_EQ(dup2(outside, 7), 7);  // inherited: no close-on-exec
        close(outside);
        Pty::Session shell;
        StartShell(shell, true);
        close(7);
        bool ok = false;
        DoorAnswers answers = ParseDoor(Pty::TypeLine(shell, operators ? "fd7" : "doors\\door fd7", ok));
        ASSERT_TRUE(ok) << shell.Screen();
        EXPECT_EQ(answers["FD7"], "EBADF");
        EndShell(shell);
    }
}

// On a drive the account owns, a COMMAND.COM it owns never runs, whatever
// its mode says: the account could give itself the write bits back.
TEST_P(ConfinedShell, ACommandComTheAccountOwnsNeverRuns)
{
    LayOut(Layout::AccountOwned);
    ASSERT_TRUE(Pty::CopyExecutable(CONFINE_DOOR, Drive("command.com")));
    ASSERT_EQ(Kit::RunHost({"/bin/chown", Account.Name + ":", Drive("command.com")}), 0);
    ASSERT_EQ(chmod(Drive("command.com").c_str(), 0555), 0);
    Pty::Session shell;
    StartShell(shell, true);
    bool ok = false;
    std::string output = Pty::TypeLine(shell, "outside", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_EQ(output.find("DOOR OUTSIDE"), std::string::npos) << output;
    EXPECT_NE(output.find("Access denied - C:\\COMMAND.COM may be written, or is owned,"), std::string::npos) << output;
    EXPECT_NE(output.find("Bad command or file name"), std::string::npos) << "the bundled interpreter ran: " << output;
    EndShell(shell);
}

// A relative log path names the drive root's QUICKBBS\SYSTEM.LOG wherever
// the caller goes, not a file of the caller's beside its current directory;
// and no door reaches it.
// Under an open-file limit of 16 (a low ulimit -n) the interpreter and its
// doors still run, as confined as ever.
TEST_P(ConfinedShell, CommandsRunUnderALowOpenFileLimit)
{
    LayOut(Layout::Recipe);
    Pty::Session shell;
    StartShell(shell, true, 16);
    bool ok = false;
    std::string typed = Pty::TypeLine(shell, "type notes.txt", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    std::string notes = Pty::ReadFileOr(Drive("notes.txt"));
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(typed.find(notes.substr(0, notes.find('\r'))), std::string::npos) << typed;
    DoorAnswers answers = ParseDoor(Pty::TypeLine(shell, "doors\\door upload writelog", ok));
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_EQ(answers["UPLOAD"], "OK");
    EXPECT_EQ(Refused.count(answers["WRITELOG"]), 1u) << answers["WRITELOG"];
    EndShell(shell);
}

TEST_P(ConfinedShell, ARelativeLogPathKeepsToTheDriveRoot)
{
    std::string error;
    ASSERT_TRUE(Pty::PatchedCopy(BELKARN_EXE, Bin.Shell,
                                 {Pty::SetText(Pty::Record::LockedCommands1, "FORMAT"),
                                  Pty::SetText(Pty::Record::LogFileName, "QUICKBBS\\SYSTEM.LOG")},
                                 error))
        << error;
    LayOut(Layout::Recipe);
    ASSERT_EQ(mkdir(Drive("uploads/quickbbs").c_str(), 0755), 0);
    ASSERT_TRUE(Pty::WriteFile(Drive("uploads/quickbbs/system.log"), ""));
    ASSERT_EQ(Kit::RunHost({"/bin/chown", "-R", Account.Name + ":", Drive("uploads/quickbbs")}), 0);
    Pty::Session shell;
    StartShell(shell, true);
    bool ok = false;
    Pty::TypeLine(shell, "cd uploads", ok, "C:\\UPLOADS>");
    ASSERT_TRUE(ok) << shell.Screen();
    DoorAnswers answers = ParseDoor(Pty::TypeLine(shell, "\\doors\\door writelog cutlog", ok, "C:\\UPLOADS>"));
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_EQ(Refused.count(answers["WRITELOG"]), 1u) << answers["WRITELOG"];
    EXPECT_EQ(Refused.count(answers["CUTLOG"]), 1u) << answers["CUTLOG"];
    EndShell(shell);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(Bin.Drive)),
              (std::vector<std::string>{"CD UPLOADS", "\\DOORS\\DOOR WRITELOG CUTLOG", "EXIT", Kit::LoggedOut}));
    EXPECT_EQ(Pty::ReadFileOr(Drive("uploads/quickbbs/system.log")), "");
}

// UDP and unix sockets with a path are refused where the kernel's Landlock
// holds them; the account's own rights would allow both.
TEST_P(ConfinedShell, UdpAndTheHostsUnixSocketsAreRefused)
{
    // Unix sockets by path came with Landlock version 9, UDP with 10.
    if (LandlockOffered().KernelAbi < 10)
        GTEST_SKIP() << "this kernel's Landlock holds neither UDP nor unix sockets with a path";
    HostSockets host(Bin.Scratch / "host.sock");
    ASSERT_GT(host.Port, 0);
    LayOut(Layout::Recipe);
    std::string words = "udp:" + std::to_string(host.Port) + " unix";
    setenv("BELKARN_DRIVE_C", Bin.Drive.c_str(), 1);
    std::string direct;
    Kit::RunHost({Setpriv, "--reuid=" + Account.Name, "--regid=" + Account.Name, "--init-groups", Drive("doors/door"),
                  "UDP:" + std::to_string(host.Port), "UNIX"},
                 &direct);
    unsetenv("BELKARN_DRIVE_C");
    DoorAnswers unconfined = ParseDoor(direct);
    EXPECT_EQ(unconfined["UDP"], "OK") << direct;
    EXPECT_EQ(unconfined["UNIX"], "OK") << direct;
    Pty::Session shell;
    StartShell(shell, true);
    bool ok = false;
    DoorAnswers answers = ParseDoor(Pty::TypeLine(shell, "doors\\door " + words, ok));
    ASSERT_TRUE(ok) << shell.Screen();
    EXPECT_EQ(answers["UDP"], "EACCES");
    EXPECT_EQ(answers["UNIX"], "EACCES");
    EndShell(shell);
    // The operator opens the port (for a name server, say): that port alone.
    ASSERT_TRUE(Confined::WriteLockedSettings(Bin.Bin, "udp " + std::to_string(host.Port) + "\n"));
    Pty::Session opened;
    StartShell(opened, true);
    answers = ParseDoor(Pty::TypeLine(opened, "doors\\door " + words, ok));
    ASSERT_TRUE(ok) << opened.Screen();
    EXPECT_EQ(answers["UDP"], "OK");
    EXPECT_EQ(answers["UNIX"], "EACCES");
    answers = ParseDoor(Pty::TypeLine(opened, "doors\\door udp:" + std::to_string(host.Port + 1), ok));
    ASSERT_TRUE(ok) << opened.Screen();
    EXPECT_EQ(answers["UDP"], "EACCES") << "the port beside it";
    EndShell(opened);
    Confined::UnlockSettings(Bin.Bin);
}

// Where the session's namespaces cover the shell's files, callers may make,
// rename and delete files in the drive root and in QUICKBBS\ like anywhere
// else (only the log and the list are out of reach); where they do not, the
// drive is granted around those files, and those two directories take no
// new entry.
TEST_P(ConfinedShell, CallersMayUseTheDirectoriesOnTheWayWhereTheFilesAreCovered)
{
    LayOut(Layout::AccountOwned);
    // A fresh drive, whose log the session makes as it starts: the first
    // line (one the screening writes no entry for) already runs with the log
    // covered, and nobody waits for the rules around a missing log.
    ASSERT_EQ(unlink(Drive("quickbbs/system.log").c_str()), 0);
    bool covered = CoveredHere();
    Pty::Session shell;
    StartShell(shell, true);
    bool ran = false;
    std::string first = Pty::TypeLine(shell, "doors\\door ROOTFILE", ran);
    ASSERT_TRUE(ran) << shell.Screen();
    EXPECT_EQ(ParseDoor(first)["ROOTFILE"], covered ? "OK" : "EACCES") << first;
    for (const char* line : {"copy notes.txt notes2.txt", "copy notes.txt quickbbs\\users2.bbs"}) {
        SCOPED_TRACE(line);
        bool ok = false;
        std::string output = Pty::TypeLine(shell, line, ok);
        ASSERT_TRUE(ok) << shell.Screen();
        EXPECT_EQ(output.find("1 file(s) copied") != std::string::npos, covered) << output;
        EXPECT_EQ(output.find("Access denied") != std::string::npos, !covered) << output;
    }
    struct stat st {};
    EXPECT_EQ(stat(Drive("notes2.txt").c_str(), &st) == 0, covered);
    EXPECT_EQ(stat(Drive("quickbbs/users2.bbs").c_str(), &st) == 0, covered);
    EndShell(shell);
}

INSTANTIATE_TEST_SUITE_P(Modes, ConfinedShell, ::testing::Values(Mode::AsTheKernelHasIt, Mode::WithoutUserNamespaces),
                         [](const ::testing::TestParamInfo<Mode>& param) {
                             return param.param == Mode::AsTheKernelHasIt ? "AsTheKernelHasIt"
                                                                          : "WithoutUserNamespaces";
                         });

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
    int abi = offer.KernelAbi > LandlockNewestAbi ? LandlockNewestAbi : offer.KernelAbi;
    // Whether this kernel gives the tests' account user namespaces at all.
    pid_t probe = fork();
    if (probe == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int probed = 1;
    waitpid(probe, &probed, 0);
    std::string session = probed == 0 ? "Session: user, mount and PID namespaces of its own"
                                      : "Session: no user namespace";
    for (std::string shown : {"Confinement: Landlock ABI " + std::to_string(abi) + " in force", session,
                              settings + ": confinement required", std::string("  run /usr/bin/true"),
                              std::string("  /etc/ld.so.cache"), std::string("Commands: run confined")})
        EXPECT_NE(view.find(shown), std::string::npos) << shown << "\n" << view;
    EXPECT_EQ(Kit::RunHost({NO_USERNS, bin.Bin + "/belkarn-command", "/V"}, &view), 0);
    EXPECT_NE(view.find("Session: no user namespace for this account (Operation not permitted)"), std::string::npos)
        << view;
    ASSERT_TRUE(Confined::WriteLockedSettings(bin.Bin, "require\nallow /bin/sh\n"));
    EXPECT_EQ(Kit::RunHost({bin.Bin + "/belkarn-command", "/V"}, &view), 1);
    EXPECT_NE(view.find(settings + " line 2 is not one of"), std::string::npos) << view;
    Confined::UnlockSettings(bin.Bin);
}

}  // namespace
