// The driver's own rules: unpacking the configuration into ShellState and the
// log-level filter.
#include <gtest/gtest.h>

#include <string>

#include "config/ConfigBlock.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"

namespace {

// Copies the text out of a Str so that EXPECT_EQ compares std::string values and prints both on a
// mismatch.
std::string S(const Str& t) { return std::string(t.View()); }

// Fills one three-line list of the configuration. The array reference fixes the length at three,
// so a list of another size does not compile.
void SetLines(TextSlot (&lines)[3], const char* a, const char* b, const char* c)
{
    SetSlotText(lines[0], a);
    SetSlotText(lines[1], b);
    SetSlotText(lines[2], c);
}

// Gives the slots different texts, so a setting copied into the wrong field shows up as a
// mismatch.
TEST(UnpackConfigTest, CopiesTheSettings)
{
    ResetShellState();
    SetSlotText(ConfigBlock.LogFileName, "C:\\LOGS\\BBS.LOG");
    SetSlotText(ConfigBlock.ExtListFileName, "C:\\P.FLS");
    SetSlotText(ConfigBlock.CarrierCheck, "Y2");
    SetSlotText(ConfigBlock.LockedReply, "locked");
    SetSlotText(ConfigBlock.DirReply, "no dir");
    SetSlotText(ConfigBlock.WildcardReply, "wild");
    // A negative level must come through unchanged: unpacking neither clamps it nor drops the
    // sign. What such a level means is left to LogFilterSelects.
    SetConfigLogLevel(ConfigBlock, -7);
    UnpackConfig();
    EXPECT_EQ(S(ShellState.Rules.LogFileName), "C:\\LOGS\\BBS.LOG");
    EXPECT_EQ(S(ShellState.Rules.ExtListFileName), "C:\\P.FLS");
    EXPECT_EQ(S(ShellState.CarrierCheck), "Y2");
    EXPECT_EQ(S(ShellState.Rules.LockedReply), "locked");
    EXPECT_EQ(S(ShellState.Rules.DirReply), "no dir");
    EXPECT_EQ(S(ShellState.WildcardReply), "wild");
    EXPECT_EQ(ShellState.LogLevel, -7);
    EXPECT_EQ(ShellState.ComPort, 2);
    // Naming the list file is not loading it: after unpacking, the protected list is still not in
    // force and has no entries.
    EXPECT_FALSE(ShellState.Rules.ProtectedLoaded);
    EXPECT_EQ(ShellState.Rules.ProtectedCount, 0);
}

// The two joining blanks are added even around empty lines, and nothing is trimmed: "A" with two
// empty lines gives "A" and two blanks, which is still one word.
TEST(UnpackConfigTest, JoinsTheListLinesWithSingleBlanksAndCountsWords)
{
    struct Row {
        const char* a;
        const char* b;
        const char* c;
        std::string joined;
        int words;
    };
    const Row rows[] = {
        {"FORMAT DEL", "PROMPT", "X", "FORMAT DEL PROMPT X", 4},
        {"", "", "", "  ", 0},
        {"A", "", "", "A  ", 1},
        {"", "", "C", "  C", 1},
        {" LEAD", "TRAIL ", "\tTAB", " LEAD TRAIL  \tTAB", 3},
    };
    for (const Row& r : rows) {
        ResetShellState();
        SetLines(ConfigBlock.LockedCommands, r.a, r.b, r.c);
        // The same lines go in reversed, which leaves the number of words unchanged, so r.words
        // serves for both lists. Only the command list has its joined text compared.
        SetLines(ConfigBlock.LockedDirs, r.c, r.b, r.a);
        UnpackConfig();
        EXPECT_EQ(S(ShellState.CommandList), r.joined) << r.a << "|" << r.b << "|" << r.c;
        EXPECT_EQ(ShellState.CommandCount, r.words) << r.joined;
        EXPECT_EQ(ShellState.DirCount, r.words) << r.joined;
    }
}

// The first join has 200 + 1 + 6 + 1 + 5 = 213 characters and fits. The second passes 255 inside
// its second line: 200, one blank and 54 more. The cut word still counts and THIRD is lost, so two
// words remain.
TEST(UnpackConfigTest, JoinedListIsCutTo255Characters)
{
    ResetShellState();
    std::string line(200, 'W');
    SetLines(ConfigBlock.LockedCommands, line.c_str(), "SECOND", "THIRD");
    UnpackConfig();
    EXPECT_EQ(S(ShellState.CommandList), line + " SECOND THIRD");
    SetLines(ConfigBlock.LockedCommands, line.c_str(), line.c_str(), "THIRD");
    UnpackConfig();
    EXPECT_EQ(ShellState.CommandList.Size(), 255u);
    EXPECT_EQ(S(ShellState.CommandList), line + " " + line.substr(0, 54));
    EXPECT_EQ(ShellState.CommandCount, 2);
}

// Only the one character after the first is read, and only a digit gives a port: "Y34" is port 3,
// while "Y 3", "YX" and the too short "Y" give 0.
TEST(UnpackConfigTest, ComPortComesFromTheSecondCharacterOfCarrierCheck)
{
    struct Row {
        const char* carrierCheck;
        int comPort;
    };
    const Row rows[] = {{"Y1", 1}, {"N2", 2}, {"Y9", 9},  {"Y0", 0}, {"Y", 0},
                        {"", 0},   {"YX", 0}, {"Y 3", 0}, {"Y34", 3}};
    for (const Row& r : rows) {
        ResetShellState();
        SetSlotText(ConfigBlock.CarrierCheck, r.carrierCheck);
        UnpackConfig();
        EXPECT_EQ(ShellState.ComPort, r.comPort) << '"' << r.carrierCheck << '"';
    }
}

// In these rows level 1 drops lines without a blank and those starting with DIR, DIRECTORY
// included. Level 2 drops CD but takes VER, and level 3 takes whatever is not empty. Levels
// outside 1 to 3 select nothing.
TEST(LogFilterTest, SelectsLinesByLevel)
{
    struct Row {
        int level;
        const char* line;
        bool logged;
    };
    const Row rows[] = {
        {1, "CD \\DOS", true},   {1, "DIR *.*", false}, {1, "DIRECTORY", false}, {1, "TYPE", false},
        {1, "EXIT", false},      {1, "VER X", true},    {1, " DIR X", true},  // DIR only counts at the very start
        {1, "", false},          {2, "VER", true},      {2, "EXIT", true},       {2, "CD", false},
        {2, "DIR", true},        {2, "", false},        {3, "X", true},          {3, "EXIT", true},
        {3, "DIR *.*", true},    {3, "", false},        {0, "CD \\DOS", false},  {4, "CD \\DOS", false},
        {-1, "CD \\DOS", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LogFilterSelects(r.level, r.line), r.logged) << r.level << " \"" << r.line << '"';
}

}  // namespace
