// peers_bench: Belkarn beside its peers in one run, through a pty: dash, and
// the floor of bench/floor (a static program that prints the banner and the
// prompt, echoes raw keys with one read and one write, and spawns a static
// program for VER). Figures are medians of runs interleaved between the
// three programs: start-up to the prompt, echo per key, the VER round trip
// (dash runs /bin/true; Belkarn's includes its log entry at level 2, the
// default), peak resident memory, and the system calls per echoed key.
// Belkarn runs as the user runs it: its bundled interpreter beside it, in a
// copy of the demo drive; beside it, a copy of it that logs nothing shows
// what the log entry costs. Run by bench/run, never a test.
//
// Usage: peers_bench [--quick] [--programs DIR]
#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "bench/kit/BenchKit.h"
#include "bench/kit/ShellDriver.h"

namespace {

using namespace Bench;

struct Settings {
    int StartRuns = 31;
    int EchoRounds = 8;  // each of KeysPerRound keys, then taken back
    int RoundTrips = 101;
};
constexpr int KeysPerRound = 40;

struct Peer {
    Live Run;
    std::string VerLine;
    std::vector<double> Starts, Vers;
    long PeakKb = 0;
};

bool Measure(std::vector<Peer>& peers, const Settings& settings)
{
    if (!Interleaved(peers, settings.StartRuns, [](Peer& p, int) { return Record(p.Starts, TimeStart(p.Run.Who)); }))
        return false;
    std::vector<Live*> runs;
    for (Peer& p : peers) {
        if (!p.Run.Open()) return false;
        runs.push_back(&p.Run);
    }
    for (int round = 0; round < settings.EchoRounds; ++round)
        if (!EchoRound(runs, KeysPerRound, round)) return false;
    if (!Interleaved(peers, settings.RoundTrips, [](Peer& p, int) {
            return Record(p.Vers, TimeLine(*p.Run.Session, p.Run.Who, p.VerLine, p.Run.Prompt));
        }))
        return false;
    for (Peer& p : peers) p.PeakKb = PeakKb(p.Run.Session->Pid());
    return true;
}

// How many VER entries the log holds: each round trip must have logged one.
int LoggedVers(const std::string& drive)
{
    std::string log = Pty::ReadFileOr(drive + "/quickbbs/system.log");
    int count = 0;
    for (std::size_t at = log.find("  VER\r\n"); at != std::string::npos; at = log.find("  VER\r\n", at + 1)) ++count;
    return count;
}

// One row of the table: a figure taken from each peer.
struct Row {
    const char* Figure;
    double (*Of)(const Peer&);
};

constexpr Row Rows[] = {
    {"start-up to the prompt (ms)", [](const Peer& p) { return Median(p.Starts); }},
    {"echo per key (us)", [](const Peer& p) { return Median(p.Run.Echoes); }},
    {"echo per key, 95th percentile (us)", [](const Peer& p) { return Percentile(p.Run.Echoes, 0.95); }},
    {"CPU time per echoed key (us)", [](const Peer& p) { return p.Run.CpuUsPerKey(); }},
    {"reads+writes per echoed key", [](const Peer& p) { return p.Run.CallsPerKey(); }},
    {"VER round trip (ms; dash: /bin/true)", [](const Peer& p) { return Median(p.Vers); }},
    {"peak resident memory, VmHWM (kB)", [](const Peer& p) { return double(p.PeakKb); }},
};

// The peers in the order main lays them out.
enum PeerIndex : std::size_t { Ours, OursUnlogged, Dash, Floor };

void PrintTable(const std::vector<Peer>& p, const Settings& s)
{
    std::printf(
        "peers_bench: through an 80x25 pty, medians of interleaved runs "
        "(%d starts, %d keys, %d round trips each)\n",
        s.StartRuns, s.EchoRounds * KeysPerRound, s.RoundTrips);
    std::printf("  %-38s %10s %10s %10s %10s %7s %7s\n", "figure", "Belkarn", "no log", "dash", "floor", "/dash",
                "/floor");
    for (const Row& row : Rows) {
        double b = row.Of(p[Ours]), d = row.Of(p[Dash]), f = row.Of(p[Floor]);
        std::printf("  %-38s %10.3f %10.3f %10.3f %10.3f %7.2f %7.2f\n", row.Figure, b, row.Of(p[OursUnlogged]), d, f,
                    d > 0 ? b / d : 0.0, f > 0 ? b / f : 0.0);
    }
    std::printf(
        "  (no log: a copy of Belkarn at log level 0, which logs nothing. dash's echo is the pty's own,\n"
        "   in cooked mode; Belkarn and the floor echo each key themselves.)\n");
}

void SummarisePeers(const std::vector<Peer>& p)
{
    const Peer &b = p[Ours], &d = p[Dash], &f = p[Floor];
    Summarise({"start-up to the prompt", Median(b.Starts), "ms", "dash", Median(d.Starts), 1.0});
    Summarise({"start-up to the prompt", Median(b.Starts), "ms", "floor", Median(f.Starts), 0});
    Summarise({"peak resident memory (VmHWM)", double(b.PeakKb), "kB", "dash", double(d.PeakKb), 1.0});
    Summarise({"peak resident memory (VmHWM)", double(b.PeakKb), "kB", "floor", double(f.PeakKb), 0});
    Summarise({"VER round trip, its log entry included", Median(b.Vers), "ms", "dash: /bin/true", Median(d.Vers), 1.2});
    Summarise({"VER round trip, its log entry included", Median(b.Vers), "ms", "floor", Median(f.Vers), 0});
    Summarise({"VER round trip, its log entry included", Median(b.Vers), "ms", "Belkarn logging nothing",
               Median(p[OursUnlogged].Vers), 0});
    Summarise({"echo per key", Median(b.Run.Echoes), "us", "floor (raw)", Median(f.Run.Echoes), 1.1});
    Summarise({"CPU time per echoed key", b.Run.CpuUsPerKey(), "us", "floor (raw)", f.Run.CpuUsPerKey(), 0});
    Summarise({"reads+writes per echoed key", b.Run.CallsPerKey(), "calls", "floor (raw)", f.Run.CallsPerKey(), 1.0});
}

// A copy of the programs whose shell logs nothing (log level 0), to show
// what the log entry costs; false with the reason in `error`.
bool UnloggedCopy(const Args& args, const std::string& dir, std::string& error)
{
    mkdir(dir.c_str(), 0755);
    if (!Pty::PatchedCopy(args.Belkarn(), dir + "/belkarn", {Pty::SetLogLevel(0)}, error)) return false;
    if (Pty::CopyExecutable(args.Interpreter(), dir + "/belkarn-command")) return true;
    error = "cannot copy belkarn-command";
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!ParseArgs(argc, argv, BELKARN_PROGRAMS, args)) return 2;
    Settings settings;
    if (args.Quick) settings = {9, 2, 21};
    TempDir scratch("belkarn-peers");
    std::string drive = scratch / "c", unloggedDrive = scratch / "c-unlogged", error;
    if (!CopyTree(DEMO_TEMPLATE, drive) || !CopyTree(DEMO_TEMPLATE, unloggedDrive)) return 1;
    if (!UnloggedCopy(args, scratch / "unlogged", error)) {
        std::fprintf(stderr, "peers_bench: %s\n", error.c_str());
        return 1;
    }

    std::vector<Peer> peers;
    peers.push_back({Live(BelkarnSubject(args.Belkarn(), drive)), "VER", {}, {}, 0});
    peers.push_back({Live(BelkarnSubject(scratch / "unlogged/belkarn", unloggedDrive)), "VER", {}, {}, 0});
    peers.push_back({Live(DashSubject(drive)), "/bin/true", {}, {}, 0});
    peers.push_back({Live(FloorSubject(FLOOR_SHELL, FLOOR_VER, drive)), "VER", {}, {}, 0});
    if (!Measure(peers, settings)) {
        std::fprintf(stderr, "peers_bench: a run did not reach its prompt or echo in time\n");
        return 1;
    }
    PrintTable(peers, settings);
    int logged = LoggedVers(drive);
    std::printf("  Belkarn logged %d of its %d VER lines", logged, settings.RoundTrips);
    std::printf(logged == settings.RoundTrips ? "\n" : " (each should have been logged)\n");
    SummarisePeers(peers);
    return logged == settings.RoundTrips ? 0 : 1;
}
