// Path canonicalisation and lookup inside the drive, devices, the current
// directory and directory scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "support/dos/DosError.h"
#include "support/dos/DosPath.h"
#include "support/text/Ascii.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

DosResolved Resolve(const std::string& path)
{
    DosResolved r;
    ResolveDosPath(Str(path), r);
    return r;
}

// Waits (bounded) until the directory last changed long enough ago that a
// read of it keeps its summary (the layer keeps none of a directory changed
// within a clock tick of the read).
bool Settled(const std::string& dir)
{
    for (int pass = 0; pass < 400; ++pass) {
        struct stat st {};
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (stat(dir.c_str(), &st) != 0) return false;
        double age = double(now.tv_sec - st.st_ctim.tv_sec) + double(now.tv_nsec - st.st_ctim.tv_nsec) / 1e9;
        if (age > (st.st_ctim.tv_nsec % 1000000 != 0 ? 0.03 : 2.1)) return true;
        poll(nullptr, 0, 10);
    }
    return false;
}

// True when the path layer keeps a summary of the host directory.
bool SummaryKept(const std::string& dir)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return false;
    for (int i = 0; i < DosSummaryCount(); ++i)
        if (DosSummaryAt(i).Inode == st.st_ino && DosSummaryAt(i).Device == st.st_dev) return true;
    return false;
}

class PathTest : public DriveTest {
protected:
    void SetUp() override
    {
        DriveTest::SetUp();
        MakeDir("up/sub");
        MakeFile("up/file.txt");
        ASSERT_EQ(ChangeCurrentDir(Str("\\UP")), 0);
    }
};

struct CanonicalCase {
    const char* Input;
    int Error;
    const char* DosPath;  // nullptr: not checked
};

TEST_F(PathTest, CanonicalisesInDosTerms)
{
    // The current directory is C:\UP.
    constexpr CanonicalCase cases[] = {
        {"\\", 0, "C:\\"},
        {"C:\\", 0, "C:\\"},
        {"C:", 0, "C:\\UP"},
        {"c:sub", 0, "C:\\UP\\SUB"},
        {"C:..", 0, "C:\\"},
        {"..", 0, "C:\\"},
        {"\\..\\..", 0, "C:\\"},
        {"..\\..\\..\\up\\sub", 0, "C:\\UP\\SUB"},
        {"...", 3, nullptr},
        {".TXT", 3, nullptr},
        {"\\up\\.hidden", 3, nullptr},
        {".up\\file.txt", 3, nullptr},
        {"FILE.", 2, "C:\\UP\\FILE."},
        {"c:\\up\\sub", 0, "C:\\UP\\SUB"},
        {"/up/sub/", 0, "C:\\UP\\SUB"},
        {"\\\\UP//.\\SUB\\..\\sub", 0, "C:\\UP\\SUB"},
        {"NEW.TXT", 2, "C:\\UP\\NEW.TXT"},
        {"nosuch\\..\\file.txt", 0, "C:\\UP\\FILE.TXT"},
        {"\\nosuch\\file.txt", 3, nullptr},
        {"...\\file.txt", 3, nullptr},
        {"file.txt\\x", 3, nullptr},
        {"D:\\", 15, nullptr},
        {"d:file.txt", 15, nullptr},
        {"D:", 15, nullptr},
        {"1:\\", 15, nullptr},
    };
    for (const CanonicalCase& c : cases) {
        DosResolved r = Resolve(c.Input);
        EXPECT_EQ(r.Error, c.Error) << c.Input;
        if (c.DosPath != nullptr) {
            EXPECT_EQ(std::string(r.DosPath.View()), c.DosPath) << c.Input;
        }
    }
}

// Anchored at the root whatever is current (the fixture's current
// directory is C:\UP): a relative path names its file from the root.
TEST_F(PathTest, AnchorsARelativePathAtTheDriveRoot)
{
    const struct {
        const char* Path;
        const char* Anchored;
    } cases[] = {
        {"QUICKBBS\\SYSTEM.LOG", "C:\\QUICKBBS\\SYSTEM.LOG"},
        {"c:quickbbs\\..\\logs\\a.log", "C:\\LOGS\\A.LOG"},
        {"C:\\UP\\FILE.TXT", "C:\\UP\\FILE.TXT"},
        {"\\up\\file.txt", "\\up\\file.txt"},
        {"NUL", "NUL"},
        {"logs\\con.log", "logs\\con.log"},
        {"", ""},
        {"D:SYSTEM.LOG", "D:SYSTEM.LOG"},
        {".LOG", ".LOG"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(AnchoredDosPath(Str(c.Path)).View()), c.Anchored) << c.Path;
    EXPECT_EQ(Resolve(std::string(AnchoredDosPath(Str("file.txt")).View())).Error, 2)
        << "C:\\FILE.TXT, not C:\\UP\\FILE.TXT";
}

TEST_F(PathTest, ResolvesToHostObjects)
{
    DosResolved dir = Resolve("SUB");
    EXPECT_TRUE(dir.Exists);
    EXPECT_TRUE(dir.IsDirectory);
    EXPECT_EQ(std::string(dir.HostPath), Host("up/sub"));

    DosResolved file = Resolve("\\UP\\FILE.TXT");
    EXPECT_TRUE(file.Exists);
    EXPECT_FALSE(file.IsDirectory);
    EXPECT_EQ(std::string(file.HostPath), Host("up/file.txt"));

    // A missing last name says where it would be created, in lower case.
    DosResolved missing = Resolve("SUB\\New.Txt");
    EXPECT_EQ(missing.Error, 2);
    EXPECT_FALSE(missing.Exists);
    EXPECT_EQ(std::string(missing.HostPath), Host("up/sub/new.txt"));

    DosResolved top = Resolve("\\");
    EXPECT_TRUE(top.IsDirectory);
    EXPECT_EQ(std::string(top.HostPath), std::string(DriveRootHostPath()));
}

TEST_F(PathTest, ResolvingIntoItsOwnDosPathIsSafe)
{
    DosResolved r;
    r.DosPath = Str("sub");
    EXPECT_EQ(ResolveDosPath(r.DosPath, r), 0);
    EXPECT_EQ(r.DosPath, "C:\\UP\\SUB");
}

TEST_F(PathTest, CanonicalPathIsLimitedTo255Characters)
{
    std::string fits = "\\" + std::string(252, 'A');  // "C:\" + 252 = 255
    EXPECT_EQ(Resolve(fits).Error, 2);
    EXPECT_EQ(Resolve(fits).DosPath.Size(), 255u);
    EXPECT_EQ(Resolve("\\" + std::string(253, 'A')).Error, 3);
    // Relative to C:\UP: "C:\UP\" and 249 characters fit, 250 do not.
    EXPECT_EQ(Resolve(std::string(249, 'A')).Error, 2);
    EXPECT_EQ(Resolve(std::string(250, 'A')).Error, 3);
    // A name holding a NUL byte names nothing.
    EXPECT_EQ(Resolve(std::string("fi\0le", 5)).Error, 3);
}

TEST_F(DriveTest, CaseInsensitiveLookupPrefersExactThenByteOrder)
{
    MakeFile("Readme", "first");
    MakeFile("readME", "second");
    MakeDir("DATA");
    MakeDir("Data");
    MakeFile("DATA/x", "upper");
    MakeFile("Data/x", "mixed");

    EXPECT_EQ(std::string(Resolve("readME").HostPath), Host("readME"));
    EXPECT_EQ(std::string(Resolve("README").HostPath), Host("Readme"));  // 'R' sorts before 'r'
    EXPECT_EQ(std::string(Resolve("readme").HostPath), Host("Readme"));
    EXPECT_EQ(std::string(Resolve("data\\X").HostPath), Host("DATA/x"));
    EXPECT_EQ(std::string(Resolve("Data\\X").HostPath), Host("Data/x"));

    // The current directory keeps the host's spelling: after entering Data,
    // relative names stay in Data although DATA sorts first.
    ASSERT_EQ(ChangeCurrentDir(Str("Data")), 0);
    EXPECT_EQ(GetCurrentDir(), "C:\\DATA");
    EXPECT_EQ(std::string(Resolve("X").HostPath), Host("Data/x"));
}

// The rule, for every mix of case variants a directory may hold and every
// spelling asked for: the exact spelling wins, else the variant first in
// byte order, whatever spelling the layer tries first, and whether it
// decides by reading the directory (just changed: nothing kept) or from what
// it keeps of it once the directory has settled: its summary, or its index
// where 200 more capitalised names leave no room for a summary.
TEST_F(DriveTest, TheLookupRuleHoldsForEveryMixOfCaseVariants)
{
    const std::vector<std::string> variants = {"NOTES.TXT", "Notes.txt", "nOTES.TXT", "notes.txt"};
    const std::vector<std::string> asked = {"NOTES.TXT", "notes.txt", "Notes.txt", "NoTeS.tXt"};
    for (int filler : {0, 200}) {
        auto dirOf = [filler](int set) { return "mix" + std::to_string(filler) + "_" + std::to_string(set); };
        auto check = [&](int set, const char* how) {
            std::vector<std::string> present;
            for (std::size_t v = 0; v < variants.size(); ++v)
                if (set & (1 << v)) present.push_back(variants[v]);
            for (const std::string& name : asked) {
                bool exact = std::find(present.begin(), present.end(), name) != present.end();
                std::string expected = exact ? name : *std::min_element(present.begin(), present.end());
                DosResolved r = Resolve(dirOf(set) + "\\" + name);
                SCOPED_TRACE(std::string(how) + " filler " + std::to_string(filler) + " set " + std::to_string(set) +
                             " " + name);
                EXPECT_EQ(r.Error, 0);
                EXPECT_EQ(std::string(r.HostPath), Host(dirOf(set) + "/" + expected));
            }
        };
        for (int set = 1; set < 16; ++set) {
            MakeDir(dirOf(set));
            for (std::size_t v = 0; v < variants.size(); ++v)
                if (set & (1 << v)) MakeFile(dirOf(set) + "/" + variants[v]);
            for (int i = 0; i < filler; ++i) MakeFile(dirOf(set) + "/FILE" + std::to_string(i) + ".DAT");
        }
        for (int set = 1; set < 16; ++set) check(set, "read");
        for (int set = 1; set < 16; ++set) {
            ASSERT_TRUE(Settled(Host(dirOf(set))));
            Resolve(dirOf(set) + "\\NOSUCH");
            ASSERT_EQ(SummaryKept(Host(dirOf(set))), filler == 0) << set;
            check(set, filler == 0 ? "summary" : "index");
        }
    }
}

// A kept summary is used only while its directory is as it was: a variant
// made, or taken away, since is seen at once.
TEST_F(DriveTest, AKeptSummaryGivesWayWhenItsDirectoryChanges)
{
    MakeDir("d");
    MakeFile("d/readme.txt");
    ASSERT_TRUE(Settled(Host("d")));
    EXPECT_EQ(std::string(Resolve("D\\README.TXT").HostPath), Host("d/readme.txt"));
    EXPECT_EQ(Resolve("D\\MISSING.TXT").Error, 2);
    ASSERT_TRUE(SummaryKept(Host("d")));
    MakeFile("d/ReadMe.txt");  // comes before readme.txt in byte order
    MakeFile("d/Missing.txt");
    EXPECT_EQ(std::string(Resolve("D\\README.TXT").HostPath), Host("d/ReadMe.txt"));
    EXPECT_EQ(std::string(Resolve("D\\MISSING.TXT").HostPath), Host("d/Missing.txt"));
    ASSERT_TRUE(Settled(Host("d")));
    EXPECT_EQ(std::string(Resolve("D\\README.TXT").HostPath), Host("d/ReadMe.txt"));
    std::filesystem::remove(Host("d/ReadMe.txt"));
    std::filesystem::remove(Host("d/Missing.txt"));
    EXPECT_EQ(std::string(Resolve("D\\README.TXT").HostPath), Host("d/readme.txt"));
    EXPECT_EQ(Resolve("D\\MISSING.TXT").Error, 2);
    EXPECT_EQ(std::string(Resolve("D\\MISSING.TXT").HostPath), Host("d/missing.txt"));
}

// A directory whose capitalised names do not fit a summary gets an index of
// them: it answers by the rule, lists one name without a read of the whole
// directory, and gives way as soon as the directory changes.
TEST_F(DriveTest, ADirectoryTooFullOfCapitalsForASummaryGetsAnIndex)
{
    MakeDir("caps");
    for (int i = 0; i < 200; ++i) MakeFile("caps/FILE" + std::to_string(i) + ".DAT");
    MakeFile("caps/Mixed.Txt");
    MakeFile("caps/lower.txt");
    auto listsOnlyTheName = [&](const std::string& name) {
        DosDirScan scan;
        EXPECT_EQ(DosScanBeginNamed(Resolve("CAPS"), name, scan), 0);
        bool named = scan.Named;
        DosScanEnd(scan);
        return named;
    };
    ASSERT_TRUE(Settled(Host("caps")));
    EXPECT_EQ(std::string(Resolve("CAPS\\MIXED.TXT").HostPath), Host("caps/Mixed.Txt"));
    EXPECT_FALSE(SummaryKept(Host("caps")));
    EXPECT_TRUE(listsOnlyTheName("FILE7.DAT"));
    EXPECT_EQ(std::string(Resolve("CAPS\\LOWER.TXT").HostPath), Host("caps/lower.txt"));
    EXPECT_EQ(std::string(Resolve("caps\\file7.dat").HostPath), Host("caps/FILE7.DAT"));
    EXPECT_EQ(Resolve("CAPS\\NOSUCH").Error, 2);
    MakeFile("caps/Lower.txt");  // comes before lower.txt in byte order
    EXPECT_EQ(std::string(Resolve("CAPS\\LOWER.TXT").HostPath), Host("caps/Lower.txt"));
    EXPECT_FALSE(listsOnlyTheName("FILE7.DAT")) << "changed just now: read whole";
}

// Listing one name: every entry that is the name but for case, from the
// summary when one is kept, and all of them by reading otherwise.
TEST_F(DriveTest, ANamedScanHandsOutEveryCaseVariantOfTheName)
{
    MakeDir("v");
    for (const char* name : {"NOTES.TXT", "Notes.txt", "notes.txt", "notes.txt.bak", "other.txt"})
        MakeFile(std::string("v/") + name);
    auto named = [&](const std::string& name) {
        DosDirScan scan;
        EXPECT_EQ(DosScanBeginNamed(Resolve("V"), name, scan), 0);
        std::vector<std::string> seen;
        DosDirEntry e;
        while (DosScanNext(scan, e))
            if (SameNameIgnoringCase(e.HostName, name)) seen.push_back(e.HostName);
        DosScanEnd(scan);
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const std::vector<std::string> all = {"NOTES.TXT", "Notes.txt", "notes.txt"};
    EXPECT_EQ(named("NOTES.TXT"), all) << "read";
    ASSERT_TRUE(Settled(Host("v")));
    EXPECT_EQ(named("notes.TXT"), all) << "read, the summary kept";
    ASSERT_TRUE(SummaryKept(Host("v")));
    EXPECT_EQ(named("Notes.Txt"), all) << "from the summary";
    EXPECT_EQ(named("NOSUCH.TXT"), std::vector<std::string>{});
    EXPECT_EQ(DosScanBeginNamed(Resolve("V\\OTHER.TXT"), "X", *std::make_unique<DosDirScan>()), 3);
}

TEST_F(DriveTest, FollowsSymbolicLinksButParentsAreDosParents)
{
    MakeDir("store/deep");
    MakeFile("store/deep/f.txt");
    ASSERT_EQ(symlink("store/deep", Host("lnk").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Host("dangling").c_str()), 0);

    DosResolved r = Resolve("LNK\\F.TXT");
    EXPECT_EQ(r.Error, 0);
    EXPECT_TRUE(r.Exists);
    EXPECT_TRUE(Resolve("lnk").IsDirectory);

    ASSERT_EQ(ChangeCurrentDir(Str("LNK")), 0);
    EXPECT_EQ(GetCurrentDir(), "C:\\LNK");
    // ".." is the DOS parent of C:\LNK, the root, not the host parent of the target.
    EXPECT_EQ(Resolve("..").DosPath, "C:\\");
    EXPECT_EQ(std::string(Resolve("..").HostPath), std::string(DriveRootHostPath()));

    DosResolved gone = Resolve("\\DANGLING");
    EXPECT_EQ(gone.Error, 2);
    EXPECT_FALSE(gone.Exists);
    EXPECT_EQ(Resolve("\\DANGLING\\X").Error, 3);
}

struct DeviceCase {
    const char* Name;
    DosDevice Device;
    int Port;
};

TEST_F(PathTest, DevicesInAnyDirectoryWithAnyExtension)
{
    constexpr DeviceCase cases[] = {
        {"NUL", DosDevice::Nul, 0},   {"nul.txt", DosDevice::Nul, 0}, {"\\up\\sub\\CON.BAT", DosDevice::Con, 0},
        {"AUX", DosDevice::Aux, 0},   {"com1", DosDevice::Aux, 0},    {"COM8.X", DosDevice::Aux, 7},
        {"PRN:", DosDevice::Prn, 0},  {"LPT3", DosDevice::Prn, 2},    {"C:\\lpt2.doc", DosDevice::Prn, 1},
        {"COM9", DosDevice::None, 0}, {"NULL", DosDevice::None, 0},   {"LPT0", DosDevice::None, 0},
        {"XNUL", DosDevice::None, 0},
    };
    for (const DeviceCase& c : cases) {
        DosResolved r = Resolve(c.Name);
        EXPECT_EQ(r.Device, c.Device) << c.Name;
        if (c.Device == DosDevice::None) continue;
        EXPECT_EQ(r.Error, 0) << c.Name;
        EXPECT_TRUE(r.Exists) << c.Name;
        EXPECT_EQ(r.DevicePort, c.Port) << c.Name;
    }
    // A device in a directory that does not exist is not found.
    EXPECT_EQ(Resolve("\\nosuch\\NUL").Error, 3);
}

TEST_F(DriveTest, DeviceHostObjects)
{
    setenv("BELKARN_COM2", "/dev/ttyUSB7", 1);
    unsetenv("BELKARN_LPT1");
    EXPECT_EQ(std::string(Resolve("NUL.TXT").HostPath), "/dev/null");
    EXPECT_EQ(std::string(Resolve("CON").HostPath), "/dev/tty");
    EXPECT_EQ(std::string(Resolve("COM2").HostPath), "/dev/ttyUSB7");
    EXPECT_EQ(std::string(Resolve("COM3").HostPath), "/dev/ttyS2");
    EXPECT_EQ(std::string(Resolve("PRN").HostPath), "/dev/null");
    unsetenv("BELKARN_COM2");

    DosResolved empty = Resolve("");
    EXPECT_EQ(empty.Error, 0);
    EXPECT_EQ(empty.Device, DosDevice::StdIo);
    EXPECT_TRUE(empty.Exists);
}

TEST_F(PathTest, ChangesTheCurrentDirectory)
{
    EXPECT_EQ(GetCurrentDir(), "C:\\UP");
    ASSERT_EQ(ChangeCurrentDir(Str("sub")), 0);
    EXPECT_EQ(GetCurrentDir(), "C:\\UP\\SUB");
    EXPECT_EQ(std::filesystem::current_path(), Host("up/sub"));
    EXPECT_EQ(ChangeCurrentDir(Str("..\\..\\..")), 0);
    EXPECT_EQ(GetCurrentDir(), "C:\\");

    const struct {
        const char* Path;
        int Error;
    } refused[] = {{"nosuch", 3}, {"\\up\\file.txt", 3}, {"NUL", 3}, {"", 3}, {"D:\\", 15}, {"\\x\\y", 3}};
    for (const auto& c : refused) {
        EXPECT_EQ(ChangeCurrentDir(Str(c.Path)), c.Error) << c.Path;
        EXPECT_EQ(GetCurrentDir(), "C:\\") << c.Path;
    }
}

TEST_F(PathTest, CurrentDirectoryThatVanishedReadsAsRoot)
{
    ASSERT_EQ(ChangeCurrentDir(Str("SUB")), 0);
    std::filesystem::current_path(root);
    std::filesystem::remove(Host("up/sub"));
    EXPECT_EQ(GetCurrentDir(), "C:\\");
}

TEST_F(DriveTest, StartupAtARootTakesTheWorkingDirectoryBelowIt)
{
    MakeDir("bbs/files/new");
    std::filesystem::current_path(Host("bbs/files/new"));
    ASSERT_TRUE(DriveStartupAt(Host("bbs").c_str()));
    EXPECT_EQ(std::string(DriveRootHostPath()), Host("bbs"));
    EXPECT_EQ(GetCurrentDir(), "C:\\FILES\\NEW");
    EXPECT_EQ(Resolve("..").DosPath, "C:\\FILES");

    // A working directory outside the root leaves the root current.
    std::filesystem::current_path(root);
    ASSERT_TRUE(DriveStartupAt(Host("bbs/files").c_str()));
    EXPECT_EQ(GetCurrentDir(), "C:\\");
    EXPECT_EQ(std::filesystem::current_path(), Host("bbs/files"));

    // Real paths are compared: a root given through a link still contains the cwd.
    ASSERT_EQ(symlink("bbs", Host("alias").c_str()), 0);
    std::filesystem::current_path(Host("bbs/files"));
    ASSERT_TRUE(DriveStartupAt(Host("alias").c_str()));
    EXPECT_EQ(GetCurrentDir(), "C:\\FILES");

    EXPECT_FALSE(DriveStartupAt(Host("nosuch").c_str()));
}

TEST_F(DriveTest, ScansADirectory)
{
    MakeDir("d/sub");
    MakeFile("d/Alpha.txt", "12345");
    MakeFile("d/ro", "", 0444);
    ASSERT_EQ(symlink("nowhere", Host("d/dangling").c_str()), 0);
    ASSERT_EQ(symlink("Alpha.txt", Host("d/link").c_str()), 0);
    MakeFile("d/.txt", "a host file no DOS name reaches");

    DosResolved dir = Resolve("D");
    DosDirScan scan;
    ASSERT_EQ(DosScanBegin(dir, scan), 0);
    std::map<std::string, DosDirEntry> seen;
    DosDirEntry e;
    while (DosScanNext(scan, e)) seen[e.HostName] = e;
    DosScanEnd(scan);
    DosScanEnd(scan);

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen["Alpha.txt"].DosName, "ALPHA.TXT");
    EXPECT_EQ(seen["Alpha.txt"].Size, 5);
    EXPECT_FALSE(seen["Alpha.txt"].ReadOnly);
    EXPECT_GT(seen["Alpha.txt"].ModifiedTime, 0);
    EXPECT_TRUE(seen["sub"].IsDirectory);
    EXPECT_TRUE(seen["ro"].ReadOnly);
    EXPECT_EQ(seen["link"].Size, 5);

    // Dots on request, but never at the drive root.
    auto names = [](const DosResolved& d, bool dots) {
        DosDirScan s;
        std::map<std::string, bool> n;
        EXPECT_EQ(DosScanBegin(d, s, dots), 0);
        DosDirEntry entry;
        while (DosScanNext(s, entry)) n[entry.HostName] = entry.IsDirectory;
        DosScanEnd(s);
        return n;
    };
    EXPECT_EQ(names(Resolve("D\\SUB"), true).count(".."), 1u);
    EXPECT_EQ(names(Resolve("\\"), true).count(".."), 0u);

    EXPECT_EQ(DosScanBegin(Resolve("D\\ALPHA.TXT"), scan), 3);
    EXPECT_EQ(DosScanBegin(Resolve("D\\NOSUCH"), scan), 3);
    EXPECT_EQ(DosScanBegin(Resolve("NUL"), scan), 3);
    EXPECT_FALSE(DosScanNext(scan, e));
}

}  // namespace
