// ConfigBlock: every setting of the program in one 3074-byte record that is
// stored inside the program's own executable. The layout is a file format:
// thirteen fields back to back, no header, no padding. A text field is a
// 256-byte slot: byte 0 the length, bytes 1..n the characters; the bytes
// after the length are don't-care and are kept as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/text/Text.h"

struct TextSlot {
    unsigned char Bytes[256];
};

struct ConfigBlockRecord {
    TextSlot LogFileName;        // 0x000
    TextSlot LockedCommands[3];  // 0x100, 0x200, 0x300
    TextSlot LockedDirs[3];      // 0x400, 0x500, 0x600
    unsigned char LogLevel[2];   // 0x700, 16-bit signed, little-endian
    TextSlot ExtListFileName;    // 0x702
    TextSlot CarrierCheck;       // 0x802
    TextSlot LockedReply;        // 0x902
    TextSlot DirReply;           // 0xA02
    TextSlot WildcardReply;      // 0xB02
};

constexpr std::size_t ConfigBlockBytes = 3074;
static_assert(sizeof(ConfigBlockRecord) == ConfigBlockBytes, "the record is a file format");
static_assert(alignof(ConfigBlockRecord) == 1, "the record has no padding");

// The one record, with the stored values the program was loaded with.
extern ConfigBlockRecord ConfigBlock;

Str SlotText(const TextSlot& slot);
// Stores the text's length and characters; the slot's later bytes are kept.
void SetSlotText(TextSlot& slot, const Str& text);

std::int16_t ConfigLogLevel(const ConfigBlockRecord& record);
void SetConfigLogLevel(ConfigBlockRecord& record, std::int16_t level);

// Writes the whole in-memory record into the program's own executable.
// Returns only on success; a failure is the run-time error report with the
// DOS error number as exit code.
void SaveConfigBlock();
