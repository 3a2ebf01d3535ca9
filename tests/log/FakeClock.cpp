/*
 * Date and time are copied from one global record, so time stands still until a test changes it.
 */
#include "tests/log/FakeClock.h"

FakeClockRecord FakeClock;

DosDate GetDate() { return FakeClock.Date; }
DosTime GetTime() { return FakeClock.Time; }
