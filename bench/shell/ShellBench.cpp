// shell_bench: what belkarn costs at its prompt and per line besides time,
// through a pty, each figure beside `dash -i` driven the same way in the same
// run: the bytes it sends, its CPU and wake-ups while idle, heap allocations
// per handled line (through the alloccount LD_PRELOAD shim), and the cost of
// watching the carrier. The timed figures (start-up, echo, the round trip,
// peak memory) are peers_bench's. Run by bench/run, never a test.
//
// Usage: shell_bench [--quick] [--programs DIR]   (--quick: 1 s idle)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "bench/kit/BenchKit.h"
#include "bench/kit/ShellDriver.h"

namespace {

using namespace Bench;

struct Settings {
    int IdleSeconds = 5;
    int EchoKeys = 40;
};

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

long Wakeups(pid_t pid) { return ProcNumber(pid, "status", "voluntary_ctxt_switches:"); }

struct Figures {
    std::size_t StartBytes = 0;
    long IdleTicks = 0;
    double IdleCpuMs = 0;
    long IdleWakeups = 0;
    double EchoBytesPerKey = 0;
    bool Ok = true;
};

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

void MeasureEchoBytes(Pty::Session& s, const Subject& subject, const Settings& settings, Figures& f)
{
    std::size_t before = s.RawOutput().size();
    for (int i = 0; i < settings.EchoKeys && f.Ok; ++i) f.Ok = TimeEcho(s, static_cast<char>('a' + i % 26)) >= 0;
    f.EchoBytesPerKey = static_cast<double>(s.RawOutput().size() - before) / settings.EchoKeys;
    f.Ok = f.Ok && EraseTyped(s, subject, settings.EchoKeys, subject.Prompt);
}

Figures Measure(const Subject& subject, const Settings& settings)
{
    Figures f;
    Pty::Session s;
    f.Ok = Start(s, subject);
    if (!f.Ok) return f;
    f.StartBytes = s.RawOutput().size();
    MeasureIdle(s, settings, f);
    MeasureEchoBytes(s, subject, settings, f);
    return f;
}

// Heap allocations made by the belkarn process in a session of `lines`
// trivial lines; -1 when the count could not be read (a static program does
// not take the shim).
long AllocationsFor(const Subject& belkarn, const std::string& countFile, int lines)
{
    std::remove(countFile.c_str());
    Subject subject = belkarn;
    subject.Options.Env.push_back(std::string("LD_PRELOAD=") + ALLOCCOUNT_SO);
    subject.Options.Env.push_back("ALLOCCOUNT_FILE=" + countFile);
    Pty::Session s;
    if (!Start(s, subject)) return -1;
    for (int i = 0; i < lines; ++i)
        if (TimeLine(s, subject, "x", subject.Prompt) < 0) return -1;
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

WatchFigures MeasureWatchOn(const Subject& belkarn, const Pty::ScratchDir& scratch, const Settings& settings)
{
    WatchFigures w;
    std::string error;
    std::string exe = scratch / "belkarn-watch";
    if (!Pty::PatchedCopy(belkarn.Options.Program, exe, {Pty::SetText(Pty::Record::CarrierCheck, "Y1")}, error)) {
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
    if (b > 0) std::printf("  %-34s %12.3f %12.3f %10.2f  %s\n", metric, a, b, a / b, unit);
    else std::printf("  %-34s %12.3f %12.3f %10s  %s\n", metric, a, b, "-", unit);
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!ParseArgs(argc, argv, BELKARN_PROGRAMS, args)) return 2;
    Settings settings;
    if (args.Quick) settings.IdleSeconds = 1;

    Pty::ScratchDir scratch;
    std::string drive = scratch / "c";
    mkdir(drive.c_str(), 0755);
    mkdir((drive + "/QUICKBBS").c_str(), 0755);
    Pty::WriteFile(drive + "/QUICKBBS/PROTECT.FLS", "; none\r\n");
    Pty::CopyExecutable(FIXTURE_COMMAND, drive + "/COMMAND.COM");

    Subject belkarn = BelkarnSubject(args.Belkarn(), drive);
    Subject dash = DashSubject(drive);
    Figures b = Measure(belkarn, settings);
    Figures d = Measure(dash, settings);
    if (!b.Ok || !d.Ok) {
        std::fprintf(stderr, "shell_bench: a run failed (belkarn %s, dash %s)\n", b.Ok ? "ok" : "failed",
                     d.Ok ? "ok" : "failed");
        return 1;
    }

    std::printf("shell_bench: through an 80x25 pty; ratio = belkarn / dash\n");
    std::printf("  %-34s %12s %12s %10s\n", "metric", "belkarn", "dash", "ratio");
    PrintRow("bytes sent up to the first prompt", double(b.StartBytes), double(d.StartBytes), "bytes");
    std::string idle = "idle " + std::to_string(settings.IdleSeconds) + " s: CPU (schedstat)";
    PrintRow(idle.c_str(), b.IdleCpuMs, d.IdleCpuMs, "ms");
    PrintRow("idle: CPU (utime+stime)", double(b.IdleTicks), double(d.IdleTicks), "ticks");
    PrintRow("idle: voluntary context switches", double(b.IdleWakeups), double(d.IdleWakeups), "wakeups");
    PrintRow("bytes sent per echoed key", b.EchoBytesPerKey, d.EchoBytesPerKey, "bytes");
    std::printf("  (dash's echo is the pty's own, in cooked mode; belkarn echoes each key itself.)\n");

    // The fixture interpreter stands in as COMMAND.COM: only the shell's own
    // allocations are counted.
    std::string countFile = scratch / "allocations";
    long few = AllocationsFor(belkarn, countFile, 10);
    long many = AllocationsFor(belkarn, countFile, 1000);
    std::printf("  heap allocations in the belkarn process: %ld over 10 lines, %ld over 1000 lines", few, many);
    if (few >= 0 && many >= 0) std::printf(" (%.3f per line)\n", static_cast<double>(many - few) / 990.0);
    else std::printf(" (not measured)\n");
    WatchFigures w = MeasureWatchOn(belkarn, scratch, settings);
    std::printf("  carrier watch on, %s\n", w.Outcome.c_str());
    if (w.Measured)
        std::printf(
            "  carrier watch on, carrier faked by a TIOCMGET shim, idle %d s: CPU %.3f ms "
            "(%ld ticks), %ld wakeups (%.1f per second)\n",
            settings.IdleSeconds, w.CpuMs, w.Ticks, w.Wakeups, static_cast<double>(w.Wakeups) / settings.IdleSeconds);
    return 0;
}
