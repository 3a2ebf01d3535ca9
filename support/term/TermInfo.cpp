// The terminal description from terminfo's compiled files, read into a
// fixed buffer and looked up in place (see TermInfo.h for the search order
// and the format). Every offset a file gives is checked against the file's
// size before it is used: a description is outside input.
#include "support/term/TermInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "support/text/Text.h"

namespace {

enum class CapKind : unsigned char { Flag, Number, String };

// The standard capabilities this program asks for, with their place in the
// compiled files' fixed order (the same in every description).
struct StandardCap {
    const char* Name;
    CapKind Kind;
    int Index;
};

constexpr StandardCap StandardCaps[] = {
    {"am", CapKind::Flag, 1},        {"xenl", CapKind::Flag, 4},      {"gn", CapKind::Flag, 6},
    {"hc", CapKind::Flag, 7},        {"cols", CapKind::Number, 0},    {"lines", CapKind::Number, 2},
    {"colors", CapKind::Number, 13}, {"clear", CapKind::String, 5},   {"cup", CapKind::String, 10},
    {"cnorm", CapKind::String, 16},  {"blink", CapKind::String, 26},  {"bold", CapKind::String, 27},
    {"rev", CapKind::String, 34},    {"sgr0", CapKind::String, 39},   {"rmcup", CapKind::String, 40},
    {"kdch1", CapKind::String, 59},  {"kcud1", CapKind::String, 61},  {"kf1", CapKind::String, 66},
    {"kf10", CapKind::String, 67},   {"kf2", CapKind::String, 68},    {"kf3", CapKind::String, 69},
    {"kf4", CapKind::String, 70},    {"kf5", CapKind::String, 71},    {"kf6", CapKind::String, 72},
    {"kf7", CapKind::String, 73},    {"kf8", CapKind::String, 74},    {"kf9", CapKind::String, 75},
    {"khome", CapKind::String, 76},  {"kich1", CapKind::String, 77},  {"kcub1", CapKind::String, 79},
    {"knp", CapKind::String, 81},    {"kpp", CapKind::String, 82},    {"kcuf1", CapKind::String, 83},
    {"kcuu1", CapKind::String, 87},  {"rmkx", CapKind::String, 88},   {"kcbt", CapKind::String, 148},
    {"kend", CapKind::String, 164},  {"kf11", CapKind::String, 216},  {"kf12", CapKind::String, 217},
    {"kmous", CapKind::String, 355}, {"setaf", CapKind::String, 359}, {"setab", CapKind::String, 360},
    {"msgr", CapKind::Flag, 14},     {"bce", CapKind::Flag, 28},      {"el", CapKind::String, 6},
    {"hpa", CapKind::String, 8},     {"civis", CapKind::String, 13},  {"cub1", CapKind::String, 14},
    {"cuf1", CapKind::String, 17},   {"cvvis", CapKind::String, 20},  {"ech", CapKind::String, 37},
    {"cub", CapKind::String, 111},   {"cuf", CapKind::String, 112},   {"vpa", CapKind::String, 127},
    {"smam", CapKind::String, 151},  {"rmam", CapKind::String, 152},  {"op", CapKind::String, 297},
    {"setf", CapKind::String, 302},  {"setb", CapKind::String, 303},  {"smir", CapKind::String, 31},
    {"rmir", CapKind::String, 42},   {"ich1", CapKind::String, 52},   {"ich", CapKind::String, 108},
};

constexpr int LegacyMagic = 0432;            // 16-bit numbers
constexpr int ExtendedNumbersMagic = 01036;  // 32-bit numbers
constexpr std::size_t HeaderBytes = 12;
constexpr std::size_t ExtendedHeaderBytes = 10;
constexpr std::size_t MaxNameLength = 255;
constexpr std::size_t PathBytes = 4096;
constexpr const char* SystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
constexpr const char* DefaultDir = "/usr/share/terminfo";  // what an empty $TERMINFO_DIRS entry means

// Where the capabilities of one part (the standard one, or the extended
// one) lie in the file: flags, numbers, string offsets, the string table.
struct CapPart {
    std::size_t FlagsAt = 0;
    int Flags = 0;
    std::size_t NumbersAt = 0;
    int Numbers = 0;
    std::size_t StringsAt = 0;
    int Strings = 0;
    std::size_t TableAt = 0;
    std::size_t TableSize = 0;
};

// All zero to begin with, so that it takes no bytes of the program file and
// no memory but the pages a description is read into.
struct TermInfoStateRecord {
    bool Loaded = false;
    unsigned char Bytes[TermInfoMaxBytes] = {};
    std::size_t Size = 0;
    std::size_t NumberBytes = 0;  // 2 or 4 once a description is taken
    CapPart Standard;
    CapPart Extended;           // all counts 0 when the file has no extended part
    std::size_t NamesAt = 0;    // the extended names' offsets (flags, numbers, strings)
    std::size_t NamesBase = 0;  // where in the extended table the names begin
};

TermInfoStateRecord TermInfoState;

// A little-endian 16-bit signed value at at (the caller checked the bounds).
int ShortAt(std::size_t at)
{
    const unsigned char* b = TermInfoState.Bytes + at;
    return static_cast<short>(b[0] | (b[1] << 8));
}

int NumberAt(std::size_t at)
{
    if (TermInfoState.NumberBytes == 2) return ShortAt(at);
    const unsigned char* b = TermInfoState.Bytes + at;
    return static_cast<int>(static_cast<unsigned>(b[0]) | (static_cast<unsigned>(b[1]) << 8) |
                            (static_cast<unsigned>(b[2]) << 16) | (static_cast<unsigned>(b[3]) << 24));
}

// Lays out the counts from at on (flags, padding to an even offset,
// numbers, string offsets); false when a count is negative. at ends after
// the string offsets.
bool LayOutCounts(CapPart& part, std::size_t& at, std::size_t flagsParity)
{
    if (part.Flags < 0 || part.Numbers < 0 || part.Strings < 0) return false;
    part.FlagsAt = at;
    at += std::size_t(part.Flags);
    if ((flagsParity + std::size_t(part.Flags)) % 2 != 0) ++at;
    part.NumbersAt = at;
    at += std::size_t(part.Numbers) * TermInfoState.NumberBytes;
    part.StringsAt = at;
    at += std::size_t(part.Strings) * 2;
    return true;
}

bool ParseStandard(std::size_t& at)
{
    if (TermInfoState.Size < HeaderBytes) return false;
    int magic = ShortAt(0);
    if (magic != LegacyMagic && magic != ExtendedNumbersMagic) return false;
    TermInfoState.NumberBytes = magic == LegacyMagic ? 2 : 4;
    int namesSize = ShortAt(2);
    CapPart& part = TermInfoState.Standard;
    part.Flags = ShortAt(4);
    part.Numbers = ShortAt(6);
    part.Strings = ShortAt(8);
    int tableSize = ShortAt(10);
    if (namesSize < 0 || tableSize < 0) return false;
    at = HeaderBytes + std::size_t(namesSize);
    if (!LayOutCounts(part, at, std::size_t(namesSize))) return false;
    part.TableAt = at;
    part.TableSize = std::size_t(tableSize);
    at += part.TableSize;
    return at <= TermInfoState.Size;
}

// The string at offset in a part's table: NUL-terminated within it, else null.
const char* TableString(const CapPart& part, int offset)
{
    if (offset < 0 || std::size_t(offset) >= part.TableSize) return nullptr;
    const char* start = reinterpret_cast<const char*>(TermInfoState.Bytes + part.TableAt + std::size_t(offset));
    std::size_t room = part.TableSize - std::size_t(offset);
    return std::memchr(start, '\0', room) != nullptr ? start : nullptr;
}

// The extended names follow the extended string values in their table.
std::size_t ExtendedNamesBase()
{
    const CapPart& part = TermInfoState.Extended;
    std::size_t base = 0;
    for (int i = 0; i < part.Strings; ++i) {
        int offset = ShortAt(part.StringsAt + std::size_t(i) * 2);
        const char* value = TableString(part, offset);
        if (value != nullptr) base = std::max(base, std::size_t(offset) + std::strlen(value) + 1);
    }
    return base;
}

// The extended part after the standard one (from at on), when there is one
// and it is whole; a broken one is left out.
void ParseExtended(std::size_t at)
{
    TermInfoState.Extended = CapPart{};
    if (TermInfoState.Standard.TableSize % 2 != 0) ++at;
    if (at + ExtendedHeaderBytes > TermInfoState.Size) return;
    CapPart part;
    part.Flags = ShortAt(at);
    part.Numbers = ShortAt(at + 2);
    part.Strings = ShortAt(at + 4);
    int tableSize = ShortAt(at + 8);
    at += ExtendedHeaderBytes;
    if (tableSize < 0 || !LayOutCounts(part, at, 0)) return;
    std::size_t namesAt = at;
    at += std::size_t(part.Flags + part.Numbers + part.Strings) * 2;
    part.TableAt = at;
    part.TableSize = std::size_t(tableSize);
    if (at + part.TableSize > TermInfoState.Size) return;
    TermInfoState.Extended = part;
    TermInfoState.NamesAt = namesAt;
    TermInfoState.NamesBase = ExtendedNamesBase();
}

const StandardCap* FindStandard(std::string_view name, CapKind kind)
{
    for (const StandardCap& cap : StandardCaps)
        if (cap.Kind == kind && name == cap.Name) return &cap;
    return nullptr;
}

// The place among the extended capabilities of name (flags first, then
// numbers, then strings), or -1.
int FindExtended(std::string_view name)
{
    const CapPart& part = TermInfoState.Extended;
    CapPart names{};
    names.TableAt = part.TableAt + TermInfoState.NamesBase;
    names.TableSize = part.TableSize > TermInfoState.NamesBase ? part.TableSize - TermInfoState.NamesBase : 0;
    for (int i = 0; i < part.Flags + part.Numbers + part.Strings; ++i) {
        const char* candidate = TableString(names, ShortAt(TermInfoState.NamesAt + std::size_t(i) * 2));
        if (candidate != nullptr && name == candidate) return i;
    }
    return -1;
}

// Which part holds capability name of the kind, and its index there; false
// when neither does.
bool Locate(const char* name, CapKind kind, const CapPart*& part, int& index)
{
    if (!TermInfoState.Loaded || name == nullptr) return false;
    if (const StandardCap* cap = FindStandard(name, kind)) {
        part = &TermInfoState.Standard;
        index = cap->Index;
    } else {
        part = &TermInfoState.Extended;
        index = FindExtended(name);
        if (kind != CapKind::Flag) index -= part->Flags;
        if (kind == CapKind::String) index -= part->Numbers;
    }
    int count = kind == CapKind::Flag ? part->Flags : kind == CapKind::Number ? part->Numbers : part->Strings;
    return index >= 0 && index < count;
}

// The environment may choose where descriptions come from only when the
// program runs with its caller's own rights.
bool EnvironmentTrusted() { return getuid() == geteuid() && getgid() == getegid(); }

bool ValidName(const char* name)
{
    if (name == nullptr) return false;
    std::string_view text(name);
    return !text.empty() && text.size() <= MaxNameLength && text != "." && text != ".." &&
           text.find_first_of("/:") == std::string_view::npos;
}

// Reads the open file into the buffer; false when it is larger than a
// description can be, or cannot be read.
bool ReadWhole(int fd, std::size_t& size)
{
    size = 0;
    for (;;) {
        unsigned char probe = 0;
        unsigned char* to = size < TermInfoMaxBytes ? TermInfoState.Bytes + size : &probe;
        ssize_t got = read(fd, to, size < TermInfoMaxBytes ? TermInfoMaxBytes - size : 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        if (to == &probe) return false;
        size += std::size_t(got);
    }
}

// Reads dir/<first letter>/name and takes it; false when it is not there or
// not a valid description.
bool TryDirectory(std::string_view dir, const char* name)
{
    std::size_t nameLength = std::strlen(name);
    if (dir.empty() || dir.size() + nameLength + 4 > PathBytes) return false;
    char path[PathBytes];
    std::memcpy(path, dir.data(), dir.size());
    std::size_t at = dir.size();
    path[at++] = '/';
    path[at++] = name[0];
    path[at++] = '/';
    std::memcpy(path + at, name, nameLength + 1);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t size = 0;
    bool whole = ReadWhole(fd, size);
    close(fd);
    return whole && TermInfoTake(TermInfoState.Bytes, size);
}

// Each directory of a colon-separated list, an empty one standing for the
// default directory.
bool TryDirectoryList(std::string_view list, const char* name)
{
    for (;;) {
        std::size_t colon = list.find(':');
        std::string_view dir = Slice(list, 0, colon);
        if (TryDirectory(dir.empty() ? std::string_view(DefaultDir) : dir, name)) return true;
        if (colon == std::string_view::npos) return false;
        list.remove_prefix(colon + 1);
    }
}

bool TryEnvironment(const char* name)
{
    if (!EnvironmentTrusted()) return false;
    const char* terminfo = std::getenv("TERMINFO");
    if (terminfo != nullptr && TryDirectory(terminfo, name)) return true;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        char dir[PathBytes];
        std::size_t length = std::strlen(home);
        if (length + sizeof "/.terminfo" <= sizeof dir) {
            std::memcpy(dir, home, length);
            std::memcpy(dir + length, "/.terminfo", sizeof "/.terminfo");
            if (TryDirectory(dir, name)) return true;
        }
    }
    const char* dirs = std::getenv("TERMINFO_DIRS");
    return dirs != nullptr && TryDirectoryList(dirs, name);
}

bool Generic() { return TermInfoFlag("gn") == 1 || TermInfoFlag("hc") == 1; }

}  // namespace

bool TermInfoTake(const unsigned char* bytes, std::size_t size)
{
    TermInfoState.Loaded = false;
    TermInfoFormatReset();
    if (size > TermInfoMaxBytes) return false;
    if (size > 0 && bytes != TermInfoState.Bytes) std::memmove(TermInfoState.Bytes, bytes, size);
    TermInfoState.Size = size;
    std::size_t at = 0;
    if (!ParseStandard(at)) return false;
    ParseExtended(at);
    TermInfoState.Loaded = true;
    return true;
}

bool TermInfoLoad(const char* name)
{
    TermInfoState.Loaded = false;
    if (!ValidName(name)) return false;
    bool found = TryEnvironment(name);
    for (const char* dir : SystemDirs) found = found || TryDirectory(dir, name);
    if (found && Generic()) TermInfoState.Loaded = false;
    return TermInfoState.Loaded;
}

int TermInfoFlag(const char* capName)
{
    const CapPart* part = nullptr;
    int index = 0;
    if (!Locate(capName, CapKind::Flag, part, index)) return 0;
    return TermInfoState.Bytes[part->FlagsAt + std::size_t(index)] == 1 ? 1 : 0;
}

int TermInfoNumber(const char* capName)
{
    const CapPart* part = nullptr;
    int index = 0;
    if (!Locate(capName, CapKind::Number, part, index)) return -1;
    int value = NumberAt(part->NumbersAt + std::size_t(index) * TermInfoState.NumberBytes);
    return value >= 0 ? value : -1;
}

const char* TermInfoString(const char* capName)
{
    const CapPart* part = nullptr;
    int index = 0;
    if (!Locate(capName, CapKind::String, part, index)) return nullptr;
    return TableString(*part, ShortAt(part->StringsAt + std::size_t(index) * 2));
}
