// shell_bench: belkarn measured the way a user meets it, through a pty, each
// figure beside `dash -i` driven the same way in the same run. Prints a table
// of figures and ratios (belkarn / dash). Run by bench/run, never a test.
//
// Usage: shell_bench [--quick]   (--quick: fewer repetitions, 1 s idle)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/pty/PtyHarness.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    int StartRuns = 20;
    int IdleSeconds = 5;
    int EchoKeys = 200;
    int RoundTrips = 100;
};

// One program under measurement and how it is driven.
struct Subject {
    std::string Name;
    Pty::Options Options;
    std::string Prompt;
    std::string Trivial;       // a command that does nothing
    bool RawReader = false;    // waits for keys in raw mode (belkarn)
};

double Millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string ProcField(pid_t pid, const char* file, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return line.substr(std::strlen(key));
    return "";
}

// utime + stime in clock ticks, from /proc/<pid>/stat.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::atol(f.c_str());
        if (i == 15) {
            stime = std::atol(f.c_str());
            break;
        }
    }
    return utime + stime;
}

// Time on the CPU in nanoseconds, from /proc/<pid>/schedstat (finer than ticks).
long long CpuNanos(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}

long Wakeups(pid_t pid)
{
    return std::atol(ProcField(pid, "status", "voluntary_ctxt_switches:").c_str());
}

bool AtPrompt(Pty::Session& s, const Subject& subject, std::size_t from = 0)
{
    if (!s.WaitForOutput(subject.Prompt, from)) return false;
    return !subject.RawReader || s.WaitForRawMode();
}

bool Start(Pty::Session& s, const Subject& subject)
{
    return s.Start(subject.Options) && AtPrompt(s, subject);
}

struct Figures {
    double StartMs = 0;
    std::size_t StartBytes = 0;
    long IdleTicks = 0;
    double IdleCpuMs = 0;
    long IdleWakeups = 0;
    double EchoUsMedian = 0;
    double EchoUsP95 = 0;
    double EchoBytesPerKey = 0;
    double RoundTripMs = 0;
    long PeakKb = 0;
    bool Ok = true;
};

void MeasureStart(const Subject& subject, const Settings& settings, Figures& f)
{
    std::vector<double> times;
    for (int i = 0; i < settings.StartRuns && f.Ok; ++i) {
        Pty::Session s;
        auto t0 = Clock::now();
        f.Ok = Start(s, subject);
        times.push_back(Millis(Clock::now() - t0));
        f.StartBytes = s.RawOutput().size();
    }
    f.StartMs = Median(times);
}

void MeasureIdle(Pty::Session& s, const Settings& settings, Figures& f)
{
    long ticks = CpuTicks(s.Pid());
    long long ns = CpuNanos(s.Pid());
    long wakeups = Wakeups(s.Pid());
    // The measurement itself is time passing at the prompt.
    std::this_thread::sleep_for(std::chrono::seconds(settings.IdleSeconds));
    f.IdleTicks = CpuTicks(s.Pid()) - ticks;
    f.IdleCpuMs = static_cast<double>(CpuNanos(s.Pid()) - ns) / 1e6;
    f.IdleWakeups = Wakeups(s.Pid()) - wakeups;
}

void MeasureEcho(Pty::Session& s, const Subject& subject, const Settings& settings, Figures& f)
{
    std::vector<double> us;
    std::size_t before = s.RawOutput().size();
    for (int i = 0; i < settings.EchoKeys && f.Ok; ++i) {
        std::string key(1, static_cast<char>('a' + i % 26));
        std::size_t from = s.RawOutput().size();
        auto t0 = Clock::now();
        f.Ok = s.Write(key) && s.WaitForOutput(key, from);
        us.push_back(Millis(Clock::now() - t0) * 1000);
    }
    f.EchoBytesPerKey = static_cast<double>(s.RawOutput().size() - before) / settings.EchoKeys;
    f.EchoUsMedian = Median(us);
    f.EchoUsP95 = Percentile(us, 0.95);
    // Erase what was typed: each key costs one Backspace.
    std::string erase(static_cast<std::size_t>(settings.EchoKeys), subject.RawReader ? '\b' : '\x7f');
    std::size_t from = s.RawOutput().size();
    s.Write(erase + "\r");
    f.Ok = f.Ok && AtPrompt(s, subject, from);
}

void MeasureRoundTrip(Pty::Session& s, const Subject& subject, const Settings& settings, Figures& f)
{
    std::vector<double> times;
    for (int i = 0; i < settings.RoundTrips && f.Ok; ++i) {
        std::size_t from = s.RawOutput().size();
        auto t0 = Clock::now();
        f.Ok = s.Write(subject.Trivial + "\r") &&
               AtPrompt(s, subject, from + subject.Trivial.size());
        times.push_back(Millis(Clock::now() - t0));
    }
    f.RoundTripMs = Median(times);
    f.PeakKb = std::atol(ProcField(s.Pid(), "status", "VmHWM:").c_str());
}

Figures Measure(const Subject& subject, const Settings& settings)
{
    Figures f;
    MeasureStart(subject, settings, f);
    Pty::Session s;
    f.Ok = f.Ok && Start(s, subject);
    if (!f.Ok) return f;
    MeasureIdle(s, settings, f);
    MeasureEcho(s, subject, settings, f);
    MeasureRoundTrip(s, subject, settings, f);
    return f;
}

// Heap allocations made by the belkarn process in a session of `lines`
// trivial lines; -1 when the count could not be read.
long AllocationsFor(const Subject& belkarn, const std::string& countFile, int lines)
{
    std::remove(countFile.c_str());
    Subject subject = belkarn;
    subject.Options.Env.push_back(std::string("LD_PRELOAD=") + ALLOCCOUNT_SO);
    subject.Options.Env.push_back("ALLOCCOUNT_FILE=" + countFile);
    Pty::Session s;
    if (!Start(s, subject)) return -1;
    for (int i = 0; i < lines; ++i) {
        std::size_t from = s.RawOutput().size();
        if (!s.Write(subject.Trivial + "\r") || !AtPrompt(s, subject, from + 1)) return -1;
    }
    s.Write("exit\r");
    if (s.WaitForExit().Code != 0) return -1;
    std::ifstream in(countFile);
    int pid = 0;
    long count = 0;
    while (in >> pid >> count)
        if (pid == s.Pid()) return count;
    return -1;
}

// Carrier watching needs a serial port that answers carrier detect, and
// none does here: a pty answers TIOCMGET with an error, so the watching shell
// must end at once with the lost-carrier notice. Checks that, then measures
// watching an idle line with the fakecarrier shim answering "carrier on".
struct WatchFigures {
    std::string Outcome;
    bool Measured = false;
    long Ticks = 0;
    double CpuMs = 0;
    long Wakeups = 0;
};

WatchFigures MeasureWatchOn(const Subject& belkarn, const Pty::ScratchDir& scratch,
                            const Settings& settings)
{
    WatchFigures w;
    std::string error;
    std::string exe = scratch / "belkarn-watch";
    if (!Pty::PatchedCopy(BELKARN_EXE, exe, {Pty::SetText(Pty::Record::CarrierCheck, "Y1")}, error)) {
        w.Outcome = "not measured: " + error;
        return w;
    }
    Subject subject = belkarn;
    subject.Options.Program = exe;
    subject.Options.Env.push_back("BELKARN_COM1=/dev/ptmx");
    {
        Pty::Session s;
        if (!s.Start(subject.Options)) {
            w.Outcome = "not measured: " + s.Error();
            return w;
        }
        Pty::Exit end = s.WaitForExit();
        bool notice = s.Screen().find("NO CARRIER PRESENT!") != std::string::npos;
        w.Outcome = end.Ended && notice ? "a real port: ends at once (no device here answers carrier)"
                                        : "unexpected: the shell did not report the lost carrier";
    }
    subject.Options.Env.push_back(std::string("LD_PRELOAD=") + FAKECARRIER_SO);
    Pty::Session s;
    if (!Start(s, subject)) return w;
    Figures f;
    MeasureIdle(s, settings, f);
    w.Measured = true;
    w.Ticks = f.IdleTicks;
    w.CpuMs = f.IdleCpuMs;
    w.Wakeups = f.IdleWakeups;
    return w;
}

void PrintRow(const char* metric, double a, double b, const char* unit)
{
    if (b > 0)
        std::printf("  %-34s %12.3f %12.3f %10.2f  %s\n", metric, a, b, a / b, unit);
    else
        std::printf("  %-34s %12.3f %12.3f %10s  %s\n", metric, a, b, "-", unit);
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) settings = {5, 1, 50, 20};

    Pty::ScratchDir scratch;
    std::string drive = scratch / "c";
    mkdir(drive.c_str(), 0755);
    mkdir((drive + "/QUICKBBS").c_str(), 0755);
    Pty::WriteFile(drive + "/QUICKBBS/PROTECT.FLS", "; none\r\n");
    Pty::CopyExecutable(FIXTURE_COMMAND, drive + "/COMMAND.COM");

    Subject belkarn{"belkarn", {}, "C:\\>", "x", true};
    belkarn.Options.Program = BELKARN_EXE;
    belkarn.Options.Argv0 = "belkarn";
    belkarn.Options.WorkDir = drive;
    Subject dash{"dash", {}, "$ ", "/bin/true", false};
    dash.Options.Program = "/usr/bin/dash";
    dash.Options.Args = {"-i"};
    dash.Options.Env = {"PS1=$ ", "ENV"};
    dash.Options.WorkDir = drive;

    Figures b = Measure(belkarn, settings);
    Figures d = Measure(dash, settings);
    if (!b.Ok || !d.Ok) {
        std::fprintf(stderr, "shell_bench: a run failed (belkarn %s, dash %s)\n",
                     b.Ok ? "ok" : "failed", d.Ok ? "ok" : "failed");
        return 1;
    }

    std::printf("shell_bench: through an 80x25 pty; ratio = belkarn / dash\n");
    std::printf("  %-34s %12s %12s %10s\n", "metric", "belkarn", "dash", "ratio");
    PrintRow("start-up to first prompt (median)", b.StartMs, d.StartMs, "ms");
    PrintRow("bytes sent up to the first prompt", double(b.StartBytes), double(d.StartBytes), "bytes");
    std::string idle = "idle " + std::to_string(settings.IdleSeconds) + " s: CPU (schedstat)";
    PrintRow(idle.c_str(), b.IdleCpuMs, d.IdleCpuMs, "ms");
    PrintRow("idle: CPU (utime+stime)", double(b.IdleTicks), double(d.IdleTicks), "ticks");
    PrintRow("idle: voluntary context switches", double(b.IdleWakeups), double(d.IdleWakeups), "wakeups");
    PrintRow("echo latency per key (median)", b.EchoUsMedian, d.EchoUsMedian, "us");
    PrintRow("echo latency per key (95th pct)", b.EchoUsP95, d.EchoUsP95, "us");
    PrintRow("bytes sent per echoed key", b.EchoBytesPerKey, d.EchoBytesPerKey, "bytes");
    PrintRow("trivial command round trip", b.RoundTripMs, d.RoundTripMs, "ms");
    PrintRow("peak resident memory (VmHWM)", double(b.PeakKb), double(d.PeakKb), "kB");
    std::printf("  (dash's echo is the pty's own, in cooked mode; belkarn echoes each key itself.\n"
                "   belkarn's trivial command runs the fixture interpreter, dash's runs /bin/true.)\n");

    std::string countFile = scratch / "allocations";
    long few = AllocationsFor(belkarn, countFile, 10);
    long many = AllocationsFor(belkarn, countFile, 1000);
    std::printf("  heap allocations in the belkarn process: %ld over 10 lines, %ld over 1000 lines",
                few, many);
    if (few >= 0 && many >= 0)
        std::printf(" (%.3f per line)\n", static_cast<double>(many - few) / 990.0);
    else
        std::printf(" (not measured)\n");
    WatchFigures w = MeasureWatchOn(belkarn, scratch, settings);
    std::printf("  carrier watch on, %s\n", w.Outcome.c_str());
    if (w.Measured)
        std::printf("  carrier watch on, carrier faked by a TIOCMGET shim, idle %d s: CPU %.3f ms "
                    "(%ld ticks), %ld wakeups (%.1f per second)\n",
                    settings.IdleSeconds, w.CpuMs, w.Ticks, w.Wakeups,
                    static_cast<double>(w.Wakeups) / settings.IdleSeconds);
    return 0;
}
