// The terminal description read without the terminal library, held against
// the terminal library itself: every description installed on this machine
// must give the same capabilities through TermInfo as through setupterm and
// tigetstr, and every parameterised string the shell uses the same bytes as
// tiparm. Then the search order, hostile names and broken files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include "support/term/TermInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* DatabaseDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

constexpr const char* Flags[] = {"am", "xenl", "msgr", "bce"};
constexpr const char* Numbers[] = {"colors", "cols", "lines"};
// The standard strings the program asks for, and extended ones (the key
// seeds' and some that many descriptions carry).
constexpr const char* Strings[] = {
    "clear", "cup",   "cnorm", "blink", "bold", "rev",   "sgr0",  "rmcup", "kdch1", "kcud1", "kf1",   "kf10", "kf2",
    "kf3",   "kf4",   "kf5",   "kf6",   "kf7",  "kf8",   "kf9",   "khome", "kich1", "kcub1", "knp",   "kpp",  "kcuf1",
    "kcuu1", "rmkx",  "kcbt",  "kend",  "kf11", "kf12",  "kmous", "setaf", "setab", "kLFT5", "kRIT5", "kUP5", "kDN5",
    "kHOM5", "kEND5", "kPRV5", "kNXT5", "kDC5", "kIC5",  "kLFT3", "kRIT3", "kUP3",  "kDN3",  "XM",    "Ms",   "Se",
    "Ss",    "kDC3",  "Cs",    "el",    "hpa",  "civis", "cub1",  "cuf1",  "cvvis", "ech",   "cub",   "cuf",  "vpa",
    "smam",  "rmam",  "op",    "setf",  "setb", "smir",  "rmir",  "ich1",  "ich",
};

std::vector<std::string> InstalledNames()
{
    std::vector<std::string> names;
    for (const char* dir : DatabaseDirs) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir, error))
            if (entry.is_regular_file(error) && entry.path().parent_path().filename().string().size() == 1)
                names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string Shown(const char* value) { return value == nullptr ? "(none)" : value; }

// The terminal library's view of name, or false when it refuses it.
bool LibrarySetUp(const std::string& name, int nullFd)
{
    int status = 0;
    return setupterm(name.c_str(), nullFd, &status) == OK;
}

const char* LibraryString(const char* cap)
{
    char* value = tigetstr(cap);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void ExpectSameCapabilities(const std::string& name)
{
    for (const char* cap : Flags) EXPECT_EQ(TermInfoFlag(cap), tigetflag(cap) > 0 ? 1 : 0) << name << " " << cap;
    for (const char* cap : Numbers) {
        // The library puts its own guess of the window size into lines and
        // cols when a description has none.
        if ((cap == std::string("lines") || cap == std::string("cols")) && TermInfoNumber(cap) < 0) continue;
        EXPECT_EQ(TermInfoNumber(cap), tigetnum(cap)) << name << " " << cap;
    }
    for (const char* cap : Strings)
        EXPECT_EQ(Shown(TermInfoString(cap)), Shown(LibraryString(cap))) << name << " " << cap;
}

std::string Ours(const char* pattern, std::vector<int> params)
{
    char out[512];
    int length = TermInfoFormat(pattern, params.data(), int(params.size()), out, sizeof out);
    return length < 0 ? "(failed)" : std::string(out, std::size_t(length));
}

std::string Theirs(const char* pattern, int a, int b = 0)
{
    char* text = tiparm(pattern, a, b);
    return text == nullptr ? "(failed)" : text;
}

void ExpectSameFormatting(const std::string& name)
{
    if (const char* cup = TermInfoString("cup")) {
        for (int row : {0, 1, 9, 23, 24, 99})
            for (int column : {0, 1, 9, 79, 131})
                EXPECT_EQ(Ours(cup, {row, column}), Theirs(cup, row, column))
                    << name << " cup " << row << "," << column;
    }
    for (const char* cap : {"setaf", "setab", "setf", "setb"}) {
        const char* pattern = TermInfoString(cap);
        for (int colour = 0; pattern != nullptr && colour < 16; ++colour)
            EXPECT_EQ(Ours(pattern, {colour}), Theirs(pattern, colour)) << name << " " << cap << " " << colour;
    }
    // The full screen's moves, erases and inserts: by a count, to a row or a column.
    for (const char* cap : {"hpa", "vpa", "cuf", "cub", "ech", "ich"}) {
        const char* pattern = TermInfoString(cap);
        for (int value = 0; pattern != nullptr && value < 132; value += value < 10 ? 1 : 11)
            EXPECT_EQ(Ours(pattern, {value}), Theirs(pattern, value)) << name << " " << cap << " " << value;
    }
}

std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class TermInfoEnvironment : public ::testing::Test {
protected:
    fs::path Scratch;
    void SetUp() override
    {
        char pattern[] = "/tmp/terminfo-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Scratch = pattern;
        for (const char* variable : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) unsetenv(variable);
    }
    void TearDown() override { fs::remove_all(Scratch); }

    // A copy of the installed description from under the name as, in dir.
    void Place(const fs::path& dir, const std::string& from, const std::string& as)
    {
        fs::create_directories(dir / as.substr(0, 1));
        for (const char* base : DatabaseDirs) {
            fs::path source = fs::path(base) / from.substr(0, 1) / from;
            if (fs::exists(source)) {
                fs::copy_file(source, dir / as.substr(0, 1) / as, fs::copy_options::overwrite_existing);
                return;
            }
        }
        FAIL() << "no installed description " << from;
    }
};

}  // namespace

// Every installed description: found or refused alike, the same capabilities,
// and the same bytes for the shell's cursor moves and colours.
TEST(TermInfo, EveryInstalledDescriptionReadsAsTheTerminalLibraryReadsIt)
{
    for (const char* variable : {"TERMINFO", "TERMINFO_DIRS", "HOME", "LINES", "COLUMNS"}) unsetenv(variable);
    int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> names = InstalledNames();
    ASSERT_GT(names.size(), 10u) << "no terminfo database on this machine";
    int compared = 0;
    for (const std::string& name : names) {
        bool ours = TermInfoLoad(name.c_str());
        bool theirs = LibrarySetUp(name, nullFd);
        EXPECT_EQ(ours, theirs) << name;
        if (ours && theirs) {
            ExpectSameCapabilities(name);
            ExpectSameFormatting(name);
            ++compared;
        }
        if (theirs) del_curterm(cur_term);
    }
    close(nullFd);
    EXPECT_GT(compared, 10);
}

// The parameter language, case by case; tiparm says the same of each.
TEST(TermInfo, ParameterisedStringsComeOutAsTiparmMakesThem)
{
    struct Case {
        const char* Pattern;
        std::vector<int> Params;
        const char* Expected;
    };
    const Case cases[] = {
        {"\033[%i%p1%d;%p2%dH", {4, 9}, "\033[5;10H"},
        {"\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {3}, "\033[33m"},
        {"\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {12}, "\033[94m"},
        {"\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", {200}, "\033[38;5;200m"},
        {"%p1%03d|%p2%:-4d|%p1%x|%p1%X|%p1%o", {42, 7}, "042|7   |2a|2A|52"},
        {"%p1%c%p2%c", {65, 0}, "A\200"},
        {"%p1%'@'%+%c", {1}, "A"},
        {"%p1%PA%gA%gA%+%d", {21}, "42"},
        {"%p1%p2%/%d %p1%p2%m%d %p1%{0}%/%d", {17, 5}, "3 2 0"},
        {"%p1%!%d%p1%~%d%p1%p2%A%d%p1%p2%O%d", {0, 1}, "1-101"},
        {"%?%p1%t%?%p2%tboth%eone%;%eneither%;", {1, 0}, "one"},
        {"100%%", {}, "100%"},
        {"%i%d;%d", {2, 3}, "4;3"},  // the library's own order for termcap-style strings
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ours(c.Pattern, c.Params), c.Expected) << c.Pattern;
        int a = c.Params.size() > 0 ? c.Params[0] : 0, b = c.Params.size() > 1 ? c.Params[1] : 0;
        EXPECT_EQ(Ours(c.Pattern, c.Params), Theirs(c.Pattern, a, b)) << c.Pattern;
    }
    char small[4];
    int params[] = {1234, 5678};
    EXPECT_EQ(TermInfoFormat("%p1%d", params, 1, small, sizeof small), -1) << "a result that does not fit";
    EXPECT_EQ(TermInfoFormat("%p1%s", params, 1, small, sizeof small), -1) << "a string parameter";
}

TEST(TermInfo, PaddingIsLeftOutAndEverythingElseSent)
{
    std::string sent;
    static std::string* to = nullptr;
    to = &sent;
    TermInfoPut("\033[H$<5>\033[J$<2*/>x$<y>$", [](int c) {
        to->push_back(char(c));
        return c;
    });
    EXPECT_EQ(sent, "\033[H\033[Jx$<y>$");
}

// $TERMINFO first, then ~/.terminfo, then $TERMINFO_DIRS (an empty entry
// being the system's directory), then the system's directories.
TEST_F(TermInfoEnvironment, TheEnvironmentChoosesWhereDescriptionsComeFrom)
{
    Place(Scratch / "dirs", "vt100", "belkarn-test");
    setenv("TERMINFO_DIRS", ("/nonexistent::" + (Scratch / "dirs").string()).c_str(), 1);
    ASSERT_TRUE(TermInfoLoad("belkarn-test"));
    EXPECT_EQ(TermInfoNumber("colors"), -1) << "vt100's description, from $TERMINFO_DIRS";
    Place(Scratch / "home/.terminfo", "xterm", "belkarn-test");
    setenv("HOME", (Scratch / "home").string().c_str(), 1);
    ASSERT_TRUE(TermInfoLoad("belkarn-test"));
    EXPECT_EQ(TermInfoNumber("colors"), 8) << "xterm's, from ~/.terminfo";
    Place(Scratch / "terminfo", "xterm-256color", "belkarn-test");
    setenv("TERMINFO", (Scratch / "terminfo").string().c_str(), 1);
    ASSERT_TRUE(TermInfoLoad("belkarn-test"));
    EXPECT_EQ(TermInfoNumber("colors"), 256) << "xterm-256color's, from $TERMINFO";
    EXPECT_TRUE(TermInfoLoad("xterm")) << "the system's own still found";
}

// A name is a file name in the database, never a path; a missing one, a
// generic one and a broken file are no description.
TEST_F(TermInfoEnvironment, NamesThatAreNoDescriptionGiveNone)
{
    Place(Scratch / "terminfo", "xterm", "x");
    setenv("TERMINFO", (Scratch / "terminfo").string().c_str(), 1);
    for (const char* name : {"", ".", "..", "../terminfo/x/x", "x/../x", "x:y", "no-such-terminal", "unknown"}) {
        EXPECT_FALSE(TermInfoLoad(name)) << "'" << name << "'";
        EXPECT_EQ(TermInfoString("cup"), nullptr) << name;
    }
    EXPECT_FALSE(TermInfoLoad(nullptr));
    std::ofstream(Scratch / "terminfo/x/broken") << "not a terminfo file";
    EXPECT_FALSE(TermInfoLoad("broken"));
}

// Every cut of a real description, and every single byte of its header and
// counts changed, is taken or refused without reading outside the bytes
// (the sanitizer build watches), and whatever it gives is a terminated string.
TEST(TermInfo, BrokenDescriptionsAreReadOnlyWithinTheirBytes)
{
    std::vector<unsigned char> bytes;
    for (const char* base : DatabaseDirs)
        if (bytes.empty()) bytes = FileBytes(std::string(base) + "/x/xterm-256color");
    ASSERT_GT(bytes.size(), 100u);
    auto probe = [](const std::vector<unsigned char>& input) {
        if (!TermInfoTake(input.data(), input.size())) return;
        for (const char* cap : Strings) {
            const char* value = TermInfoString(cap);
            EXPECT_LT(value == nullptr ? 0 : std::strlen(value), input.size()) << cap;
        }
        TermInfoNumber("colors");
        TermInfoFlag("am");
    };
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut)
        probe(std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(cut)));
    for (std::size_t at = 0; at < 24; ++at)
        for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
            std::vector<unsigned char> changed = bytes;
            changed[at] = static_cast<unsigned char>(value);
            probe(changed);
        }
}
