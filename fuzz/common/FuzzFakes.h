// Stand-ins for the console and the activity log, linked into fuzz targets
// in place of the real ones: nothing reaches the terminal or a log file,
// and a target can read back what would have been written.
#pragma once

#include <string>
#include <vector>

namespace FuzzFakes {

// Everything written to standard output since the last Clear().
extern std::string Console;
// The texts passed to WriteLogEntry since the last Clear(), in order.
extern std::vector<std::string> LogEntries;

void Clear();

// A fresh directory under /tmp made drive C:, with its root as the current
// directory; made once per process, removed at exit. The host working
// directory is left alone: libFuzzer's corpus paths are relative to it.
const std::string& ScratchDrive();

}  // namespace FuzzFakes
