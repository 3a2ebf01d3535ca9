/*
 * Keeps one absolute deadline on the monotonic clock and works out the time left at each call.
 */
#include "support/system/SessionDeadline.h"

#include <ctime>

namespace {

struct SessionDeadlineStateRecord {
    std::int64_t AtMs = 0;  // 0: no time limit
};

SessionDeadlineStateRecord SessionDeadlineState;

}  // namespace

std::int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetSessionDeadline(std::int64_t atMs) { SessionDeadlineState.AtMs = atMs; }

std::int64_t SessionMsLeft()
{
    if (SessionDeadlineState.AtMs == 0) return -1;
    std::int64_t left = SessionDeadlineState.AtMs - MonotonicMs();
    // Never negative once late, since -1 means no limit: 500 ms past the deadline gives 0.
    return left > 0 ? left : 0;
}

bool SessionTimeUp() { return SessionMsLeft() == 0; }
