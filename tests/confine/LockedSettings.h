// The operator's settings file for the tests, written so that the running
// account cannot change it (the file 0444, its directory 0555), as the
// shell demands of it whoever runs the tests.
#pragma once

#include <string>
#include <sys/stat.h>

#include "support/confine/ConfineSettings.h"
#include "tests/pty/PtyHarness.h"

namespace Confined {

// Gives the directory its write bit back (to write again, or be removed).
inline void UnlockSettings(const std::string& directory)
{
    chmod(directory.c_str(), 0755);
    chmod((directory + "/" + ConfineSettingsName).c_str(), 0644);
}

inline bool WriteLockedSettings(const std::string& directory, const std::string& text)
{
    UnlockSettings(directory);
    std::string file = directory + "/" + ConfineSettingsName;
    bool written = Pty::WriteFile(file, text);
    chmod(file.c_str(), 0444);
    chmod(directory.c_str(), 0555);
    return written;
}

}  // namespace Confined
