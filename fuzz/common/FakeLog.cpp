// Activity-log stand-in: entries are kept in memory, in order.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/common/FuzzFakes.h"
#include "log/ActivityLog.h"
#include "support/dos/DosPath.h"

namespace FuzzFakes {

std::vector<std::string> LogEntries;

void Clear()
{
    Console.clear();
    LogEntries.clear();
}

const std::string& ScratchDrive()
{
    static const std::string root = [] {
        char pattern[] = "/tmp/belkarn-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        // The drive's start-up makes its root the host working directory;
        // libFuzzer's corpus paths are relative to ours, so it is put back
        // (the drive resolves paths from its own current directory).
        std::error_code ignored;
        std::filesystem::path ours = std::filesystem::current_path(ignored);
        if (made == nullptr || !DriveStartupAt(made)) std::abort();
        std::filesystem::current_path(ours, ignored);
        std::atexit([] {
            std::error_code kept;
            std::filesystem::remove_all(DriveRootHostPath(), kept);
        });
        return std::string(made);
    }();
    return root;
}

}  // namespace FuzzFakes

void BindActivityLog(const Str&) {}
void MakeActivityLogAhead() {}
void WriteLogEntry(const Str& text) { FuzzFakes::LogEntries.emplace_back(text.View()); }
void LogToSyslogToo(const char*) {}
void SyslogOnlyEntry(const char*) {}
