// Screening cost per command line. Lines that no rule concerns are the
// dearest for the substring rules, since every list word is tried; a DEL
// line adds the existence test through the DOS path layer and one log entry
// (to NUL here, so the disk is not what is measured).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/Shell.h"
#include "log/ActivityLog.h"
#include "shell/ShellState.h"
#include "support/dos/DosPath.h"
#include "support/text/TextOps.h"

namespace {

constexpr const char* DefaultCommands = "COMMAND FORMAT REN RENAME RD RMDIR MD MKDIR EDLIN AUTOEXEC BELKARN PROMPT ";
constexpr const char* DefaultDirs = "\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:  ";

// A 255-character list line of short words that occur in no benchmark line.
std::string FullListLine(char tag)
{
    std::string line;
    for (int i = 0; line.size() < 255; ++i) line += std::string("Q") + tag + std::to_string(i % 100) + " ";
    return line.substr(0, 255);
}

void SetLists(bool full)
{
    ResetShellState();
    BindActivityLog("NUL");
    ShellState.Rules.LockedReply = "Command unavailable, or file is a locked file";
    ShellState.Rules.DirReply = "Access to directory denied";
    ShellState.WildcardReply = "ERROR: Wildcards used, target not a file, or file not found";
    if (full) {
        std::string commands = FullListLine('C') + " " + FullListLine('D') + " " + FullListLine('E');
        std::string dirs = FullListLine('F') + " " + FullListLine('G') + " " + FullListLine('H');
        ShellState.CommandList = Str(commands);
        ShellState.Rules.DirList = Str(dirs);
        for (int i = 0; i < MaxProtectedFiles; ++i)
            ShellState.Rules.ProtectedFiles[i] = Str("PROT" + std::to_string(i) + ".DAT");
        ShellState.Rules.ProtectedCount = MaxProtectedFiles;
        ShellState.Rules.ProtectedLoaded = true;
    } else {
        ShellState.CommandList = DefaultCommands;
        ShellState.Rules.DirList = DefaultDirs;
    }
    ShellState.CommandCount = std::int16_t(CountWords(ShellState.CommandList));
    ShellState.DirCount = std::int16_t(CountWords(ShellState.Rules.DirList));
}

char DriveDir[] = "/tmp/belkarn-bench-XXXXXX";

void RemoveDrive()
{
    if (chdir("/") == 0) {
        std::string notes = std::string(DriveDir) + "/notes.txt";
        unlink(notes.c_str());
        rmdir(DriveDir);
    }
}

// Drive C: in a fresh temporary directory holding NOTES.TXT, removed at exit.
void DriveOnce()
{
    static bool done = false;
    if (done) return;
    if (mkdtemp(DriveDir) == nullptr || chdir(DriveDir) != 0 || !DriveStartup()) std::abort();
    std::atexit(RemoveDrive);
    if (FILE* f = std::fopen("notes.txt", "w")) std::fclose(f);
    done = true;
}

std::string LongLine()
{
    std::string line = "TYPE ";
    while (line.size() < 255) line += "X.TXT ";
    return line.substr(0, 255);
}

void Screen(benchmark::State& state, bool full, const std::string& text)
{
    DriveOnce();
    SetLists(full);
    const Str line(text);
    for (auto _ : state) benchmark::DoNotOptimize(CheckCommand(ShellState.Rules, line));
    state.SetItemsProcessed(state.iterations());
}

void ShortLineDefaultLists(benchmark::State& s) { Screen(s, false, "TYPE NOTES.TXT"); }
void LongLineDefaultLists(benchmark::State& s) { Screen(s, false, LongLine()); }
void ShortLineFullLists(benchmark::State& s) { Screen(s, true, "TYPE NOTES.TXT"); }
void LongLineFullLists(benchmark::State& s) { Screen(s, true, LongLine()); }
void DelExistingDefaultLists(benchmark::State& s) { Screen(s, false, "DEL NOTES.TXT"); }
void DelExistingFullLists(benchmark::State& s) { Screen(s, true, "DEL NOTES.TXT"); }

}  // namespace

BENCHMARK(ShortLineDefaultLists);
BENCHMARK(LongLineDefaultLists);
BENCHMARK(ShortLineFullLists);
BENCHMARK(LongLineFullLists);
BENCHMARK(DelExistingDefaultLists);
BENCHMARK(DelExistingFullLists);

BENCHMARK_MAIN();
