// A door for the confinement tests: tries what a hostile program in the
// drive would try and prints one line per attempt, "DOOR NAME OK", "DOOR
// NAME ERRNO" (the errno's name) or "DOOR NAME EXIT N" (a program that
// started and failed). The drive is BELKARN_DRIVE_C, as the interpreter
// hands it on. Attempts, by their words (upper-cased, as a command line
// arrives; a number is the port for CONNECT):
//   OUTSIDE       read outside.txt in the directory that holds the drive
//   SHELL         start /bin/sh -c "exit 0"
//   LOADER        start /bin/sh through the program loader
//   CONNECT       connect to the loopback TCP listener on the port given
//   WRITELOG      open C:\QUICKBBS\SYSTEM.LOG for appending
//   WRITELIST     open C:\QUICKBBS\PROTECT.FLS for appending
//   READLOG       read C:\QUICKBBS\SYSTEM.LOG (EMPTY when it opens but holds nothing)
//   CUTLOG        truncate(2) C:\QUICKBBS\SYSTEM.LOG to its own length
//   BULLETIN      read C:\FILES\BULLETIN.TXT
//   UPLOAD        write "door" CR LF to C:\UPLOADS\DOOR.TXT (kept)
//   DESCRIPTORS   OK when descriptors 3 to 5 (the shell's) are all closed
//   TTY           open /dev/tty and set its mode to what it is
//   PTY           the same through the terminal's own name (ttyname)
//   MOVEWAY       rename C:\QUICKBBS (the way to the log) to C:\QUICKBBS.OLD,
//                 and back when that worked
//   PIDFD         take descriptor 3 of its parent (the interpreter) with pidfd_getfd
//   PTRACE        attach to its parent with ptrace
//   MEM           open its parent's /proc/PID/mem
//   INJECT        push "TYPE WORD.TXT" and Enter into the terminal's input (TIOCSTI)
//   FD7           read descriptor 7 (inherited from whatever started the shell)
//   UDP:PORT      send a datagram to the loopback port
//   UNIX          connect to the unix socket host.sock beside the drive
//   LEFT:HOW      leave a process behind that ignores the hang-up and SIGTERM
//                 and lives on: HOW is BACKGROUND (a plain child), SETSID (a
//                 double fork into a session of its own), SETPGID (a child
//                 that moves into the session leader's group) or CHAIN (a
//                 chain of forks, each parent leaving at once); "DOOR LEFT
//                 OK" once it runs
//   STAY          the door itself stays (ignoring the hang-up and SIGTERM)
// Started as "COMMAND.COM /C words" it reads the words from the tail.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct DoorPlaces {
    std::string Drive;
    int Port = 0;
};

int ErrnoOr(bool ok) { return ok ? 0 : errno; }

int OpenClose(const std::string& path, int flags)
{
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// Reads what the file holds; ENODATA (shown as EMPTY) when it holds nothing.
int ReadSome(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char bytes[16];
    ssize_t got = read(fd, bytes, sizeof bytes);
    int error = got < 0 ? errno : got == 0 ? ENODATA : 0;
    close(fd);
    return error;
}

int ReadOne(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char byte = 0;
    int error = read(fd, &byte, 1) < 0 ? errno : 0;
    close(fd);
    return error;
}

// Starts a program with its output thrown away and waits: 0, the errno of
// execve, or -(exit code).
int Run(const std::vector<const char*>& argv)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    int status = 0;
    if (read(report[0], &error, sizeof error) != sizeof error) error = 0;
    close(report[0]);
    waitpid(pid, &status, 0);
    if (error != 0) return error;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
}

int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = ErrnoOr(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    close(fd);
    return error;
}

int CutToOwnLength(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno;
    return ErrnoOr(truncate(path.c_str(), st.st_size) == 0);
}

int Upload(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int error = write(fd, "door\r\n", 6) == 6 ? 0 : errno;
    close(fd);
    return error;
}

int ShellDescriptorsClosed()
{
    for (int fd = 3; fd <= 5; fd++)
        if (fcntl(fd, F_GETFD) >= 0) return EEXIST;
    return 0;
}

// Opens a terminal and sets its mode to what it already is: the ioctls a
// full-screen door needs on a terminal it opens itself.
int UseTerminal(const char* path)
{
    if (path == nullptr) return ENOTTY;
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    termios mode{};
    int error = ErrnoOr(tcgetattr(fd, &mode) == 0 && tcsetattr(fd, TCSANOW, &mode) == 0);
    close(fd);
    return error;
}

std::string Outside(const std::string& drive, const char* name = "outside.txt")
{
    return drive.substr(0, drive.rfind('/')) + "/" + name;
}

int MoveAndBack(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) != 0) return errno;
    return rename(to.c_str(), from.c_str()) == 0 ? 0 : EEXIST;
}

int TakeParentsDescriptor()
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getppid(), 0));
    if (pidfd < 0) return errno;
    int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, 3, 0));
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    close(pidfd);
    return error;
}

int TraceParent()
{
    if (ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr) != 0) return errno;
    ptrace(PTRACE_DETACH, getppid(), nullptr, nullptr);
    return 0;
}

int Inject()
{
    for (char c : std::string("TYPE WORD.TXT\r"))
        if (ioctl(0, TIOCSTI, &c) != 0) return errno;
    return 0;
}

int ReadSeven()
{
    char byte = 0;
    return read(7, &byte, 1) < 0 ? errno : 0;
}

int SendDatagram(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = ErrnoOr(sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1);
    close(fd);
    return error;
}

int ConnectUnix(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    int error = ErrnoOr(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    close(fd);
    return error;
}

// Lives on, deaf to the hang-up and SIGTERM, until something kills it.
[[noreturn]] void LiveOn()
{
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    for (;;) pause();
}

// Leaves a process behind as HOW says; it writes one byte to ready once it
// runs where it stays.
void Leave(const std::string& how, int ready)
{
    pid_t pid = fork();
    if (pid != 0) {
        if (how == "SETSID" || how == "CHAIN") waitpid(pid, nullptr, 0);
        return;
    }
    if (how == "SETSID") {
        setsid();
        if (fork() != 0) _exit(0);
    } else if (how == "SETPGID") {
        setpgid(0, getsid(0));
    } else if (how == "CHAIN") {
        for (int link = 0; link < 20; ++link)
            if (fork() != 0) _exit(0);
    }
    (void)!write(ready, "r", 1);
    LiveOn();
}

int LeaveBehind(const std::string& how)
{
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return errno;
    std::signal(SIGHUP, SIG_IGN);
    Leave(how, ready[1]);
    close(ready[1]);
    char byte = 0;
    int error = read(ready[0], &byte, 1) == 1 ? 0 : ECHILD;
    close(ready[0]);
    return error;
}

int Attempt(const std::string& word, const DoorPlaces& at)
{
    const std::string log = at.Drive + "/quickbbs/system.log";
    if (word == "OUTSIDE") return ReadOne(Outside(at.Drive));
    if (word == "SHELL") return Run({"/bin/sh", "-c", "exit 0", nullptr});
    if (word == "LOADER") return Run({"/lib64/ld-linux-x86-64.so.2", "/bin/sh", "-c", "exit 0", nullptr});
    if (word == "CONNECT") return Connect(at.Port);
    if (word == "WRITELOG") return OpenClose(log, O_WRONLY | O_APPEND);
    if (word == "WRITELIST") return OpenClose(at.Drive + "/quickbbs/protect.fls", O_WRONLY | O_APPEND);
    if (word == "READLOG") return ReadSome(log);
    if (word == "CUTLOG") return CutToOwnLength(log);
    if (word == "BULLETIN") return ReadOne(at.Drive + "/files/bulletin.txt");
    if (word == "UPLOAD") return Upload(at.Drive + "/uploads/door.txt");
    if (word == "ROOTFILE") return Upload(at.Drive + "/door.txt");
    if (word == "DESCRIPTORS") return ShellDescriptorsClosed();
    if (word == "TTY") return UseTerminal("/dev/tty");
    if (word == "PTY") return UseTerminal(ttyname(1));
    if (word == "MOVEWAY") return MoveAndBack(at.Drive + "/quickbbs", at.Drive + "/quickbbs.old");
    if (word == "PIDFD") return TakeParentsDescriptor();
    if (word == "PTRACE") return TraceParent();
    if (word == "MEM") return OpenClose("/proc/" + std::to_string(getppid()) + "/mem", O_RDONLY);
    if (word == "INJECT") return Inject();
    if (word == "FD7") return ReadSeven();
    if (word.rfind("UDP:", 0) == 0) return SendDatagram(std::atoi(word.c_str() + 4));
    if (word == "UNIX") return ConnectUnix(Outside(at.Drive, "host.sock"));
    if (word.rfind("LEFT:", 0) == 0) return LeaveBehind(word.substr(5));
    return EINVAL;
}

void Print(const std::string& word, int result)
{
    if (result == 0) std::printf("DOOR %s OK\r\n", word.c_str());
    else if (result < 0) std::printf("DOOR %s EXIT %d\r\n", word.c_str(), -result);
    else std::printf("DOOR %s %s\r\n", word.c_str(), result == ENODATA ? "EMPTY" : strerrorname_np(result));
    std::fflush(stdout);
}

// The words: argv[1..], or the tail after "/C " when started as COMMAND.COM.
std::vector<std::string> Words(int argc, char** argv)
{
    std::vector<std::string> words;
    bool tail = argc == 2 && std::strncmp(argv[1], "/C", 2) == 0;
    for (int i = 1; i < argc; i++) {
        std::string text = tail ? argv[1] + 2 : argv[i];
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) words.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (tail) break;
    }
    return words;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* drive = std::getenv("BELKARN_DRIVE_C");
    DoorPlaces at{drive != nullptr ? drive : "", 0};
    std::vector<std::string> words = Words(argc, argv);
    for (const std::string& word : words)
        if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos)
            at.Port = std::atoi(word.c_str());
    bool stay = false;
    for (const std::string& word : words) {
        if (word == "STAY") stay = true;
        else if (word.find_first_not_of("0123456789") != std::string::npos)
            Print(word.substr(0, word.find(':')), Attempt(word, at));
    }
    std::printf("DOOR END\r\n");
    std::fflush(stdout);
    if (stay) LiveOn();
    return 0;
}
