#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "shell/Shell.h"
#include "log/ActivityLog.h"
#include "shell/ShellState.h"
#include "tests/common/fixtures/TempDrive.h"

namespace {

using namespace testing_support;

const std::string TooMany = "External file list has more than 50 files, only 50 loaded";

class ProtectedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetShellState();
        ASSERT_TRUE(Drive.Started);
        BindActivityLog("LIST.LOG");
    }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < ShellState.Rules.ProtectedCount; ++i)
            out.emplace_back(ShellState.Rules.ProtectedFiles[i].View());
        return out;
    }
    std::vector<std::string> Logged() const { return LogEntryTexts(Drive.Root / "list.log"); }

    // Loads the list from a host file of the given bytes, named by a DOS path
    // in another case than the host name.
    void LoadFrom(const std::string& bytes)
    {
        WriteHostFile(Drive.Root / "protect.fls", bytes);
        ShellState.Rules.ExtListFileName = "C:\\PROTECT.FLS";
        LoadProtectedList();
    }

    TempDrive Drive;
};

std::string Lines(int count, const char* prefix = "FILE")
{
    std::string out;
    for (int i = 1; i <= count; ++i) out += prefix + std::to_string(i) + ".TXT\r\n";
    return out;
}

std::vector<std::string> Names(int count, const char* prefix = "FILE")
{
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(prefix + std::to_string(i) + ".TXT");
    return out;
}

TEST_F(ProtectedListTest, FileFormat)
{
    using std::string_literals::operator""s;
    struct Row {
        std::string bytes;
        std::vector<std::string> entries;
    };
    const Row rows[] = {
        {";comment\r\nCONFIG.SYS\r\n\r\nAUTOEXEC.BAT\r\nX\r\n", {"CONFIG.SYS", "AUTOEXEC.BAT"}},
        {"AB\rCD\r", {"AB", "CD"}},  // CR alone ends a line
        {"AB\nCD\n", {"AB\nCD\n"}},  // a lone LF is an ordinary character
        {"AB\n\rCD", {"AB\n", "CD"}},
        {"AB\r\r\nCD", {"AB", "CD"}},  // CR, then an empty line ended by CR LF
        {"AB\r\nCD", {"AB", "CD"}},    // no final line end
        {"AB\r\nCD\x1A"
         "EF\r\nGH\r\n",
         {"AB", "CD"}},  // the mark ends the file mid-line
        {"AB\r\n\x1A\r\nGH\r\n", {"AB"}},
        {"A\0B\r\n"s, {"A\0B"s}},                                        // NUL bytes are characters
        {"\x80\xFF\xE9\r\n", {"\x80\xFF\xE9"}},                          // so are bytes above 127
        {"ABCDEFGHIJKLMNOPQRST\r\nNEXT\r\n", {"ABCDEFGHIJKL", "NEXT"}},  // first 12 of a 20-char line
        {"ABCDEFGHIJKL\r\n", {"ABCDEFGHIJKL"}},
        {" ;NOT.COMMENT\r\n", {" ;NOT.COMMEN"}},  // stored as it stands, blanks and all
        {";\r\n;X\r\nx\r\n lower.txt \r\n", {" lower.txt "}},
        {"", {}},
        {"\x1A", {}},
    };
    for (const Row& r : rows) {
        LoadFrom(r.bytes);
        EXPECT_TRUE(ShellState.Rules.ProtectedLoaded) << r.bytes;
        EXPECT_EQ(Entries(), r.entries) << r.bytes;
    }
    EXPECT_FALSE(std::filesystem::exists(Drive.Root / "list.log"));  // none of these logs anything
}

TEST_F(ProtectedListTest, FiftyEntryLimit)
{
    struct Row {
        std::string bytes;
        bool logged;
    };
    const std::string between = ";comment\r\n\r\nX\r\n";
    const Row rows[] = {
        {Lines(50), false},
        {Lines(50) + "\x1A" + "MORE.TXT\r\n", false},  // the mark is the end: nothing follows
        {between + Lines(25) + between + Lines(25, "SECOND"), false},
        {Lines(51), true},
        {Lines(50) + "\r\n", true},  // an empty line after 50 is one line too many
        {Lines(50) + ";comment", true},
    };
    for (const Row& r : rows) {
        std::filesystem::remove(Drive.Root / "list.log");
        LoadFrom(r.bytes);
        EXPECT_TRUE(ShellState.Rules.ProtectedLoaded);
        ASSERT_EQ(ShellState.Rules.ProtectedCount, 50) << r.bytes.substr(0, 40);
        EXPECT_EQ(Logged(), r.logged ? std::vector<std::string>{TooMany} : std::vector<std::string>{})
            << r.bytes.substr(0, 40);
    }
    LoadFrom(Lines(60));
    EXPECT_EQ(Entries(), Names(50));
}

// A list that cannot be opened, or a device other than NUL, is no list: the
// failure is logged, nothing is kept, and the previous state is cleared.
TEST_F(ProtectedListTest, UnusableListIsLoggedAndNotInForce)
{
    std::filesystem::create_directory(Drive.Root / "adir");
    const char* paths[] = {"MISSING.FLS", "ADIR", "NODIR\\LIST.FLS",    "D:\\LIST.FLS", "CON", "AUX", "COM1.FLS",
                           "LPT1",        "",     "..\\..\\ETC\\PASSWD"};
    std::vector<std::string> expected;
    for (const char* path : paths) {
        ShellState.Rules.ProtectedCount = 7;
        ShellState.Rules.ProtectedLoaded = true;
        ShellState.Rules.ExtListFileName = path;
        LoadProtectedList();
        EXPECT_FALSE(ShellState.Rules.ProtectedLoaded) << path;
        EXPECT_EQ(ShellState.Rules.ProtectedCount, 0) << path;
        expected.push_back(std::string("Unable to open file: ") + path);
    }
    EXPECT_EQ(Logged(), expected);
}

// A FIFO or a device node under the list's name reads whatever its other
// side sends (here an end at once, which would pass for an empty list): it
// is no list either.
TEST_F(ProtectedListTest, AFifoOrADeviceNodeIsAListThatCannotBeOpened)
{
    ASSERT_EQ(mkfifo((Drive.Root / "fifo.fls").c_str(), 0666), 0);
    bool node = mknod((Drive.Root / "node.fls").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
    std::vector<std::string> expected;
    for (const char* path : {"FIFO.FLS", "NODE.FLS"}) {
        if (std::string(path) == "NODE.FLS" && !node) continue;
        ShellState.Rules.ExtListFileName = path;
        LoadProtectedList();
        EXPECT_FALSE(ShellState.Rules.ProtectedLoaded) << path;
        expected.push_back(std::string("Unable to open file: ") + path);
    }
    EXPECT_EQ(Logged(), expected);
}

// A list that opens but fails on read is the run-time error, never an
// empty list: a process's memory file read at address 0 fails with EIO, and
// a bind mount of it in a mount namespace of the child's own makes it the
// list.
TEST_F(ProtectedListTest, AReadErrorIsTheRuntimeErrorNotAnEmptyList)
{
    WriteHostFile(Drive.Root / "protect.fls", "");
    ChildResult child = RunInChild([&] {
        std::string list = (Drive.Root / "protect.fls").string();
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/proc/self/mem", list.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(97);
        ShellState.Rules.ExtListFileName = "PROTECT.FLS";
        LoadProtectedList();
        _exit(0);
    });
    if (child.ExitCode == 97) GTEST_SKIP() << "this process may not mount";
    EXPECT_EQ(child.ExitCode, 100) << child.Stderr;
    EXPECT_EQ(child.Stderr, "Runtime error 100 at LoadProtectedList\n");
}

TEST_F(ProtectedListTest, NulIsAnEmptyListInForce)
{
    ShellState.Rules.ExtListFileName = "NUL";
    LoadProtectedList();
    EXPECT_TRUE(ShellState.Rules.ProtectedLoaded);
    EXPECT_EQ(ShellState.Rules.ProtectedCount, 0);
    EXPECT_FALSE(std::filesystem::exists(Drive.Root / "list.log"));
}

// Whether a path is long enough to name a list is the driver's rule; the
// loader reads whatever it is given, a 4-character name included.
TEST_F(ProtectedListTest, ShortPathIsReadWhenAsked)
{
    WriteHostFile(Drive.Root / "p.ls", "AB\r\n");
    ShellState.Rules.ExtListFileName = "P.LS";
    LoadProtectedList();
    EXPECT_TRUE(ShellState.Rules.ProtectedLoaded);
    EXPECT_EQ(Entries(), std::vector<std::string>{"AB"});
}

}  // namespace
