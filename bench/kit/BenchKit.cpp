/*
 * Gathers the figures the benchmarks report: times reduced to medians and percentiles, counters
 * read from /proc, and child programs run over pipes and timed. A measured run goes from
 * RunMeasured, which wraps the child's command line in the peak_run starter, to RunChild, which
 * spawns it, reads its pipes to the end and only then waits for it. RunMeasured keeps one report
 * directory between calls. Most failures come back as values, but TempDir ends the program when it
 * cannot make its directory.
 */
#include "bench/kit/BenchKit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Bench {

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's order survives. An even count gives the upper of the two
// middle values: of 4 values, index 2.
double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(values.size()));
    // With p = 1 the index equals the size, so it is held to the last value.
    return values[std::min(values.size() - 1, at)];
}


bool Record(std::vector<double>& into, double value)
{
    if (value < 0) return false;
    into.push_back(value);
    return true;
}

// The rest of the line keeps its leading blanks and any unit; atol in ProcNumber skips the former
// and stops at the latter. A process that has gone gives "", hence 0.
std::string ProcField(pid_t pid, const char* file, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
    return "";
}

long ProcNumber(pid_t pid, const char* file, const char* key) { return std::atol(ProcField(pid, file, key).c_str()); }

long PeakKb(pid_t pid) { return ProcNumber(pid, "status", "VmHWM:"); }

long long CpuNanos(pid_t pid)
{
    // The first number in schedstat is the time on the CPU; ns stays 0 when the file cannot be
    // read.
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

IoCalls ReadIoCalls(pid_t pid) { return {ProcNumber(pid, "io", "syscr:"), ProcNumber(pid, "io", "syscw:")}; }

namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

void Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s [--quick] [--programs DIR]\n"
                 "  DIR holds belkarn and belkarn-command (default: the build's)\n",
                 program);
}

}  // namespace

bool ParseArgs(int argc, char** argv, const char* defaultPrograms, Args& args)
{
    args.Programs = defaultPrograms;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--quick") {
            args.Quick = true;
        } else if (word == "--programs" && i + 1 < argc) {
            // Made absolute because children may start in another working directory. As the last
            // word, --programs has no value and falls through to the usage message.
            args.Programs = fs::absolute(argv[++i]).lexically_normal().string();
        } else {
            Usage(argv[0]);
            return false;
        }
    }
    if (IsExecutable(args.Belkarn()) && IsExecutable(args.Interpreter())) return true;
    std::fprintf(stderr, "%s: %s does not hold belkarn and belkarn-command\n", argv[0], args.Programs.c_str());
    return false;
}

void Summarise(const SummaryRow& row)
{
    const char* path = std::getenv("BELKARN_BENCH_SUMMARY");
    if (path == nullptr || path[0] == '\0') return;
    // Appending lets several benchmarks add rows to the same file.
    std::ofstream out(path, std::ios::app);
    out << row.Figure << '\t' << row.Value << '\t' << row.Unit << '\t' << row.Reference << '\t' << row.ReferenceValue
        << '\t' << row.MaxRatio << '\n';
}

TempDir::TempDir(const char* tag)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + tag + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    Path = pattern;
}

TempDir::~TempDir()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(Path, ignored);
}

bool FillDirectory(const std::string& dir, int files)
{
    std::error_code error;
    fs::create_directories(dir, error);
    // A failure to make the directory shows up here, as the open then fails. Files are created
    // relative to this descriptor; one that already exists counts as made.
    int at = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return false;
    bool ok = true;
    for (int i = 0; i < files && ok; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%07d.dat", i);
        int fd = openat(at, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ok = fd >= 0;
        if (ok) close(fd);
    }
    close(at);
    return ok;
}

bool CopyTree(const std::string& from, const std::string& to)
{
    std::error_code error;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return !error;
}

namespace {

void Drain(int fd, std::size_t& bytes)
{
    char buffer[65536];
    ssize_t n = 0;
    // A pipe reads as ended only once every copy of its write end is closed, so the caller must
    // close its own first.
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bytes += static_cast<std::size_t>(n);
    }
    close(fd);
}

// The pointers lead into texts, which must outlive their use and stay unchanged. The closing null
// ends the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Output and descriptor 3 on pipes; the child's descriptors above 3 closed.
void ChildPipes(posix_spawn_file_actions_t& actions, const int (&out)[2], const int (&dir)[2])
{
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, dir[1], 3);
    // Descriptor 3 is left open because the line above has just put the second pipe there, even if
    // out[0] had that number before.
    for (int fd : {out[0], out[1], dir[0], dir[1]})
        if (fd > 3) posix_spawn_file_actions_addclose(&actions, fd);
}

// A pipe holding bytes whole, its write end closed; the read end, or -1.
int FilledPipe(const std::string& bytes)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    bool whole = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // With no writer left, the child meets the end of input right after the bytes.
    close(ends[1]);
    if (whole) return ends[0];
    close(ends[0]);
    return -1;
}

}  // namespace

ChildRun RunChild(const ChildSpec& child)
{
    ChildRun run;
    int out[2], dir[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    if (pipe2(dir, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    int rules = child.Rules.empty() ? -1 : FilledPipe(child.Rules);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    ChildPipes(actions, out, dir);
    // Must follow ChildPipes: out[1] may itself be number 4, and closing it later would take the
    // rules away.
    if (rules >= 0) posix_spawn_file_actions_adddup2(&actions, rules, 4);
    if (!child.WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, child.WorkDir.c_str());
    // Copied because posix_spawn wants writable strings and child is const; done before the clock
    // starts.
    std::vector<std::string> argv = child.Argv, env = child.Env;
    auto start = Clock::now();
    pid_t pid = 0;
    int failed = posix_spawn(&pid, child.Program.c_str(), &actions, nullptr, Pointers(argv).data(),
                             Pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies now; while these stay open, Drain would never see the end.
    close(out[1]);
    close(dir[1]);
    if (rules >= 0) close(rules);
    if (failed != 0) {
        close(out[0]);
        close(dir[0]);
        return run;
    }
    std::size_t dirBytes = 0;
    Drain(out[0], run.OutBytes);
    Drain(dir[0], dirBytes);
    // Ok says only that the child was started and waited for; its exit code is left in Status for
    // the caller.
    run.Ok = waitpid(pid, &run.Status, 0) == pid;
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

ChildRun RunMeasured(const std::string& peakRun, const ChildSpec& child)
{
    // Lives until the program ends. Every call uses the same report name, so calls must not
    // overlap.
    static TempDir reports("belkarn-bench-peak");
    std::string report = reports / "report";
    ChildSpec measured = child;
    measured.Program = peakRun;
    // The order peak_run expects: its own name, the report file, the program, then the child's
    // argv beginning with argv[0].
    measured.Argv = {peakRun, report, child.Program};
    measured.Argv.insert(measured.Argv.end(), child.Argv.begin(), child.Argv.end());
    ChildRun run = RunChild(measured);
    std::ifstream in(report);
    long long micros = 0;
    // Order matters: Status is first peak_run's own and must show a clean exit before the report's
    // third number overwrites it with the child's.
    run.Ok = run.Ok && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0 &&
             static_cast<bool>(in >> run.PeakKb >> micros >> run.Status);
    run.Seconds = static_cast<double>(micros) / 1e6;
    // Removed so that a later run that writes no report cannot pick up these figures.
    std::remove(report.c_str());
    return run;
}

}  // namespace Bench
