// Belkarn as an external program of a Linux BBS: the BBS starts it in the
// drive's directory with the caller's connection (here one end of a socket
// pair, not a terminal) as standard input and output. The caller's lines
// are the README's walkthrough on the demo drive, so the replies and log
// entries shown there are checked here.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "generated/Version.h"
#include "tests/common/harness/KitSupport.h"

namespace {

struct DoorRun {
    std::string Output;  // everything the shell wrote to the connection
    bool Ended = false;
    int Code = -1;
};

// Starts belkarn in `drive` with one end of a socket pair as standard input
// and output and no controlling terminal, sends `input`, and reads until the
// shell closes its end (bounded by a deadline).
DoorRun RunAsDoor(const std::string& shell, const std::string& drive, const std::string& input)
{
    DoorRun run;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(pair[1], 0);
        dup2(pair[1], 1);
        if (chdir(drive.c_str()) != 0) _exit(126);
        execl(shell.c_str(), "belkarn", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pair[1]);
    if (write(pair[0], input.data(), input.size()) != ssize_t(input.size())) run.Output = "?short write";
    shutdown(pair[0], SHUT_WR);  // the caller has nothing more to send
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{pair[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        ssize_t n = read(pair[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.Output.append(buffer, std::size_t(n));
    }
    close(pair[0]);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) poll(nullptr, 0, 50);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return run;
    }
    run.Ended = WIFEXITED(status);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(DoorRecipe, WalkthroughOnTheDemoDriveOverAPlainConnection)
{
    Kit::Layout layout;
    std::string error;
    ASSERT_TRUE(layout.Make(error)) << error;
    // A BBS may end lines with CR, CR LF or LF: all three end a line.
    std::string input =
        "dir\r"
        "type files\\bulletin.txt\r\n"
        "format c:\n"
        "cd \\dos\r"
        "type quickbbs\\users.bbs\r"
        "del *.tmp\r"
        "del uploads\\old.tmp\r"
        "type word.txt\r"
        "exit\r";
    DoorRun run = RunAsDoor(layout.Shell, layout.Drive, input);
    ASSERT_TRUE(run.Ended) << run.Output;
    EXPECT_EQ(run.Code, 0);
    // Plain text: no colours, no cursor placement, no bell.
    EXPECT_EQ(run.Output.find('\x1b'), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find('\a'), std::string::npos) << run.Output;
    for (const char* shown :
         {"Belkarn v" BELKARN_VERSION " by Quendry - (ACTIVATED) - ", "Type EXIT to return to system\r\n",
          " Directory of C:\\", "Bulletin 1: the board is open",
          "C:\\>format c:\r\nCommand unavailable, or file is a locked file\r\n",
          "C:\\>cd \\dos\r\nAccess to directory denied\r\n",
          "C:\\>type quickbbs\\users.bbs\r\nCommand unavailable, or file is a locked file\r\n",
          "C:\\>del *.tmp\r\nERROR: Wildcards used, target not a file, or file not found\r\n",
          "C:\\>type word.txt\r\nCommand unavailable, or file is a locked file\r\n"})
        EXPECT_NE(run.Output.find(shown), std::string::npos) << "missing: " << shown << "\n" << run.Output;
    EXPECT_EQ(Pty::ReadFileOr(layout.Drive + "/uploads/old.tmp", "gone"), "gone");
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"DIR", "TYPE FILES\\BULLETIN.TXT", "Secured Command: FORMAT C:", "FORMAT C:",
                                        "Locked Directory: CD \\DOS", "CD \\DOS", "External list File: USERS.BBS",
                                        "TYPE QUICKBBS\\USERS.BBS", "DEL *.TMP", "Useless Command: DEL *.TMP",
                                        "DEL *.TMP", "DEL UPLOADS\\OLD.TMP", "DEL UPLOADS\\OLD.TMP",
                                        "Secured Command: TYPE WORD.TXT", "TYPE WORD.TXT", "EXIT", Kit::LoggedOut}));
}

TEST(DoorRecipe, ACallerWhoDropsTheConnectionIsLoggedOut)
{
    Kit::Layout layout;
    std::string error;
    ASSERT_TRUE(layout.Make(error)) << error;
    // The BBS closes the connection after one line: the end of input counts
    // as a lost carrier.
    DoorRun run = RunAsDoor(layout.Shell, layout.Drive, "ver\r");
    ASSERT_TRUE(run.Ended) << run.Output;
    EXPECT_EQ(run.Code, 0);
    EXPECT_NE(run.Output.find("NO CARRIER PRESENT!"), std::string::npos) << run.Output;
    EXPECT_EQ(Kit::LogTexts(Kit::DriveLog(layout.Drive)),
              (std::vector<std::string>{"VER", "NO CARRIER detected, program exiting", "EXIT", Kit::LoggedOut}));
}

}  // namespace
