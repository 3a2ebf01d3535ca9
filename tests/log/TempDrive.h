// Test helpers shared by the log and screening tests: a drive C: of its own
// in a fresh temporary directory, file contents as strings, standard output
// captured into a file, and a forked child for calls that end the program.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "log/ActivityLog.h"
#include "support/dos/DosPath.h"

namespace testing_support {

inline std::string ReadHostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A temporary directory that is the drive root and the current directory
// while the object lives; the log is unbound on entry.
class TempDrive {
public:
    TempDrive()
    {
        Previous = std::filesystem::current_path();
        char pattern[] = "/tmp/belkarn-test-XXXXXX";
        Outer = mkdtemp(pattern);
        Root = Outer / "drive";
        std::filesystem::create_directory(Root);
        std::filesystem::current_path(Root);
        Started = DriveStartup();
        BindActivityLog(Str());
    }
    ~TempDrive()
    {
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove_all(Outer, ignored);
    }
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    std::filesystem::path Outer;  // holds the drive root, so "outside the drive" can be tested
    std::filesystem::path Root;
    bool Started = false;

private:
    std::filesystem::path Previous;
};

// Standard output (descriptor 1) goes to a file until Stop returns what came.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        char pattern[] = "/tmp/belkarn-out-XXXXXX";
        Fd = mkstemp(pattern);
        Path = pattern;
        Saved = dup(1);
        dup2(Fd, 1);
    }
    ~StdoutCapture() { Stop(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string Stop()
    {
        if (Saved >= 0) {
            std::fflush(stdout);
            dup2(Saved, 1);
            close(Saved);
            close(Fd);
            Saved = -1;
            Captured = ReadHostFile(Path);
            unlink(Path.c_str());
        }
        return Captured;
    }

private:
    int Fd = -1;
    int Saved = -1;
    std::string Path;
    std::string Captured;
};

struct ChildResult {
    int ExitCode = -1;  // -1 when the child did not exit normally
    std::string Stdout;
    std::string Stderr;
};

// Runs body in a forked child with standard output and error captured;
// a body that returns ends the child with exit code 99.
inline ChildResult RunInChild(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    char outName[] = "/tmp/belkarn-child-out-XXXXXX";
    char errName[] = "/tmp/belkarn-child-err-XXXXXX";
    int out = mkstemp(outName);
    int err = mkstemp(errName);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        body();
        _exit(99);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(out);
    close(err);
    ChildResult result;
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    result.Stdout = ReadHostFile(outName);
    result.Stderr = ReadHostFile(errName);
    unlink(outName);
    unlink(errName);
    return result;
}

inline std::vector<std::string> SplitCrLf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size()) lines.push_back(bytes.substr(start) + "<no line end>");
    return lines;
}

// The entry texts of a log file written with a header: the three header
// lines dropped and each entry's 17-character date prefix cut off.
inline std::vector<std::string> LogEntryTexts(const std::filesystem::path& log)
{
    std::vector<std::string> texts;
    std::vector<std::string> lines = SplitCrLf(ReadHostFile(log));
    for (std::size_t i = 3; i < lines.size(); ++i) texts.push_back(lines[i].size() >= 17 ? lines[i].substr(17) : lines[i]);
    return texts;
}

}  // namespace testing_support
