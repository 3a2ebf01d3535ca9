// Fuzzes unpacking a random 3074-byte configuration record into ShellState:
// any length byte up to 255 in every slot, any log level. Checks the
// record's texts against a plain reading of the slots, the joined lists cut
// to 255 with their word counts, and the port digit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/ConfigBlock.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/text/TextOps.h"

namespace {

std::string Slot(const TextSlot& slot)
{
    return std::string(reinterpret_cast<const char*>(slot.Bytes + 1), slot.Bytes[0]);
}

std::string Joined(const TextSlot (&lines)[3])
{
    std::string s = Slot(lines[0]) + " " + Slot(lines[1]) + " " + Slot(lines[2]);
    return s.substr(0, 255);
}

int WordCount(const std::string& s)
{
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != ' ' && (i == 0 || s[i - 1] == ' ')) ++n;
    return n;
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < ConfigBlockBytes) return 0;
    std::memcpy(&ConfigBlock, data, ConfigBlockBytes);
    ResetShellState();
    UnpackConfig();

    const ShellStateRecord& s = ShellState;
    Check(s.Rules.LogFileName.View() == Slot(ConfigBlock.LogFileName));
    Check(s.Rules.ExtListFileName.View() == Slot(ConfigBlock.ExtListFileName));
    Check(s.CarrierCheck.View() == Slot(ConfigBlock.CarrierCheck));
    Check(s.Rules.LockedReply.View() == Slot(ConfigBlock.LockedReply));
    Check(s.Rules.DirReply.View() == Slot(ConfigBlock.DirReply));
    Check(s.WildcardReply.View() == Slot(ConfigBlock.WildcardReply));
    Check(s.CommandList.View() == Joined(ConfigBlock.LockedCommands));
    Check(s.Rules.DirList.View() == Joined(ConfigBlock.LockedDirs));
    Check(s.CommandCount == CountWords(s.CommandList) &&
          s.CommandCount == WordCount(Joined(ConfigBlock.LockedCommands)));
    Check(s.DirCount == CountWords(s.Rules.DirList) && s.DirCount == WordCount(Joined(ConfigBlock.LockedDirs)));
    Check(s.LogLevel == std::int16_t(std::uint16_t(data[0x700] | data[0x701] << 8)));
    char digit = s.CarrierCheck.At(2);
    Check(s.ComPort == (digit >= '0' && digit <= '9' ? digit - '0' : 0));
    Check(!s.Rules.ProtectedLoaded && s.Rules.ProtectedCount == 0);
    return 0;
}
