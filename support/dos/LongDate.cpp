// Today's date in words, from the platform clock.
#include "support/dos/Clock.h"

#include "support/text/TextOps.h"

namespace {

constexpr const char* DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

}  // namespace

// Builds text of the form "Monday March 4, 2024", with no comma after the day's name and no
// leading zero expected.
Str LongDate()
{
    DosDate d = GetDate();
    Str out;
    out.Append(DayNames[d.DayOfWeek % 7]);
    out.Append(' ');
    // Months count from 1: 1 gives index 0, 12 gives 23 % 12 = 11.
    out.Append(MonthNames[(d.Month + 11) % 12]);
    out.Append(' ');
    out.Append(IntToText(d.Day));
    out.Append(", ");
    out.Append(IntToText(d.Year));
    return out;
}
