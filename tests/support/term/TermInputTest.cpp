// The terminal reader on a pipe: how long a lone Esc waits for the rest of a
// sequence that arrives split over a slow line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/term/Keys.h"

namespace {

class TermInputTest : public ::testing::Test {
protected:
    int Ends[2] = {-1, -1};
    int SavedStdin = -1;

    void SetUp() override
    {
        ASSERT_EQ(pipe(Ends), 0);
        SavedStdin = dup(STDIN_FILENO);
        dup2(Ends[0], STDIN_FILENO);
    }

    void TearDown() override
    {
        dup2(SavedStdin, STDIN_FILENO);
        close(SavedStdin);
        close(Ends[0]);
        close(Ends[1]);
    }

    // Waits (bounded) until the reader has taken everything written so far.
    bool WaitUntilRead()
    {
        for (int pass = 0; pass < 2000; ++pass) {
            int left = -1;
            if (ioctl(Ends[1], FIONREAD, &left) == 0 && left == 0) return true;
            poll(nullptr, 0, 1);
        }
        return false;
    }
};

// The rest of a cursor key comes only after the reader has taken the Esc
// (as over a slow modem line): within the Esc wait it is still one key.
TEST_F(TermInputTest, TheRestOfASequenceSoonAfterItsEscIsStillOneKey)
{
    std::thread line([this] {
        if (write(Ends[1], "\x1b", 1) == 1 && WaitUntilRead()) {
            EXPECT_EQ(write(Ends[1], "[A", 2), 2);
        }
    });
    EXPECT_EQ(ReadRawKey(), 0);
    EXPECT_EQ(ReadRawKey(), ScanUp);
    line.join();
}

// An Esc that nothing follows is Esc, once the wait is over.
TEST_F(TermInputTest, AnEscAloneIsEscAfterTheWait)
{
    ASSERT_EQ(write(Ends[1], "\x1b", 1), 1);
    EXPECT_EQ(ReadRawKey(), 27);
}

}  // namespace
