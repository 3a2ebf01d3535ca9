/*
 * Runs host tools as child processes and builds a test's surroundings from them: a directory under
 * /tmp, the programs and drive inside it, and a local account. RunHost does the copying of the
 * drive, the change of owner, the making and removing of accounts and the final clean-up, and its
 * exit code decides whether a step worked. A layout's paths are filled in by its Make, so that
 * must succeed before they are used. Destructors undo what was made, and the log functions turn
 * the drive's log into plain entry texts for comparison.
 */
#include "tests/common/harness/KitSupport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Kit {

const char* const LoggedOut = "---------------------User Logged Out-------------------";

namespace {

// Account names: short, unique per process and per account.
std::string NewAccountName()
{
    static int made = 0;
    // The second account of process 1234 is "bkit1234x2".
    return "bkit" + std::to_string(getpid()) + "x" + std::to_string(++made);
}

bool IsEntryLine(std::string_view line)
{
    // The length test comes first because the fixed positions below reach index 16. "05-Jan-24
    // 13:07  DIR" passes; the month's letters are not checked.
    if (line.size() < 17) return false;
    auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    return digit(0) && digit(1) && line[2] == '-' && line[6] == '-' && digit(7) && digit(8) && line[9] == ' ' &&
           digit(10) && digit(11) && line[12] == ':' && digit(13) && digit(14) && line.substr(15, 2) == "  ";
}

}  // namespace

int RunHost(const std::vector<std::string>& argv, std::string* output)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made on 1 and 2
    // below do not carry the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t child = -1;
    int error = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read loop would never see the end of the output.
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // The output is drained before waiting for the child: one that writes more than the pipe holds
    // would block, and waiting first would hang both.
    while (error == 0 && ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text.append(buffer, std::size_t(n));
    close(out[0]);
    if (output != nullptr) *output = text;
    if (error != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsRoot() { return geteuid() == 0; }

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

PublicScratch::PublicScratch()
{
    char name[] = "/tmp/belkarn-kit-XXXXXX";
    // mkdtemp makes the directory for its owner only, so it is opened to others here. If either
    // step fails Path stays empty, which Layout::Make reports and the destructor skips.
    if (mkdtemp(name) != nullptr && chmod(name, 0755) == 0) Path = name;
}

PublicScratch::~PublicScratch()
{
    if (!Path.empty()) RunHost({"/bin/rm", "-rf", Path});
}

bool Layout::Make(std::string& error)
{
    if (Scratch.Path.empty()) return error = "no scratch directory under /tmp", false;
    Bin = Scratch / "bin";
    Shell = Bin + "/belkarn";
    Drive = Scratch / "home";
    if (mkdir(Bin.c_str(), 0755) != 0) return error = "mkdir " + Bin, false;
    if (!Pty::CopyExecutable(BELKARN_EXE, Shell) || !Pty::CopyExecutable(BELKARN_COMMAND_EXE, Bin + "/belkarn-command"))
        return error = "copying the programs into " + Bin, false;
    std::string out;
    // Drive must not exist yet: cp then makes it the copy of the template, where an existing
    // directory would receive the template as a subdirectory.
    if (RunHost({"/bin/cp", "-R", DEMO_TEMPLATE, Drive}, &out) != 0)
        return error = "copying the demo template: " + out, false;
    return true;
}

bool TestAccount::Make(const std::string& home, const std::string& shell, std::string& error)
{
    Name = NewAccountName();
    // Two tests making accounts at once can meet on /etc/passwd's lock
    // (useradd exits 10); try again a few times.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int code = RunHost({"/usr/sbin/useradd", "-M", "-d", home, "-s", shell, "-p", "*", Name}, &error);
        // Made is set only on success, so the destructor never removes an account this object did
        // not create.
        if (code == 0) return Made = true;
        // Other failures would not pass with time and end at once, with useradd's output left in
        // error. The retries last about 5 seconds: 50 pauses of 100 ms.
        if (code != 10 && code != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool TestAccount::Own(const std::string& path, std::string& error) const
{
    // The colon with no group after it also gives the tree to the account's login group.
    return RunHost({"/bin/chown", "-R", Name + ":", path}, &error) == 0;
}

TestAccount::~TestAccount()
{
    if (!Made) return;
    for (int attempt = 0; attempt < 50; ++attempt) {
        int code = RunHost({"/usr/sbin/userdel", "-f", Name});
        if (code == 0 || code == 6) return;  // 6: no such user any more
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<std::string> LogTexts(const std::string& logBytes)
{
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (at < logBytes.size()) {
        std::size_t end = logBytes.find("\r\n", at);
        if (end == std::string::npos) end = logBytes.size();
        std::string_view line(logBytes.data() + at, end - at);
        if (IsEntryLine(line)) texts.emplace_back(line.substr(17));
        // Steps over the CR LF. After a last line without one this lands past the end, which also
        // stops the loop.
        at = end + 2;
    }
    return texts;
}

std::string DriveLog(const std::string& root) { return Pty::ReadFileOr(root + "/quickbbs/system.log"); }

}  // namespace Kit
