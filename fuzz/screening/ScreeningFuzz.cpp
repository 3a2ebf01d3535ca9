// Fuzzes command screening with random lists, replies, protected entries
// and lines, against the rules written out plainly with std::string:
//   - a line holding a locked command word is refused by the first rule:
//     the locked reply, one "Secured Command: " entry;
//   - then locked directories, then protected entries, in the same way;
//   - the target rule (DEL, ERASE, COPY at the start of the line, leading
//     blanks skipped) logs the line, and a refusal adds the second entry and
//     the wildcard reply;
//   - anything else is allowed with no output;
//   - the same line gets the same answer and the same output twice.
// The drive is a scratch directory with a writable, a read-only file and a
// directory, so the target rule meets every kind of target.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/common/FuzzFakes.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/dos/DosFile.h"
#include "support/text/TextOps.h"

namespace {

// Set BELKARN_FUZZ_PREFIX_AT_START=1 to check the older reading of the
// target rule, where a leading blank takes a line out of it.
bool PrefixAtStartOnly = false;

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t b = i;
        while (i < s.size() && s[i] != ' ') ++i;
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

std::string Cut255(std::string s)
{
    if (s.size() > 255) s.resize(255);
    return s;
}

bool AnyOccurs(const std::vector<std::string>& words, const std::string& line)
{
    for (const std::string& w : words)
        if (line.find(w) != std::string::npos) return true;
    return false;
}

struct Expected {
    bool Allowed;
    std::string Console;
    std::vector<std::string> Log;
    bool TargetRule;  // the answer depends on the disk: only the shape is known
};

Expected Reference(const std::string& line, const std::vector<std::string>& protectedEntries)
{
    const std::string locked = std::string(ShellState.Rules.LockedReply.View()) + "\r\n";
    if (AnyOccurs(Words(std::string(ShellState.CommandList.View())), line))
        return {false, locked, {Cut255("Secured Command: " + line)}, false};
    if (AnyOccurs(Words(std::string(ShellState.Rules.DirList.View())), line))
        return {false,
                std::string(ShellState.Rules.DirReply.View()) + "\r\n",
                {Cut255("Locked Directory: " + line)},
                false};
    for (const std::string& entry : protectedEntries)
        if (!entry.empty() && line.find(entry) != std::string::npos)
            return {false, locked, {"External list File: " + entry}, false};
    std::size_t start = PrefixAtStartOnly ? 0 : line.find_first_not_of(' ');
    std::string rest = start == std::string::npos ? "" : line.substr(start);
    for (const char* prefix : {"DEL", "ERASE", "COPY"})
        if (rest.rfind(prefix, 0) == 0) return {true, "", {line}, true};
    return {true, "", {}, false};
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

void CheckTargetShape(bool allowed, const std::string& line)
{
    const auto& log = FuzzFakes::LogEntries;
    if (allowed) {
        Check(FuzzFakes::Console.empty() && log.size() == 1 && log[0] == line);
        return;
    }
    Check(log.size() == 2 && log[0] == line && log[1] == Cut255("Useless Command: " + line));
    Check(FuzzFakes::Console == std::string(ShellState.WildcardReply.View()) + "\r\n");
}

void PrepareDrive()
{
    const std::string& root = FuzzFakes::ScratchDrive();
    std::ofstream(root + "/notes.txt") << "n";
    std::ofstream(root + "/old.bak") << "o";
    chmod((root + "/old.bak").c_str(), 0444);
    mkdir((root + "/temp").c_str(), 0755);
}

Str Take(FuzzedDataProvider& in, std::size_t most) { return Str(in.ConsumeRandomLengthString(most)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* old = std::getenv("BELKARN_FUZZ_PREFIX_AT_START");
    PrefixAtStartOnly = old != nullptr && *old == '1';
    PrepareDrive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    ResetShellState();
    ShellState.CommandList = Take(in, 80);
    ShellState.CommandCount = std::int16_t(CountWords(ShellState.CommandList));
    ShellState.Rules.DirList = Take(in, 80);
    ShellState.DirCount = std::int16_t(CountWords(ShellState.Rules.DirList));
    ShellState.Rules.LockedReply = Take(in, 20);
    ShellState.Rules.DirReply = Take(in, 20);
    ShellState.WildcardReply = Take(in, 20);
    ShellState.Rules.ProtectedLoaded = in.ConsumeBool();
    int count = in.ConsumeIntegralInRange(0, MaxProtectedFiles);
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
        ShellState.Rules.ProtectedFiles[i] = Text<ProtectedEntryChars>(in.ConsumeRandomLengthString(12));
        if (ShellState.Rules.ProtectedLoaded) entries.emplace_back(ShellState.Rules.ProtectedFiles[i].View());
    }
    ShellState.Rules.ProtectedCount = std::int16_t(count);
    std::string line = Cut255(in.ConsumeRemainingBytesAsString());

    Expected want = Reference(line, entries);
    FuzzFakes::Clear();
    bool allowed = CheckCommand(ShellState.Rules, Str(line));
    std::string console = FuzzFakes::Console;
    std::vector<std::string> log = FuzzFakes::LogEntries;
    if (want.TargetRule) CheckTargetShape(allowed, line);
    else Check(allowed == want.Allowed && console == want.Console && log == want.Log);

    FuzzFakes::Clear();
    Check(CheckCommand(ShellState.Rules, Str(line)) == allowed);
    Check(FuzzFakes::Console == console && FuzzFakes::LogEntries == log);
    return 0;
}
