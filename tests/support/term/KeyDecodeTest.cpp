// The key decoder, fed as a reader feeds it: chunk by chunk, split at every
// byte boundary, with the Esc timeout as a "final" pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/term/KeyDecode.h"
#include "support/term/Keys.h"
#include "support/term/Mouse.h"
#include "support/term/MousePointer.h"

namespace {

using Codes = std::vector<int>;

// The null pointer and zero count mean no sequences from a terminal description, so tests with
// this setup see the built-in reading alone. The last field turns on UTF-8 decoding of bytes from
// 0x80 up.
constexpr KeyDecodeSetup Utf8Setup = {nullptr, 0, true};

// An extended key is two codes in the flat list, a 0 and then the scan code. The 0 is what tells
// Up, {0, 72}, from a typed "H", which is {72}.
Codes Ext(int scan) { return {0, scan}; }
Codes Unknown() { return Ext(UnknownKeyScan); }
// The left operand is taken by value, so the result grows in that copy and the caller's list stays
// as it was. Ext(72) + Ext(80) gives {0, 72, 0, 80}.
Codes operator+(Codes a, const Codes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keys and mouse reports go into separate lists, so a test can check what came out of each kind
// but not how the two were interleaved.
struct Decoded {
    Codes Keys;
    std::vector<MouseReport> Mice;
};

// Decodes chunk after chunk without timeouts; an empty chunk stands for the
// Esc interval running out, and the end of the chunks for one as well.
Decoded Feed(const std::vector<std::string>& chunks, const KeyDecodeSetup& setup = Utf8Setup)
{
    // Bytes not yet decoded stay here from one chunk to the next, which is how a sequence cut in
    // two is put together again.
    std::string pending;
    Decoded out;
    auto drain = [&](bool final) {
        while (!pending.empty()) {
            KeyDecodeResult r = DecodeKey(setup, reinterpret_cast<const unsigned char*>(pending.data()),
                                          int(pending.size()), final);
            // Without a timeout, the undecided bytes are left in place for the next chunk to
            // complete. On a final pass nothing more will come, so asking for more would leave a
            // key stuck and fails the test.
            if (r.Kind == KeyDecodeKind::NeedMore) {
                EXPECT_FALSE(final) << "a final pass must decide";
                return;
            }
            EXPECT_GT(r.Consumed, 0);
            EXPECT_LE(r.Consumed, int(pending.size()));
            // The EXPECTs above record a failure but do not stop the loop. With nothing consumed,
            // the same bytes would be decoded for ever, so this leaves.
            if (r.Consumed <= 0) return;
            if (r.Kind == KeyDecodeKind::Key)
                for (int i = 0; i < r.CodeCount; ++i) out.Keys.push_back(r.Codes[i]);
            else out.Mice.push_back(r.Mouse);
            // Only the decoded key's bytes go. From "\x1b[A\x1b[B" the first round removes three
            // bytes and the next round starts at the second Esc.
            pending.erase(0, std::size_t(r.Consumed));
        }
    };
    for (const std::string& chunk : chunks) {
        pending += chunk;
        // An empty chunk adds no bytes, so its only effect is a final pass over what is waiting.
        // Chunks meant as input must therefore never be empty.
        drain(chunk.empty());
    }
    drain(true);
    return out;
}

// Every way of cutting bytes once, and byte by byte.
std::vector<std::vector<std::string>> Splits(const std::string& bytes)
{
    // For n bytes this gives n + 1 ways when n is at least 1: the whole, n - 1 cuts in two, and
    // single bytes. "\x1b[Ax" has four bytes and so five ways. The cut runs from 1 to n - 1, which
    // keeps both halves non-empty; Feed would take an empty one for a timeout.
    std::vector<std::vector<std::string>> splits = {{bytes}};
    for (std::size_t i = 1; i < bytes.size(); ++i) splits.push_back({bytes.substr(0, i), bytes.substr(i)});
    std::vector<std::string> single;
    for (char c : bytes) single.push_back(std::string(1, c));
    splits.push_back(single);
    return splits;
}

// Bytes is a std::string rather than a char pointer because a case may hold a zero byte, as Ctrl-@
// does. Terminal is only a label for failure messages.
struct KeyCase {
    const char* Terminal;
    std::string Bytes;
    Codes Expected;
};

// Each row is checked whole, cut at every byte and followed by "x", which
// must come out as itself.
void CheckSplits(const KeyCase& c, const KeyDecodeSetup& setup = Utf8Setup)
{
    // The added "x" catches a decoder that takes one byte too many, which would lose it, or one
    // that stops too early, which would put stray codes before it.
    for (const auto& split : Splits(c.Bytes + "x")) {
        Decoded d = Feed(split, setup);
        std::string shown;
        // A leading Esc is left out of the message so that printing a failure does not send a live
        // escape sequence to the terminal. Reading part[0] relies on Splits making no empty parts.
        for (const std::string& part : split) shown += "[" + part.substr(part[0] == '\x1b' ? 1 : 0) + "]";
        EXPECT_EQ(d.Keys, c.Expected + Codes{'x'}) << c.Terminal << " split as " << shown;
        EXPECT_TRUE(d.Mice.empty()) << c.Terminal;
    }
}

TEST(KeyDecode, EveryTerminalsKeysGiveTheSameCodesHoweverTheBytesArrive)
{
    // In the xterm forms the modifier number is 1 plus Shift 1, Alt 2 and Ctrl 4. So "1;5D" is
    // Ctrl-Left, 115; "1;6D" adds Shift and still gives 115; "1;7D" is Ctrl with Alt and gives the
    // Alt code, 155. Literals such as "\x1b" "d" are in two pieces because a hex escape takes in
    // every hex digit that follows it.
    const KeyCase cases[] = {
        {"xterm Up", "\x1b[A", Ext(72)},
        {"xterm Up (keypad mode)", "\x1bOA", Ext(72)},
        {"xterm Down", "\x1b[B", Ext(80)},
        {"xterm Right", "\x1b[C", Ext(77)},
        {"xterm Left", "\x1bOD", Ext(75)},
        {"xterm Home", "\x1b[H", Ext(71)},
        {"xterm End", "\x1bOF", Ext(79)},
        {"xterm Ins", "\x1b[2~", Ext(82)},
        {"xterm Del", "\x1b[3~", Ext(83)},
        {"xterm PgUp", "\x1b[5~", Ext(73)},
        {"xterm PgDn", "\x1b[6~", Ext(81)},
        {"xterm F1", "\x1bOP", Ext(59)},
        {"xterm F4", "\x1bOS", Ext(62)},
        {"xterm F5", "\x1b[15~", Ext(63)},
        {"xterm F10", "\x1b[21~", Ext(68)},
        {"xterm Ctrl-Left", "\x1b[1;5D", Ext(115)},
        {"xterm Ctrl-Right", "\x1b[1;5C", Ext(116)},
        {"xterm Shift-Up", "\x1b[1;2A", Ext(72)},
        {"xterm Alt-Up", "\x1b[1;3A", Ext(152)},
        {"xterm Ctrl-Del", "\x1b[3;5~", Ext(147)},
        {"xterm Ctrl-F1", "\x1b[1;5P", Ext(94)},
        {"xterm Shift-F5", "\x1b[15;2~", Ext(88)},
        {"xterm Ctrl-Shift-Left", "\x1b[1;6D", Ext(115)},
        {"xterm Shift-Tab", "\x1b[Z", Ext(15)},
        // Ctrl and Alt together: the PC keyboard gives the Alt code.
        {"xterm Ctrl-Alt-Left", "\x1b[1;7D", Ext(155)},
        {"xterm Ctrl-Alt-Del", "\x1b[3;7~", Ext(163)},
        {"xterm CSI u Ctrl-Alt-a", "\x1b[97;7u", Ext(0x1E)},
        {"xterm CSI u Alt-a", "\x1b[97;3u", Ext(0x1E)},
        {"xterm other keys Ctrl-d", "\x1b[27;5;100~", {4}},
        {"xterm keypad Enter", "\x1bOM", {13}},
        {"xterm keypad 0", "\x1bOp", {'0'}},
        {"linux F1", "\x1b[[A", Ext(59)},
        {"linux F5", "\x1b[[E", Ext(63)},
        {"linux Home", "\x1b[1~", Ext(71)},
        {"linux End", "\x1b[4~", Ext(79)},
        {"linux F6", "\x1b[17~", Ext(64)},
        {"tmux Ctrl-Left", "\x1b[1;5D", Ext(115)},
        {"screen Home", "\x1b[1~", Ext(71)},
        {"screen End", "\x1b[4~", Ext(79)},
        {"rxvt Ctrl-Left", "\x1bOd", Ext(115)},
        {"rxvt Ctrl-Right", "\x1bOc", Ext(116)},
        {"rxvt Home", "\x1b[7~", Ext(71)},
        {"rxvt End", "\x1b[8~", Ext(79)},
        {"rxvt Ctrl-Ins", "\x1b[2^", Ext(146)},
        {"rxvt Shift-Left", "\x1b[d", Ext(75)},
        {"rxvt F1", "\x1b[11~", Ext(59)},
        {"ansi-bbs Home", "\x1b[H", Ext(71)},
        {"ansi-bbs End", "\x1b[K", Ext(79)},
        {"ansi-bbs Ins", "\x1b[@", Ext(82)},
        {"ansi-bbs PgUp", "\x1b[V", Ext(73)},
        {"ansi-bbs PgDn", "\x1b[U", Ext(81)},
        {"Backspace DEL", "\x7f", {8}},
        {"Backspace BS", "\x08", {8}},
        {"Enter CR", "\r", {13}},
        {"Enter LF", "\n", {13}},
        {"Tab", "\t", {9}},
        {"Ctrl-A", "\x01", {1}},
        {"Alt-D",
         "\x1b"
         "d",
         Ext(32)},
        {"Alt-E",
         "\x1b"
         "E",
         Ext(18)},
        {"Alt-Backspace", "\x1b\x7f", Ext(14)},
        {"Alt-Enter", "\x1b\r", Ext(28)},
        {"Alt-1",
         "\x1b"
         "1",
         Ext(0x78)},
        {"two keys", "\x1b[A\x1b[B", Ext(72) + Ext(80)},
        {"UTF-8 e acute", "\xc3\xa9", {0x82}},
    };
    for (const KeyCase& c : cases) CheckSplits(c);
}

TEST(KeyDecode, UnknownAndBrokenSequencesAreOneKeyAndSwallowNothingAfter)
{
    // A byte that breaks a sequence is not part of it: "\x1b[12\x01" gives one unknown key and
    // then Ctrl-A as 1. Ctrl-@ must not come out as a plain 0, which would read as the prefix of
    // an extended key.
    const KeyCase cases[] = {
        {"unknown tilde key", "\x1b[99~", Unknown()},
        {"device attributes answer", "\x1b[?1;2c", Unknown()},
        {"bracketed paste start", "\x1b[200~", Unknown()},
        {"too many parameters", "\x1b[1;2;3;4;5;6Q", Unknown()},
        {"unknown SS3 final", "\x1bOz", Unknown()},
        {"unknown linux key", "\x1b[[Z", Unknown()},
        {"intermediate byte", "\x1b[1 q", Unknown()},
        {"broken by a control byte", "\x1b[12\x01", Unknown() + Codes{1}},
        {"broken by Esc", "\x1b[1;\x1b[A", Unknown() + Ext(72)},
        {"Alt with a key the PC lacks", "\x1b!", Unknown()},
        {"Ctrl-@", std::string(1, '\0'), Unknown()},
    };
    for (const KeyCase& c : cases) CheckSplits(c);
}

TEST(KeyDecode, ALoneEscWaitsThenIsEsc)
{
    const unsigned char esc[] = {0x1b};
    // A single Esc may be the start of a longer sequence, so the same byte is undecided before the
    // timeout and the Esc key, 27, after it.
    EXPECT_EQ(DecodeKey(Utf8Setup, esc, 1, false).Kind, KeyDecodeKind::NeedMore);
    KeyDecodeResult alone = DecodeKey(Utf8Setup, esc, 1, true);
    EXPECT_EQ(alone.Kind, KeyDecodeKind::Key);
    EXPECT_EQ(alone.Consumed, 1);
    EXPECT_EQ(alone.CodeCount, 1);
    EXPECT_EQ(alone.Codes[0], 27);
    // Esc, the interval, then a letter: two keys, not Alt.
    EXPECT_EQ(Feed({"\x1b\x1b"}).Keys, (Codes{27, 27}));
    EXPECT_EQ(Feed({"\x1b\x1b"
                    "d"})
                  .Keys,
              (Codes{27}) + Ext(32));  // Esc, then Alt-D
    // The empty chunk settles the Esc as 27 before the letter arrives. Without it the same two
    // bytes would be Alt-D, Ext(32).
    EXPECT_EQ(Feed({"\x1b", "", "d"}).Keys, (Codes{27, 'd'}));
    EXPECT_EQ(Feed({"\x1b", "", "[A"}).Keys, (Codes{27, '[', 'A'}));
    // Sequences cut by the interval: the start is one key of its own.
    EXPECT_EQ(Feed({"\x1b[", ""}).Keys, Ext(0x1A));  // Alt-[
    EXPECT_EQ(Feed({"\x1bO", ""}).Keys, Ext(0x18));  // Alt-O
    // This start is too long to be Alt with one key, so all five bytes become one unknown key. The
    // late "D" then counts as typed.
    EXPECT_EQ(Feed({"\x1b[1;5", "", "D"}).Keys, Unknown() + Codes{'D'});
}

TEST(KeyDecode, AltLettersGiveTheLetterKeysScanCodesInEitherCase)
{
    // The scan codes run along the keyboard's letter rows.
    const struct {
        // The expected scan code is the row's first plus the letter's place in it: "d" is at index
        // 2 of the second row, so 0x1E + 2 = 32, the Alt-D code used above.
        const char* Row;
        int FirstScan;
    } rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    for (const auto& row : rows)
        for (int i = 0; row.Row[i] != '\0'; ++i) {
            char lower = row.Row[i];
            char upper = char(lower - 32);
            EXPECT_EQ(Feed({std::string("\x1b") + lower}).Keys, Ext(row.FirstScan + i)) << lower;
            EXPECT_EQ(Feed({std::string("\x1b") + upper}).Keys, Ext(row.FirstScan + i)) << upper;
        }
}

TEST(KeyDecode, TypedUtf8BecomesTheCodePageByteOrOneUnknownKey)
{
    // Characters are looked up in the PC code page, so the light shade gives 0xB0. The smiley's
    // glyph there has byte 1, which would pass for Ctrl-A, so it is unknown instead. A bad
    // sequence costs only its first byte: after a lone 0xC3 the "A" survives, and the overlong
    // form yields three unknown keys, one per byte.
    const KeyCase cases[] = {
        {"u umlaut", "\xc3\xbc", {0x81}},
        {"light shade", "\xe2\x96\x91", {0xB0}},
        {"no-break space", "\xc2\xa0", {0xFF}},
        {"euro sign", "\xe2\x82\xac", Unknown()},
        {"smiley glyph is not Ctrl-A", "\xe2\x98\xba", Unknown()},
        {"emoji", "\xf0\x9f\x98\x80", Unknown()},
        {"lead byte without continuation",
         "\xc3"
         "A",
         Unknown() + Codes{'A'}},
        {"stray continuation", "\x80", Unknown()},
        {"overlong form", "\xe0\x80\x80", Unknown() + Unknown() + Unknown()},
    };
    for (const KeyCase& c : cases) CheckSplits(c);
    EXPECT_EQ(Feed({"\xc3"}).Keys, Unknown());  // cut off by the end of input
    // Never a bare 0 that would read as an extended prefix.
    for (int b = 0x80; b <= 0xFF; ++b) {
        Decoded d = Feed({std::string(1, char(b))});
        ASSERT_FALSE(d.Keys.empty());
        // Two shapes are allowed: one code that is not 0, or the pair for an unknown key. A reader
        // that met a single 0 would take the next key's code for a scan code.
        EXPECT_TRUE(d.Keys.size() == 1 ? d.Keys[0] != 0 : d.Keys == Unknown()) << b;
    }
}

TEST(KeyDecode, WithoutUtf8HighBytesAreCharactersAsTheyCome)
{
    // With the last field false, 0xE9 is a character at once; in UTF-8 it would be a lead byte
    // waiting for two more.
    constexpr KeyDecodeSetup raw = {nullptr, 0, false};
    CheckSplits({"raw e acute", "\xe9", {0xE9}}, raw);
    CheckSplits({"raw box corner", "\xc9", {0xC9}}, raw);
}

TEST(KeyDecode, SgrAndLegacyMouseReportsAreReportsNotKeys)
{
    struct MouseCase {
        std::string Bytes;
        MouseReport Expected;
    };
    // In the SGR form the final letter tells a press or motion, "M", from a release, "m". The
    // legacy form sends three bytes with 32 added to each, so 32, 42 and 37 stand for code 0,
    // column 10, row 5.
    const MouseCase cases[] = {
        {"\x1b[<0;10;5M", {0, 10, 5, false}},
        {"\x1b[<0;10;5m", {0, 10, 5, true}},
        {"\x1b[<35;120;40M", {35, 120, 40, false}},
        {"\x1b[<2;1;1M", {2, 1, 1, false}},
        {std::string("\x1b[M") + char(32) + char(32 + 10) + char(32 + 5), {0, 10, 5, false}},
    };
    for (const MouseCase& c : cases)
        for (const auto& split : Splits(c.Bytes + "x")) {
            Decoded d = Feed(split);
            // This has to be an ASSERT, since the lines below index the first report.
            ASSERT_EQ(d.Mice.size(), 1u) << c.Bytes.substr(1);
            EXPECT_EQ(d.Mice[0].Code, c.Expected.Code);
            EXPECT_EQ(d.Mice[0].Column, c.Expected.Column);
            EXPECT_EQ(d.Mice[0].Row, c.Expected.Row);
            EXPECT_EQ(d.Mice[0].Release, c.Expected.Release);
            EXPECT_EQ(d.Keys, Codes{'x'});
        }
    EXPECT_EQ(Feed({"\x1b[<0;10M"}).Keys, Unknown());  // two numbers are no report
}

TEST(KeyDecode, SequencesFromTheTerminalDescriptionWinOverTheBuiltInReading)
{
    // The bytes are copied in without a terminator, so Length alone says how many count. The setup
    // keeps a pointer to this array, which must outlive the checks that use it.
    KeySequence extra[2] = {};
    const std::string seqs[2] = {"\x1b[4~", "\x1b[5z"};
    const unsigned char scans[2] = {71, 99};
    for (int i = 0; i < 2; ++i) {
        std::copy(seqs[i].begin(), seqs[i].end(), extra[i].Bytes);
        extra[i].Length = static_cast<unsigned char>(seqs[i].size());
        extra[i].Scan = scans[i];
    }
    const KeyDecodeSetup setup = {extra, 2, true};
    // Read without a description, "\x1b[4~" is End, 79, as in the table of terminals; the
    // description makes it Home, 71.
    CheckSplits({"described Home", "\x1b[4~", Ext(71)}, setup);
    CheckSplits({"described key", "\x1b[5z", Ext(99)}, setup);
    // Keys the description does not name keep their built-in reading.
    CheckSplits({"undescribed End", "\x1b[8~", Ext(79)}, setup);

    // The Linux console's Shift-Tab is Esc Tab: described, it is Shift-Tab.
    KeySequence linuxBackTab{{0x1b, '\t'}, 2, 15};
    CheckSplits({"described Esc Tab", "\x1b\t", Ext(15)}, KeyDecodeSetup{&linuxBackTab, 1, true});
}

TEST(KeyDecode, OnlyWholeSequencesCanBeDescribedKeys)
{
    // Whole means exactly one finished sequence, starting with Esc and with nothing after it.
    // "\x1b[1;5" lacks its final byte and "\x1b[A\x1b" has one too many. "\x1b[" and "\x1bO" are
    // refused as starts of longer sequences, although a timeout turns them into Alt keys.
    const struct {
        std::string Bytes;
        bool Whole;
    } cases[] = {{"\x1b[A", true},
                 {"\x1bOP", true},
                 {"\x1b[1;5D", true},
                 {"\x1b[", false},
                 {"\x1b[1;5", false},
                 {"\x1b[A\x1b", false},
                 {"\x1b"
                  "a",
                  true},
                 {"\x1b\t", true},
                 {"\x1b\x1b", false},
                 {"\x1bO", false},
                 {"\x7f", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsWholeKeySequence(reinterpret_cast<const unsigned char*>(c.Bytes.data()), int(c.Bytes.size())),
                  c.Whole)
            << c.Bytes.substr(1);
}

// --- The emulated mouse driver's pointer. ---

void Report(MousePointer& p, int code, int column, int row, bool release = false)
{
    MousePointerApply(p, {code, column, row, release});
}

TEST(MousePointer, MoveToPlacesThePointerOnePixelBeforeTheCell)
{
    MousePointer p;
    MousePointerReset(p);
    EXPECT_EQ(p.X, 320);
    EXPECT_EQ(p.Y, 100);
    // A cell is 8 pixels each way, so column 40 covers X 312 to 319 and row 13 covers Y 96 to 103.
    // The pointer lands on the last pixel of both, and one more pixel right or down would enter
    // the next cell.
    MousePointerMoveTo(p, 40, 13);
    EXPECT_EQ(p.X, 319);
    EXPECT_EQ(p.Y, 103);
    EXPECT_EQ(p.X / 8, 39);
    EXPECT_EQ(p.Y / 8, 12);
    MousePointerMoveTo(p, 0, 0);  // the driver keeps the pointer on the screen
    EXPECT_EQ(p.X, 0);
    EXPECT_EQ(p.Y, 0);
}

TEST(MousePointer, ReportsMoveItByTheDistanceTheRealPointerMoved)
{
    MousePointer p;
    MousePointerReset(p);
    MousePointerMoveTo(p, 40, 13);
    Report(p, 35, 60, 20);  // the first report only fixes where the real pointer is
    EXPECT_EQ(p.X, 319);
    EXPECT_EQ(p.Y, 103);
    Report(p, 35, 60, 19);  // one cell up: 8 pixels
    EXPECT_EQ(p.Y / 8, 11);
    // Moving the pointer does not touch the remembered place of the real one, row 19. The next
    // report, row 21, therefore counts as two cells: 103 + 16 = 119.
    MousePointerMoveTo(p, 40, 13);
    Report(p, 35, 60, 21);  // two cells down from the last report: 16 pixels
    EXPECT_EQ(p.Y, 119);
    EXPECT_EQ(p.Y / 8, 14);
    Report(p, 35, 63, 21);  // three cells right
    EXPECT_EQ(p.X / 8, 42);
    // From column 63 to 1 is 62 cells, or 496 pixels, which would take X from 343 to -153.
    Report(p, 35, 1, 21);  // far left: clamped at the edge
    EXPECT_EQ(p.X, 0);
}

TEST(MousePointer, ButtonsFollowPressesAndReleases)
{
    MousePointer p;
    MousePointerReset(p);
    Report(p, 0, 5, 5);
    EXPECT_EQ(p.Buttons, MouseLeft);
    Report(p, 2, 5, 5);
    EXPECT_EQ(p.Buttons, MouseBoth);
    // Motion adds 32 to the button's code, so 32 is a drag with button 0 and must not count as a
    // new press or drop the right button.
    Report(p, 32, 6, 5);  // dragging with the left button keeps both down
    EXPECT_EQ(p.Buttons, MouseBoth);
    Report(p, 0, 6, 5, true);
    EXPECT_EQ(p.Buttons, MouseRight);
    Report(p, 64, 6, 5);  // the wheel is no button
    EXPECT_EQ(p.Buttons, MouseRight);
    // 35 is motion, 32, plus 3 for no button.
    Report(p, 35, 7, 5);  // motion with nothing held: a lost release is forgotten
    EXPECT_EQ(p.Buttons, MouseNone);
    Report(p, 0, 7, 5);
    Report(p, 3, 7, 5);  // the legacy release of every button
    EXPECT_EQ(p.Buttons, MouseNone);
}

TEST(MousePointer, AClickWhosePressAndReleaseArriveTogetherIsReadOnce)
{
    MousePointer p;
    MousePointerReset(p);
    Report(p, 0, 5, 5);
    Report(p, 0, 5, 5, true);  // released before anyone looked
    EXPECT_EQ(p.Buttons, MouseNone);
    // A press is remembered until it is taken, so the click is not lost although Buttons is
    // already empty. Taking it clears it, and the second call finds nothing.
    EXPECT_EQ(MousePointerTakeButtons(p), MouseLeft);
    EXPECT_EQ(MousePointerTakeButtons(p), MouseNone);
    Report(p, 2, 5, 5);  // held: read as long as it is down
    EXPECT_EQ(MousePointerTakeButtons(p), MouseRight);
    EXPECT_EQ(MousePointerTakeButtons(p), MouseRight);
}

}  // namespace
