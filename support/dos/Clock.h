// The platform clock: local date and time as DOS reported them.
#pragma once

#include "support/text/Text.h"

struct DosDate {
    int Year;       // full year, such as 1992
    int Month;      // 1..12
    int Day;        // 1..31
    int DayOfWeek;  // 0 = Sunday .. 6 = Saturday
};

struct DosTime {
    int Hour;    // 0..23
    int Minute;  // 0..59
    int Second;  // 0..59
};

DosDate GetDate();
DosTime GetTime();

// Today's date in words, such as "Sunday January 5, 1992".
Str LongDate();
