// A fixed clock for tests: linked instead of the real one, it answers
// GetDate and GetTime from this record, which a test sets before it logs.
#pragma once

#include "support/dos/Clock.h"

struct FakeClockRecord {
    DosDate Date{1992, 1, 5, 0};  // Sunday January 5, 1992
    DosTime Time{9, 7, 0};
};

extern FakeClockRecord FakeClock;
