// The screen model, read back as whole-screen text dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory/Memory.h"
#include "support/screen/Crt.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/screen/Toolkit.h"

namespace {

// Row r of the model as text (characters only).
std::string RowText(int row)
{
    std::string text;
    // Columns and rows count from 1, as in ScreenCellAt, so both loops here and in Dump run up to
    // and including the limit.
    for (int column = 1; column <= ScreenColumns; ++column) text += char(ScreenCellAt(column, row).Char);
    return text;
}

// Each row ends in a newline and so takes 81 characters. The cell at a column and row is found at
// (row - 1) * 81 + column - 1, which the tests below use to index a dump: row 13, column 40 is at
// 12 * 81 + 39.
std::string Dump()
{
    std::string dump;
    for (int row = 1; row <= ScreenRows; ++row) dump += RowText(row) + "\n";
    return dump;
}

// A whole screen of blanks with some rows replaced: {row, text from column 1}.
std::string Expected(const std::vector<std::pair<int, std::string>>& rows)
{
    std::vector<std::string> lines(ScreenRows, std::string(ScreenColumns, ' '));
    // Row numbers must lie in 1 to ScreenRows, since the index is not checked. A text longer than
    // a row would lengthen its line, and no dump could then match.
    for (const auto& [row, text] : rows) lines[row - 1].replace(0, text.size(), text);
    std::string dump;
    for (const std::string& line : lines) dump += line + "\n";
    return dump;
}

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// Fills every cell with the letter of its column (A..Z cycling) in attr.
void FillColumns(unsigned char attr)
{
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string text;
        // Column 1 gives A, 26 gives Z and 27 gives A again; column 80 gives B, because 79 % 26 is
        // 1.
        for (int column = 1; column <= ScreenColumns; ++column) text += char('A' + (column - 1) % 26);
        // PutText takes the two colours apart, so the attribute is split into its low and high
        // four bits: 0x1E becomes foreground 14 on background 1.
        PutText(1, row, attr & 15, attr >> 4, Str(text));
    }
}

// Records what a sink is told and, at each step, a dump of the model.
struct SinkLog {
    std::vector<std::string> Calls;
    // Filled by the sink's last callback alone. The others add to Calls, so a test can check
    // console output and animation steps separately.
    std::vector<std::string> Steps;
} Log;

// The callbacks capture nothing and therefore share the global Log. The write entry is built from
// the count it is given, not up to a terminating zero.
const ScreenSink RecordingSink = {
    [](int column, int row) { Log.Calls.push_back("goto " + std::to_string(column) + "," + std::to_string(row)); },
    [](unsigned char attr) { Log.Calls.push_back("attr " + std::to_string(attr)); },
    [](const char* bytes, int count) { Log.Calls.push_back("write " + std::string(bytes, std::size_t(count))); },
    [](bool wrapped) { Log.Calls.push_back(wrapped ? "wrap" : "line end"); },
    [] { Log.Calls.push_back("clear"); },
    [] { Log.Steps.push_back(Dump()); },
};

class ScreenModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink is detached before the reset, so nothing the reset does can reach the log.
        ScreenSetSink(nullptr);
        ScreenReset();
        // Log outlives a single test. Without this, exact comparisons of Calls and counts of Steps
        // would include entries from earlier tests.
        Log = {};
    }
    void TearDown() override
    {
        ScreenSetSink(nullptr);
        ScreenReset();
    }
};

TEST_F(ScreenModel, StartsBlankInLightGreyWithTheCursorHome)
{
    EXPECT_EQ(Dump(), Expected({}));
    EXPECT_EQ(ScreenCellAt(80, 25).Attr, 7);
    EXPECT_EQ(ScreenCursorColumn(), 1);
    EXPECT_EQ(ScreenCursorRow(), 1);
    EXPECT_EQ(ScreenCursorShape(), CursorShape::Normal);
}

TEST_F(ScreenModel, PutTextClipsToTheRowAndLeavesTheCursor)
{
    struct Case {
        int Column, Row;
        std::string Text;
        std::vector<std::pair<int, std::string>> Rows;
    };
    // The text at column -1 puts A and B at columns -1 and 0, so C and D land on 1 and 2. The one
    // at column 78 fills 78 to 80 with ABC and loses DE.
    const Case cases[] = {
        {3, 2, "Hello", {{2, "  Hello"}}},
        {78, 1, "ABCDE", {{1, Spaces(77) + "ABC"}}},  // no wrap onto row 2
        {80, 25, "XY", {{25, Spaces(79) + "X"}}},
        {-1, 4, "ABCD", {{4, "CD"}}},  // columns before 1 are dropped
        {1, 0, "row 0", {}},
        {1, 26, "row 26", {}},
        {81, 3, "off", {}},
    };
    for (const Case& c : cases) {
        ScreenReset();
        // The cursor is parked away from every text in the table, so a PutText that moved it would
        // be noticed.
        MoveCursor(10, 10);
        PutText(c.Column, c.Row, 15, 1, Str(c.Text));
        EXPECT_EQ(Dump(), Expected(c.Rows)) << c.Text << " at " << c.Column << "," << c.Row;
        EXPECT_EQ(ScreenCursorColumn(), 10);
        EXPECT_EQ(ScreenCursorRow(), 10);
    }
}

TEST_F(ScreenModel, PutTextWritesBackgroundTimesSixteenPlusForeground)
{
    // The text has 19 characters and covers columns 2 to 20, hence the checks at 20 and 21. Its
    // attribute is 14 * 16 + 15 = 239: a background above 7 is kept in full.
    PutText(2, 1, 15, 14, Str(" Press ESC to save "));
    PutText(3, 2, 15, 0, Str("x"));
    EXPECT_EQ(ScreenCellAt(2, 1).Attr, 239);
    EXPECT_EQ(ScreenCellAt(20, 1).Attr, 239);
    EXPECT_EQ(ScreenCellAt(21, 1).Attr, 7);
    EXPECT_EQ(ScreenCellAt(3, 2).Attr, 15);
}

TEST_F(ScreenModel, RepeatCharBuildsTextsUpToTheCapacity)
{
    EXPECT_EQ(RepeatChar(51, '!'), std::string(51, '!'));
    EXPECT_EQ(RepeatChar(0, '*'), "");
    EXPECT_EQ(RepeatChar(-3, '*'), "");
    // A count beyond what the text type holds is cut to 255; zero and negative counts give an
    // empty text.
    EXPECT_EQ(RepeatChar(300, '*').Size(), 255u);
}

// The banner: a 79-column bar on row 25 whose line end scrolls it to row 24.
TEST_F(ScreenModel, ALineEndOnTheBottomRowScrollsInTheCurrentAttribute)
{
    CrtWrite(Str("top"));
    CrtGotoXY(1, 25);
    CrtSetAttr(30);
    // The bar stops at column 79 because an 80th character would wrap and scroll by itself, and
    // the line end would then scroll a second time.
    CrtWrite(Str(std::string(79, '=')));
    // Changed after the bar is written but before the line end, so the scrolled bar must keep 30
    // while the new bottom row is blanked in 7.
    CrtSetAttr(7);
    CrtWriteLn();
    EXPECT_EQ(Dump(), Expected({{24, std::string(79, '=')}}));  // "top" scrolled off
    EXPECT_EQ(ScreenCellAt(79, 24).Attr, 30);
    EXPECT_EQ(ScreenCellAt(80, 24).Attr, 7);
    EXPECT_EQ(ScreenCellAt(1, 25).Attr, 7);
    EXPECT_EQ(ScreenCursorColumn(), 1);
    EXPECT_EQ(ScreenCursorRow(), 25);
}

TEST_F(ScreenModel, AWriteIntoColumnEightyWrapsAndAFullLineEndAddsAnEmptyRow)
{
    CrtWriteLn();
    // The text fills row 2 and the cursor wraps to row 3 at once, not when the next character
    // comes. The line end then moves on to row 4, leaving row 3 empty.
    CrtWrite(Str(std::string(80, 'T')));
    CrtWriteLn();
    CrtWrite(Str("next"));
    EXPECT_EQ(Dump(), Expected({{2, std::string(80, 'T')}, {4, "next"}}));
    EXPECT_EQ(ScreenCursorColumn(), 5);
    EXPECT_EQ(ScreenCursorRow(), 4);
}

TEST_F(ScreenModel, WrappingPastTheBottomRowScrollsAtTheWrap)
{
    CrtSetAttr(0x1E);
    CrtGotoXY(78, 25);
    // ABC takes columns 78 to 80, the wrap moves row 25 up to row 24, and DE starts the new bottom
    // row, leaving the cursor at column 3.
    CrtWrite(Str("ABCDE"));
    EXPECT_EQ(Dump(), Expected({{24, Spaces(77) + "ABC"}, {25, "DE"}}));
    EXPECT_EQ(ScreenCellAt(3, 25).Attr, 0x1E);  // the new row is blank in the current attribute
    EXPECT_EQ(ScreenCursorColumn(), 3);
}

TEST_F(ScreenModel, CarriageReturnAndLineFeedMoveTheCursor)
{
    // CR returns to column 1, X replaces the a and leaves the cursor at column 2, and LF goes down
    // from there, so y lands at column 2 of row 2.
    CrtWrite(Str("abc\rX\ny"));
    EXPECT_EQ(Dump(), Expected({{1, "Xbc"}, {2, " y"}}));  // LF keeps the column
}

TEST_F(ScreenModel, ConsoleClearBlanksInTheCurrentAttributeAndHomesTheCursor)
{
    CrtWrite(Str("junk"));
    // Set after the text and before the clear, so the blanks must carry 14 and not the attribute
    // the text was written in.
    CrtSetAttr(14);
    CrtGotoXY(40, 12);
    CrtClear();
    EXPECT_EQ(Dump(), Expected({}));
    EXPECT_EQ(ScreenCellAt(40, 12).Attr, 14);
    EXPECT_EQ(ScreenCursorColumn(), 1);
    EXPECT_EQ(ScreenCursorRow(), 1);
}

TEST_F(ScreenModel, TheSinkGetsConsoleOutputCutAtEachWrap)
{
    ScreenSetSink(&RecordingSink);
    CrtGotoXY(1, 25);
    CrtSetAttr(30);
    // From column 1, 80 characters reach the edge and two remain, so the sink gets two writes with
    // a wrap between them. The wrap is on row 25, yet the scroll has no entry of its own.
    CrtWrite(Str(std::string(82, 'b')));
    CrtWriteLn();
    std::vector<std::string> expected = {"goto 1,25", "attr 30",  "write " + std::string(80, 'b'),
                                         "wrap",      "write bb", "line end"};
    EXPECT_EQ(Log.Calls, expected);
}

TEST_F(ScreenModel, GrowFrameEndsWithTheFrameAndABlankInside)
{
    // Letters in every cell make it visible which cells a step has not yet reached, which a blank
    // screen could not show.
    FillColumns(7);
    ScreenSetSink(&RecordingSink);
    GrowFrame(1, 1, 80, 25, 14, 0, 176);
    std::string edge(80, char(176));
    std::string inside = char(176) + Spaces(78) + char(176);
    std::vector<std::pair<int, std::string>> rows = {{1, edge}, {25, edge}};
    for (int row = 2; row <= 24; ++row) rows.push_back({row, inside});
    EXPECT_EQ(Dump(), Expected(rows));
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(ScreenCellAt(column, row).Attr, 14);
    // It grew: the first step is a small frame around the centre.
    ASSERT_GT(Log.Steps.size(), 10u);
    const std::string& first = Log.Steps.front();
    // The first 81 characters are row 1 with its newline: three alphabets make 78 columns, and AB
    // fills the last two. The first step has not touched this row.
    EXPECT_EQ(first.substr(0, 81), std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ") + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" +
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ" + "AB\n");
    EXPECT_EQ(first[12 * 81 + 39], char(176));  // row 13, column 40
    // The last step already shows the finished screen, so nothing is drawn after it without being
    // reported.
    EXPECT_EQ(Log.Steps.back(), Dump());
}

TEST_F(ScreenModel, GrowFrameTouchesNothingOutsideItsRectangle)
{
    FillColumns(7);
    std::string before = Dump();
    // A frame of 5 by 3 cells, whose inside is columns 11 to 13 of row 6. Foreground 1 on
    // background 7 gives the attribute 0x71 checked at the end.
    GrowFrame(10, 5, 14, 7, 1, 7, '#');
    std::string after = Dump();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            char c = after[std::size_t((row - 1) * 81 + column - 1)];
            bool inFrame = column >= 10 && column <= 14 && row >= 5 && row <= 7;
            bool border = inFrame && (row == 5 || row == 7 || column == 10 || column == 14);
            // Border cells must hold the frame character, inner cells a blank, and the rest what
            // they held before the call.
            char want = border ? '#' : inFrame ? ' ' : before[std::size_t((row - 1) * 81 + column - 1)];
            ASSERT_EQ(c, want) << column << "," << row;
        }
    EXPECT_EQ(ScreenCellAt(12, 6).Attr, 0x71);
}

TEST_F(ScreenModel, RecallScreenSlidesTheStoredScreenInFromTheRight)
{
    FillColumns(0x1E);
    MoveCursor(5, 7);
    HalfBlockCursor();
    // The slot keeps the cursor's position and shape along with the cells, so both are set before
    // storing.
    StoreScreen(1);
    std::string stored = Dump();
    // Attribute, cells, cursor position and shape are now all changed, so the values checked after
    // the recall must come from the slot.
    CrtSetAttr(7);
    CrtClear();
    HideCursor();
    for (int row = 1; row <= 25; ++row) PutText(1, row, 7, 0, Str(std::string(80, '.')));
    ScreenSetSink(&RecordingSink);
    RecallScreen(1, 2);
    ASSERT_EQ(Log.Steps.size(), 80u);
    // Step k shows the first k stored columns at the right edge: step 3 is 77 dots and then ABC.
    // Comparing rows 1 and 25 with the same letters works because FillColumns gives each row the
    // same text.
    for (int k = 1; k <= 80; ++k) {
        std::string letters = stored.substr(0, std::size_t(k));
        std::string row = std::string(std::size_t(80 - k), '.') + letters;
        ASSERT_EQ(Log.Steps[std::size_t(k - 1)].substr(0, 80), row) << "step " << k;
        ASSERT_EQ(Log.Steps[std::size_t(k - 1)].substr(24 * 81, 80), row) << "step " << k;
    }
    EXPECT_EQ(Dump(), stored);
    EXPECT_EQ(ScreenCellAt(1, 1).Attr, 0x1E);
    EXPECT_EQ(ScreenCursorColumn(), 5);
    EXPECT_EQ(ScreenCursorRow(), 7);
    EXPECT_EQ(ScreenCursorShape(), CursorShape::HalfBlock);
    DropScreen(1);
}

TEST_F(ScreenModel, OtherEffectsShowTheSlotAtOnceAndEmptySlotsChangeNothing)
{
    FillColumns(7);
    StoreScreen(2);
    std::string stored = Dump();
    CrtClear();
    ScreenSetSink(&RecordingSink);
    RecallScreen(2, 0);
    // Effect 0 puts the stored screen in place without reporting a step, unlike effect 2, which
    // reports one per column.
    EXPECT_TRUE(Log.Steps.empty());
    EXPECT_EQ(Dump(), stored);
    CrtClear();
    RecallScreen(3, 2);  // never stored
    RecallScreen(9, 2);  // no such slot
    EXPECT_EQ(Dump(), Expected({}));
    DropScreen(2);
    // A dropped slot counts as empty, so the cleared screen must stay as it is.
    RecallScreen(2, 1);
    EXPECT_EQ(Dump(), Expected({}));
}

TEST_F(ScreenModel, StoredSlotsTakeFourThousandBytesOfTheAreaUntilDropped)
{
    std::size_t before = LargestFreeBlock();
    StoreScreen(1);
    StoreScreen(1);  // the same slot again reuses its block
    // 80 * 25 cells of two bytes make 4000. The check is an upper bound, so the block may take
    // somewhat more than that.
    EXPECT_LE(LargestFreeBlock(), before - 4000);
    std::size_t once = LargestFreeBlock();
    StoreScreen(2);
    EXPECT_LE(LargestFreeBlock(), once - 4000);
    DropScreen(1);
    DropScreen(2);
    DropScreen(2);
    // This also proves the reuse: had the second store of slot 1 taken a new block, one drop could
    // not have given both back. The repeated drop of slot 2 must change nothing.
    EXPECT_EQ(LargestFreeBlock(), before);
}

TEST(ScreenModelDeath, StoreScreenWithoutMemoryEndsWithTheToolkitsError)
{
    // In this style the test program is started again for the child. The area is shrunk to 1000
    // bytes there, and the other tests keep their full size.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AreaSetSize(1000);
            StoreScreen(1);
        },
        ::testing::ExitedWithCode(0), "Screen toolkit: not enough memory to store the screen");
}

TEST_F(ScreenModel, SaveAreaAndRestoreAreaCopyARectangleRowByRow)
{
    FillColumns(0x4E);
    ScreenCell saved[3 * 2];
    // Cells are stored row after row, three to a row: index 3 is column 2 of row 4, and index 5 is
    // column 4 of row 4.
    SaveArea(2, 3, 4, 4, saved);
    EXPECT_EQ(saved[0].Char, 'B');
    EXPECT_EQ(saved[2].Char, 'D');
    EXPECT_EQ(saved[3].Char, 'B');
    EXPECT_EQ(saved[5].Attr, 0x4E);
    std::string before = Dump();
    // The x's cover columns 1 to 6, wider than the saved 2 to 4, so those left at 1, 5 and 6 show
    // that the restore stays inside its rectangle.
    PutText(1, 3, 7, 0, Str("xxxxxx"));
    PutText(1, 4, 7, 0, Str("xxxxxx"));
    RestoreArea(2, 3, 4, 4, saved);
    EXPECT_EQ(RowText(3).substr(0, 6), "xBCDxx");
    EXPECT_EQ(ScreenCellAt(3, 4).Attr, 0x4E);
    EXPECT_EQ(ScreenCellAt(1, 4).Attr, 7);
}

TEST_F(ScreenModel, AreasReachingOffTheScreenKeepTheirLayoutAndTouchOnlyScreenCells)
{
    FillColumns(7);
    ScreenCell saved[4];
    SaveArea(79, 25, 82, 25, saved);  // two cells on the screen, two off it
    EXPECT_EQ(saved[0].Char, 'A');    // column 79
    EXPECT_EQ(saved[1].Char, 'B');
    // Cells off the screen are read as blanks but still take their places in the buffer, so the
    // layout depends on the rectangle alone.
    EXPECT_EQ(saved[2].Char, ' ');
    // The last two cells belong to columns 81 and 82 and must be dropped when restored.
    ScreenCell put[4] = {{'1', 7}, {'2', 7}, {'3', 7}, {'4', 7}};
    RestoreArea(79, 25, 82, 25, put);
    EXPECT_EQ(RowText(25).substr(78), "12");
    EXPECT_EQ(RowText(24).substr(78), "AB");
}

TEST_F(ScreenModel, CursorCallsSetPositionAndShape)
{
    MoveCursor(64, 6);
    EXPECT_EQ(ScreenCursorColumn(), 64);
    EXPECT_EQ(ScreenCursorRow(), 6);
    // Each coordinate is limited on its own: column 0 becomes 1 and row 99 becomes 25.
    MoveCursor(0, 99);  // kept on the screen
    EXPECT_EQ(ScreenCursorColumn(), 1);
    EXPECT_EQ(ScreenCursorRow(), 25);
    HideCursor();
    EXPECT_EQ(ScreenCursorShape(), CursorShape::Hidden);
    HalfBlockCursor();
    EXPECT_EQ(ScreenCursorShape(), CursorShape::HalfBlock);
    ShowCursor();
    EXPECT_EQ(ScreenCursorShape(), CursorShape::Normal);
}

}  // namespace
