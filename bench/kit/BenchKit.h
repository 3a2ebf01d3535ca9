// What the benchmarks share: statistics, readings from /proc, the command
// line every benchmark of the programs takes, directories of many files,
// child programs run and measured, and the summary rows that bench/run
// prints at the end. Benchmarks only: nothing here is a test.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Bench {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d);
double Median(std::vector<double> values);                // 0 for none
double Percentile(std::vector<double> values, double p);  // p in [0, 1]
// Adds a time to `into`; false for a negative one (a run that failed).
bool Record(std::vector<double>& into, double value);

// Runs step(item, round) for every item in each of `rounds` rounds, round r
// beginning with item r mod n, so that no item always follows the others.
// Stops at the first step that returns false.
template <typename Item, typename Step>
bool Interleaved(std::vector<Item>& items, int rounds, Step step)
{
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < items.size(); ++k)
            if (!step(items[(static_cast<std::size_t>(r) + k) % items.size()], r)) return false;
    return true;
}

// The text after "key" on the line of /proc/<pid>/<file> that begins with
// it ("" when there is none), and the same read as a number.
std::string ProcField(pid_t pid, const char* file, const char* key);
long ProcNumber(pid_t pid, const char* file, const char* key);
// Peak resident memory of a running process (VmHWM), in kB.
long PeakKb(pid_t pid);
// Time a process has spent on a CPU so far, in nanoseconds (schedstat).
long long CpuNanos(pid_t pid);
// Read-family and write-family system calls a process has made so far.
struct IoCalls {
    long Reads = 0;
    long Writes = 0;
};
IoCalls ReadIoCalls(pid_t pid);

// The command line of the benchmarks that run the programs:
//   [--quick] [--programs DIR]
// DIR holds belkarn and belkarn-command side by side (as the build, the
// package and the demo lay them out); the default is the build's own.
struct Args {
    bool Quick = false;
    std::string Programs;
    std::string Belkarn() const { return Programs + "/belkarn"; }
    std::string Interpreter() const { return Programs + "/belkarn-command"; }
};
// False (after a message on standard error) for a bad command line or a
// DIR without both programs.
bool ParseArgs(int argc, char** argv, const char* defaultPrograms, Args& args);

// One row of the summary: a figure of Belkarn beside the reference it is
// judged against. maxRatio is the target for value / reference (0: the row
// has none and is shown for information). Rows are appended, tab-separated,
// to the file named by BELKARN_BENCH_SUMMARY; without it nothing is written.
struct SummaryRow {
    std::string Figure;
    double Value = 0;
    std::string Unit;
    std::string Reference;  // what the value is set against, such as "dash"
    double ReferenceValue = 0;
    double MaxRatio = 0;
};
void Summarise(const SummaryRow& row);

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
struct TempDir {
    std::string Path;
    explicit TempDir(const char* tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

// Makes `files` empty files named f0000000.dat, f0000001.dat, ... in dir
// (made when missing). False when one could not be made.
bool FillDirectory(const std::string& dir, int files);
// Copies a directory tree (files and directories only).
bool CopyTree(const std::string& from, const std::string& to);

// A child program run with its standard output on a pipe read to the end
// (and descriptor 3 on a second pipe, as the shell gives the interpreter).
struct ChildRun {
    double Seconds = 0;  // from the start to the end of the child
    long PeakKb = 0;     // only through RunMeasured: see PeakRun.c
    std::size_t OutBytes = 0;
    int Status = -1;  // as waitpid gives it
    bool Ok = false;
};
struct ChildSpec {
    std::string Program;
    std::vector<std::string> Argv;  // argv[0] first
    std::string WorkDir;
    std::vector<std::string> Env;  // the whole environment
    std::string Rules;             // bytes on descriptor 4, as the shell hands
                                   // its rules over (empty: no descriptor 4)
};
ChildRun RunChild(const ChildSpec& child);
// The same through the static peak_run starter, so that PeakKb is the
// child's own; Seconds is then the time peak_run measured.
ChildRun RunMeasured(const std::string& peakRun, const ChildSpec& child);

}  // namespace Bench
