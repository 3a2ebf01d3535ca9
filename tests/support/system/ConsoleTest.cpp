// The real shell-mode console: standard input replaced by a pipe or a
// pseudo-terminal, standard output by a pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "support/system/Console.h"
#include "support/system/TypeAhead.h"
#include "support/text/KeySequence.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    int SavedStdin = -1;
    int SavedStdout = -1;

    void SetUp() override
    {
        SavedStdin = dup(STDIN_FILENO);
        SavedStdout = dup(STDOUT_FILENO);
    }

    void TearDown() override
    {
        dup2(SavedStdin, STDIN_FILENO);
        dup2(SavedStdout, STDOUT_FILENO);
        close(SavedStdin);
        close(SavedStdout);
    }

    // Standard input from a pipe holding bytes, written and closed.
    void StdinFrom(const std::string& bytes)
    {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(ends[1]);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
    }

    // Every byte handed out until the line is lost (bounded, so a fault
    // cannot hang the test).
    std::string DrainLine(bool watch)
    {
        std::string got;
        ConsoleLineBegin(watch);
        for (int pass = 0; pass < 1000 && !ConsoleLineLost(); ++pass) {
            unsigned char b = PollConsoleByte();
            if (b != 0) got += char(b);
        }
        ConsoleLineEnd();
        return got;
    }
};

TEST_F(ConsoleTest, LineFeedsBecomeCarriageReturnsUnlessTheyFollowOne)
{
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"dir\n", "dir\r"}, {"dir\r\nver\r\n", "dir\rver\r"}, {"a\n\nb", "a\r\rb"}, {"a\r\r\n\n", "a\r\r\r"},
        {"\n", "\r"},
    };
    for (const Row& r : rows) {
        StdinFrom(r.in);
        ConsoleStartup();
        EXPECT_EQ(DrainLine(false), r.out) << r.in;
        EXPECT_TRUE(ConsoleLineLost()) << "end of input is a lost line";
    }
}

// A key the terminal sends as a sequence is not a character: its Esc comes
// out (the line ignores Esc), the rest of it not at all; a byte that cannot
// continue a sequence ends it and comes out itself.
TEST_F(ConsoleTest, KeySequencesGiveNoCharactersButTheirEsc)
{
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"di\x1b[A\x1b[Dr\r", "di\x1b\x1br\r"},  // the arrows (CSI)
        {"\x1bOPa",
         "\x1b"
         "a"},  // F1 (SS3)
        {"\x1b[1;5Cb",
         "\x1b"
         "b"},  // Ctrl-Right: parameters
        {"\x1b[15~c",
         "\x1b"
         "c"},  // F5
        {"\x1b[[Ad",
         "\x1b"
         "d"},  // F1 on the Linux console
        {"\x1b[<0;10;5Me",
         "\x1b"
         "e"},  // a private parameter (an SGR mouse report)
        {"\x1b\x1b[Af",
         "\x1b\x1b"
         "f"},                         // Esc, then a sequence
        {"\x1bxg", "\x1bxg"},          // Esc and a letter: no sequence
        {"\x1b[12\rh", "\x1b\rh"},     // broken off by Enter, which still ends the line
        {"\x1b[1\xe9i", "\x1b\xe9i"},  // broken off by a byte from 80h
        {"\x1b", "\x1b"},              // Esc alone, at the end of input
    };
    for (const Row& r : rows) {
        StdinFrom(r.in);
        ConsoleStartup();
        EXPECT_EQ(DrainLine(false), r.out) << r.in.substr(1);
    }
}

// A sequence comes from a terminal at once: a "[" typed after a pause that
// follows an Esc is a character, and nothing waited for it.
TEST_F(ConsoleTest, AnEscTypedAloneIsHandedOutAtOnceAndWhatFollowsLaterIsItsOwnKey)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    ConsoleStartup();
    ConsoleLineBegin(false);  // waits without limit
    ASSERT_EQ(write(ends[1], "\x1b", 1), 1);
    EXPECT_EQ(PollConsoleByte(), 0x1B);
    usleep((EscWaitMs + 20) * 1000);  // longer than a terminal takes between a sequence's bytes
    ASSERT_EQ(write(ends[1], "[A", 2), 2);
    close(ends[1]);
    std::string got;
    for (int pass = 0; pass < 100 && !ConsoleLineLost(); ++pass)
        if (unsigned char b = PollConsoleByte()) got += char(b);
    ConsoleLineEnd();
    EXPECT_EQ(got, "[A");
}

TEST_F(ConsoleTest, CarriageReturnLineFeedSplitAcrossTwoLinesStillPairs)
{
    StdinFrom("a\r\nb");
    ConsoleStartup();
    ConsoleLineBegin(false);
    std::string first;
    while (first.empty() || first.back() != '\r') first += char(PollConsoleByte());
    ConsoleLineEnd();
    EXPECT_EQ(first, "a\r");
    EXPECT_EQ(DrainLine(false), "b") << "the LF left behind by the first line is dropped";
}

TEST_F(ConsoleTest, RawModeOnlyWhileALineIsReadAndAHangUpIsALostLine)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    dup2(slave, STDIN_FILENO);
    termios original{};
    tcgetattr(slave, &original);
    ConsoleStartup();
    ConsoleLineBegin(true);
    termios raw{};
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "the shell's own CR LF goes out as written";
    ASSERT_EQ(write(master, "\x03\x13\r", 3), 3);
    std::string got;
    for (int pass = 0; pass < 500 && got.size() < 3; ++pass)
        if (unsigned char b = PollConsoleByte()) got += char(b);
    EXPECT_EQ(got, "\x03\x13\r") << "Ctrl-C, Ctrl-S and Enter arrive as bytes";
    EXPECT_EQ(PollConsoleByte(), 0) << "a watched carrier: the poll returns with no key";
    EXPECT_FALSE(ConsoleLineLost());
    ConsoleLineEnd();
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_oflag, original.c_oflag);
    // The other side hangs up while the next line is read.
    ConsoleLineBegin(false);
    close(master);
    for (int pass = 0; pass < 500 && !ConsoleLineLost(); ++pass) PollConsoleByte();
    EXPECT_TRUE(ConsoleLineLost());
    ConsoleLineEnd();
    close(slave);
}

TEST_F(ConsoleTest, WriteToAHungUpTerminalIsALostLineNotARunTimeError)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    ConsoleStartup();
    close(master);
    StdWrite("NO CARRIER PRESENT!");
    StdWriteLn();
    dup2(SavedStdout, STDOUT_FILENO);
    EXPECT_TRUE(ConsoleLineLost());
    close(slave);
}

TEST_F(ConsoleTest, HangUpSignalBeforeThePollStillEndsTheLine)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);  // the writer stays open: no end of input
    dup2(ends[0], STDIN_FILENO);
    ConsoleStartup();
    ConsoleLineBegin(false);  // waits without limit
    raise(SIGHUP);            // held back until the poll starts
    EXPECT_EQ(PollConsoleByte(), 0);
    EXPECT_TRUE(ConsoleLineLost());
    ConsoleLineEnd();
    close(ends[0]);
    close(ends[1]);
}

TEST_F(ConsoleTest, BreakSignalRestoresTheTerminalAndEndsWith255)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios original{};
    tcgetattr(slave, &original);
    EXPECT_EXIT(
        {
            dup2(slave, STDIN_FILENO);
            ConsoleStartup();
            ConsoleLineBegin(false);
            raise(SIGTERM);
        },
        ::testing::ExitedWithCode(255), "");
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    close(master);
    close(slave);
}

TEST_F(ConsoleTest, FailedWriteToStandardOutputIsRunTimeError101)
{
    EXPECT_EXIT(
        {
            ConsoleStartup();
            int ends[2];
            if (pipe(ends) != 0) std::abort();
            close(ends[0]);
            dup2(ends[1], STDOUT_FILENO);
            StdWrite("C:\\>");
        },
        ::testing::ExitedWithCode(101), "Runtime error 101 at StdWrite");
}

TEST_F(ConsoleTest, WritesGoOutWholeWithCrLfLineEnds)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    ConsoleStartup();
    StdWrite("C:\\>");
    StdWriteChar('x');
    StdWriteRaw("\b \b", 3);
    StdWriteLn();
    dup2(SavedStdout, STDOUT_FILENO);
    char buffer[64] = {};
    ssize_t got = read(ends[0], buffer, sizeof buffer);
    close(ends[0]);
    EXPECT_EQ(std::string(buffer, std::size_t(got > 0 ? got : 0)), "C:\\>x\b \b\r\n");
}

// The record of type-ahead: each byte the shell reads comes out in the mode
// in which it arrived, first in first out, after another reader (a child)
// took bytes from the front.
TEST(TypeAheadTest, EachByteReadKnowsTheModeItArrivedIn)
{
    struct Sync {
        int Pending;
        bool Cooked;
    };
    struct Row {
        const char* Name;
        std::vector<Sync> Syncs;
        std::string Taken;
    };  // C cooked, R raw
    const Row rows[] = {
        {"typed while a child ran", {{3, true}}, "CCCRR"},
        {"typed raw, then while a child ran", {{2, false}, {5, true}}, "RRCCCR"},
        {"typed cooked, then raw", {{2, true}, {3, false}}, "CCRR"},
        {"a child read two raw bytes", {{4, false}, {2, true}}, "RRR"},
        {"a child read past the raw bytes", {{2, false}, {1, true}}, "RR"},
        {"nothing typed ahead", {{0, true}, {0, false}}, "RR"},
    };
    for (const Row& r : rows) {
        TypeAheadReset();
        for (const Sync& sync : r.Syncs) TypeAheadSync(sync.Pending, sync.Cooked);
        std::string taken;
        for (std::size_t i = 0; i < r.Taken.size(); ++i) taken += TypeAheadTake() ? 'C' : 'R';
        EXPECT_EQ(taken, r.Taken) << r.Name;
    }
}

}  // namespace
