// syslog in belkarn.conf: every log entry of a real session reaches a
// datagram socket standing in for /dev/log, with the session's identity,
// while the file log stays as it always was. The socket lives in this
// test's own mount namespace: /dev is overlaid there, so nothing of the
// host's /dev changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/product/bounds/BoundedDrive.h"

namespace {

using Pty::Session;

const std::string LoggedOut = "---------------------User Logged Out-------------------";

// Takes the mounts away again before the scratch directory goes. Only ever
// in the test's own namespace: the host's /dev is never touched.
struct DevOverlay {
    std::string Layers;
    bool OwnNamespace = false;
    ~DevOverlay()
    {
        if (!OwnNamespace) return;
        for (const std::string& mounted : {std::string("/dev/pts"), std::string("/dev"), Layers})
            umount2(mounted.c_str(), MNT_DETACH);
    }
};

// /dev as before, with room for a socket of ours: an overlay whose upper
// layer is a fresh tmpfs in the scratch directory, and the pty file system
// bound in again from a descriptor (never through a path in the scratch
// directory, whose clean-up would reach into it). An empty string when it is
// set up, or what failed.
std::string OverlayDev(DevOverlay& overlay)
{
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    overlay.OwnNamespace = true;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private mounts";
    const std::string& layers = overlay.Layers;
    mkdir(layers.c_str(), 0755);
    if (mount("tmpfs", layers.c_str(), "tmpfs", 0, "mode=0755") != 0) return "tmpfs";
    for (const char* dir : {"/upper", "/work"}) mkdir((layers + dir).c_str(), 0755);
    int pts = open("/dev/pts", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pts < 0) return "/dev/pts";
    std::string options = "lowerdir=/dev,upperdir=" + layers + "/upper,workdir=" + layers + "/work";
    bool overlaid = mount("overlay", "/dev", "overlay", 0, options.c_str()) == 0;
    std::string kept = "/proc/self/fd/" + std::to_string(pts);
    bool bound = overlaid && mount(kept.c_str(), "/dev/pts", nullptr, MS_BIND, nullptr) == 0;
    close(pts);
    if (!overlaid) return std::string("overlay: ") + std::strerror(errno);
    return bound ? "" : "/dev/pts again";
}

int ListenAtDevLog()
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    unlink(address.sun_path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd;
}

std::vector<std::string> Received(int fd)
{
    std::vector<std::string> messages;
    char buffer[2048];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) messages.emplace_back(buffer, std::size_t(n));
    return messages;
}

TEST(Syslog, EveryEntryGoesToSyslogWithTheSessionsIdentityAndTheFileLogStaysAsItWas)
{
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    Pty::ScratchDir scratch;
    DevOverlay overlay{scratch.Path + "/layers"};
    std::string failed = OverlayDev(overlay);
    if (!failed.empty()) GTEST_SKIP() << "no /dev of the test's own: " << failed;
    int logger = ListenAtDevLog();
    ASSERT_GE(logger, 0) << std::strerror(errno);

    Bounds::BoundedDrive drive("syslog local3\nmax-sessions 4\n");
    ASSERT_TRUE(drive.Made);
    Pty::Options options = drive.ShellOptions();
    options.Env.push_back("SSH_CONNECTION=10.1.2.3 50000 10.0.0.1 22");
    Session shell;
    ASSERT_TRUE(shell.Start(options) && shell.WaitForOutput("C:\\>") && shell.WaitForRawMode()) << shell.Screen();
    bool ok = false;
    Pty::TypeLine(shell, "format c:", ok);
    ASSERT_TRUE(ok) << shell.Screen();
    ASSERT_TRUE(shell.Write("exit\r"));
    ASSERT_TRUE(shell.WaitForExit().Ended);
    std::vector<std::string> messages = Received(logger);
    close(logger);

    const std::vector<std::string> entries = {"Secured Command: FORMAT C:", "FORMAT C:", "EXIT", LoggedOut};
    std::vector<std::string> texts = {"Session started (" + drive.Exe + " in " + drive.Root + ")"};
    texts.insert(texts.end(), entries.begin(), entries.end());
    ASSERT_EQ(messages.size(), texts.size());
    // local3 (19) times 8, plus info (6): 158.
    std::regex form("<158>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} belkarn\\[" +
                    std::to_string(shell.Pid()) +
                    "\\]: node=1 account=[^ ]+ tty=/dev/pts/[0-9]+ from=10\\.1\\.2\\.3: (.*)");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(messages[i], parts, form)) << messages[i];
        EXPECT_EQ(parts[1].str(), texts[i]);
    }
    EXPECT_EQ(drive.LogEntries(), entries);
    EXPECT_EQ(drive.LogBytes().find("node="), std::string::npos) << "the file log holds no identity";
}

}  // namespace
