// The platform clock: local date and time as DOS reported them.
#pragma once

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
