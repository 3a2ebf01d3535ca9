// Cost of resolving DOS paths, FileExists and GetCurrentDir. A name given in
// the host's own spelling is found with one fstatat per level; an upper-cased
// name (as the shell hands every line over) reads its directory through, so
// its cost grows with the number of entries.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"

namespace {

// A drive with files/area<i>/ and, in the deepest directory, `entries`
// other files beside target.txt.
std::filesystem::path MakeDrive(int entries)
{
    char pattern[] = "/tmp/belkarn-bench-XXXXXX";
    std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::path deep = root / "files" / "area1" / "new";
    std::filesystem::create_directories(deep);
    for (int i = 0; i < entries; ++i) std::ofstream(deep / ("f" + std::to_string(i) + ".dat")) << "x";
    std::ofstream(deep / "target.txt") << "x";
    std::filesystem::current_path(root);
    DriveStartup();
    return root;
}

void Resolve(benchmark::State& state, const char* path)
{
    std::filesystem::path root = MakeDrive(static_cast<int>(state.range(0)));
    DosResolved r;
    Str dosPath(path);
    for (auto _ : state) {
        ResolveDosPath(dosPath, r);
        benchmark::DoNotOptimize(r.Error);
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(root);
}

void ResolveHostSpelling(benchmark::State& state) { Resolve(state, "\\files\\area1\\new\\target.txt"); }
void ResolveUpperCase(benchmark::State& state) { Resolve(state, "\\FILES\\AREA1\\NEW\\TARGET.TXT"); }
void ResolveMissing(benchmark::State& state) { Resolve(state, "\\FILES\\AREA1\\NEW\\NOSUCH.TXT"); }

void FileExistsUpperCase(benchmark::State& state)
{
    std::filesystem::path root = MakeDrive(static_cast<int>(state.range(0)));
    Str dosPath("\\FILES\\AREA1\\NEW\\TARGET.TXT");
    for (auto _ : state) benchmark::DoNotOptimize(FileExists(dosPath));
    std::filesystem::current_path("/");
    std::filesystem::remove_all(root);
}

void CurrentDir(benchmark::State& state)
{
    std::filesystem::path root = MakeDrive(0);
    ChangeCurrentDir(Str("\\FILES\\AREA1\\NEW"));
    for (auto _ : state) benchmark::DoNotOptimize(GetCurrentDir());
    std::filesystem::current_path("/");
    std::filesystem::remove_all(root);
}

BENCHMARK(ResolveHostSpelling)->Arg(10)->Arg(1000);
BENCHMARK(ResolveUpperCase)->Arg(10)->Arg(1000)->Arg(10000);
BENCHMARK(ResolveMissing)->Arg(10)->Arg(1000);
BENCHMARK(FileExistsUpperCase)->Arg(10)->Arg(1000);
BENCHMARK(CurrentDir);

}  // namespace

BENCHMARK_MAIN();
