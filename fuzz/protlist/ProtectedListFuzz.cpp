// Fuzzes the protected-file list loader on random file contents, against
// the file format read the obvious way: CR ends a line (an LF after it
// belongs to it), 1Ah or the physical end ends the file, each line gives its
// first 12 characters, ";" comments and entries under 2 characters give
// none, and a 51st line of any kind gives the "more than 50" entry.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/common/FuzzFakes.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"

namespace {

struct Parsed {
    std::vector<std::string> Entries;
    bool TooMany = false;
};

Parsed Reference(std::string bytes)
{
    bytes = bytes.substr(0, bytes.find('\x1A'));
    Parsed out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (out.Entries.size() == 50) {
            out.TooMany = true;
            break;
        }
        std::size_t end = bytes.find('\r', at);
        std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? bytes.size() : end + 1;
        if (at < bytes.size() && bytes[at] == '\n' && end != std::string::npos) ++at;
        std::string entry = line.substr(0, 12);
        if (entry.size() >= 2 && entry[0] != ';') out.Entries.push_back(entry);
    }
    return out;
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& root = FuzzFakes::ScratchDrive();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(root + "/list.txt", std::ios::binary | std::ios::trunc) << bytes;

    ResetShellState();
    ShellState.Rules.ExtListFileName = "C:\\LIST.TXT";
    FuzzFakes::Clear();
    LoadProtectedList();

    Parsed want = Reference(bytes);
    Check(ShellState.Rules.ProtectedLoaded);
    Check(ShellState.Rules.ProtectedCount == std::int16_t(want.Entries.size()));
    for (std::size_t i = 0; i < want.Entries.size(); ++i)
        Check(ShellState.Rules.ProtectedFiles[i].View() == want.Entries[i]);
    std::vector<std::string> log;
    if (want.TooMany) log.push_back("External file list has more than 50 files, only 50 loaded");
    Check(FuzzFakes::LogEntries == log && FuzzFakes::Console.empty());
    return 0;
}
