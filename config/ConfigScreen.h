// The configuration mode: notice screen, the 13-field settings form, the
// corrections, the write-back into the executable. Never returns.
#pragma once

[[noreturn]] void RunConfigScreen();

#include "support/text/Text.h"

// The corrections made to the edited texts before they are saved: a carrier
// switch that does not start with "Y" or "N" becomes "N1", and a last
// character "9" or "0" turns the second character into "1"; a log level
// other than exactly "1", "2" or "3" becomes "3".
void CorrectCarrierCheck(Str& text);
void CorrectLogLevel(Str& text);
