#include "config/ConfigBlock.h"

namespace {

// A slot holding text, then leftover bytes after it (don't-care, but kept so
// that the record in the file looks as the stored defaults always have).
constexpr TextSlot MakeSlot(const char* text, const char* leftover = "")
{
    TextSlot slot{};
    std::size_t n = 0;
    while (text[n] != '\0') {
        slot.Bytes[1 + n] = static_cast<unsigned char>(text[n]);
        ++n;
    }
    slot.Bytes[0] = static_cast<unsigned char>(n);
    for (std::size_t i = 0; leftover[i] != '\0'; ++i) slot.Bytes[1 + n + i] = static_cast<unsigned char>(leftover[i]);
    return slot;
}

constexpr ConfigBlockRecord DefaultConfigBlock()
{
    ConfigBlockRecord r{};
    r.LogFileName = MakeSlot("C:\\QUICKBBS\\SYSTEM.LOG", "OG");
    r.LockedCommands[0] = MakeSlot("COMMAND FORMAT REN RENAME RD RMDIR MD MKDIR EDLIN AUTOEXEC BELKARN");
    r.LockedCommands[1] = MakeSlot("PROMPT");
    r.LockedCommands[2] = MakeSlot("");
    r.LockedDirs[0] = MakeSlot("\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:");
    r.LockedDirs[1] = MakeSlot("");
    r.LockedDirs[2] = MakeSlot("");
    r.LogLevel[0] = 2;
    r.LogLevel[1] = 0;
    r.ExtListFileName = MakeSlot("C:\\QUICKBBS\\PROTECT.FLS");
    r.CarrierCheck = MakeSlot("N1");
    r.LockedReply = MakeSlot("Command unavailable, or file is a locked file");
    r.DirReply = MakeSlot("Access to directory denied");
    r.WildcardReply = MakeSlot("ERROR: Wildcards used, target not a file, or file not found");
    return r;
}

}  // namespace

// The record must stay in the file's loaded data: "used" keeps an optimising
// build from folding a never-written global into constants, and its non-zero
// initialiser keeps it out of .bss.
__attribute__((used, aligned(16))) ConfigBlockRecord ConfigBlock = DefaultConfigBlock();

Str SlotText(const TextSlot& slot)
{
    Str text;
    text.Assign(std::string_view(reinterpret_cast<const char*>(slot.Bytes + 1), slot.Bytes[0]));
    return text;
}

void SetSlotText(TextSlot& slot, const Str& text)
{
    slot.Bytes[0] = text.Length;
    for (std::size_t i = 0; i < text.Size(); ++i) slot.Bytes[1 + i] = static_cast<unsigned char>(text.Chars[i]);
}

std::int16_t ConfigLogLevel(const ConfigBlockRecord& record)
{
    return static_cast<std::int16_t>(record.LogLevel[0] | (record.LogLevel[1] << 8));
}

void SetConfigLogLevel(ConfigBlockRecord& record, std::int16_t level)
{
    auto bits = static_cast<std::uint16_t>(level);
    record.LogLevel[0] = static_cast<unsigned char>(bits & 0xFF);
    record.LogLevel[1] = static_cast<unsigned char>(bits >> 8);
}
