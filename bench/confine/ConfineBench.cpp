// confine_bench: what the interpreter's confinement costs.
//   - the shell's part, off the line's path: building the ruleset for a
//     drive with the log and the list inside it, and the check before each
//     line that it is still current;
//   - the confinement alone, as the interpreter has it: entering the
//     shell's ruleset in a freshly started program (timed inside it);
//   - the round trip of "/C VER" started as the shell starts it, without
//     the shell's rules and ruleset and with them (descriptors 4 and 5),
//     beside "dash -c true" started the same way.
// Usage: confine_bench [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "command/Confinement.h"
#include "support/confine/Confine.h"
#include "support/handoff/ShellRules.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MicrosSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The demo drive's layout with some more entries in the root, as a board
// has them: every root entry is granted one by one.
std::string MakeDrive()
{
    char pattern[] = "/tmp/belkarn-confine-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::exit(1);
    fs::path drive = pattern;
    for (const char* dir : {"quickbbs", "uploads", "doors", "files"}) fs::create_directories(drive / dir);
    for (const char* file :
         {"quickbbs/system.log", "quickbbs/protect.fls", "quickbbs/users.bbs", "notes.txt", "readme.txt"})
        std::fclose(std::fopen((drive / file).c_str(), "w"));
    for (int i = 0; i < 18; i++) {
        fs::create_directories(drive / ("dir" + std::to_string(i)));
        std::fclose(std::fopen((drive / ("file" + std::to_string(i) + ".txt")).c_str(), "w"));
    }
    return drive;
}

struct Built {
    int RulesetFd = -1;
    int Rules = 0;
};

Built Build(const std::string& drive, const std::string& log, const std::string& list)
{
    ConfineRequest request;
    request.DriveRoot = drive.c_str();
    request.NeverOpen[request.NeverOpenCount++] = log.c_str();
    request.NeverOpen[request.NeverOpenCount++] = list.c_str();
    ConfineReport report;
    Built built;
    if (BuildConfinement(request, report, built.RulesetFd) != 0 || built.RulesetFd < 0) std::exit(1);
    built.Rules = report.Rules;
    return built;
}

// The shell's part: median build and check, in microseconds.
Built ShellSide(const std::string& drive, int rounds)
{
    std::string log = drive + "/quickbbs/system.log";
    std::string list = drive + "/quickbbs/protect.fls";
    std::vector<double> builds;
    std::vector<double> checks;
    Built built;
    for (int i = 0; i < rounds; i++) {
        if (built.RulesetFd >= 0) close(built.RulesetFd);
        auto start = Clock::now();
        built = Build(drive, log, list);
        builds.push_back(MicrosSince(start));
    }
    // A build right after the drive was made counts as stale once (the
    // file system's clock may not have moved on): wait that out, so that
    // the check below does all its work.
    while (!ConfinementCurrent()) {
        usleep(10000);
        close(built.RulesetFd);
        built = Build(drive, log, list);
    }
    for (int i = 0; i < rounds; i++) {
        auto start = Clock::now();
        ConfinementCurrent();
        checks.push_back(MicrosSince(start));
    }
    std::printf("shell, ahead of the line: build %.0f us (%d rules), check before each line %.1f us\n", Median(builds),
                built.Rules, Median(checks));
    return built;
}

struct Child {
    std::vector<std::string> Argv;
    std::vector<std::string> Env;
    int RulesFd = -1;    // on descriptor 4, when given
    int RulesetFd = -1;  // on descriptor 5, when given
};

// Starts the child as the shell does (standard output and descriptor 3 on
// pipes, read to the end) and returns the round trip in microseconds, with
// what it wrote in `out`.
double RoundTrip(const Child& child, const std::string& drive, std::string* out = nullptr)
{
    int output[2];
    int answer[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(answer, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, answer[1], 3);
    if (child.RulesFd >= 0) posix_spawn_file_actions_adddup2(&actions, child.RulesFd, 4);
    if (child.RulesetFd >= 0) posix_spawn_file_actions_adddup2(&actions, child.RulesetFd, 5);
    posix_spawn_file_actions_addchdir_np(&actions, drive.c_str());
    std::vector<char*> argv, env;
    for (const std::string& a : child.Argv) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : child.Env) env.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    env.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) std::exit(1);
    close(output[1]);
    close(answer[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        if (out != nullptr) out->append(buffer, static_cast<std::size_t>(n));
    while (read(answer[0], buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double micros = MicrosSince(start);
    close(output[0]);
    close(answer[0]);
    posix_spawn_file_actions_destroy(&actions);
    return micros;
}

// A pipe holding the shell's rules, as descriptor 4 carries them.
int RulesPipe()
{
    ShellRulesRecord rules;
    rules.LogFileName = "C:\\QUICKBBS\\SYSTEM.LOG";
    rules.ExtListFileName = "C:\\QUICKBBS\\PROTECT.FLS";
    rules.ProtectedFiles[0] = "SYSTEM.LOG";
    rules.ProtectedFiles[1] = "PROTECT.FLS";
    rules.ProtectedCount = 2;
    rules.ProtectedLoaded = true;
    ShellRulesBytes bytes;
    EncodeShellRules(rules, bytes);
    return ShellRulesPipe(bytes);
}

// The confinement alone: this program started afresh with the ruleset on
// descriptor 5, timing the interpreter's own step.
void EnterAlone(const std::string& self, const std::string& drive, const Built& built, int rounds)
{
    std::vector<double> enters;
    for (int i = 0; i < rounds; i++) {
        std::string out;
        RoundTrip({{self, "--enter"}, {}, -1, built.RulesetFd}, drive, &out);
        enters.push_back(std::atof(out.c_str()));
    }
    std::printf("interpreter, the confinement alone: %.1f us (median of %d fresh programs)\n", Median(enters), rounds);
}

void VerRoundTrips(const std::string& drive, const Built& built, int rounds)
{
    std::string driveVariable = "BELKARN_DRIVE_C=" + drive;
    std::vector<double> without, with, dash;
    for (int i = 0; i < rounds; i++) {
        without.push_back(RoundTrip({{BELKARN_COMMAND_EXE, "/C VER"}, {driveVariable}}, drive));
        int rules = RulesPipe();
        Child shellsChild{{BELKARN_COMMAND_EXE, "/C VER"}, {driveVariable, "BELKARN_RULES=4"}, rules, built.RulesetFd};
        with.push_back(RoundTrip(shellsChild, drive));
        close(rules);
        dash.push_back(RoundTrip({{"/usr/bin/dash", "-c", "true"}, {"PATH=/usr/bin:/bin"}}, drive));
    }
    double w = Median(with), o = Median(without), d = Median(dash);
    std::printf(
        "round trip, median of %d: /C VER without %.0f us, with the rules and the confinement %.0f us "
        "(+%.0f us), dash -c true %.0f us; ratio with/dash %.2f\n",
        rounds, o, w, w - o, d, w / d);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--enter") == 0) {
        auto start = Clock::now();
        bool confined = ConfineInterpreter();
        std::printf("%.2f\n", confined ? MicrosSince(start) : -1.0);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--quick") != 0) {
        std::puts("usage: confine_bench [--quick]");
        return 2;
    }
    bool quick = argc > 1;
    int rounds = quick ? 30 : 300;
    std::string drive = MakeDrive();
    std::string self = fs::canonical("/proc/self/exe");
    Built built = ShellSide(drive, rounds);
    EnterAlone(self, drive, built, rounds);
    VerRoundTrips(drive, built, rounds);
    close(built.RulesetFd);
    fs::remove_all(drive);
    return 0;
}
