// Reading the operator's settings (see ConfineSettings.h).
#include "support/confine/ConfineSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "support/text/Text.h"

namespace {

// One row pairs a fault with the words that finish a message beginning with the file's name and
// line.
struct FaultText {
    SettingsFault Fault;
    const char* Text;
};

constexpr FaultText FaultTexts[] = {
    {SettingsFault::None, "no fault"},
    {SettingsFault::Unreadable, "cannot be read"},
    {SettingsFault::NotAFile, "is not a regular file"},
    {SettingsFault::TooLarge, "is longer than 4096 bytes"},
    {SettingsFault::Writable, "may be changed by the account that runs the shell (it or its directory)"},
    {SettingsFault::UnknownWord,
     "is not one of: require, run PATH, read PATH, udp PORT, idle-timeout SECONDS, session-limit SECONDS, "
     "max-refusals N, max-sessions N, limit cpu|fsize|nproc|as VALUE, syslog FACILITY"},
    {SettingsFault::BadPath, "needs one absolute path of at most 255 characters"},
    {SettingsFault::TooMany, "is one entry too many (at most 16 run, 16 read and 16 udp)"},
    {SettingsFault::ProgramWritable, "names a program that the account that runs the shell may change"},
    {SettingsFault::BadSeconds, "needs a whole number of seconds from 0 (off) to 2592000"},
    {SettingsFault::BadCount, "needs a whole number from 0 (off) to 999"},
    {SettingsFault::BadLimit,
     "needs cpu SECONDS, fsize BYTES, nproc N or as BYTES, a whole number from 1 (BYTES may end in K, M or G)"},
    {SettingsFault::BadFacility,
     "needs a syslog facility: auth, authpriv, cron, daemon, ftp, lpr, mail, news, syslog, user, uucp or "
     "local0 to local7"},
    {SettingsFault::BadPort, "needs one port from 1 to 65535"},
    {SettingsFault::GivenTwice, "gives a setting a second time"},
};

struct FacilityRow {
    const char* Name;
    int Code;
};

// The facilities a program may log under (kern is the kernel's own).
constexpr FacilityRow Facilities[] = {
    {"auth", LOG_AUTH},     {"authpriv", LOG_AUTHPRIV}, {"cron", LOG_CRON},     {"daemon", LOG_DAEMON},
    {"ftp", LOG_FTP},       {"lpr", LOG_LPR},           {"mail", LOG_MAIL},     {"news", LOG_NEWS},
    {"syslog", LOG_SYSLOG}, {"user", LOG_USER},         {"uucp", LOG_UUCP},     {"local0", LOG_LOCAL0},
    {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2},     {"local3", LOG_LOCAL3}, {"local4", LOG_LOCAL4},
    {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6},     {"local7", LOG_LOCAL7},
};

// A limit's name, whether its value is a size (which may carry K, M or G),
// and the largest value it takes.
struct LimitRow {
    LimitKind Kind;
    const char* Name;
    bool Size;
};

constexpr LimitRow Limits[LimitKinds] = {
    {LimitKind::Cpu, "cpu", false},
    {LimitKind::FileSize, "fsize", true},
    {LimitKind::Processes, "nproc", false},
    {LimitKind::AddressSpace, "as", true},
};

// Far below what rlim_t holds, far above any real machine.
constexpr std::uint64_t LimitMaxValue = std::uint64_t(1) << 60;

// The carriage return counts as blank so that a file with CRLF line ends reads the same: lines are
// split at the newline alone.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Only the ends are trimmed; blanks inside stay, so a PATH may contain spaces.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool WritableBy(const char* path, const struct stat& st)
{
    // Root passes the access check whatever the mode says, so the bits decide: 0755 gives false,
    // 0775 true.
    if (geteuid() == 0) return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // AT_EACCESS asks for the effective user and group, where plain access would ask for the real
    // ones.
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

void Fail(ConfineSettingsRecord& settings, SettingsFault fault, int line)
{
    settings.Fault = fault;
    settings.FaultLine = line;
}

// The first word of text, and the rest with its blanks trimmed.
void SplitWord(std::string_view text, std::string_view& word, std::string_view& rest)
{
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) end++;
    word = Slice(text, 0, end);
    rest = Trimmed(Slice(text, end));
}

// A whole decimal number, digits only, at most max; false otherwise.
bool TakeNumber(std::string_view text, std::uint64_t max, std::uint64_t& value)
{
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > max) return false;
    }
    return true;
}

// Keeps one PATH in the next slot of a list (count is its length).
SettingsFault TakePath(std::string_view path, char (*slots)[ConfineEntryChars + 1], int& count)
{
    if (path.empty() || path.front() != '/' || path.size() > ConfineEntryChars) return SettingsFault::BadPath;
    // Checked before the copy, so a 17th entry never writes past the slots, and the count stays at
    // 16.
    if (count == ConfineMaxEntries) return SettingsFault::TooMany;
    std::memcpy(slots[count], path.data(), path.size());
    slots[count][path.size()] = '\0';
    count++;
    return SettingsFault::None;
}

SettingsFault TakeRun(std::string_view rest, ConfineSettingsRecord& settings)
{
    SettingsFault fault = TakePath(rest, settings.Run, settings.RunCount);
    bool writable = fault == SettingsFault::None && AccountMayChange(settings.Run[settings.RunCount - 1]);
    return writable ? SettingsFault::ProgramWritable : fault;
}

SettingsFault TakeRead(std::string_view rest, ConfineSettingsRecord& settings)
{
    return TakePath(rest, settings.Read, settings.ReadCount);
}

SettingsFault TakeRequire(std::string_view rest, ConfineSettingsRecord& settings)
{
    if (!rest.empty()) return SettingsFault::UnknownWord;
    settings.Required = true;
    return SettingsFault::None;
}

SettingsFault TakeUdp(std::string_view rest, ConfineSettingsRecord& settings)
{
    std::uint64_t port = 0;
    if (!TakeNumber(rest, 65535, port) || port == 0) return SettingsFault::BadPort;
    if (settings.UdpCount == ConfineMaxEntries) return SettingsFault::TooMany;
    settings.Udp[settings.UdpCount++] = std::uint16_t(port);
    return SettingsFault::None;
}

// The value of a setting that takes one number, up to max, into slot.
SettingsFault TakeOnce(std::string_view rest, std::uint64_t max, SettingsFault bad, int& slot)
{
    std::uint64_t value = 0;
    if (!TakeNumber(rest, max, value)) return bad;
    slot = int(value);
    return SettingsFault::None;
}

SettingsFault TakeIdleTimeout(std::string_view rest, ConfineSettingsRecord& settings)
{
    return TakeOnce(rest, SettingsMaxSeconds, SettingsFault::BadSeconds, settings.IdleTimeoutSeconds);
}

SettingsFault TakeSessionLimit(std::string_view rest, ConfineSettingsRecord& settings)
{
    return TakeOnce(rest, SettingsMaxSeconds, SettingsFault::BadSeconds, settings.SessionLimitSeconds);
}

SettingsFault TakeMaxRefusals(std::string_view rest, ConfineSettingsRecord& settings)
{
    return TakeOnce(rest, SettingsMaxCount, SettingsFault::BadCount, settings.MaxRefusals);
}

SettingsFault TakeMaxSessions(std::string_view rest, ConfineSettingsRecord& settings)
{
    return TakeOnce(rest, SettingsMaxCount, SettingsFault::BadCount, settings.MaxSessions);
}

// A size in bytes: a number, then K, M or G (powers of 1024) if any.
bool TakeSize(std::string_view text, std::uint64_t& value)
{
    int shift = 0;
    char last = text.empty() ? '\0' : text.back();
    if (last == 'K' || last == 'k') shift = 10;
    if (last == 'M' || last == 'm') shift = 20;
    if (last == 'G' || last == 'g') shift = 30;
    if (shift != 0) text.remove_suffix(1);
    if (!TakeNumber(text, LimitMaxValue >> shift, value)) return false;
    value <<= shift;
    return true;
}

SettingsFault TakeLimit(std::string_view rest, ConfineSettingsRecord& settings)
{
    std::string_view name, value;
    SplitWord(rest, name, value);
    for (const LimitRow& row : Limits) {
        if (name != row.Name) continue;
        std::uint64_t number = 0;
        bool taken = row.Size ? TakeSize(value, number) : TakeNumber(value, LimitMaxValue, number);
        if (!taken || number == 0) return SettingsFault::BadLimit;
        int at = int(row.Kind);
        if (settings.LimitSet[at]) return SettingsFault::GivenTwice;
        settings.LimitSet[at] = true;
        settings.LimitValue[at] = number;
        return SettingsFault::None;
    }
    return SettingsFault::BadLimit;
}

SettingsFault TakeSyslog(std::string_view rest, ConfineSettingsRecord& settings)
{
    for (const FacilityRow& row : Facilities) {
        if (rest != row.Name) continue;
        settings.SyslogFacility = row.Code;
        return SettingsFault::None;
    }
    return SettingsFault::BadFacility;
}

// A setting's word and how its line is taken. Once: the setting has one
// value, and a second line for it is a fault (two values, one of them
// unseen, would leave the operator guessing which holds); require, run,
// read and udp add up, and limit is once per resource (TakeLimit).
struct SettingWord {
    const char* Word;
    SettingsFault (*Take)(std::string_view rest, ConfineSettingsRecord& settings);
    bool Once;
};

constexpr SettingWord SettingWords[] = {
    {"require", TakeRequire, false},
    {"run", TakeRun, false},
    {"read", TakeRead, false},
    {"udp", TakeUdp, false},
    {"idle-timeout", TakeIdleTimeout, true},
    {"session-limit", TakeSessionLimit, true},
    {"max-refusals", TakeMaxRefusals, true},
    {"max-sessions", TakeMaxSessions, true},
    {"limit", TakeLimit, false},
    {"syslog", TakeSyslog, true},
};
constexpr int SettingWordCount = int(sizeof SettingWords / sizeof SettingWords[0]);

SettingsFault TakeSetting(std::string_view line, ConfineSettingsRecord& settings, bool (&seen)[SettingWordCount])
{
    std::string_view word, rest;
    SplitWord(line, word, rest);
    for (int i = 0; i < SettingWordCount; ++i) {
        if (word != SettingWords[i].Word) continue;
        if (SettingWords[i].Once && seen[i]) return SettingsFault::GivenTwice;
        seen[i] = true;
        return SettingWords[i].Take(rest, settings);
    }
    return SettingsFault::UnknownWord;
}

void TakeSettings(std::string_view text, ConfineSettingsRecord& settings)
{
    bool seen[SettingWordCount] = {};
    for (int number = 1; !text.empty(); number++) {
        std::size_t end = text.find('\n');
        std::string_view line = Trimmed(Slice(text, 0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        SettingsFault fault = TakeSetting(line, settings, seen);
        if (fault == SettingsFault::None) continue;
        Fail(settings, fault, number);
        return;
    }
}

// The whole file into buffer (one byte more than may be used, to see a
// longer one); its length, or -1 with the fault noted.
int ReadWhole(int fd, char* buffer, ConfineSettingsRecord& settings)
{
    int got = 0;
    for (;;) {
        ssize_t n = read(fd, buffer + got, static_cast<std::size_t>(ConfineSettingsMaxBytes + 1 - got));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return got;
        if (n > 0) got += static_cast<int>(n);
        SettingsFault fault = n < 0                           ? SettingsFault::Unreadable
                              : got > ConfineSettingsMaxBytes ? SettingsFault::TooLarge
                                                              : SettingsFault::None;
        if (fault == SettingsFault::None) continue;
        Fail(settings, fault, 0);
        return -1;
    }
}

// A broken file holds nothing but its fault: no value read before the
// faulty line is in force, so what holds never depends on where the
// operator's mistake stands.
void KeepOnlyTheFault(ConfineSettingsRecord& settings)
{
    ConfineSettingsRecord kept;
    kept.Present = settings.Present;
    kept.Fault = settings.Fault;
    kept.FaultLine = settings.FaultLine;
    std::memcpy(kept.FilePath, settings.FilePath, sizeof kept.FilePath);
    settings = kept;
}

// Puts directory/name into the record's FilePath; false when it is too long.
bool SetFilePath(ConfineSettingsRecord& settings, const char* directory, const char* name)
{
    int length = std::snprintf(settings.FilePath, sizeof settings.FilePath, "%s/%s", directory, name);
    return length >= 0 && length < static_cast<int>(sizeof settings.FilePath);
}

// Opens the file without blocking on a FIFO put in its place; -1 when it is
// missing (no fault) or cannot serve (the fault noted).
int OpenSettings(ConfineSettingsRecord& settings)
{
    int fd = open(settings.FilePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return -1;
    settings.Present = true;
    struct stat st {};
    SettingsFault fault = fd < 0 || fstat(fd, &st) != 0         ? SettingsFault::Unreadable
                          : !S_ISREG(st.st_mode)                ? SettingsFault::NotAFile
                          : AccountMayChange(settings.FilePath) ? SettingsFault::Writable
                                                                : SettingsFault::None;
    if (fault == SettingsFault::None) return fd;
    Fail(settings, fault, 0);
    if (fd >= 0) close(fd);
    return -1;
}

// belkarn.conf, or the older name where that is missing; -1 as OpenSettings.
// A missing file leaves FilePath naming belkarn.conf, the one to write.
int OpenEitherSettings(const char* directory, ConfineSettingsRecord& settings)
{
    if (!SetFilePath(settings, directory, LegacySettingsName) ||
        !SetFilePath(settings, directory, ConfineSettingsName)) {
        Fail(settings, SettingsFault::Unreadable, 0);
        return -1;
    }
    int fd = OpenSettings(settings);
    if (fd >= 0 || settings.Present) return fd;
    SetFilePath(settings, directory, LegacySettingsName);
    fd = OpenSettings(settings);
    if (!settings.Present) SetFilePath(settings, directory, ConfineSettingsName);
    return fd;
}

}  // namespace

bool AccountMayChange(const char* path)
{
    struct stat st {};
    if (stat(path, &st) == 0 && WritableBy(path, st)) return true;
    char directory[PATH_MAX];
    std::size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || length >= sizeof directory) return true;
    std::size_t kept = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, kept);
    directory[kept] = '\0';
    return stat(directory, &st) != 0 || WritableBy(directory, st);
}

void ReadConfineSettings(const char* directory, ConfineSettingsRecord& settings)
{
    settings = ConfineSettingsRecord{};
    if (directory == nullptr || directory[0] == '\0') return;
    int fd = OpenEitherSettings(directory, settings);
    if (fd < 0) return;
    char text[ConfineSettingsMaxBytes + 1];
    int got = ReadWhole(fd, text, settings);
    close(fd);
    if (got >= 0) TakeSettings(std::string_view(text, static_cast<std::size_t>(got)), settings);
    if (settings.Fault != SettingsFault::None) KeepOnlyTheFault(settings);
}

void TakeConfineSettings(const char* text, int length, ConfineSettingsRecord& settings)
{
    if (text != nullptr && length > 0) TakeSettings(std::string_view(text, static_cast<std::size_t>(length)), settings);
}

const char* SettingsFaultText(SettingsFault fault)
{
    for (const FaultText& row : FaultTexts)
        if (row.Fault == fault) return row.Text;
    // Reached only for a value that has no row in the table.
    return "is broken";
}

const char* LimitName(LimitKind kind)
{
    for (const LimitRow& row : Limits)
        if (row.Kind == kind) return row.Name;
    return "?";
}

const char* FacilityName(int facility)
{
    for (const FacilityRow& row : Facilities)
        if (row.Code == facility) return row.Name;
    return nullptr;
}
