// The configuration mode: notice screen, the 13-field settings form, the
// corrections, the write-back into the executable. Never returns.
#pragma once

[[noreturn]] void RunConfigScreen();
