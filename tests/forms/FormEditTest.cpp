// Editing a form: what each picture accepts, overwrite and insert, the
// cursor keys, clearing, moving between fields, leaving the form, the key
// hook and the message lines, read back from the screen model.
#include <string>

#include "tests/forms/FormFixture.h"

namespace {

// Runs the form engine on scripted key codes and checks the field texts, the cursor, the
// attributes and the counted tones and pauses. A test defines fields over the fixture's Text
// strings, which the engine edits in place, and calls Edit, which queues the codes and returns the
// exit code. End stops a run with the form still defined, so a later Edit in the same test goes on
// from the current field and cursor, and the counts add up over both. Table tests loop inside one
// test and so reset the fake and the fields themselves.
constexpr int Col = 10, Row = 5;
// An attribute is background times 16 plus foreground, here from the fixture's IO_SetColors(15, 1,
// 1, 7, 14, 4): 15 on 1 gives 0x1F, 1 on 7 gives 0x71, 14 on 4 gives 0x4E. Changing those colours
// means changing these values too.
constexpr int ActiveAttr = 0x1F, InactiveAttr = 0x71, MessageAttr = 0x4E;

class FormEdit : public FormFixture {
protected:
    // Indexed by field id, so Text[0] stays unused. A text may also be set after its field is
    // defined, and the edit sees it.
    Str Text[4];
    // One field of the given picture at (Col, Row) holding text.
    void OneField(const char* picture, const char* text = "")
    {
        Text[1] = text;
        IO_SetFields(1);
        IO_DefineStr(1, 0, 0, 0, 0, Col, Row, Text[1], picture);
    }
    // Three fields on rows 1..3 in a ring: right/down to the next, left/up
    // to the one before.
    void Ring()
    {
        IO_SetFields(3);
        // Of the four exit ids after the field's own, the second and fourth lead down and right,
        // the first and third up and left. Each field's row equals its id, which
        // EveryDirectionFollowsItsExit relies on.
        IO_DefineStr(1, 3, 2, 3, 2, 5, 1, Text[1], "!!!!");
        IO_DefineStr(2, 1, 3, 1, 3, 5, 2, Text[2], "!!!!");
        IO_DefineStr(3, 2, 1, 2, 1, 5, 3, Text[3], "!!!!");
    }
    // Counts screen cells from the field's first one, literals included: in "(##/##)" the first
    // digit is at offset 1.
    int CursorOffset() { return ScreenCursorColumn() - Col; }
};

TEST_F(FormEdit, EachPictureCharacterAcceptsItsSet)
{
    struct Case {
        char Picture;
        char Key;
        const char* Stored;  // empty: refused with the tone
    } cases[] = {
        {'!', 'a', "A"}, {'!', '1', "1"}, {'!', ' ', " "}, {'!', '~', "~"}, {'#', '7', "7"}, {'#', '.', "."},
        {'#', '-', "-"}, {'#', 'e', "e"}, {'#', 'E', "E"}, {'#', 'x', ""},  {'#', '+', ""},  {'#', ' ', ""},
        {'@', 'q', "q"}, {'@', 'Q', "Q"}, {'@', ' ', " "}, {'@', ',', ","}, {'@', ';', ";"}, {'@', ':', ":"},
        {'@', '.', "."}, {'@', '1', ""},  {'@', '!', ""},  {'*', 'a', "a"}, {'*', '%', "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("picture ") + c.Picture + " key " + c.Key);
        FakeReset();
        OneField(std::string(1, c.Picture).c_str());
        EXPECT_EQ(Edit({c.Key, KeyEnd}), 0);
        EXPECT_EQ(Text[1], c.Stored);
        EXPECT_EQ(ToneCount(), *c.Stored ? 0 : 1);
        // The fixture resets the fields just between tests, so each case has to undo its own
        // definition before the next OneField.
        IO_ResetFields();
    }
}

TEST_F(FormEdit, MixedPictureChecksEachPositionByItsOwnCharacter)
{
    OneField("!#");
    // The refused b leaves the cursor on the # position, so the 5 still lands there.
    Edit({'a', 'b', '5', KeyEnd});
    EXPECT_EQ(Text[1], "A5");
    EXPECT_EQ(ToneCount(), 1);
    EXPECT_EQ(RowText(Row, Col, Col + 1), "A5");
}

TEST_F(FormEdit, LiteralsAreSkippedAndNeverStored)
{
    OneField("(##/##)");
    Edit({'1', '2', KeyEnd});
    // The offsets are 0 for the bracket, 1 and 2 for the digits and 3 for the slash, so the next
    // input position is 4.
    EXPECT_EQ(CursorOffset(), 4);   // past the slash
    Edit({'3', '4', '9', KeyEnd});  // the 9 overwrites the last position
    EXPECT_EQ(Text[1], "1239");
    EXPECT_EQ(RowText(Row, Col, Col + 6), "(12/39)");
    EXPECT_EQ(CursorOffset(), 5);
}

TEST_F(FormEdit, FullFieldOverwritesTheLastPositionButRefusesInsertion)
{
    OneField("!!!", "ABC");
    Edit({KeyRight, KeyRight, 'x', KeyEnd});
    EXPECT_EQ(Text[1], "ABX");
    EXPECT_EQ(CursorOffset(), 2);  // the cursor stays on the last position
    EXPECT_EQ(ToneCount(), 0);
    // Insertion needs a free position and all three are taken, so y is refused even though the
    // cursor stands on a character that could be overwritten.
    Edit({KeyIns, 'y', KeyEnd});
    EXPECT_EQ(Text[1], "ABX");
    EXPECT_EQ(ToneCount(), 1);
    EXPECT_EQ(ScreenCursorShape(), CursorShape::HalfBlock);
}

TEST_F(FormEdit, InsertModeShiftsTheRestRight)
{
    OneField("!!!!!", "ACD");
    Edit({KeyRight, KeyIns, 'b', KeyEnd});
    EXPECT_EQ(Text[1], "ABCD");
    EXPECT_EQ(CursorOffset(), 2);
    EXPECT_TRUE(FormState.InsertMode);  // kept when the form ends
    // Insert mode outlived the first run, so this one Ins switches it off rather than on.
    Edit({KeyIns, KeyEnd});
    EXPECT_EQ(ScreenCursorShape(), CursorShape::Normal);
}

TEST_F(FormEdit, TextLongerThanTheFieldTakesOverwritingOnly)
{
    OneField("!!", "ABCD");
    // The first Ins makes x an insertion, which is refused; the second returns to overwriting, so
    // Y replaces A. The part of the text beyond the two visible positions stays stored.
    EXPECT_EQ(Edit({KeyIns, 'x', KeyIns, 'y', KeyEnd}), 0);
    EXPECT_EQ(Text[1], "YBCD");
    EXPECT_EQ(ToneCount(), 1);
    EXPECT_EQ(RowText(Row, Col, Col + 2), "YB ");
}

TEST_F(FormEdit, CursorKeysStopAtTheEndsWithoutTone)
{
    OneField("!!!!!", "AB");
    Edit({KeyLeft, KeyBackspace, KeyEnd});
    EXPECT_EQ(CursorOffset(), 0);
    // Starts at offset 0, where the first run ended: two Rights reach the end of "AB" and the
    // other two do nothing.
    Edit({KeyRight, KeyRight, KeyRight, KeyRight, KeyEnd});
    EXPECT_EQ(CursorOffset(), 2);  // one past the end of the text
    EXPECT_EQ(Text[1], "AB");
    EXPECT_EQ(ToneCount(), 0);
}

TEST_F(FormEdit, BackspaceDeletesBeforeTheCursor)
{
    OneField("!!!!!", "ABC");
    Edit({KeyRight, KeyRight, KeyBackspace, KeyEnd});
    EXPECT_EQ(Text[1], "AC");
    EXPECT_EQ(CursorOffset(), 1);
}

TEST_F(FormEdit, DeleteClosesTheGapOnlyWithoutLiterals)
{
    // With a literal in the picture, Del puts a blank at the cursor instead of pulling the rest
    // left, so "ABCD" becomes " BCD". Just after the text it even stores one: "AB" becomes "AB ",
    // while a picture without literals leaves "AB" as it was.
    struct Case {
        const char* Picture;
        const char* Before;
        std::vector<int> Keys;
        const char* After;
        const char* Shown;
    } cases[] = {
        {"!!!!", "ABCD", {KeyDel, KeyEnd}, "BCD", "BCD "},
        {"!!-!!", "ABCD", {KeyDel, KeyEnd}, " BCD", " B-CD"},
        {"!!!!", "AB", {KeyRight, KeyRight, KeyDel, KeyEnd}, "AB", "AB  "},
        {"!!-!!", "AB", {KeyRight, KeyRight, KeyDel, KeyEnd}, "AB ", "AB-  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Picture) + " " + c.Before);
        FakeReset();
        OneField(c.Picture, c.Before);
        Edit(c.Keys);
        EXPECT_EQ(Text[1], c.After);
        EXPECT_EQ(RowText(Row, Col, Col + static_cast<int>(std::string(c.Picture).size()) - 1), c.Shown);
        EXPECT_EQ(ToneCount(), 0);
        IO_ResetFields();
    }
}

TEST_F(FormEdit, UnusedKeysGiveTheToneAndChangeNothing)
{
    OneField("!!!!", "AB");
    Edit({KeyHome, KeyPgUp, KeyPgDn, KeyF1, KeyEsc, KeyEnd});
    EXPECT_EQ(Text[1], "AB");
    // One tone and one pause for each key before End. Esc is among them because this test has not
    // allowed it.
    EXPECT_EQ(ToneCount(), 5);
    EXPECT_EQ(PauseCount(), 5);
}

TEST_F(FormEdit, EscLeavesWithOneOnlyWhenAllowed)
{
    OneField("!!!!");
    IO_AllowEsc(true);
    EXPECT_EQ(Edit({KeyEsc}), 1);
    EXPECT_EQ(ToneCount(), 0);
    EXPECT_EQ(AttrAt(Col, Row), ActiveAttr);
}

TEST_F(FormEdit, RightButtonIsEscAndLeftButtonMovesRight)
{
    Ring();
    IO_AllowEsc(true);
    FakeInput.MousePresent = true;
    // The fixture's SetUp started the reader before the mouse was made present, so it is started
    // again here.
    KeyReaderStartup();
    ScriptArrival({"", 0, 0, MouseLeft, true});
    ScriptArrival({"", 0, 0, MouseRight, true});
    std::int16_t exitCode = 99;
    IO_EditFields(exitCode);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(FormState.CurrentField, 2);
}

TEST_F(FormEdit, RingNavigationReturnsToWhereTheCursorWasLeft)
{
    Ring();
    Text[1] = "AB";
    // Measured after Ring, so that what the field definitions take is not counted.
    std::size_t freeBefore = LargestFreeBlock();
    // Right moves the cursor from column 5 to 6 in field 1, and three Tabs go 2, 3, 1 with a tone
    // each. Column 6 on return shows that the field kept its own cursor position.
    EXPECT_EQ(Edit({KeyRight, KeyTab, KeyTab, KeyTab, KeyEnd}), 0);
    EXPECT_EQ(LargestFreeBlock(), freeBefore);  // editing allocates nothing
    EXPECT_EQ(FormState.CurrentField, 1);
    EXPECT_EQ(ScreenCursorColumn(), 6);
    EXPECT_EQ(ToneCount(), 3);
    EXPECT_EQ(AttrAt(5, 1), ActiveAttr);
    EXPECT_EQ(AttrAt(5, 2), InactiveAttr);
    EXPECT_EQ(AttrAt(5, 3), InactiveAttr);
}

TEST_F(FormEdit, EveryDirectionFollowsItsExit)
{
    struct Case {
        int Key;
        int Lands;
    } cases[] = {
        {KeyTab, 2}, {KeyEnter, 2}, {KeyCtrlRight, 2}, {KeyDown, 2}, {KeyShiftTab, 3}, {KeyCtrlLeft, 3}, {KeyUp, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        FakeReset();
        Ring();
        Edit({c.Key, KeyEnd});
        EXPECT_EQ(FormState.CurrentField, c.Lands);
        EXPECT_EQ(ScreenCursorRow(), c.Lands);
        IO_ResetFields();
    }
}

TEST_F(FormEdit, SilentToneIsAPauseWithoutSound)
{
    Ring();
    IO_SetSound(false);
    Edit({KeyTab, KeyEnd});
    EXPECT_EQ(ToneCount(), 0);
    EXPECT_EQ(PauseCount(), 1);
}

TEST_F(FormEdit, ExitIdZeroEndsTheFormWithZero)
{
    IO_SetFields(2);
    IO_DefineStr(1, 0, 2, 0, 2, 5, 1, Text[1], "!!");
    // Down is the one exit with id 0 here. The first KeyDown goes from field 1 to 2, the second
    // ends the form and leaves field 2 current and in the active colour.
    IO_DefineStr(2, 1, 0, 1, 1, 5, 2, Text[2], "!!");
    EXPECT_EQ(Edit({KeyDown, KeyDown}), 0);
    EXPECT_EQ(FormState.CurrentField, 2);
    EXPECT_EQ(AttrAt(5, 2), ActiveAttr);
    EXPECT_EQ(ToneCount(), 1);  // entering field 2 only
}

TEST_F(FormEdit, FieldChangeSwitchesInsertModeOff)
{
    Ring();
    Edit({KeyIns, KeyTab, KeyEnd});
    EXPECT_FALSE(FormState.InsertMode);
    EXPECT_EQ(ScreenCursorShape(), CursorShape::Normal);
}

TEST_F(FormEdit, AltDClearsTheFieldAndAltEClearsAllAndGoesToTheFirst)
{
    Ring();
    Text[1] = "ONE";
    Text[2] = "TWO";
    Text[3] = "SIX";
    Edit({KeyTab, KeyRight, KeyAltD, KeyEnd});
    EXPECT_EQ(Text[2], "");
    EXPECT_EQ(ScreenCursorColumn(), 5);
    // Goes on from field 2: Tab enters field 3, then Alt-E clears it from there. Unlike a Tab, the
    // jump to field 1 gives no tone and keeps insert mode on.
    Edit({KeyTab, KeyIns, KeyAltE, KeyEnd});
    EXPECT_EQ(Text[1], "");
    EXPECT_EQ(Text[3], "");
    EXPECT_EQ(FormState.CurrentField, 1);
    EXPECT_TRUE(FormState.InsertMode);
    EXPECT_EQ(ToneCount(), 2);  // the two Tabs only
    EXPECT_EQ(RowText(3, 5, 8), "    ");
    EXPECT_EQ(AttrAt(5, 1), ActiveAttr);
    EXPECT_EQ(AttrAt(5, 3), InactiveAttr);
}

// The hook fills the field on F1 and leaves other keys alone.
void FillOnF1(std::uint8_t key, std::uint8_t, Str& text)
{
    if (key == KeyF1) text = "HELLOWORLD";
    if (key == KeyF1 + 1) text = "HI";
}

TEST_F(FormEdit, HookTextReplacesTheFieldAndTheKeyIsStillHandled)
{
    OneField("!!-!!!");
    IO_SetKeyHook(FillOnF1);
    Edit({KeyF1, KeyEnd});
    // Ten characters are cut to the five input positions; the literal takes none of them. H and E
    // stand at offsets 0 and 1, L, L and O at 3 to 5.
    EXPECT_EQ(Text[1], "HELLO");
    EXPECT_EQ(CursorOffset(), 5);  // on the last input position
    EXPECT_EQ(ToneCount(), 1);     // F1 itself is still refused
    Edit({KeyF1 + 1, KeyEnd});
    EXPECT_EQ(Text[1], "HI");
    EXPECT_EQ(CursorOffset(), 3);  // just after the text, past the literal
}

class FormMessage : public FormEdit {
protected:
    // Field 2 has a message on row 20 over a row of dots.
    void SetUp() override
    {
        FormEdit::SetUp();
        // Foreground 2 on background 0 gives the attribute 0x02, which a test can look for once
        // the message is gone. This has to follow the base SetUp, which resets the screen.
        PutText(1, 20, 2, 0, Str(std::string(80, '.')));
        Ring();
    }
    std::string Row20() { return RowText(20, 1, 20); }
};

TEST_F(FormMessage, ShownOnEntryAndTakenDownOnLeaving)
{
    IO_DefineMsg(2, 5, 20, "Hello");
    Edit({KeyTab, KeyEnd});
    EXPECT_EQ(Row20(), "....Hello...........");
    EXPECT_EQ(AttrAt(5, 20), MessageAttr);
    Edit({KeyTab, KeyEnd});
    EXPECT_EQ(Row20(), "....................");
    EXPECT_EQ(AttrAt(5, 20), 0x02);
}

TEST_F(FormMessage, ColumnZeroIsCentredAndStored)
{
    IO_DefineMsg(1, 0, 20, "Hello");
    Edit({KeyEnd});
    // Five characters from column 37 to 41 leave 36 columns on the left and 39 on the right. The
    // computed column replaces the 0 in the field record.
    EXPECT_EQ(Field(1).MessageColumn, 37);
    EXPECT_EQ(RowText(20, 37, 41), "Hello");
}

TEST_F(FormMessage, ExitIdZeroTakesTheMessageDown)
{
    // Defines field 2 again with its down exit set to 0. Leaving that way removes the message,
    // whereas End leaves it standing.
    IO_DefineStr(2, 1, 0, 1, 3, 5, 2, Text[2], "!!!!");
    IO_DefineMsg(2, 5, 20, "Hello");
    Edit({KeyTab, KeyDown});
    EXPECT_EQ(Row20(), "....................");
}

// A message left standing when a form ends with End is not saved over
// itself by the next edit call, and Alt-E's move to field 1 does not lose
// track of the message still shown.
TEST_F(FormMessage, StandingMessageIsRestoredOverTheRightCells)
{
    IO_DefineMsg(2, 5, 20, "Hello");
    Edit({KeyTab, KeyEnd});
    // Starts on field 2 with the message already up. Saving the row again at this point would
    // store "Hello" as the background, and the Tab would then put it back instead of the dots.
    Edit({KeyTab, KeyEnd});
    EXPECT_EQ(Row20(), "....................");

    Edit({KeyDown, KeyTab, KeyAltE, KeyEnd});  // 3 to 1 to 2, whose message shows; Alt-E moves to 1
    EXPECT_EQ(Row20(), "....Hello...........");
    // The first Tab enters field 2 again while its message is still up, the second leaves for
    // field 3 and must bring back the dots.
    Edit({KeyTab, KeyTab, KeyEnd});
    EXPECT_EQ(Row20(), "....................");
}

}  // namespace
