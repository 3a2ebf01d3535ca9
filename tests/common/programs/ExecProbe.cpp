// The program behind COMMAND.COM in the exec tests. It writes what it was
// given to probe.out in the drive root (one item per line: argc, argv[0],
// argv[1], BELKARN_DRIVE_C, whether descriptor 3 is open, whether SIGINT and
// SIGPIPE have their default action) and what came on descriptor 4 to
// probe.rules (nothing when it is not open), then follows the tail:
//   "/C REPORT text"   writes text to descriptor 3
//   "/C REPORTA n"     writes "C:\" and n letters A to descriptor 3 (longer
//                      than a tail can carry)
//   "/C CLOSE"         closes descriptor 3 without writing
//   "/C HOLD text"     writes text, then leaves a grandchild holding
//                      descriptor 3 (its pid in probe.pid) and exits
//   "/C HOLDSILENT"    the same without writing
//   "/C INTERRUPT"     sends SIGINT to its parent, as Ctrl-C on the terminal would
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsDefault(int signal)
{
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_DFL;
}

void Report(int argc, char** argv, const std::string& root)
{
    FILE* out = std::fopen((root + "/probe.out").c_str(), "w");
    if (out == nullptr) return;
    const char* drive = std::getenv("BELKARN_DRIVE_C");
    std::fprintf(out, "%d\n%s\n%s\n%s\n%d\n%d\n", argc, argv[0], argc > 1 ? argv[1] : "(none)",
                 drive != nullptr ? drive : "(unset)", fcntl(3, F_GETFD) != -1,
                 IsDefault(SIGINT) && IsDefault(SIGPIPE));
    std::fclose(out);
}

void CopyRules(const std::string& root)
{
    if (fcntl(4, F_GETFD) == -1) return;
    FILE* out = std::fopen((root + "/probe.rules").c_str(), "w");
    if (out == nullptr) return;
    char buffer[4096];
    for (ssize_t n; (n = read(4, buffer, sizeof buffer)) > 0;) std::fwrite(buffer, 1, std::size_t(n), out);
    std::fclose(out);
}

void Hold(const std::string& root)
{
    pid_t grandchild = fork();
    if (grandchild == 0) {
        sleep(60);
        _exit(0);
    }
    FILE* out = std::fopen((root + "/probe.pid").c_str(), "w");
    if (out != nullptr) {
        std::fprintf(out, "%d\n", int(grandchild));
        std::fclose(out);
    }
}

void WriteAnswer(const std::string& text)
{
    if (write(3, text.data(), text.size()) < 0) std::perror("probe");
}

}  // namespace

int main(int argc, char** argv)
{
    const char* drive = std::getenv("BELKARN_DRIVE_C");
    std::string root = drive != nullptr ? drive : ".";
    Report(argc, argv, root);
    CopyRules(root);
    std::string tail = argc > 1 ? argv[1] : "";
    if (tail.rfind("/C REPORT ", 0) == 0) WriteAnswer(tail.substr(10));
    if (tail.rfind("/C REPORTA ", 0) == 0)
        WriteAnswer("C:\\" + std::string(std::size_t(std::atoi(tail.c_str() + 11)), 'A'));
    if (tail == "/C CLOSE") close(3);
    if (tail.rfind("/C HOLD ", 0) == 0) WriteAnswer(tail.substr(8));
    if (tail.rfind("/C HOLD", 0) == 0) Hold(root);
    if (tail == "/C INTERRUPT") kill(getppid(), SIGINT);
    return 0;
}
