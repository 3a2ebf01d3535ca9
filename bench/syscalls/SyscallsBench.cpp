// syscalls_bench: the system calls behind the figures, counted by strace -c
// for the shell's own process (its children are not followed): from the
// start to the prompt and EXIT, and per VER line (the difference between a
// session of 21 lines and one of 1, divided by 20), for Belkarn and for the
// floor shell; then one run of the interpreter for "/C VER" beside the
// floor's VER program. Counts do not vary from run to run as times do, so
// they show where a change went: directory reads (getdents64), name lookups
// (newfstatat, openat), terminal modes (ioctl), dynamic loading (mmap,
// mprotect). Run by bench/run, never a test; skipped without strace.
//
// Usage: syscalls_bench [--quick] [--programs DIR]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/kit/BenchKit.h"
#include "bench/kit/ShellDriver.h"

namespace {

using namespace Bench;
using Counts = std::map<std::string, double>;

constexpr const char* Strace = "/usr/bin/strace";
constexpr int FewLines = 1;
constexpr int ManyLines = 21;

// The calls column of strace -c's table, by system call ("total" included).
Counts ReadSummary(const std::string& path)
{
    Counts counts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() < 5 || w[0] == "%" || w[0][0] == '-') continue;
        counts[w.back()] = std::atof(w[3].c_str());
    }
    return counts;
}

Subject Traced(const Subject& subject, const std::string& out)
{
    Subject traced = subject;
    traced.Options.Program = Strace;
    traced.Options.Argv0 = "strace";
    traced.Options.Args = {"-c", "-o", out, subject.Options.Program};
    traced.Options.Args.insert(traced.Options.Args.end(), subject.Options.Args.begin(), subject.Options.Args.end());
    return traced;
}

// A traced session of `lines` VER lines and EXIT in a fresh copy of the demo
// drive (so that each session creates the log); false when it did not end.
bool CountSession(const Subject& subject, int lines, const std::string& out, Counts& counts)
{
    std::string drive = out + "-drive";
    if (!CopyTree(DEMO_TEMPLATE, drive)) return false;
    Subject traced = Traced(subject, out);
    traced.Options.WorkDir = drive;
    Pty::Session s;
    if (!Start(s, traced)) return false;
    for (int i = 0; i < lines; ++i)
        if (TimeLine(s, traced, "VER", traced.Prompt) < 0) return false;
    if (!s.Write("EXIT\r") || s.WaitForExit().Code != 0) return false;
    counts = ReadSummary(out);
    return !counts.empty();
}

struct ShellCounts {
    Counts Start;  // to the prompt and EXIT, with one VER line
    Counts PerLine;
};

bool CountShell(const Subject& subject, const TempDir& scratch, ShellCounts& counts)
{
    Counts few, many;
    if (!CountSession(subject, FewLines, scratch / (subject.Name + "-few"), few)) return false;
    if (!CountSession(subject, ManyLines, scratch / (subject.Name + "-many"), many)) return false;
    counts.Start = few;
    for (auto& [name, calls] : many) counts.PerLine[name] = (calls - few[name]) / (ManyLines - FewLines);
    return true;
}

bool CountChild(const ChildSpec& child, const std::string& out, Counts& counts)
{
    ChildSpec traced = child;
    traced.Program = Strace;
    traced.Argv = {"strace", "-c", "-o", out, child.Program};
    traced.Argv.insert(traced.Argv.end(), child.Argv.begin() + 1, child.Argv.end());
    ChildRun run = RunChild(traced);
    counts = ReadSummary(out);
    return run.Ok && run.Status == 0 && !counts.empty();
}

// Every system call any column counts, the dearest per VER line first.
std::vector<std::string> RowNames(const std::vector<const Counts*>& columns, const Counts& order)
{
    std::vector<std::string> names;
    for (const Counts* c : columns)
        for (auto& [name, calls] : *c)
            if (name != "total" && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    std::stable_sort(names.begin(), names.end(), [&order](const std::string& a, const std::string& b) {
        auto at = [&order](const std::string& n) {
            auto i = order.find(n);
            return i == order.end() ? 0.0 : i->second;
        };
        return at(a) > at(b);
    });
    names.push_back("total");
    return names;
}

double Of(const Counts& c, const std::string& name)
{
    auto i = c.find(name);
    return i == c.end() ? 0 : i->second;
}

void PrintTable(const ShellCounts& ours, const ShellCounts& floor, const Counts& ver, const Counts& floorVer)
{
    std::vector<const Counts*> columns = {&ours.Start, &floor.Start, &ours.PerLine, &floor.PerLine, &ver, &floorVer};
    std::printf("syscalls_bench: system calls (strace -c); the shell's own process, its children not followed\n");
    std::printf("  %-18s %14s %14s %14s %14s %14s %14s\n", "", "start+EXIT", "", "per VER line", "", "/C VER", "");
    std::printf("  %-18s %14s %14s %14s %14s %14s %14s\n", "system call", "Belkarn", "floor", "Belkarn", "floor",
                "interpreter", "floor_ver");
    for (const std::string& name : RowNames(columns, ours.PerLine)) {
        std::printf("  %-18s", name.c_str());
        for (const Counts* c : columns) std::printf(" %14.2f", Of(*c, name));
        std::printf("\n");
    }
    std::printf("  (start+EXIT: a session with one VER line, which also creates the log.)\n");
}

void SummariseCounts(const ShellCounts& ours, const ShellCounts& floor, const Counts& ver, const Counts& floorVer)
{
    Summarise({"system calls of the shell, start-up and EXIT", Of(ours.Start, "total"), "calls", "floor",
               Of(floor.Start, "total"), 0});
    Summarise({"system calls of the shell per VER line", Of(ours.PerLine, "total"), "calls", "floor",
               Of(floor.PerLine, "total"), 0});
    for (const char* call : {"getdents64", "newfstatat", "openat", "ioctl"})
        Summarise({std::string("  of them ") + call, Of(ours.PerLine, call), "calls", "floor", Of(floor.PerLine, call),
                   0});
    Summarise({"system calls of the interpreter for /C VER", Of(ver, "total"), "calls", "floor_ver",
               Of(floorVer, "total"), 0});
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!ParseArgs(argc, argv, BELKARN_PROGRAMS, args)) return 2;
    if (access(Strace, X_OK) != 0) {
        std::printf("syscalls_bench: %s is not installed: skipped\n", Strace);
        return 0;
    }
    TempDir scratch("belkarn-syscalls");
    std::string drive = scratch / "c";
    if (!CopyTree(DEMO_TEMPLATE, drive)) return 1;
    ShellCounts ours, floor;
    Counts ver, floorVer;
    bool ok = CountShell(BelkarnSubject(args.Belkarn(), drive), scratch, ours) &&
              CountShell(FloorSubject(FLOOR_SHELL, FLOOR_VER, drive), scratch, floor) &&
              CountChild({args.Interpreter(), {"COMMAND.COM", "/C VER"}, drive, {"BELKARN_DRIVE_C=" + drive}, {}},
                         scratch / "ver", ver) &&
              CountChild({FLOOR_VER, {"VER"}, drive, {}, {}}, scratch / "floor-ver", floorVer);
    if (!ok) {
        std::fprintf(stderr, "syscalls_bench: a traced run failed\n");
        return 1;
    }
    PrintTable(ours, floor, ver, floorVer);
    SummariseCounts(ours, floor, ver, floorVer);
    return 0;
}
