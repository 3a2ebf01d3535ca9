// Declaring, defining, drawing and releasing a form, and the fatal errors
// that stop the program on a misuse of those calls.
#include <string>

#include "support/text/TextOps.h"
#include "tests/forms/FormFixture.h"

namespace {

using FormDefine = FormFixture;
using FormDefineDeathTest = FormFixture;

// Drives the form calls in the order a program must use them: IO_SetFields declares the count,
// IO_DefineStr and IO_DefineMsg fill the records, IO_DisplayFields draws, and IO_ResetFields
// releases. Results are read back from the shared FormState, the field records, the screen cells
// and the size of the largest free block. The second half is a table of misuses, each paired with
// the text it must leave on the screen.
TEST_F(FormDefine, PictureFixesLengthAndHomeColumn)
{
    // MaxLength counts input positions only, and HomeOffset is how many literals come before the
    // first one. "--@@--" has two input positions after two literals, so a field at column 3 has
    // its home at column 5.
    struct Case {
        std::string Picture;
        int MaxLength;
        int HomeOffset;
    } cases[] = {
        {"!#", 2, 0},
        {"(###)", 3, 1},
        {std::string(76, '*'), 76, 0},
        {"--@@--", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Picture);
        Str text;
        IO_SetFields(1);
        IO_DefineStr(1, 0, 0, 0, 0, 3, 5, text, Str(c.Picture));
        EXPECT_EQ(Field(1).MaxLength, c.MaxLength);
        EXPECT_EQ(Field(1).HomeColumn, 3 + c.HomeOffset);
        EXPECT_EQ(Field(1).CursorColumn, Field(1).HomeColumn);
        EXPECT_EQ(Field(1).CursorIndex, 1);
        // Needed in each round: declaring a form while one is operative is fatal error 11.
        IO_ResetFields();
    }
}

// Text fills the input positions from left to right while literals keep their place. With "##/##"
// and "123" the 1 and 2 come before the slash, then the 3, and the last position is blank. Text
// beyond the last position is not shown.
TEST_F(FormDefine, MergePictureShowsTextInInputPositionsOnly)
{
    struct Case {
        const char* Picture;
        const char* Text;
        const char* Shown;
    } cases[] = {
        {"!!!!", "AB", "AB  "}, {"##/##", "123", "12/3 "}, {"(###)", "", "(   )"}, {"!!", "ABCD", "AB"}, {"", "AB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(MergePicture(Str(c.Picture), Str(c.Text)).View(), c.Shown);
    }
}

// Pictures limit what is drawn, not what is stored: "!!!" shows ABC, while the caller's string
// keeps all six characters.
TEST_F(FormDefine, DisplayDrawsEveryFieldInactiveAndKeepsLongTextWhole)
{
    Str a = "ABCDEF", b = "12";
    IO_SetFields(2);
    IO_DefineStr(1, 0, 0, 0, 0, 1, 1, a, "!!!");
    IO_DefineStr(2, 0, 0, 0, 0, 80, 25, b, "#");  // the bottom-right cell is on the screen
    IO_DisplayFields();
    EXPECT_TRUE(FormState.FieldsShown);
    EXPECT_EQ(RowText(1, 1, 4), "ABC ");
    EXPECT_EQ(AttrAt(1, 1), 0x71);
    EXPECT_EQ(AttrAt(4, 1), 0x07);  // the cell after the field is untouched
    EXPECT_EQ(RowText(25, 80, 80), "1");
    EXPECT_EQ(a, "ABCDEF");
    EXPECT_EQ(ScreenCursorColumn(), 1);  // drawing does not move the cursor
}

// The message is set first and must outlive two definitions of the same field, while column, exits
// and length come from the later one. Zero is a valid exit, and an exit may name a field not
// defined yet.
TEST_F(FormDefine, RedefiningKeepsTheMessageAndExitZeroIsAccepted)
{
    Str t;
    IO_SetFields(3);
    IO_DefineMsg(2, 0, 24, "centred");
    IO_DefineStr(2, 0, 0, 0, 0, 10, 3, t, "!!!");
    IO_DefineStr(2, 3, 1, 0, 3, 20, 4, t, "!!");
    EXPECT_EQ(Field(2).Column, 20);
    EXPECT_EQ(Field(2).ExitUp, 3);
    EXPECT_EQ(Field(2).MaxLength, 2);
    EXPECT_EQ(Field(2).Message, "centred");
    EXPECT_EQ(Field(2).MessageColumn, 0);
    // Column 0 already means a centred message, so a field without one needs a mark of its own.
    EXPECT_EQ(Field(3).MessageColumn, NoMessageColumn);
}

// Each call sits at a limit. A centred message may have 78 characters, five characters from column
// 76 end exactly at 80, and 80 characters fit from column 1. The last call replaces the ones
// before it, hence column 1.
TEST_F(FormDefine, MessagesThatLieOnTheScreenAreAccepted)
{
    IO_SetFields(1);
    IO_DefineMsg(1, 0, 1, Str(std::string(78, 'm')));
    IO_DefineMsg(1, 76, 25, "12345");
    IO_DefineMsg(1, 1, 12, Str(std::string(80, 'm')));
    EXPECT_EQ(Field(1).MessageColumn, 1);
}

TEST_F(FormDefine, ResetKeepsColoursAndClearsOptions)
{
    IO_SetColors(2, 3, 4, 5, 6, 1);
    IO_SetFields(40);
    IO_AllowEsc(true);
    IO_SetSound(false);
    FormState.KeyHook = [](std::uint8_t, std::uint8_t, Str&) {};
    // Measured while the 40 records are still held, to compare with the size after their release.
    std::size_t during = LargestFreeBlock();
    IO_ResetFields();
    // The largest block must grow by at least 40 * 528 = 21120 bytes; the minus one turns "greater
    // than" into "at least".
    EXPECT_GT(LargestFreeBlock(), during + 40 * 528 - 1);
    EXPECT_FALSE(FormState.FieldsSet);
    EXPECT_FALSE(FormState.EscAllowed);
    EXPECT_TRUE(FormState.SoundOn);
    EXPECT_EQ(FormState.KeyHook, nullptr);
    EXPECT_EQ(FormState.FieldCount, 0);
    EXPECT_EQ(FormState.CurrentField, 1);
    EXPECT_EQ(FormState.ActiveFg, 2);
    EXPECT_EQ(FormState.MessageBg, 1);
    IO_SetFields(1);  // a new form may be declared
}

// The display type is set before IO_Startup because the colours are chosen there. The hook is set
// beforehand too, to show that startup clears it.
TEST_F(FormDefine, StartupOnMonochromeDisplayUsesGreyAndBlack)
{
    ScreenSetMonochrome(true);
    FormState.KeyHook = [](std::uint8_t, std::uint8_t, Str&) {};
    IO_Startup();
    EXPECT_EQ(FormState.KeyHook, nullptr);
    const int colours[] = {FormState.ActiveFg,   FormState.ActiveBg,  FormState.InactiveFg,
                           FormState.InactiveBg, FormState.MessageFg, FormState.MessageBg};
    const int expected[] = {0, 7, 7, 0, 15, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(colours[i], expected[i]) << i;
}

// --- Fatal errors: the exact line on row 12, a key waited for, exit code 0. ---

Str Spare;

// Defines a field that is valid but for the arguments a case spoils. It binds the file-level Spare
// because the table's lambdas can capture nothing.
void DefineWith(int id, int up, int column, int row, const char* picture = "!!")
{
    IO_DefineStr(id, up, 0, 0, 0, column, row, Spare, picture);
}

// Misuse is a plain function pointer, so each lambda must make its whole setup itself, and Line is
// the exact text expected.
struct FatalCase {
    const char* Name;
    void (*Misuse)();
    const char* Line;
};

// Forms of 13 fields make 14 the first id or exit out of range. Most rows spoil one thing only;
// the row with a bad id and a bad column fixes which check comes first. The texts are compared
// letter for letter, so a change of wording in the program must be made here too.
const FatalCase FatalCases[] = {
    {"count 0", [] { IO_SetFields(0); },
     "Fatal Error 1: Invalid value of 0 in IO_SetFields with a MaxInputFields of 40"},
    {"count 41", [] { IO_SetFields(41); },
     "Fatal Error 1: Invalid value of 41 in IO_SetFields with a MaxInputFields of 40"},
    {"define before set", [] { DefineWith(1, 0, 1, 1); }, "Fatal Error 3 : Define IO_Setfields before IO_DefineStr"},
    {"id 0",
     [] {
         IO_SetFields(13);
         DefineWith(0, 0, 1, 1);
     },
     "Fatal Error 4 : IO_DefineStr ID: 0 out of range"},
    {"id 14",
     [] {
         IO_SetFields(13);
         DefineWith(14, 0, 1, 1);
     },
     "Fatal Error 4 : IO_DefineStr ID: 14 out of range"},
    {"bad id before bad column",
     [] {
         IO_SetFields(13);
         DefineWith(14, 0, 0, 1);
     },
     "Fatal Error 4 : IO_DefineStr ID: 14 out of range"},
    {"exit 14",
     [] {
         IO_SetFields(13);
         DefineWith(3, 14, 1, 1);
     },
     "Fatal Error 5 : Invalid exit field defined in IO_DefinStr ID: 3"},
    {"column 0",
     [] {
         IO_SetFields(13);
         DefineWith(2, 0, 0, 1);
     },
     "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 2"},
    {"column 81",
     [] {
         IO_SetFields(13);
         DefineWith(2, 0, 81, 1);
     },
     "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 2"},
    {"row 0",
     [] {
         IO_SetFields(13);
         DefineWith(2, 0, 1, 0);
     },
     "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 2"},
    {"row 26",
     [] {
         IO_SetFields(13);
         DefineWith(2, 0, 1, 26);
     },
     "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 2"},
    {"message before set", [] { IO_DefineMsg(1, 1, 1, "m"); },
     "Fatal Error 7 : Define IO_Setfields before IO_DefineMsg"},
    {"message id 14",
     [] {
         IO_SetFields(13);
         IO_DefineMsg(14, 1, 1, "m");
     },
     "Fatal Error 8 : IO_DefineMsg ID: 14 out of range"},
    {"message row 26",
     [] {
         IO_SetFields(13);
         IO_DefineMsg(5, 1, 26, "m");
     },
     "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: 5"},
    {"message column 81",
     [] {
         IO_SetFields(13);
         IO_DefineMsg(5, 81, 1, "m");
     },
     "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: 5"},
    {"message past column 80",
     [] {
         IO_SetFields(13);
         // Six characters from column 76 would end at column 81; five are accepted.
         IO_DefineMsg(5, 76, 1, "123456");
     },
     "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: 5"},
    {"centred message of 79",
     [] {
         IO_SetFields(13);
         // One character more than the longest centred message allowed.
         IO_DefineMsg(5, 0, 1, Str(std::string(79, 'm')));
     },
     "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: 5"},
    {"reset without form", [] { IO_ResetFields(); }, "Fatal Error 10 : Only use IO_ResetFields after IO_Setfields"},
    {"set twice",
     [] {
         IO_SetFields(13);
         IO_SetFields(13);
     },
     "Fatal Error 11 : IO_Setfields already operative, reset with IO_Resetfields"},
    {"picture past column 80",
     [] {
         IO_SetFields(13);
         // Three positions from column 79 would end at column 81.
         DefineWith(7, 0, 79, 1, "!!!");
     },
     "Fatal Error 12 : Picture past column 80 defined in IO_DefineStr ID: 7"},
    {"picture of literals",
     [] {
         IO_SetFields(13);
         DefineWith(7, 0, 1, 1, "(-)");
     },
     "Fatal Error 13 : No input position in picture defined in IO_DefineStr ID: 7"},
    {"empty picture",
     [] {
         IO_SetFields(13);
         DefineWith(7, 0, 1, 1, "");
     },
     "Fatal Error 13 : No input position in picture defined in IO_DefineStr ID: 7"},
    {"edit with undefined field",
     [] {
         IO_SetFields(2);
         // Field 2 is left undefined, and the error must name it rather than the field that is
         // defined.
         DefineWith(1, 0, 1, 1);
         std::int16_t e;
         IO_EditFields(e);
     },
     "Fatal Error 14 : Define IO_DefineStr before drawing or editing ID: 2"},
    {"display with undefined field",
     [] {
         IO_SetFields(2);
         DefineWith(2, 0, 1, 1);
         IO_DisplayFields();
     },
     "Fatal Error 14 : Define IO_DefineStr before drawing or editing ID: 1"},
    {"display without form", [] { IO_DisplayFields(); },
     "Fatal Error 15 : Define IO_Setfields before IO_DisplayFields or IO_EditFields"},
    {"edit without form",
     [] {
         std::int16_t e;
         IO_EditFields(e);
     },
     "Fatal Error 15 : Define IO_Setfields before IO_DisplayFields or IO_EditFields"},
};

// Rows declare 13 fields and never reset them, yet the next row declares again without error 11.
// The loop therefore relies on EXPECT_FATAL leaving no form behind in this process.
TEST_F(FormDefineDeathTest, EveryMisuseShowsItsLineWaitsForAKeyAndExitsWithZero)
{
    for (const FatalCase& c : FatalCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FATAL(c.Misuse(), c.Line);
    }
}

TEST_F(FormDefineDeathTest, FatalLineOverwritesRowTwelveWithoutClearingIt)
{
    // Fills the row first, so cells the message does not cover can be checked.
    PutText(1, 12, 7, 0, Str(std::string(80, '=')));
    std::string line = "Fatal Error 10 : Only use IO_ResetFields after IO_Setfields";
    // The message is 59 characters long, so 21 equals signs must remain after it.
    EXPECT_FATAL(IO_ResetFields(), line + std::string(80 - line.size(), '='));
}

// The heap test runs before each record: with room for three, the fourth
// record of thirteen fails and reports what the three left free.
TEST_F(FormDefineDeathTest, TooSmallAreaFailsAtTheFirstRecordThatDoesNotFit)
{
    // 528 * 3 + 120 = 1704 bytes: room for three records, with a rest too small for a fourth.
    AreaSetSize(528 * 3 + 120);
    void* r[3];
    for (void*& p : r) p = AreaAllocate(FieldRecordBytes);
    // Measured by a trial run instead of computed, because the error line reports the free block
    // as the area itself counts it.
    std::size_t leftAfterThree = LargestFreeBlock();
    ASSERT_LT(leftAfterThree, 528u);
    // Released again so that IO_SetFields starts with the whole area.
    for (void* p : r) AreaRelease(p);
    std::string line = "Fatal Error 2 : Insufficient Memory on Heap. Available " + std::to_string(leftAfterThree) +
                       ". Required 528";
    EXPECT_FATAL(IO_SetFields(13), line);

    IO_SetFields(3);  // three fit
    // The three real records must take just as much as the three trial blocks did.
    EXPECT_EQ(LargestFreeBlock(), leftAfterThree);
}

}  // namespace
