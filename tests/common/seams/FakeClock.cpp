#include "tests/common/seams/FakeClock.h"

FakeClockRecord FakeClock;

DosDate GetDate() { return FakeClock.Date; }
DosTime GetTime() { return FakeClock.Time; }
