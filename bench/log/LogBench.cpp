// Cost of one activity log entry, as the shell writes one after every logged
// command: the log found by its DOS path (C:\QUICKBBS\SYSTEM.LOG, which the
// log's first entry created in lower case), opened, examined for a stray
// end-of-file mark, written and closed. The directory holding the log gets
// `range` other files, since a lookup that has to scan the directory grows
// with it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "log/ActivityLog.h"
#include "support/dos/DosPath.h"

namespace {

std::filesystem::path MakeDrive(int others)
{
    char pattern[] = "/tmp/belkarn-logbench-XXXXXX";
    std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directory(root / "quickbbs");
    for (int i = 0; i < others; ++i) std::ofstream(root / "quickbbs" / ("f" + std::to_string(i) + ".dat")) << "x";
    std::filesystem::current_path(root);
    DriveStartup();
    return root;
}

void LogEntry(benchmark::State& state)
{
    std::filesystem::path root = MakeDrive(static_cast<int>(state.range(0)));
    BindActivityLog("C:\\QUICKBBS\\SYSTEM.LOG");
    const Str text("ECHO HELLO FROM A CALLER OF THE BOARD");
    WriteLogEntry(text);  // creates the log with its header
    for (auto _ : state) WriteLogEntry(text);
    state.SetItemsProcessed(state.iterations());
    std::filesystem::current_path("/");
    std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(LogEntry)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
