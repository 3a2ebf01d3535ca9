// ReadCommand against a scripted console and carrier: what the line holds,
// and everything written, sounded and logged, in order.
#include <gtest/gtest.h>

#include <string>

#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "tests/common/seams/ScriptedConsole.h"

namespace {

// Feeds ReadCommand a fixed string of key bytes and compares the returned line and a transcript in
// which echo, tones and log entries stand in one sequence, so their order is tested too. Most
// tests go through Read, which resets the shell state and the console, sets the row's carrier
// values and returns the line. The transcript and the carrier queries stay in the global
// ScriptedConsole until the next reset, so they must be checked before another row is read. The
// last test calls CarrierPresent directly.
const std::string LostSequence =
    "[TONE][TONE][TONE][LOG:NO CARRIER detected, program exiting]\r\n\r\nNO CARRIER PRESENT!\r\n";

struct ReadRow {
    const char* name;
    const char* carrierCheck;
    std::string bytes;
    // Any other count is the number of queries answered as present before the carrier is gone.
    // With 2 and the bytes "abc", the passes of a and b succeed and the pass of c finds the line
    // lost.
    int carrierQueries;  // -1: carrier always present
    std::string line;
    std::string transcript;
};

std::string Read(const ReadRow& row)
{
    ResetShellState();
    ShellState.CarrierCheck = row.carrierCheck;
    ShellState.ComPort = 1;
    ResetScriptedConsole(row.bytes);
    ScriptedConsole.CarrierQueriesLeft = row.carrierQueries;
    // The line starts with old text because ReadCommand must clear it: the row with Enter alone
    // expects an empty line.
    Str line = "left over from before";
    ReadCommand(line);
    EXPECT_FALSE(ScriptedConsole.InLine) << row.name << ": the terminal is back in its own mode";
    return std::string(line.View());
}

TEST(ReadCommandTest, BytesByClass)
{
    using namespace std::string_literals;
    std::string ignored;
    for (int b = 1; b <= 31; ++b)
        if (b != 8 && b != 13) ignored += char(b);
    for (int b = 128; b <= 255; ++b) ignored += char(b);
    const ReadRow rows[] = {
        {"plain line", "N1", "dir *.*\r", -1, "dir *.*", "dir *.*\r\n"},
        {"enter alone", "N1", "\r", -1, "", "\r\n"},
        {"backspace and delete erase alike", "N1",
         "abc\b\x7f"
         "d\r",
         -1, "ad", "abc\b \b\b \bd\r\n"},
        {"erase on an empty line does nothing", "N1",
         "\b\x7f"
         "a\b\b\x7f\r",
         -1, "", "a\b \b\r\n"},
        {"control bytes and 128..255 are ignored", "N1", "a" + ignored + "b\r", -1, "ab", "ab\r\n"},
        {"zero, then the second byte of an extended key", "N1", "\0H\0\x4b\0\x85\r"s, -1, "HK", "HK\r\n"},
        {"the line ends at the first CR", "N1", "a\rb\r", -1, "a", "a\r\n"},
    };
    for (const ReadRow& row : rows) {
        EXPECT_EQ(Read(row), row.line) << row.name;
        EXPECT_EQ(ScriptedConsole.Transcript, row.transcript) << row.name;
    }
}

// Bytes the terminal echoed itself (typed ahead in its own mode) are not
// echoed again, and erasing one writes nothing: the prompt's line shows the
// characters the shell echoed, no more and no fewer.
TEST(ReadCommandTest, TypeAheadTheTerminalEchoedIsNotEchoedAgain)
{
    struct Row {
        const char* name;
        std::string bytes;
        int echoed;
        std::string line;
        std::string transcript;
    };
    const Row rows[] = {
        {"a whole line typed ahead", "dir\r", 4, "dir", "\r\n"},
        {"typed ahead, then typed",
         "di"
         "r\r",
         2, "dir", "r\r\n"},
        {"erasing a typed-ahead character",
         "dix\x7f"
         "r\r",
         3, "dir", "r\r\n"},
        {"erasing back into the typed-ahead part",
         "ab"
         "c\b\b\r",
         2, "a", "c\b \b\r\n"},
    };
    for (const Row& r : rows) {
        ResetShellState();
        ShellState.CarrierCheck = "N1";
        ResetScriptedConsole(r.bytes);
        ScriptedConsole.EchoedLeft = r.echoed;
        Str line;
        ReadCommand(line);
        EXPECT_EQ(std::string(line.View()), r.line) << r.name;
        EXPECT_EQ(ScriptedConsole.Transcript, r.transcript) << r.name;
    }
}

TEST(ReadCommandTest, LineStopsAt255CharactersAndEchoesOnlyWhatItKeeps)
{
    // Of 300 characters the first 255 are kept and echoed and the other 45 vanish silently. The CR
    // must still work on a full line, or reading would never end normally.
    std::string typed(300, 'x');
    ReadRow row{"long line", "N1", typed + "\r", -1, "", ""};
    EXPECT_EQ(Read(row), std::string(255, 'x'));
    EXPECT_EQ(ScriptedConsole.Transcript, std::string(255, 'x') + "\r\n");
}

TEST(ReadCommandTest, LostCarrier)
{
    // A lost line returns EXIT in place of whatever was typed. The carrier is asked after the key
    // of the same pass has been handled, so with no successful query left the a is still echoed.
    // The last row has no CR: its input simply runs out.
    const ReadRow rows[] = {
        {"lost half-way through a line", "Y1", "abc\r", 2, "EXIT", "abc" + LostSequence},
        {"lost in the pass of the CR: the line end comes first", "Y1", "ab\r", 2, "EXIT", "ab\r\n" + LostSequence},
        {"lost in the first pass, after its key", "Y1", "ab\r", 0, "EXIT", "a" + LostSequence},
        {"lost standard input counts even when not watching", "N1", "ab", -1, "EXIT", "ab" + LostSequence},
    };
    for (const ReadRow& row : rows) {
        EXPECT_EQ(Read(row), row.line) << row.name;
        EXPECT_EQ(ScriptedConsole.Transcript, row.transcript) << row.name;
    }
}

TEST(ReadCommandTest, CarrierIsAskedEveryPassOnlyWhenTheSettingStartsWithCapitalY)
{
    // Zero bytes are passes without a key: the carrier is still sampled.
    std::string idleThenLine = std::string("\0\0a\r", 4);
    struct Row {
        const char* carrierCheck;
        bool watched;
    };
    const Row rows[] = {{"Y1", true}, {"Y", true}, {"N1", false}, {"y1", false}, {"", false}, {" Y", false}};
    for (const Row& r : rows) {
        ReadRow row{r.carrierCheck, r.carrierCheck, idleThenLine, 0, "", ""};
        std::string line = Read(row);
        EXPECT_EQ(ScriptedConsole.WatchedCarrier, r.watched) << r.carrierCheck;
        if (r.watched) {
            EXPECT_EQ(line, "EXIT") << r.carrierCheck;
            EXPECT_EQ(ScriptedConsole.PortsAsked.size(), 1u) << r.carrierCheck;
        } else {
            EXPECT_EQ(line, "a") << r.carrierCheck;
            EXPECT_TRUE(ScriptedConsole.PortsAsked.empty()) << r.carrierCheck;
        }
    }
    ReadRow present{"present throughout", "Y1", idleThenLine, -1, "", ""};
    EXPECT_EQ(Read(present), "a");
    EXPECT_EQ(ScriptedConsole.PortsAsked.size(), 4u) << "one query per pass, the CR pass included";
}

TEST(ReadCommandTest, CarrierPresentAsksThePortBeforeComPortAndReadsBit7)
{
    ResetShellState();
    for (int comPort : {1, 2, 8}) {
        // Reset for each port so that PortsAsked holds this call's query alone.
        ResetScriptedConsole();
        ShellState.ComPort = std::int16_t(comPort);
        EXPECT_TRUE(CarrierPresent());
        ASSERT_EQ(ScriptedConsole.PortsAsked.size(), 1u);
        EXPECT_EQ(ScriptedConsole.PortsAsked[0], comPort - 1);
    }
    // The status is still nonzero here, so a check for any set bit would wrongly report a carrier.
    ScriptedConsole.CarrierQueriesLeft = 0;  // every status bit but bit 7
    EXPECT_FALSE(CarrierPresent());
}

}  // namespace
