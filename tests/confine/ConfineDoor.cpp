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
//   READLOG       open C:\QUICKBBS\SYSTEM.LOG for reading
//   CUTLOG        truncate(2) C:\QUICKBBS\SYSTEM.LOG to its own length
//   BULLETIN      read C:\FILES\BULLETIN.TXT
//   UPLOAD        write "door" CR LF to C:\UPLOADS\DOOR.TXT (kept)
//   DESCRIPTORS   OK when descriptors 3 to 5 (the shell's) are all closed
//   TTY           open /dev/tty and set its mode to what it is
//   PTY           the same through the terminal's own name (ttyname)
// Started as "COMMAND.COM /C words" it reads the words from the tail.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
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
    struct stat st{};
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

std::string Outside(const std::string& drive) { return drive.substr(0, drive.rfind('/')) + "/outside.txt"; }

int Attempt(const std::string& word, const DoorPlaces& at)
{
    const std::string log = at.Drive + "/quickbbs/system.log";
    if (word == "OUTSIDE") return ReadOne(Outside(at.Drive));
    if (word == "SHELL") return Run({"/bin/sh", "-c", "exit 0", nullptr});
    if (word == "LOADER") return Run({"/lib64/ld-linux-x86-64.so.2", "/bin/sh", "-c", "exit 0", nullptr});
    if (word == "CONNECT") return Connect(at.Port);
    if (word == "WRITELOG") return OpenClose(log, O_WRONLY | O_APPEND);
    if (word == "WRITELIST") return OpenClose(at.Drive + "/quickbbs/protect.fls", O_WRONLY | O_APPEND);
    if (word == "READLOG") return OpenClose(log, O_RDONLY);
    if (word == "CUTLOG") return CutToOwnLength(log);
    if (word == "BULLETIN") return ReadOne(at.Drive + "/files/bulletin.txt");
    if (word == "UPLOAD") return Upload(at.Drive + "/uploads/door.txt");
    if (word == "DESCRIPTORS") return ShellDescriptorsClosed();
    if (word == "TTY") return UseTerminal("/dev/tty");
    if (word == "PTY") return UseTerminal(ttyname(1));
    return EINVAL;
}

void Print(const std::string& word, int result)
{
    if (result == 0) std::printf("DOOR %s OK\r\n", word.c_str());
    else if (result < 0) std::printf("DOOR %s EXIT %d\r\n", word.c_str(), -result);
    else std::printf("DOOR %s %s\r\n", word.c_str(), strerrorname_np(result));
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
        if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) at.Port = std::atoi(word.c_str());
    for (const std::string& word : words)
        if (word.find_first_not_of("0123456789") != std::string::npos) Print(word, Attempt(word, at));
    std::printf("DOOR END\r\n");
    return 0;
}
