// The drive-sanity rule as a table: which start directories cannot serve as
// drive C:, judged by real paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/dos/DriveCheck.h"

namespace {

namespace fs = std::filesystem;

// Lays out a scratch tree under /tmp, then asks CheckDriveRoot about each pair of start directory
// and programs directory in a table. Links out of the tree let one path reach "/" by another name,
// and put system directories inside a drive that must still pass. The tree is removed at the end.
TEST(DriveCheck, RootsSystemDirectoriesAndTheProgramsAreNoDrive)
{
    char pattern[] = "/tmp/belkarn-drivecheck-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Resolved first, so the paths built from it hold no link even where /tmp is one itself.
    const fs::path scratch = fs::canonical(pattern);
    fs::create_directories(scratch / "drive/bin");
    fs::create_directories(scratch / "elsewhere/bin");
    fs::create_directory_symlink("/usr", scratch / "drive/usr");   // an operator's link: no matter
    fs::create_directory_symlink("/etc", scratch / "drive/etc");
    fs::create_directory_symlink("/", scratch / "toroot");
    const std::string drive = (scratch / "drive").string();
    struct Case {
        std::string Root;
        std::string Programs;
        DriveFault Want;
    };
    const Case cases[] = {
        {"/", "", DriveFault::IsRoot},
        {(scratch / "toroot").string(), "", DriveFault::IsRoot},   // "/" by another name
        {"/usr", "", DriveFault::HoldsSystemDirectory},
        {"/etc", "", DriveFault::HoldsSystemDirectory},
        {drive, (scratch / "drive/bin").string(), DriveFault::HoldsPrograms},
        {drive, drive, DriveFault::HoldsPrograms},
        {(scratch / "drive/bin").string(), (scratch / "drive").string(), DriveFault::None},  // below them is fine
        {drive, (scratch / "elsewhere/bin").string(), DriveFault::None},
        {drive, "", DriveFault::None},
        {"/usr/share", "", DriveFault::None},                      // inside a system directory, holding none
        {(scratch / "missing").string(), "", DriveFault::None},
    };
    // An empty Programs goes in as a null pointer, meaning no programs directory is given.
    for (const Case& c : cases)
        EXPECT_EQ(CheckDriveRoot(c.Root.c_str(), c.Programs.empty() ? nullptr : c.Programs.c_str()), c.Want)
            << c.Root << " with programs in " << c.Programs;
    EXPECT_STREQ(DriveFaultText(DriveFault::HoldsPrograms), "holds the directory of Belkarn's own programs");
    // remove_all deletes the links themselves and does not follow them, so /usr, /etc and "/" stay
    // untouched.
    fs::remove_all(scratch);
}

}  // namespace
