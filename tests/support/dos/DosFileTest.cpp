// DOS file operations: create, open, read, write, append, cut, the
// read-only attribute as root, host errors as DOS numbers, FileExists.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "tests/common/fixtures/DriveFixture.h"

namespace {

int Write(DosFile& f, const std::string& s) { return DosWrite(f, s.data(), s.size()); }

std::string ReadAll(DosFile& f)
{
    std::string all;
    char buffer[64];
    std::size_t got = 0;
    while (DosRead(f, buffer, sizeof buffer, got) == 0 && got > 0) all.append(buffer, got);
    return all;
}

using FileTest = DriveTest;

TEST_F(FileTest, CreatesWritesAndReadsBack)
{
    DosFile f;
    ASSERT_EQ(DosCreate(Str("NEW.TXT"), f), 0);
    EXPECT_EQ(Write(f, "hello\r\n"), 0);
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_EQ(Content("new.txt"), "hello\r\n");  // created in lower case

    ASSERT_EQ(DosOpen(Str("new.txt"), DosOpenMode::Read, f), 0);
    EXPECT_EQ(ReadAll(f), "hello\r\n");
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_EQ(DosClose(f), DosInvalidHandle);

    // Creating an existing file empties it; its host name is kept.
    MakeFile("Old.Dat", "old contents");
    ASSERT_EQ(DosCreate(Str("OLD.DAT"), f), 0);
    EXPECT_EQ(Write(f, "n"), 0);
    DosClose(f);
    EXPECT_EQ(Content("Old.Dat"), "n");
}

TEST_F(FileTest, AppendsAtTheEndFromEveryHandle)
{
    MakeFile("log.txt", "start\r\n");
    DosFile a, b;
    ASSERT_EQ(DosOpen(Str("LOG.TXT"), DosOpenMode::Append, a), 0);
    ASSERT_EQ(DosOpen(Str("LOG.TXT"), DosOpenMode::Append, b), 0);
    EXPECT_EQ(Write(a, "one\r\n"), 0);
    EXPECT_EQ(Write(b, "two\r\n"), 0);
    EXPECT_EQ(Write(a, "three\r\n"), 0);
    DosClose(a);
    DosClose(b);
    EXPECT_EQ(Content("log.txt"), "start\r\none\r\ntwo\r\nthree\r\n");
}

TEST_F(FileTest, CutsAFileAtAnEndMark)
{
    MakeFile("log.txt", "line\r\n\x1a\x1a");
    DosFile f;
    ASSERT_EQ(DosOpen(Str("LOG.TXT"), DosOpenMode::ReadWrite, f), 0);
    std::int64_t size = 0;
    ASSERT_EQ(DosFileSize(f, size), 0);
    EXPECT_EQ(size, 8);
    ASSERT_EQ(DosSeek(f, 4), 0);
    char tail[8];
    std::size_t got = 0;
    ASSERT_EQ(DosRead(f, tail, sizeof tail, got), 0);
    EXPECT_EQ(std::string(tail, got), "\r\n\x1a\x1a");
    EXPECT_EQ(DosTruncate(f, 6), 0);
    DosClose(f);
    EXPECT_EQ(Content("log.txt"), "line\r\n");

    ASSERT_EQ(DosOpen(Str("LOG.TXT"), DosOpenMode::Read, f), 0);
    EXPECT_EQ(DosTruncate(f, 0), DosAccessDenied);
    DosClose(f);
    EXPECT_EQ(Content("log.txt"), "line\r\n");
}

// A whole new file: published with its bytes, never over a name that is
// taken, nothing left behind when it cannot be made.
TEST_F(FileTest, CreatesAWholeNewFileOnlyWhereTheNameIsFree)
{
    const std::string bytes = "header\r\nentry\r\n";
    ASSERT_EQ(DosCreateWhole(Str("NEW.LOG"), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(Content("new.log"), bytes);

    MakeFile("Taken.Log", "theirs");
    EXPECT_EQ(DosCreateWhole(Str("TAKEN.LOG"), bytes.data(), bytes.size()), DosAccessDenied);
    EXPECT_EQ(Content("Taken.Log"), "theirs");
    EXPECT_EQ(DosCreateWhole(Str("NUL"), bytes.data(), bytes.size()), DosAccessDenied);
    EXPECT_EQ(DosCreateWhole(Str("NOSUCH\\A.LOG"), bytes.data(), bytes.size()), DosPathNotFound);

    MakeDir("locked");
    chmod(Host("locked").c_str(), 0555);
    EXPECT_EQ(DosCreateWhole(Str("LOCKED\\A.LOG"), bytes.data(), bytes.size()), DosAccessDenied);

    auto entries = std::distance(std::filesystem::directory_iterator(Host("")), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 3);  // new.log, Taken.Log, locked: no temporary name left
}

// A replacement's new bytes have no name while they are written; an
// existing file is replaced and a new one made only by the commit.
TEST_F(FileTest, AReplacementIsUnnamedUntilItIsPutInPlace)
{
    MakeFile("old.txt", "old");
    for (const char* name : {"OLD.TXT", "NEW.TXT"}) {
        SCOPED_TRACE(name);
        DosReplacement r;
        ASSERT_EQ(DosReplaceBegin(Str(name), r), 0);
        ASSERT_EQ(DosWrite(r.File, "bytes", 5), 0);
        EXPECT_FALSE(r.New.Named);
        auto entries = std::distance(std::filesystem::directory_iterator(Host("")),
                                     std::filesystem::directory_iterator());
        EXPECT_EQ(entries, 1) << "nothing named meanwhile";
        ASSERT_EQ(DosReplaceCommit(r, false), 0);
    }
    EXPECT_EQ(Content("old.txt"), "bytes");
    EXPECT_EQ(Content("new.txt"), "bytes");
    auto entries = std::distance(std::filesystem::directory_iterator(Host("")), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 2);
}

// Where new bytes must be written under a temporary name (a file system
// without unnamed files), a writer killed meanwhile leaves the name behind;
// the next write clears every such name that no living writer holds.
TEST_F(FileTest, StaleTemporaryNamesAreClearedAndHeldOnesKept)
{
    constexpr char Prefix[] = ".belkarn-new-";
    MakeFile(".belkarn-new-Stale1", "left by a killed writer");
    MakeFile(".belkarn-new-toolong1", "not of the form");
    MakeFile("notes.txt", "the caller's");
    MakeDir(".belkarn-new-Adir12");
    int dirFd = open(Host("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    HostNewFile held;
    ASSERT_EQ(HostNewFileIn(dirFd, Prefix, 0666, held), 0);
    ASSERT_EQ(HostNameNewFile(held), 0);  // named, as before a rename, and held by its writer
    HostClearStaleNewFiles(dirFd, Prefix);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(""))) names.insert(entry.path().filename());
    EXPECT_EQ(names,
              (std::set<std::string>{held.TempName, ".belkarn-new-toolong1", "notes.txt", ".belkarn-new-Adir12"}));
    HostDropNewFile(held);
    close(dirFd);
}

TEST_F(FileTest, ReadOnlyIsRefusedEvenToRoot)
{
    MakeFile("ro.txt", "keep", 0444);
    MakeDir("locked");
    MakeFile("locked/inside.txt", "inside");
    chmod(Host("locked").c_str(), 0555);

    DosFile f;
    EXPECT_EQ(DosOpen(Str("RO.TXT"), DosOpenMode::Read, f), 0);
    DosClose(f);
    EXPECT_EQ(DosOpen(Str("RO.TXT"), DosOpenMode::ReadWrite, f), DosAccessDenied);
    EXPECT_EQ(DosOpen(Str("RO.TXT"), DosOpenMode::Append, f), DosAccessDenied);
    EXPECT_EQ(DosCreate(Str("RO.TXT"), f), DosAccessDenied);
    EXPECT_EQ(f.Fd, -1);
    EXPECT_EQ(Content("ro.txt"), "keep");

    // A read-only directory takes no new entry, but its writable files stay writable.
    EXPECT_EQ(DosCreate(Str("LOCKED\\NEW.TXT"), f), DosAccessDenied);
    EXPECT_FALSE(std::filesystem::exists(Host("locked/new.txt")));
    ASSERT_EQ(DosCreate(Str("LOCKED\\INSIDE.TXT"), f), 0);
    DosClose(f);
}

struct OpenErrorCase {
    const char* Path;
    int Error;
};

TEST_F(FileTest, OpenAndCreateErrors)
{
    MakeDir("dir");
    MakeFile("file.txt");
    ASSERT_EQ(symlink("/nonexistent-belkarn-target", Host("dangling").c_str()), 0);

    constexpr OpenErrorCase opens[] = {
        {"MISSING.TXT", 2}, {"\\NODIR\\FILE.TXT", 3}, {"FILE.TXT\\X", 3}, {"D:\\FILE.TXT", 15}, {"DIR", 5},
        {"\\", 5},          {"DANGLING", 2},
    };
    for (const OpenErrorCase& c : opens)
        for (DosOpenMode mode : {DosOpenMode::Read, DosOpenMode::ReadWrite, DosOpenMode::Append}) {
            DosFile f;
            EXPECT_EQ(DosOpen(Str(c.Path), mode, f), c.Error) << c.Path << " mode " << int(mode);
            EXPECT_EQ(f.Fd, -1) << c.Path;
        }

    constexpr OpenErrorCase creates[] = {
        {"DIR", 5}, {"\\NODIR\\NEW.TXT", 3}, {"E:NEW.TXT", 15}, {"*.TXT", 3}, {"A?B", 3}, {"DANGLING", 5},
    };
    for (const OpenErrorCase& c : creates) {
        DosFile f;
        EXPECT_EQ(DosCreate(Str(c.Path), f), c.Error) << c.Path;
    }
    // Nothing was created, neither here nor where the dangling link points.
    EXPECT_FALSE(std::filesystem::exists(Host("*.txt")));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-belkarn-target"));
}

TEST_F(FileTest, DevicesAndStandardStreams)
{
    DosFile f;
    ASSERT_EQ(DosOpen(Str("C:\\NUL.LOG"), DosOpenMode::Append, f), 0);
    EXPECT_EQ(f.Device, DosDevice::Nul);
    EXPECT_EQ(Write(f, "discarded"), 0);
    EXPECT_EQ(DosClose(f), 0);
    ASSERT_EQ(DosCreate(Str("nul"), f), 0);
    DosClose(f);
    EXPECT_FALSE(std::filesystem::exists(Host("nul")));

    ASSERT_EQ(DosOpen(Str(""), DosOpenMode::Read, f), 0);
    EXPECT_EQ(f.Fd, STDIN_FILENO);
    EXPECT_EQ(DosClose(f), 0);
    ASSERT_EQ(DosCreate(Str(""), f), 0);
    EXPECT_EQ(f.Fd, STDOUT_FILENO);
    EXPECT_EQ(DosClose(f), 0);
    // Standard input and output stay open.
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
}

// A device node of the full device inside the drive stands for a full disk
// (a link to /dev/full would lead out of the drive and count as missing).
TEST_F(FileTest, FullDiskIsAWriteError)
{
    ASSERT_EQ(symlink("/dev/full", Host("outside").c_str()), 0);
    DosFile f;
    EXPECT_EQ(DosOpen(Str("OUTSIDE"), DosOpenMode::ReadWrite, f), DosFileNotFound);
    if (mknod(Host("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod: " << strerror(errno);
    ASSERT_EQ(DosOpen(Str("FULL"), DosOpenMode::ReadWrite, f), 0);
    EXPECT_EQ(Write(f, "data"), DosDiskWriteError);
    DosClose(f);
}

// In a child with a file size limit of 10 bytes (SIGXFSZ ignored, as the
// program does): a write that fits only in part, and one past the limit.
TEST_F(FileTest, ShortWriteAndFileTooLargeAreWriteErrors)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        DosFile f;
        if (DosCreate(Str("BIG.DAT"), f) != 0) _exit(1);
        if (DosWrite(f, "0123456789abcdef", 16) != DosDiskWriteError) _exit(2);  // 10 of 16 written
        if (DosWrite(f, "x", 1) != DosDiskWriteError) _exit(3);                  // EFBIG
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Content("big.dat"), "0123456789");
}

struct ExistsCase {
    const char* Path;
    bool Exists;
};

TEST_F(FileTest, FileExistsMeansOpenableForReadingAndWriting)
{
    MakeFile("plain.txt");
    MakeFile("ro.txt", "x", 0444);
    MakeFile("star*.txt");
    MakeDir("dir");
    ASSERT_EQ(symlink("plain.txt", Host("link").c_str()), 0);

    constexpr ExistsCase cases[] = {
        {"PLAIN.TXT", true},
        {"c:\\plain.txt", true},
        {"LINK", true},
        {"", true},
        {"NUL", true},
        {"\\DIR\\PRN.TXT", true},
        {"COM4", true},
        {"MISSING", false},
        {"DIR", false},
        {"\\", false},
        {"RO.TXT", false},
        {"STAR*.TXT", false},
        {"*.*", false},
        {"PLAIN.TX?", false},
        {"D:\\PLAIN.TXT", false},
        {"\\NODIR\\X", false},
        {"..\\..\\etc\\passwd", false},
    };
    for (const ExistsCase& c : cases) EXPECT_EQ(FileExists(Str(c.Path)), c.Exists) << c.Path;
    EXPECT_FALSE(std::filesystem::exists(Host("missing")));
}

TEST(DosErrorTest, MapsHostErrors)
{
    const struct {
        int Errno;
        bool MissingIsPath;
        int Dos;
    } cases[] = {
        {0, false, 0},        {ENOENT, false, 2},  {ENOENT, true, 3},  {ENOTDIR, false, 2}, {ENOTDIR, true, 3},
        {EACCES, false, 5},   {EPERM, false, 5},   {EROFS, false, 5},  {ETXTBSY, false, 5}, {EISDIR, false, 5},
        {ENOSPC, false, 101}, {EFBIG, false, 101}, {EMFILE, false, 4}, {ENOMEM, false, 8},  {EINVAL, false, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(DosErrorFromErrno(c.Errno, c.MissingIsPath), c.Dos) << c.Errno;
}

}  // namespace
