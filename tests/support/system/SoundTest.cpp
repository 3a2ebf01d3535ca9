// The speaker's timing: a pause lasts at least as long as asked, since the
// alarms and the form's tone rely on how long they take.
#include <gtest/gtest.h>

#include <chrono>

#include "support/system/Sound.h"

namespace {

TEST(SoundTest, PauseLastsAtLeastAsLongAsAsked)
{
    for (int ms : {1, 20, 60}) {
        auto start = std::chrono::steady_clock::now();
        Pause(ms);
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(took.count(), ms * 1000) << ms << " ms";
    }
}

}  // namespace
