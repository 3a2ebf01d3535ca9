/*
 * Holds the text helpers to tables of inputs and expected results, edge cases included: empty
 * text, widths or counts beyond the text, and numbers at the 16-bit limits. Results that are a Str
 * pass through S, which copies their characters into a std::string to compare with plain literals.
 * The tests share no state, so their order does not matter.
 */
#include "support/text/TextOps.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string S(const Str& t) { return std::string(t.View()); }

TEST(TextTest, AssignmentAndAppendAreCutToCapacity)
{
    Text<5> t("abcdefgh");
    EXPECT_EQ(S(Str(t)), "abcde");
    EXPECT_FALSE(t.Append('x'));
    // 300 characters exceed what a Str holds, so the first 255 stay and it reports itself full.
    Str big(std::string(300, 'q'));
    EXPECT_EQ(big.Size(), 255u);
    EXPECT_TRUE(big.Full());
}

TEST(TextOpsTest, CenterPad)
{
    struct Row {
        const char* text;
        int width;
        char fill;
        const char* expected;
    };
    const Row rows[] = {
        {"ab", 6, '.', "..ab.."},    {"ab", 5, '.', ".ab.."},  // the odd fill goes on the right
        {"abcdef", 4, '.', "bcde"},                            // the middle is kept
        {"abcdefg", 4, '.', "bcde"},                           // (7-4) div 2 = 1 lost on the left
        {"", 3, '*', "***"},         {"abc", 3, ' ', "abc"},
    };
    for (const Row& r : rows) EXPECT_EQ(S(CenterPad(r.text, r.width, r.fill)), r.expected) << r.text << " " << r.width;
}

TEST(TextOpsTest, CenterPadOfTheBannerFills79Columns)
{
    // The banner has 63 characters, which leaves 16 blanks: 8 go before it, so it is found at
    // index 8.
    Str banner = "Belkarn v1.01 by Quendry - (ACTIVATED) - Sunday January 5, 1992";
    Str padded = CenterPad(banner, 79, ' ');
    EXPECT_EQ(padded.Size(), 79u);
    EXPECT_EQ(S(padded).find("Belkarn"), std::size_t((79 - banner.Size()) / 2));
}

TEST(TextOpsTest, LeftAndRightChars)
{
    EXPECT_EQ(S(LeftChars(3, "DELTREE")), "DEL");
    EXPECT_EQ(S(LeftChars(9, "DEL")), "DEL");
    EXPECT_EQ(S(LeftChars(0, "DEL")), "");
    EXPECT_EQ(S(RightChars(2, "2005")), "05");
    EXPECT_EQ(S(RightChars(9, "N1")), "N1");
    EXPECT_EQ(S(RightChars(0, "N1")), "");
}

TEST(TextOpsTest, CountAndTakeWords)
{
    struct Row {
        const char* text;
        int n;
        int count;
        const char* expected;
    };
    // Words count from 1, so word 0 and a word past the last both give empty text. Blanks before
    // the first word taken and after the last are dropped.
    const Row rows[] = {
        {"DEL NOTES.TXT", 2, 1, "NOTES.TXT"},
        {"  DEL   A.TXT  B.TXT ", 1, 1, "DEL"},
        {"  DEL   A.TXT  B.TXT ", 2, 2, "A.TXT  B.TXT"},  // inner blanks kept
        {"  DEL   A.TXT  B.TXT ", 2, 9, "A.TXT  B.TXT"},  // ends at the last word
        {"DEL", 2, 1, ""},
        {"DEL", 0, 1, ""},
        {"", 1, 1, ""},
        {"A\tB C", 1, 1, "A\tB"},  // only the blank separates
        {"Sunday January 5, 1992", 2, 1, "January"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(S(TakeWords(r.n, r.count, r.text)), r.expected) << '"' << r.text << "\" " << r.n << "," << r.count;
    EXPECT_EQ(CountWords(""), 0);
    EXPECT_EQ(CountWords("   "), 0);
    EXPECT_EQ(CountWords("  "), 0);
    EXPECT_EQ(CountWords(" a  b c "), 3);
}

TEST(TextOpsTest, TextToInt)
{
    struct Row {
        const char* text;
        int expected;
    };
    // One bad character makes the whole result 0, a trailing blank included. Hexadecimal may fill
    // all 16 bits, so $FFFF wraps to -1, while decimal 32768 is out of range and gives 0.
    const Row rows[] = {
        {"3", 3},           {"  -12", -12}, {"+7", 7},    {"", 0},       {"-", 0},      {".", 0}, {"12 ", 0},
        {"1a", 0},          {"$10", 16},    {"$ff", 255}, {"$FFFF", -1}, {"-$10", -16}, {"$", 0}, {"32767", 32767},
        {"-32768", -32768}, {"32768", 0},   {"99999", 0}, {"$10000", 0}, {"0003", 3},
    };
    for (const Row& r : rows) EXPECT_EQ(TextToInt(r.text), r.expected) << '"' << r.text << '"';
}

TEST(TextOpsTest, UpperTextChangesOnlyAsciiLetters)
{
    Str in;
    // The brace follows z in ASCII, so it would show a letter range one too wide.
    in.Append("exit \x84x\xe9z{}");
    Str out = UpperText(in);
    EXPECT_EQ(S(out), "EXIT \x84X\xe9Z{}");
}

TEST(TextOpsTest, IntToText)
{
    EXPECT_EQ(S(IntToText(0)), "0");
    EXPECT_EQ(S(IntToText(-1)), "-1");
    EXPECT_EQ(S(IntToText(12)), "12");
    // The lowest 16-bit value: its magnitude, 32768, has no positive 16-bit form.
    EXPECT_EQ(S(IntToText(-32768)), "-32768");
}

}  // namespace
