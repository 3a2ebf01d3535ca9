// The drive's one boundary, as every call of the DOS layer keeps it: links
// that lead inside the drive are followed, links that lead out of it (or
// nowhere) count as missing, nothing is made or changed through them, and a
// host directory handed in directly is checked by its descriptor rather than
// trusted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "support/dos/DosChange.h"
#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

class BoundaryTest : public DriveTest {
protected:
    std::string Outside;

    void SetUp() override
    {
        DriveTest::SetUp();
        Outside = root.string() + "-outside";
        std::filesystem::create_directories(Outside + "/dir");
        std::ofstream(Outside + "/secret.txt") << "secret";
        MakeDir("in");
        MakeFile("in/a.txt", "inside");
        Link("in", "inlink");       // relative, inside
        Link(Host("in"), "inabs");  // absolute, inside
        Link(Outside, "outabs");
        Link("../" + std::filesystem::path(Outside).filename().string(), "outrel");
        Link("..", "up");  // the drive's host parent
        Link("/", "slash");
        Link(Outside + "/secret.txt", "secret");
        Link("outabs", "chain");  // a link to a link that leaves
        Link("nowhere", "dangling");
        ASSERT_EQ(symlink(Host("in").c_str(), (Outside + "/back").c_str()), 0);  // out and back in
    }

    void TearDown() override
    {
        std::filesystem::remove_all(Outside);
        DriveTest::TearDown();
    }

    void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(symlink(target.c_str(), Host(name).c_str()), 0) << name;
    }

    std::string SecretNow() const
    {
        std::ifstream in(Outside + "/secret.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

DosResolved Resolve(const std::string& path)
{
    DosResolved r;
    ResolveDosPath(Str(path), r);
    return r;
}

// The links that leave, as the host spells them.
const char* const LeavingNames[] = {"outabs", "outrel", "up", "slash", "secret", "chain", "dangling"};

TEST_F(BoundaryTest, LinksOutOfTheDriveAreMissingForResolution)
{
    struct Case {
        const char* Path;
        int Error;
        bool Exists;
    };
    const Case cases[] = {
        {"INLINK\\A.TXT", DosOk, true},
        {"INABS\\A.TXT", DosOk, true},
        {"OUTABS", DosFileNotFound, false},
        {"OUTABS\\SECRET.TXT", DosPathNotFound, false},
        {"OUTREL\\SECRET.TXT", DosPathNotFound, false},
        {"UP", DosFileNotFound, false},
        {"SLASH\\ETC\\PASSWD", DosPathNotFound, false},
        {"SECRET", DosFileNotFound, false},
        {"CHAIN\\SECRET.TXT", DosPathNotFound, false},
        {"OUTABS\\BACK\\A.TXT", DosPathNotFound, false},
        {"outabs\\dir", DosPathNotFound, false},
        {"DANGLING", DosFileNotFound, false},
    };
    for (const Case& c : cases) {
        DosResolved r = Resolve(c.Path);
        EXPECT_EQ(r.Error, c.Error) << c.Path;
        EXPECT_EQ(r.Exists, c.Exists) << c.Path;
    }
    EXPECT_EQ(ChangeCurrentDir(Str("OUTABS")), DosPathNotFound);
    EXPECT_EQ(ChangeCurrentDir(Str("INLINK")), DosOk);
    EXPECT_EQ(GetCurrentDir(), "C:\\INLINK");
}

TEST_F(BoundaryTest, NothingIsReadMadeOrChangedThroughALinkThatLeaves)
{
    for (const char* name : LeavingNames) {
        Str path(name);
        DosFile f;
        EXPECT_FALSE(FileExists(path)) << name;
        EXPECT_NE(DosOpen(path, DosOpenMode::Read, f), DosOk) << name;
        EXPECT_EQ(DosCreate(path, f), DosAccessDenied) << name;
        EXPECT_EQ(DosCreateWhole(path, "x", 1), DosAccessDenied) << name;
        DosReplacement r;
        EXPECT_EQ(DosReplaceBegin(path, r), DosAccessDenied) << name;
        EXPECT_EQ(DosMakeDir(path), DosAccessDenied) << name;
        EXPECT_EQ(DosRemoveDir(path), DosPathNotFound) << name;
        EXPECT_EQ(DosDeleteFile(root.c_str(), name), DosFileNotFound) << name;
        EXPECT_EQ(DosRenameFile(root.c_str(), name, "moved"), DosFileNotFound) << name;
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_symlink(Host(name), ec)) << name << ": the link itself stays";
    }
    EXPECT_EQ(DosMakeDir(Str("OUTABS\\NEW")), DosPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(Outside + "/new"));
    EXPECT_EQ(SecretNow(), "secret");
}

// A host directory handed to the layer is judged by what its descriptor
// really is, as a link swapped in after the name was resolved would be.
TEST_F(BoundaryTest, AHostDirectoryOutsideIsRefusedByItsDescriptor)
{
    DosFile f;
    EXPECT_EQ(DosOpenEntry(Outside.c_str(), "secret.txt", DosOpenMode::Read, f), DosPathNotFound);
    EXPECT_EQ(DosOpenEntry(Host("outabs").c_str(), "secret.txt", DosOpenMode::Read, f), DosPathNotFound);
    EXPECT_EQ(DosOpenEntry(root.c_str(), "secret", DosOpenMode::Read, f), DosFileNotFound);
    EXPECT_EQ(DosDeleteFile(Outside.c_str(), "secret.txt"), DosPathNotFound);
    EXPECT_EQ(DosRenameFile(Outside.c_str(), "secret.txt", "x"), DosPathNotFound);
    DosResolved forged = Resolve("IN");
    std::strcpy(forged.HostPath, Outside.c_str());
    DosDirScan scan;
    EXPECT_EQ(DosScanBegin(forged, scan), DosPathNotFound);
    EXPECT_EQ(SecretNow(), "secret");
    ASSERT_EQ(DosOpenEntry(Host("inlink").c_str(), "a.txt", DosOpenMode::Read, f), DosOk);
    DosClose(f);
}

TEST_F(BoundaryTest, AListingShowsOnlyWhatLiesInside)
{
    DosDirScan scan;
    ASSERT_EQ(DosScanBegin(Resolve("\\"), scan), DosOk);
    std::map<std::string, bool> seen;
    DosDirEntry e;
    while (DosScanNext(scan, e)) seen[e.HostName] = e.IsDirectory;
    DosScanEnd(scan);
    EXPECT_EQ(seen, (std::map<std::string, bool>{{"in", true}, {"inlink", true}, {"inabs", true}}));
}

}  // namespace
