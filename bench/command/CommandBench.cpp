// Figures for belkarn-command, started exactly as the shell starts it
// (posix_spawn, standard output and descriptor 3 on pipes, read to the end):
//   - the round trip of "/C VER" beside "dash -c true" started the same way,
//     and of "/C VER" and "/C TYPE NOTES.TXT" with the shell's rules on
//     descriptor 4 (the default lists, a protected list of five entries), as
//     the shell hands them over: the rules are read, the log and the list
//     located, and every name judged;
//   - DIR of directories of 1 000 to 20 000 files: time, time per entry and
//     the child's peak memory, so that growth with the size can be judged.
// Usage: command_bench [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/dos/ShellRules.h"
#include "tests/files/SampleRules.h"

namespace fs = std::filesystem;

namespace {

struct ChildRun {
    double Seconds = 0;
    long PeakKiB = 0;
    std::size_t OutBytes = 0;
};

void Drain(int fd, std::size_t& bytes)
{
    char buffer[65536];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes += static_cast<std::size_t>(n);
    close(fd);
}

// The shell's rules with the default directory words and the demo's list.
std::string DefaultRules()
{
    ShellRulesRecord rules = SampleRules({"CONFIG.SYS", "AUTOEXEC.BAT", "USERS.BBS", "SYSTEM.LOG", "PROTECT.FLS"});
    rules.DirList = "\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:  ";
    ShellRulesBytes bytes;
    EncodeShellRules(rules, bytes);
    return std::string(bytes.Bytes, bytes.Size);
}

// rules: bytes for descriptor 4, filled and closed before the child runs
// (nullptr: no descriptor 4, as a start by hand).
ChildRun RunChild(const char* program, std::vector<const char*> argv, const std::string& drive,
                  const std::string* rules = nullptr)
{
    int out[2], dir[2], given[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(dir) != 0) std::exit(1);
    if (rules != nullptr && (pipe2(given, O_CLOEXEC) != 0 ||
                             write(given[1], rules->data(), rules->size()) != ssize_t(rules->size())))
        std::exit(1);
    if (given[1] >= 0) close(given[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, dir[1], 3);
    for (int fd : {out[0], out[1], dir[0], dir[1]})
        if (fd > 3) posix_spawn_file_actions_addclose(&actions, fd);
    if (given[0] >= 0) posix_spawn_file_actions_adddup2(&actions, given[0], 4);
    posix_spawn_file_actions_addchdir_np(&actions, drive.c_str());
    std::string driveVar = "BELKARN_DRIVE_C=" + drive;
    char* env[] = {driveVar.data(), nullptr};
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, const_cast<char**>(argv.data()), env) != 0) std::exit(1);
    close(out[1]);
    close(dir[1]);
    ChildRun run;
    Drain(out[0], run.OutBytes);
    std::size_t dirBytes = 0;
    Drain(dir[0], dirBytes);
    int status = 0;
    struct rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakKiB = usage.ru_maxrss;
    posix_spawn_file_actions_destroy(&actions);
    if (given[0] >= 0) close(given[0]);
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void RoundTrip(const std::string& drive, int rounds)
{
    fs::create_directories(fs::path(drive) / "quickbbs");
    for (const char* name : {"quickbbs/system.log", "quickbbs/protect.fls", "notes.txt"})
        if (int fd = open((fs::path(drive) / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644); fd >= 0) close(fd);
    const std::string rules = DefaultRules();
    std::vector<double> ver, ruled, bare, type, dash;
    for (int i = 0; i < rounds; ++i) {
        ver.push_back(RunChild(BELKARN_COMMAND_EXE, {"COMMAND.COM", "/C VER"}, drive).Seconds);
        ruled.push_back(RunChild(BELKARN_COMMAND_EXE, {"COMMAND.COM", "/C VER"}, drive, &rules).Seconds);
        bare.push_back(RunChild(BELKARN_COMMAND_EXE, {"COMMAND.COM", "/C TYPE NOTES.TXT"}, drive).Seconds);
        type.push_back(RunChild(BELKARN_COMMAND_EXE, {"COMMAND.COM", "/C TYPE NOTES.TXT"}, drive, &rules).Seconds);
        dash.push_back(RunChild("/usr/bin/dash", {"dash", "-c", "true"}, drive).Seconds);
    }
    double v = Median(ver) * 1e6, r = Median(ruled) * 1e6, d = Median(dash) * 1e6;
    double b = Median(bare) * 1e6, t = Median(type) * 1e6;
    std::printf("round trip, median of %d: /C VER %.0f us, dash -c true %.0f us, ratio %.2f\n", rounds, v, d, v / d);
    std::printf("  /C TYPE NOTES.TXT %.0f us (ratio %.2f)\n", b, b / d);
    std::printf("  with the shell's rules: /C VER %.0f us (ratio %.2f), /C TYPE NOTES.TXT %.0f us (ratio %.2f)\n", r,
                r / d, t, t / d);
}

void FillDirectory(const fs::path& dir, int files)
{
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%07d.dat", i);
        int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
}

void DirListing(const std::string& drive, int files, int rounds)
{
    char sub[32];
    std::snprintf(sub, sizeof sub, "d%d", files);
    FillDirectory(fs::path(drive) / sub, files);
    std::string line = std::string("/C DIR ") + sub;
    std::vector<double> times;
    long peak = 0;
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        ChildRun run = RunChild(BELKARN_COMMAND_EXE, {"COMMAND.COM", line.c_str()}, drive);
        times.push_back(run.Seconds);
        peak = std::max(peak, run.PeakKiB);
        bytes = run.OutBytes;
    }
    double t = Median(times);
    std::printf("DIR of %6d files: %7.2f ms, %5.2f us per entry, peak memory %6ld KiB, %zu bytes out\n", files,
                t * 1e3, t * 1e6 / files, peak, bytes);
    std::string pattern = std::string("/C DIR ") + sub + "\\F0000001.DAT";
    ChildRun one = RunChild(BELKARN_COMMAND_EXE, {"COMMAND.COM", pattern.c_str()}, drive);
    std::printf("  DIR of one name in it: %7.2f ms\n", one.Seconds * 1e3);
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    char pattern[] = "/tmp/belkarn-command-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string drive = pattern;
    RoundTrip(drive, quick ? 20 : 300);
    for (int files : {1000, 5000, 10000, 20000}) {
        if (quick && files > 10000) break;
        DirListing(drive, files, quick ? 3 : 11);
    }
    fs::remove_all(drive);
    return 0;
}
