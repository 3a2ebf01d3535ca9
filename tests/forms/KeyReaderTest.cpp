// The key reader: keys as 8-bit codes, mouse gestures measured from the
// reference cell with their uneven dead zone, the pause after a button, and
// waiting without spinning.
#include <gtest/gtest.h>

#include <string>

#include "forms/KeyReader.h"
#include "support/term/Mouse.h"
#include "tests/common/seams/FakeInput.h"

namespace {

// Feeds the key reader scripted arrivals of bytes, mouse movement and buttons, and checks the code
// that each ReadKeyCode call returns. Start resets the fake, sets whether a mouse is present and
// then starts the reader, in that order, because the reset would undo the setting. Tests with a
// mouse call Start(true) again over SetUp's mouseless start, and tables do so for each case to
// clear the counts and the pointer. TearDown fails a test whose reader waited past its script or
// spun.
class KeyReader : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }
    void TearDown() override
    {
        EXPECT_FALSE(FakeInput.RanOut) << "the reader waited past its script";
        EXPECT_FALSE(FakeInput.Spun);
    }
    void Start(bool mouse)
    {
        FakeReset();
        FakeInput.MousePresent = mouse;
        KeyReaderStartup();
    }
    void Keys(const std::string& bytes) { ScriptArrival({bytes}); }
};

TEST_F(KeyReader, KeysWithoutAMouse)
{
    // An extended key arrives as a zero byte and a scan code and is returned as scan code plus
    // 128: H is 72, giving 200. Other bytes come back unchanged. The explicit length 2 is needed
    // because a string built from the bare literal would end at the zero.
    struct Case {
        std::string Bytes;
        int Code;
    } cases[] = {
        {std::string("\0H", 2), 200},
        {std::string("\0\x0f", 2), 143},
        {std::string("\0 ", 2), 160},
        {std::string("\0\x12", 2), 146},
        {std::string("\0S", 2), 211},
        {std::string("\0O", 2), 207},
        {std::string("\0s", 2), 243},
        {std::string("\0t", 2), 244},
        {std::string("\0G", 2), 199},
        {"a", 97},
        {"\x08", 8},
        {"\x1b", 27},
        {"\r", 13},
        {"\xe9", 0xe9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        Keys(c.Bytes);
        EXPECT_EQ(ReadKeyCode(), c.Code);
        EXPECT_TRUE(FakeInput.KeyBuffer.empty());
    }
    EXPECT_EQ(FakeInput.MoveToCalls, 0);
}

TEST_F(KeyReader, ExtendedKeyWithScanCodeAbove127IsDropped)
{
    // 0x84 is 132, and 132 plus 128 is 260, which does not fit in 8 bits. Both bytes are dropped
    // and the same call goes on to x.
    Keys(std::string("\0\x84", 2));  // Ctrl-PgUp
    Keys("x");
    EXPECT_EQ(ReadKeyCode(), 'x');
}

TEST_F(KeyReader, MouseMovementFromTheReferenceCell)
{
    // Up and left count from 8 units, down and right from 17. On a diagonal the vertical direction
    // wins, so 17 right and 17 down gives 129, not 131.
    struct Case {
        const char* Name;
        int Dx, Dy;
        int Code;
    } cases[] = {
        {"8 up", 0, -8, 128},     {"17 down", 0, 17, 129},        {"8 left", -8, 0, 130},
        {"17 right", 17, 0, 131}, {"diagonal down", 17, 17, 129}, {"diagonal up", -8, -8, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(true);
        ScriptArrival({"", c.Dx, c.Dy});
        EXPECT_EQ(ReadKeyCode(), c.Code);
        EXPECT_EQ(PauseCount(), 0);
    }
}

TEST_F(KeyReader, MovesInsideTheDeadZoneAndBothButtonsAreNoGesture)
{
    struct Case {
        const char* Name;
        int Dx, Dy, Buttons;
    } cases[] = {
        {"7 up", 0, -7, MouseNone},     {"16 down", 0, 16, MouseNone},     {"7 left", -7, 0, MouseNone},
        {"16 right", 16, 0, MouseNone}, {"both buttons", 0, 0, MouseBoth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(true);
        ScriptArrival({"", c.Dx, c.Dy, c.Buttons});
        // A key to end the call: the reader has to pass over the first arrival and wait on until k
        // comes.
        Keys("k");
        EXPECT_EQ(ReadKeyCode(), 'k');
        EXPECT_EQ(PauseCount(), 0);
    }
}

TEST_F(KeyReader, HeldButtonRepeatsItsCodeAfterAPause)
{
    Start(true);
    ScriptArrival({"", 0, 0, MouseLeft});
    EXPECT_EQ(ReadKeyCode(), 133);
    EXPECT_EQ(ReadKeyCode(), 133);
    EXPECT_EQ(PauseCount(), 2);
    // Starting again also clears the pause count, so the right button's single pause is counted
    // from zero.
    Start(true);
    ScriptArrival({"", 0, 0, MouseRight});
    EXPECT_EQ(ReadKeyCode(), 132);
    EXPECT_EQ(PauseCount(), 1);
}

// A button held down repeats without any input arriving: a key typed
// meanwhile (Esc, to leave) comes with the call after the button's code
// instead of waiting behind the button for ever, and the button goes on
// after it.
TEST_F(KeyReader, AKeyTypedWhileAButtonIsHeldComesWithTheNextCall)
{
    Start(true);
    ScriptArrival({"\x1b", 0, 0, MouseLeft});
    EXPECT_EQ(ReadKeyCode(), 133);
    EXPECT_EQ(ReadKeyCode(), 27);
    EXPECT_EQ(ReadKeyCode(), 133);
    // One pause for each of the two button codes; the Esc between them adds none.
    EXPECT_EQ(PauseCount(), 2);
}

TEST_F(KeyReader, MovementWinsOverAButtonWithoutPause)
{
    Start(true);
    ScriptArrival({"", 0, -8, MouseLeft});
    EXPECT_EQ(ReadKeyCode(), 128);
    EXPECT_EQ(PauseCount(), 0);
}

TEST_F(KeyReader, KeyTypedWhileTheMouseMovesComesWithTheNextCall)
{
    Start(true);
    ScriptArrival({"a", 0, -8});
    EXPECT_EQ(ReadKeyCode(), 128);
    // The movement is reported first and the typed key stays in the buffer, so neither is lost.
    EXPECT_EQ(FakeInput.KeyBuffer, "a");
    EXPECT_EQ(ReadKeyCode(), 'a');  // the pointer is back on the reference cell
    EXPECT_EQ(FakeInput.MoveToCalls, 2);
}

TEST_F(KeyReader, WaitsForInputInsteadOfPolling)
{
    Start(true);
    Keys("a");
    EXPECT_EQ(ReadKeyCode(), 'a');
    // A single wait covers the one arrival; a reader that polled would show up in this count or in
    // Spun.
    EXPECT_EQ(FakeInput.WaitCalls, 1);
}

}  // namespace
