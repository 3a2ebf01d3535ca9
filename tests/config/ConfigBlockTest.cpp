/*
 * Pins the byte layout, compiled-in defaults and accessors of the configuration record. A text
 * slot is 256 bytes, a length byte and then up to 255 characters, so a moved field or a different
 * length rule shows up here.
 */
#include "config/ConfigBlock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(ConfigBlockTest, FieldsLieAtTheirFileOffsets)
{
    EXPECT_EQ(offsetof(ConfigBlockRecord, LogFileName), 0x000u);
    // Three slots of 0x100 bytes each, which puts the next field at 0x400.
    EXPECT_EQ(offsetof(ConfigBlockRecord, LockedCommands), 0x100u);
    EXPECT_EQ(offsetof(ConfigBlockRecord, LockedDirs), 0x400u);
    EXPECT_EQ(offsetof(ConfigBlockRecord, LogLevel), 0x700u);
    // The level takes just two bytes, so every slot from here on starts 2 past a multiple of
    // 0x100, with no padding.
    EXPECT_EQ(offsetof(ConfigBlockRecord, ExtListFileName), 0x702u);
    EXPECT_EQ(offsetof(ConfigBlockRecord, CarrierCheck), 0x802u);
    EXPECT_EQ(offsetof(ConfigBlockRecord, LockedReply), 0x902u);
    EXPECT_EQ(offsetof(ConfigBlockRecord, DirReply), 0xA02u);
    EXPECT_EQ(offsetof(ConfigBlockRecord, WildcardReply), 0xB02u);
    // 0xB02 + 0x100 = 0xC02 = 3074: nothing follows the last slot.
    EXPECT_EQ(sizeof(ConfigBlockRecord), 3074u);
}

TEST(ConfigBlockTest, Defaults)
{
    const ConfigBlockRecord& c = ConfigBlock;
    EXPECT_EQ(SlotText(c.LogFileName), std::string("C:\\QUICKBBS\\SYSTEM.LOG"));
    // The path has 22 characters in bytes 1 to 22, so byte 23 is the first one past the text.
    EXPECT_EQ(c.LogFileName.Bytes[23], 'O');  // leftover bytes after the default path
    EXPECT_EQ(c.LogFileName.Bytes[24], 'G');
    EXPECT_EQ(SlotText(c.LockedCommands[0]),
              std::string("COMMAND FORMAT REN RENAME RD RMDIR MD MKDIR EDLIN AUTOEXEC BELKARN"));
    EXPECT_EQ(SlotText(c.LockedCommands[1]), std::string("PROMPT"));
    EXPECT_EQ(SlotText(c.LockedCommands[2]), std::string(""));
    EXPECT_EQ(SlotText(c.LockedDirs[0]), std::string("\\DOS C:\\DOS DOS E:\\KORVAL\\DEVLP \\KORVAL\\DEVLP DEVLP A:"));
    EXPECT_EQ(ConfigLogLevel(c), 2);
    EXPECT_EQ(SlotText(c.ExtListFileName), std::string("C:\\QUICKBBS\\PROTECT.FLS"));
    EXPECT_EQ(SlotText(c.CarrierCheck), std::string("N1"));
    EXPECT_EQ(SlotText(c.LockedReply), std::string("Command unavailable, or file is a locked file"));
    EXPECT_EQ(SlotText(c.DirReply), std::string("Access to directory denied"));
    EXPECT_EQ(SlotText(c.WildcardReply), std::string("ERROR: Wildcards used, target not a file, or file not found"));
}

TEST(ConfigBlockTest, SlotsAndLevelRoundTrip)
{
    // A local record, so the writes below leave the global defaults alone.
    ConfigBlockRecord r{};
    TextSlot& slot = r.DirReply;
    SetSlotText(slot, "ABCDEFGHIJKLMNOPQRSTUV");
    SetSlotText(slot, "12345");
    EXPECT_EQ(slot.Bytes[0], 5);
    EXPECT_EQ(slot.Bytes[6], 'F');  // later bytes are kept as they were
    EXPECT_EQ(SlotText(slot), std::string("12345"));
    // 255 is the longest length the one-byte prefix can hold.
    SetSlotText(slot, Str(std::string(255, 'x')));
    EXPECT_EQ(slot.Bytes[0], 255);
    SetConfigLogLevel(r, 3);
    EXPECT_EQ(r.LogLevel[0], 3);
    // The low byte comes first: 3 is stored as 3, 0.
    EXPECT_EQ(r.LogLevel[1], 0);
    // A negative level must come back sign-extended from its two bytes, not as 65535.
    SetConfigLogLevel(r, -1);
    EXPECT_EQ(ConfigLogLevel(r), -1);
}

}  // namespace
