// Helpers for the configuration tests: running a program and reading files,
// and finding the configuration record in an ELF file by its symbol.
#pragma once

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
    std::string WorkDir;          // empty: the test's own
    long long FileSizeLimit = -1; // RLIMIT_FSIZE for the program; -1 leaves it
    std::string InputFile;        // its standard input; empty: /dev/null
};

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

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
