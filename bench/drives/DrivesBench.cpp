// drives_bench: what the size of a directory costs each command. It makes
// drives whose root, whose QUICKBBS\ (where the log and the protected list
// live) or whose current directory (C:\FILES) holds 100,000 files, and sets
// every per-command figure on each beside the same figure on a small drive
// (the demo's), measured through a pty in the same run, interleaved. The
// files are named in lower case, and for the root and QUICKBBS\ also in
// capitals, as DOS names normally are (a directory of capitalised names is
// too large for the path layer's summary); and QUICKBBS\ once more while
// another program makes and removes a file there before every line (on both
// drives), as BBS software does all the time. The files are made once and
// moved from drive to drive, and removed at the end.
// Then the DOS path layer alone: resolving a name in a directory of 10,000
// entries beside one of 10.
// Run by bench/run, never a test.
//
// Usage: drives_bench [--quick] [--programs DIR]
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bench/kit/BenchKit.h"
#include "bench/kit/ShellDriver.h"
#include "support/dos/DosPath.h"

namespace fs = std::filesystem;

namespace {

using namespace Bench;

constexpr int CrowdFiles = 100000;
constexpr int ResolveFiles = 10000;
constexpr int FewFiles = 10;

struct Settings {
    int StartRuns = 15;
    int EchoRounds = 6;
    int KeysPerRound = 60;
    int LineRuns = 21;
    int ResolveBatches = 21;
};

// Where a large drive holds its files: the directory below the root.
struct Placement {
    const char* Name;
    const char* Sub;    // "" for the root itself
    bool IsCurrentDir;  // the session works in it (CD there first)
    bool Capitals;      // the files are named in capitals
    bool Busy;          // a file is made and removed in QUICKBBS\ before every line
};

constexpr Placement Placements[] = {
    {"root", "", false, false, false},
    {"root, capitals", "", false, true, false},
    {"QUICKBBS\\", "quickbbs", false, false, false},
    {"QUICKBBS\\, capitals", "quickbbs", false, true, false},
    {"QUICKBBS\\, busy", "quickbbs", false, false, true},
    {"current dir", "files", true, false, false},
};

// A command line timed to the next prompt on both drives.
struct Probe {
    const char* Name;
    const char* Line;
};

constexpr Probe Probes[] = {
    {"VER round trip", "VER"},
    {"TYPE of a small file", "TYPE NOTES.TXT"},
    {"DIR of one file", "DIR NOTES.TXT"},
    {"DEL of a missing file (refused)", "DEL NOSUCH.TXT"},
    {"a locked command (refused)", "FORMAT C:"},
};
constexpr std::size_t ProbeCount = sizeof Probes / sizeof Probes[0];

bool IsCrowdName(const std::string& name)
{
    return name.size() == 12 && (name[0] == 'f' || name[0] == 'F') &&
           (name.compare(8, 4, ".dat") == 0 || name.compare(8, 4, ".DAT") == 0);
}

// Renames every file of the crowd to its capitals, or back to lower case.
bool SpellCrowd(const std::string& dir, bool capitals)
{
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (!IsCrowdName(name)) continue;
        std::string spelt = name;
        for (char& c : spelt)
            c = capitals ? char(std::toupper(static_cast<unsigned char>(c)))
                         : char(std::tolower(static_cast<unsigned char>(c)));
        if (spelt != name && std::rename((dir + "/" + name).c_str(), (dir + "/" + spelt).c_str()) != 0) return false;
    }
    return !error;
}

// What another program does in QUICKBBS\ before a busy placement's lines.
void Churn(const std::string& drive)
{
    std::string path = drive + "/quickbbs/node.tmp";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    unlink(path.c_str());
}

std::string CrowdHome(const std::string& drive, const Placement& place)
{
    return place.Sub[0] == '\0' ? drive : drive + "/" + place.Sub;
}

// The demo drive, with NOTES.TXT also in C:\FILES; the crowd (when given)
// moved in first, to the placement's directory.
bool LayDrive(const std::string& drive, const std::string& crowd, const Placement& place)
{
    std::error_code error;
    if (!crowd.empty()) {
        if (place.Sub[0] != '\0') fs::create_directory(drive, error);
        fs::rename(crowd, CrowdHome(drive, place), error);
        if (error) return false;
        if (place.Capitals && !SpellCrowd(CrowdHome(drive, place), true)) return false;
    }
    return CopyTree(DEMO_TEMPLATE, drive) && CopyTree(drive + "/notes.txt", drive + "/files/notes.txt");
}

// Takes everything else out of the crowd's directory and moves it back.
bool ReturnCrowd(const std::string& drive, const std::string& crowd, const Placement& place)
{
    std::string home = CrowdHome(drive, place);
    if (place.Capitals && !SpellCrowd(home, false)) return false;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(home, error))
        if (!IsCrowdName(entry.path().filename().string())) fs::remove_all(entry.path(), error);
    fs::rename(home, crowd, error);
    if (!error && place.Sub[0] != '\0') fs::remove_all(drive, error);
    return !error;
}

struct Side {
    std::string Drive;
    Live Run;
    std::vector<double> Starts;
    std::vector<double> Lines[ProbeCount];
};

bool OpenAt(Side& side, const Placement& place)
{
    if (!side.Run.Open()) return false;
    if (!place.IsCurrentDir) return true;
    side.Run.Prompt = "C:\\FILES>";
    return TimeLine(*side.Run.Session, side.Run.Who, "CD FILES", side.Run.Prompt) >= 0;
}

bool MeasurePair(std::vector<Side>& sides, const Placement& place, const Settings& s)
{
    if (!place.IsCurrentDir &&
        !Interleaved(sides, s.StartRuns, [](Side& d, int) { return Record(d.Starts, TimeStart(d.Run.Who)); }))
        return false;
    for (Side& side : sides)
        if (!OpenAt(side, place)) return false;
    std::vector<Live*> runs = {&sides[0].Run, &sides[1].Run};
    for (int round = 0; round < s.EchoRounds; ++round)
        if (!EchoRound(runs, s.KeysPerRound, round)) return false;
    for (std::size_t p = 0; p < ProbeCount; ++p)
        if (!Interleaved(sides, s.LineRuns, [p, &place](Side& d, int) {
                if (place.Busy) Churn(d.Drive);
                return Record(d.Lines[p], TimeLine(*d.Run.Session, d.Run.Who, Probes[p].Line, d.Run.Prompt));
            }))
            return false;
    return true;
}

void Report(const std::string& where, const char* figure, const char* unit, double small, double large,
            double maxRatio = 1.1)
{
    std::printf("  %-20s %-34s %10.3f %10.3f %8.2f  %s\n", where.c_str(), figure, small, large,
                small > 0 ? large / small : 0.0, unit);
    Summarise({where + " holds " + std::to_string(CrowdFiles) + " files: " + figure, large, unit, "small drive", small,
               maxRatio});
}

void ReportPair(const std::vector<Side>& sides, const Placement& place)
{
    const Side &small = sides[0], &large = sides[1];
    if (!place.IsCurrentDir)
        Report(place.Name, "start-up to the prompt", "ms", Median(small.Starts), Median(large.Starts));
    Report(place.Name, "echo per key", "us", Median(small.Run.Echoes), Median(large.Run.Echoes));
    Report(place.Name, "CPU time per echoed key", "us", small.Run.CpuUsPerKey(), large.Run.CpuUsPerKey(), 0);
    for (std::size_t p = 0; p < ProbeCount; ++p)
        Report(place.Name, Probes[p].Name, "ms", Median(small.Lines[p]), Median(large.Lines[p]));
}

bool MeasurePlacement(const Args& args, const TempDir& scratch, const std::string& crowd, const Placement& place,
                      const Settings& s)
{
    std::string small = scratch / "small", large = scratch / "large";
    if (!LayDrive(small, "", place) || !LayDrive(large, crowd, place)) return false;
    std::vector<Side> sides;
    sides.push_back({small, Live(BelkarnSubject(args.Belkarn(), small)), {}, {}});
    sides.push_back({large, Live(BelkarnSubject(args.Belkarn(), large)), {}, {}});
    bool ok = MeasurePair(sides, place, s);
    if (ok) ReportPair(sides, place);
    sides.clear();
    std::error_code ignored;
    fs::remove_all(small, ignored);
    return ReturnCrowd(large, crowd, place) && ok;
}

// Resolving one DOS name through the path layer, as the shell and the
// interpreter do for every name a line holds.
struct ResolveCase {
    const char* Name;
    const char* HostName;  // the file as it stands in the directory; nullptr: none
    const char* DosName;
};

constexpr ResolveCase ResolveCases[] = {
    {"an upper-case name of a lower-case file", "target.txt", "TARGET.TXT"},
    {"a name in mixed case on disk", "Mixed.Txt", "MIXED.TXT"},
    {"a missing name", nullptr, "NOSUCH.TXT"},
};

// Microseconds per call, over at least 2 ms of calls.
double TimeResolve(const Str& dosPath)
{
    DosResolved resolved;
    int calls = 0;
    auto t0 = Clock::now();
    while (calls < 3 || Clock::now() - t0 < std::chrono::milliseconds(2)) {
        ResolveDosPath(dosPath, resolved);
        ++calls;
    }
    return Millis(Clock::now() - t0) * 1000 / calls;
}

bool MakeResolveDirs(const std::string& drive)
{
    for (const char* dir : {"few", "many"}) {
        std::string path = drive + "/" + dir;
        if (!FillDirectory(path, dir[0] == 'f' ? FewFiles : ResolveFiles)) return false;
        for (const ResolveCase& c : ResolveCases)
            if (c.HostName != nullptr && !Pty::WriteFile(path + "/" + c.HostName, "x")) return false;
    }
    return true;
}

bool MeasureResolving(const TempDir& scratch, const Settings& s)
{
    std::string drive = scratch / "resolve";
    if (!MakeResolveDirs(drive) || chdir(drive.c_str()) != 0 || !DriveStartup()) return false;
    std::printf("resolving a name in the DOS path layer (us per call, median of %d batches)\n", s.ResolveBatches);
    std::printf("  %-42s %12s %12s %8s\n", "name", "10 entries", "10000 entries", "ratio");
    for (const ResolveCase& c : ResolveCases) {
        std::vector<double> few, many;
        Str inFew(std::string("\\FEW\\") + c.DosName), inMany(std::string("\\MANY\\") + c.DosName);
        for (int b = 0; b < s.ResolveBatches; ++b) {
            few.push_back(TimeResolve(inFew));
            many.push_back(TimeResolve(inMany));
        }
        std::printf("  %-42s %12.2f %12.2f %8.2f\n", c.Name, Median(few), Median(many), Median(many) / Median(few));
        Summarise({std::string("resolving ") + c.Name + " among " + std::to_string(ResolveFiles) + " entries",
                   Median(many), "us", "among " + std::to_string(FewFiles), Median(few), 1.1});
    }
    return chdir("/") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!ParseArgs(argc, argv, BELKARN_PROGRAMS, args)) return 2;
    Settings settings;
    if (args.Quick) settings = {5, 1, 40, 5, 5};
    TempDir scratch("belkarn-drives");
    std::string crowd = scratch / "crowd";
    if (!FillDirectory(crowd, CrowdFiles)) return 1;
    std::printf(
        "drives_bench: a small drive beside one with %d files in a directory, through a pty "
        "(medians of %d interleaved runs)\n",
        CrowdFiles, settings.LineRuns);
    std::printf("  %-20s %-34s %10s %10s %8s\n", "files in", "figure", "small", "large", "ratio");
    bool ok = true;
    for (const Placement& place : Placements) ok = MeasurePlacement(args, scratch, crowd, place, settings) && ok;
    ok = MeasureResolving(scratch, settings) && ok;
    if (!ok) std::fprintf(stderr, "drives_bench: a run failed\n");
    return ok ? 0 : 1;
}
