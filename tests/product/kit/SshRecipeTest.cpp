// Belkarn as the forced command of an SSH account: a loopback sshd with its
// own configuration and host key, a Match block that forces the shell on the
// test account, and the account's home as the drive. The client logs in with
// a generated key, in batch mode, with a terminal (-tt).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <filesystem>
#include <sstream>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/system/SessionRegistry.h"
#include "tests/common/fixtures/LockedSettings.h"
#include "tests/common/harness/KitSupport.h"

extern char** environ;

namespace {

constexpr char Sshd[] = "/usr/sbin/sshd";
constexpr char Ssh[] = "/usr/bin/ssh";
constexpr char SshKeygen[] = "/usr/bin/ssh-keygen";

// A free loopback port: the kernel picks one for a socket that is then closed.
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool Accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// The sshd of one test, in the foreground (-D) and logging to a file (-E);
// stopped in the destructor whatever the outcome.
struct SshServer {
    pid_t Pid = -1;
    int Port = -1;
    std::string LogPath;

    // Starts sshd with the configuration that `config` makes for a port and
    // waits until it accepts connections. A port taken in between makes sshd
    // end at once; then another port is tried.
    template <typename MakeConfig>
    bool Start(const std::string& dir, MakeConfig config, std::string& error)
    {
        LogPath = dir + "/sshd.log";
        for (int attempt = 0; attempt < 3; ++attempt) {
            Port = FreeLoopbackPort();
            std::string path = dir + "/sshd_config";
            if (!Pty::WriteFile(path, config(Port))) return error = "writing " + path, false;
            if (!Spawn(path)) return error = "starting sshd", false;
            if (WaitUntilAccepting()) return true;
            Stop();
        }
        error = "sshd did not start: " + Pty::ReadFileOr(LogPath);
        return false;
    }

    bool Spawn(const std::string& config)
    {
        std::vector<std::string> argv = {Sshd, "-D", "-f", config, "-E", LogPath};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        int error = posix_spawn(&Pid, Sshd, &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return error == 0;
    }

    bool WaitUntilAccepting()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                return false;
            }
            if (Accepts(Port)) return true;
            poll(nullptr, 0, 20);
        }
        return false;
    }

    void Stop()
    {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(Pid, &status, WNOHANG) == 0; ++i) poll(nullptr, 0, 20);
        if (waitpid(Pid, &status, WNOHANG) == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, &status, 0);
        }
        Pid = -1;
    }

    ~SshServer() { Stop(); }
};

class SshRecipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Kit::IsRoot()) GTEST_SKIP() << "sshd and a test account need root";
        for (const char* tool : {Sshd, Ssh, SshKeygen})
            if (!Kit::Executable(tool))
                GTEST_SKIP() << tool << " is missing (Debian packages openssh-server, openssh-client)";
        std::string error;
        ASSERT_TRUE(layout.Make(error)) << error;
        ASSERT_TRUE(account.Make(layout.Drive, "/bin/sh", error)) << error;
        ASSERT_TRUE(account.Own(layout.Drive, error)) << error;
        Keys = layout.Scratch / "ssh";
        ASSERT_EQ(mkdir(Keys.c_str(), 0755), 0);
        for (const char* key : {"host_key", "client_key"})
            ASSERT_EQ(Kit::RunHost({SshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", Keys + "/" + key}, &error), 0)
                << error;
        ASSERT_TRUE(Pty::WriteFile(Keys + "/authorized_keys", Pty::ReadFileOr(Keys + "/client_key.pub")));
        // sshd refuses to start without its privilege separation directory.
        mkdir("/run/sshd", 0755);
        ASSERT_TRUE(server.Start(
            Keys, [&](int port) { return Config(port); }, error))
            << error;
    }

    // The recipe's Match block, in a configuration of this test's own.
    std::string Config(int port) const
    {
        return "Port " + std::to_string(port) +
               "\n"
               "ListenAddress 127.0.0.1\n"
               "HostKey " +
               Keys +
               "/host_key\n"
               "PidFile none\n"
               "UsePAM no\n"
               "StrictModes no\n"
               "PasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\n"
               "PubkeyAuthentication yes\n"
               "AuthorizedKeysFile " +
               Keys +
               "/authorized_keys\n"
               "Match User " +
               account.Name +
               "\n"
               "    ForceCommand " +
               layout.Shell +
               "\n"
               "    DisableForwarding yes\n"
               "    PermitUserRC no\n"
               "    PermitTTY yes\n";
    }

    Pty::Options Client(std::vector<std::string> command = {}) const
    {
        Pty::Options options;
        options.Program = Ssh;
        options.Args = {"-F",
                        "/dev/null",
                        "-tt",
                        "-p",
                        std::to_string(server.Port),
                        "-i",
                        Keys + "/client_key",
                        "-o",
                        "BatchMode=yes",
                        "-o",
                        "IdentitiesOnly=yes",
                        "-o",
                        "StrictHostKeyChecking=no",
                        "-o",
                        "UserKnownHostsFile=/dev/null",
                        "-o",
                        "LogLevel=ERROR",
                        account.Name + "@127.0.0.1"};
        options.Args.insert(options.Args.end(), command.begin(), command.end());
        return options;
    }

    std::string Diagnosis(Pty::Session& client) const
    {
        return client.Screen() + "\n--- sshd log:\n" + Pty::ReadFileOr(server.LogPath);
    }

    Kit::Layout layout;
    Kit::TestAccount account;
    std::string Keys;
    SshServer server;
};

TEST_F(SshRecipe, TheAccountGetsTheShellOnItsHomeAndItsLogRecordsTheSession)
{
    Pty::Session client;
    ASSERT_TRUE(client.Start(Client())) << client.Error();
    ASSERT_TRUE(client.WaitForText("Type EXIT to return to system\nC:\\>", Pty::Millis(20000))) << Diagnosis(client);
    ASSERT_TRUE(client.Write("type quickbbs\\users.bbs\r"));
    ASSERT_TRUE(client.WaitForText("Command unavailable, or file is a locked file")) << Diagnosis(client);
    ASSERT_TRUE(client.Write("cd uploads\r"));
    ASSERT_TRUE(client.WaitForText("C:\\UPLOADS>")) << Diagnosis(client);
    ASSERT_TRUE(client.Write("exit\r"));
    Pty::Exit end = client.WaitForExit(Pty::Millis(20000));
    ASSERT_TRUE(end.Ended) << Diagnosis(client);
    EXPECT_EQ(end.Code, 0);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"External list File: USERS.BBS", "TYPE QUICKBBS\\USERS.BBS", "CD UPLOADS",
                                        "EXIT", Kit::LoggedOut}));
    // The shell ran as the account: the log it created is the account's.
    struct stat info {};
    ASSERT_EQ(stat((layout.Drive + "/quickbbs/system.log").c_str(), &info), 0);
    EXPECT_NE(info.st_uid, 0u);
}

TEST_F(SshRecipe, NeitherTheClientsCommandNorAStartupFileInTheDriveRuns)
{
    // "ssh host command" (and scp, sftp) gets the forced shell, never the
    // command; and since the home is the drive, a ~/.ssh/rc placed there
    // must not run either (sshd runs none beside a forced command, and the
    // recipe's PermitUserRC no says so again).
    std::string error;
    ASSERT_EQ(mkdir((layout.Drive + "/.ssh").c_str(), 0755), 0);
    ASSERT_TRUE(Pty::WriteFile(layout.Drive + "/.ssh/rc", "touch " + layout.Drive + "/rc-ran\n"));
    ASSERT_TRUE(account.Own(layout.Drive, error)) << error;
    Pty::Session client;
    ASSERT_TRUE(client.Start(Client({"rm", "-f", "readme.txt"}))) << client.Error();
    ASSERT_TRUE(client.WaitForText("Type EXIT to return to system\nC:\\>", Pty::Millis(20000))) << Diagnosis(client);
    ASSERT_TRUE(client.Write("exit\r"));
    Pty::Exit end = client.WaitForExit(Pty::Millis(20000));
    ASSERT_TRUE(end.Ended) << Diagnosis(client);
    EXPECT_EQ(end.Code, 0);
    EXPECT_NE(Pty::ReadFileOr(layout.Drive + "/readme.txt"), "");
    EXPECT_EQ(Pty::ReadFileOr(layout.Drive + "/rc-ran", "not run"), "not run");
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)), (std::vector<std::string>{"EXIT", Kit::LoggedOut}));
}

// The board's bounds in belkarn.conf beside the programs, over SSH: one
// node, so a second login is refused with the message while the first is
// on; belkarn-admin who shows that session with the caller's address as
// sshd gives it; no key for three seconds ends it, logged.
TEST_F(SshRecipe, TheBoardsBoundsHoldForItsCallers)
{
    ASSERT_TRUE(Confined::WriteLockedSettings(layout.Bin, "max-sessions 1\nidle-timeout 3\n"));
    char real[PATH_MAX], registry[PATH_MAX];
    ASSERT_NE(realpath(layout.Shell.c_str(), real), nullptr);
    ASSERT_TRUE(RegistryDirFor(RegistryBase, real, registry, sizeof registry));
    struct RegistryGone {
        std::string Dir;
        ~RegistryGone() { std::filesystem::remove_all(Dir); }
    } gone{registry};

    Pty::Session first;
    ASSERT_TRUE(first.Start(Client())) << first.Error();
    ASSERT_TRUE(first.WaitForText("C:\\>", Pty::Millis(20000))) << Diagnosis(first);
    Pty::Session second;
    ASSERT_TRUE(second.Start(Client())) << second.Error();
    ASSERT_TRUE(second.WaitForText("All nodes are in use (1 of 1). Please call again later.", Pty::Millis(20000)))
        << Diagnosis(second);
    EXPECT_TRUE(second.WaitForExit(Pty::Millis(20000)).Ended);

    std::string who;
    ASSERT_EQ(Kit::RunHost({BELKARN_ADMIN_EXE, "who", layout.Shell}, &who), 0) << who;
    std::istringstream rows(who);
    std::string header, node, pid, name, terminal, from;
    std::getline(rows, header);
    rows >> node >> pid >> name >> terminal >> from;
    EXPECT_EQ(node, "1") << who;
    EXPECT_EQ(name, account.Name) << who;
    EXPECT_EQ(terminal.rfind("/dev/pts/", 0), 0u) << who;
    EXPECT_EQ(from, "127.0.0.1") << who;

    ASSERT_TRUE(first.WaitForText("IDLE TIME LIMIT REACHED!", Pty::Millis(20000))) << Diagnosis(first);
    EXPECT_TRUE(first.WaitForExit(Pty::Millis(20000)).Ended);
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"All nodes in use (1 of 1), session refused",
                                        "No key for 3 seconds, program exiting", "EXIT", Kit::LoggedOut}));
}

}  // namespace
