/*
 * Breaks the system clock's time into local parts for DosDate and DosTime.
 */
#include "support/dos/Clock.h"

#include <ctime>

namespace {

std::tm LocalNow()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return parts;
}

}  // namespace

DosDate GetDate()
{
    std::tm t = LocalNow();
    // tm_year 92 with tm_mon 0 gives 1992, month 1.
    return DosDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

DosTime GetTime()
{
    std::tm t = LocalNow();
    return DosTime{t.tm_hour, t.tm_min, t.tm_sec};
}
