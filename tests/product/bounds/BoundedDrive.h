// A drive whose shell is a copy of belkarn with the operator's belkarn.conf
// beside it (written so that no account may change it), for the tests of
// the bounds; the copy's session registry is removed again at the end.
#pragma once

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/system/SessionRegistry.h"
#include "tests/common/fixtures/LockedSettings.h"
#include "tests/common/harness/ShellDrive.h"

namespace Bounds {

struct BoundedDrive : Pty::ShellDrive {
    std::string Bin;

    // withInterpreter as for ShellDrive: false runs the bundled interpreter.
    explicit BoundedDrive(const std::string& settings, bool withInterpreter = true) : ShellDrive(withInterpreter)
    {
        std::string error;
        Made = UsePatchedShell({}, error);
        Bin = Scratch / "bin";
        Made = Made && Confined::WriteLockedSettings(Bin, settings);
    }

    ~BoundedDrive()
    {
        std::error_code ignored;
        std::filesystem::remove_all(RegistryDir(), ignored);
        Confined::UnlockSettings(Bin);
    }

    // The directory the copy's sessions register in.
    std::string RegistryDir() const
    {
        char real[PATH_MAX];
        char dir[PATH_MAX];
        if (realpath(Exe.c_str(), real) == nullptr || !RegistryDirFor(RegistryBase, real, dir, sizeof dir)) return "";
        return dir;
    }

    bool Made = false;
};

}  // namespace Bounds
