// Helpers for the configuration tests: running a program and reading files,
// and finding the configuration record in an ELF file by its symbol.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
    int ExitCode = -1;  // -1 when ended by a signal
    int Signal = 0;
    std::string Out;
    std::string Err;
};

struct ProgramOptions {
    std::string WorkDir;           // empty: the test's own
    long long FileSizeLimit = -1;  // RLIMIT_FSIZE for the program; -1 leaves it
    std::string InputFile;         // its standard input; empty: a pipe (at its end at once for RunProgram)
};

// Runs the program to its end, standard input at its end from the start.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// A program started with a pipe to its standard input, so that a test can
// let it go on at a moment of its choosing: it reads its input's end when
// FinishProgram closes the pipe.
struct StartedProgram {
    pid_t Pid = -1;
    int In = -1;
    int Out = -1;
    int Err = -1;
    std::string Seen;  // its standard output read so far
};
StartedProgram StartProgram(const std::string& path, const std::vector<std::string>& args,
                            const ProgramOptions& options = {});
// Waits (bounded) until its standard output holds text.
bool WaitForOutput(StartedProgram& program, const std::string& text);
// Closes its standard input and waits for its end.
ProgramResult FinishProgram(StartedProgram& program);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
void CopyFileTo(const std::string& from, const std::string& to);

// The file offset of the symbol's bytes in an ELF executable: the symbol's
// address, found in the symbol table, mapped through the loadable segment
// that holds it. -1 when the symbol or its segment is missing.
std::int64_t ElfSymbolFileOffset(const std::string& elfBytes, const char* symbol);

// A fresh temporary directory, removed (with everything in it) by its destructor.
struct TempDir {
    std::string Path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};
