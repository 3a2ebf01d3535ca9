// command_bench: belkarn-command started exactly as the shell starts it
// (standard output and descriptor 3 on pipes, read to the end):
//   - the round trip of "/C VER" beside "dash -c true" started the same way,
//     and the peak memory of each; and of "/C VER" and "/C TYPE NOTES.TXT"
//     with the shell's rules on descriptor 4 (the default directory words,
//     the demo's protected list), read, the log and the list located, every
//     name judged, as the shell hands them over;
//   - DIR of directories of 1,000 to 100,000 files beside `ls -l` of the
//     same directory (LC_ALL=C, its fastest sorting): time, time per entry,
//     peak memory, and DIR of one name in that directory.
// Peak memory is taken through peak_run (bench/floor), so that it is the
// child's own and not that of the process that started it.
//
// Usage: command_bench [--quick] [--programs DIR]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/kit/BenchKit.h"
#include "support/handoff/ShellRules.h"
#include "tests/common/fixtures/SampleRules.h"

namespace {

using namespace Bench;

struct Figure {
    std::vector<double> Seconds;
    long PeakKb = 0;
    std::size_t OutBytes = 0;
    bool Ok = true;

    void Add(const ChildRun& run)
    {
        Ok = Ok && run.Ok && run.Status == 0;
        Seconds.push_back(run.Seconds);
        PeakKb = std::max(PeakKb, run.PeakKb);
        OutBytes = run.OutBytes;
    }
    double Ms() const { return Median(Seconds) * 1e3; }
};

// The shell's rules with the default directory words and the demo's list.
std::string DefaultRules()
{
    ShellRulesRecord rules = SampleRules({"CONFIG.SYS", "AUTOEXEC.BAT", "USERS.BBS", "SYSTEM.LOG", "PROTECT.FLS"});
    rules.DirList = "\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:  ";
    ShellRulesBytes bytes;
    EncodeShellRules(rules, bytes);
    return std::string(bytes.Bytes, bytes.Size);
}

ChildSpec Interpreter(const Args& args, const std::string& drive, const std::string& line,
                      const std::string& rules = {})
{
    return {args.Interpreter(), {"COMMAND.COM", "/C " + line}, drive, {"BELKARN_DRIVE_C=" + drive}, rules};
}

// The files a line of the round trip names, and the shell's own two.
void LayOutRoundTrip(const std::string& drive)
{
    for (const char* name : {"/quickbbs", "/quickbbs/system.log", "/quickbbs/protect.fls", "/notes.txt"}) {
        std::string path = drive + name;
        if (std::string(name).find('.') == std::string::npos) FillDirectory(path, 0);
        else std::fclose(std::fopen(path.c_str(), "a"));
    }
}

bool RoundTrip(const Args& args, const std::string& drive, int rounds)
{
    LayOutRoundTrip(drive);
    const std::string rules = DefaultRules();
    Figure ver, ruled, type, ruledType, dash;
    ChildSpec dashTrue{"/usr/bin/dash", {"dash", "-c", "true"}, drive, {"PATH=/usr/bin:/bin"}, {}};
    for (int i = 0; i < rounds; ++i) {
        ver.Add(RunMeasured(PEAK_RUN, Interpreter(args, drive, "VER")));
        ruled.Add(RunMeasured(PEAK_RUN, Interpreter(args, drive, "VER", rules)));
        type.Add(RunMeasured(PEAK_RUN, Interpreter(args, drive, "TYPE NOTES.TXT")));
        ruledType.Add(RunMeasured(PEAK_RUN, Interpreter(args, drive, "TYPE NOTES.TXT", rules)));
        dash.Add(RunMeasured(PEAK_RUN, dashTrue));
    }
    std::printf("round trip, median of %d: /C VER %.0f us, dash -c true %.0f us, ratio %.2f\n", rounds, ver.Ms() * 1e3,
                dash.Ms() * 1e3, ver.Ms() / dash.Ms());
    std::printf("  /C TYPE NOTES.TXT %.0f us (ratio %.2f)\n", type.Ms() * 1e3, type.Ms() / dash.Ms());
    std::printf("  with the shell's rules: /C VER %.0f us (ratio %.2f), /C TYPE NOTES.TXT %.0f us (ratio %.2f)\n",
                ruled.Ms() * 1e3, ruled.Ms() / dash.Ms(), ruledType.Ms() * 1e3, ruledType.Ms() / dash.Ms());
    std::printf("  peak memory: /C VER %ld kB, dash -c true %ld kB\n", ver.PeakKb, dash.PeakKb);
    Summarise({"interpreter with the shell's rules: /C VER", ruled.Ms(), "ms", "dash -c true", dash.Ms(), 1.5});
    Summarise({"interpreter alone: /C VER", ver.Ms(), "ms", "dash -c true", dash.Ms(), 0});
    Summarise({"interpreter alone: peak memory of /C VER", double(ver.PeakKb), "kB", "dash -c true",
               double(dash.PeakKb), 0});
    return ver.Ok && ruled.Ok && type.Ok && ruledType.Ok && dash.Ok;
}

struct Listing {
    int Files = 0;
    Figure Dir, Ls;
    double OneNameMs = 0;
    double DirUsPerEntry() const { return Dir.Ms() * 1e3 / Files; }
};

bool ListDirectory(const Args& args, const std::string& drive, int files, int rounds, Listing& out)
{
    std::string sub = "d" + std::to_string(files);
    if (!FillDirectory(drive + "/" + sub, files)) return false;
    ChildSpec ls{"/bin/ls", {"ls", "-l", sub}, drive, {"LC_ALL=C", "PATH=/usr/bin:/bin"}, {}};
    out.Files = files;
    for (int i = 0; i < rounds; ++i) {
        out.Dir.Add(RunMeasured(PEAK_RUN, Interpreter(args, drive, "DIR " + sub)));
        out.Ls.Add(RunMeasured(PEAK_RUN, ls));
    }
    ChildRun one = RunChild(Interpreter(args, drive, "DIR " + sub + "\\F0000001.DAT"));
    out.OneNameMs = one.Seconds * 1e3;
    return out.Dir.Ok && out.Ls.Ok && one.Ok;
}

void PrintListing(const Listing& l)
{
    std::printf("DIR of %6d files: %8.2f ms, %5.2f us per entry, peak %6ld kB, %8zu bytes out\n", l.Files, l.Dir.Ms(),
                l.DirUsPerEntry(), l.Dir.PeakKb, l.Dir.OutBytes);
    std::printf(
        "  ls -l of them:    %8.2f ms, %5.2f us per entry, peak %6ld kB, %8zu bytes out "
        "(DIR/ls: time %.2f, memory %.2f)\n",
        l.Ls.Ms(), l.Ls.Ms() * 1e3 / l.Files, l.Ls.PeakKb, l.Ls.OutBytes, l.Dir.Ms() / l.Ls.Ms(),
        double(l.Dir.PeakKb) / double(l.Ls.PeakKb));
    std::printf("  DIR of one name in it: %.2f ms\n", l.OneNameMs);
}

void SummariseListings(const std::vector<Listing>& all)
{
    const Listing& big = all.back();
    std::string name = "DIR of " + std::to_string(big.Files) + " files";
    Summarise({name + ": time", big.Dir.Ms(), "ms", "ls -l", big.Ls.Ms(), 1.0});
    Summarise({name + ": peak memory", double(big.Dir.PeakKb), "kB", "ls -l", double(big.Ls.PeakKb), 0});
    for (const Listing& l : all)
        if (l.Files == 10000 && big.Files > l.Files)
            Summarise({name + ": time per entry", big.DirUsPerEntry(), "us", "DIR of 10000 files", l.DirUsPerEntry(),
                       1.1});
}

}  // namespace

int main(int argc, char** argv)
{
    Args args;
    if (!ParseArgs(argc, argv, BELKARN_PROGRAMS, args)) return 2;
    TempDir drive("belkarn-command-bench");
    bool ok = RoundTrip(args, drive.Path, args.Quick ? 21 : 301);
    std::vector<int> sizes = args.Quick ? std::vector<int>{10000, 100000} : std::vector<int>{1000, 10000, 100000};
    std::vector<Listing> listings;
    for (int files : sizes) {
        listings.emplace_back();
        ok = ListDirectory(args, drive.Path, files, args.Quick ? 3 : 9, listings.back()) && ok;
        PrintListing(listings.back());
    }
    SummariseListings(listings);
    if (!ok) std::fprintf(stderr, "command_bench: a run failed\n");
    return ok ? 0 : 1;
}
