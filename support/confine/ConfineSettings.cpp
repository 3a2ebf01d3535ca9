// Reading the operator's confinement settings (see ConfineSettings.h).
#include "support/confine/ConfineSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "support/text/Text.h"

namespace {

// One row pairs a fault with the words that finish a message beginning with the file's name and
// line.
struct FaultText {
    SettingsFault Fault;
    const char* Text;
};

// The limits 4096, 255 and 16 are spelled out in these texts, so a change to the constants in the
// header must be repeated here.
constexpr FaultText FaultTexts[] = {
    {SettingsFault::None, "no fault"},
    {SettingsFault::Unreadable, "cannot be read"},
    {SettingsFault::NotAFile, "is not a regular file"},
    {SettingsFault::TooLarge, "is longer than 4096 bytes"},
    {SettingsFault::Writable, "may be changed by the account that runs the shell (it or its directory)"},
    {SettingsFault::UnknownWord, "is not one of: require, run PATH, read PATH"},
    {SettingsFault::BadPath, "needs one absolute path of at most 255 characters"},
    {SettingsFault::TooMany, "is one entry too many (at most 16 run and 16 read)"},
    {SettingsFault::ProgramWritable, "names a program that the account that runs the shell may change"},
};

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

SettingsFault TakeSetting(std::string_view line, ConfineSettingsRecord& settings)
{
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) end++;
    std::string_view word = Slice(line, 0, end);
    std::string_view rest = Trimmed(Slice(line, end));
    // Extra words after "require" fail this test and end as UnknownWord.
    if (word == "require" && rest.empty()) {
        settings.Required = true;
        return SettingsFault::None;
    }
    if (word == "run") {
        SettingsFault fault = TakePath(rest, settings.Run, settings.RunCount);
        // TakePath has just raised the count, so the new entry is at RunCount - 1. The test on
        // fault must come first: after a failed first entry that index would be -1.
        bool writable = fault == SettingsFault::None && AccountMayChange(settings.Run[settings.RunCount - 1]);
        return writable ? SettingsFault::ProgramWritable : fault;
    }
    if (word == "read") return TakePath(rest, settings.Read, settings.ReadCount);
    return SettingsFault::UnknownWord;
}

void TakeSettings(std::string_view text, ConfineSettingsRecord& settings)
{
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    for (int number = 1; !text.empty(); number++) {
        std::size_t end = text.find('\n');
        std::string_view line = Trimmed(Slice(text, 0, end));
        // A last line without a newline needs its own case: npos + 1 wraps to 0, nothing would be
        // removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        SettingsFault fault = TakeSetting(line, settings);
        if (fault == SettingsFault::None) continue;
        // The first fault ends the reading, but settings taken before it stay in the record, so
        // Fault must be looked at before the lists are used.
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
        // With 4096 bytes read there is still room to ask for one more: 0 then means the file just
        // fits, 1 that it is too large.
        ssize_t n = read(fd, buffer + got, static_cast<std::size_t>(ConfineSettingsMaxBytes + 1 - got));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return got;
        if (n > 0) got += static_cast<int>(n);
        SettingsFault fault = n < 0 ? SettingsFault::Unreadable
                              : got > ConfineSettingsMaxBytes ? SettingsFault::TooLarge
                              : SettingsFault::None;
        if (fault == SettingsFault::None) continue;
        Fail(settings, fault, 0);
        return -1;
    }
}

// Opens the file without blocking on a FIFO put in its place; -1 when it is
// missing (no fault) or cannot serve (the fault noted).
int OpenSettings(ConfineSettingsRecord& settings)
{
    int fd = open(settings.FilePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return -1;
    // Set for every failure but ENOENT, so a file that exists but may not be opened counts as a
    // fault, not as missing.
    settings.Present = true;
    struct stat st{};
    // The order matters: st is filled only once fstat succeeds, and it describes the opened file
    // itself.
    SettingsFault fault = fd < 0 || fstat(fd, &st) != 0 ? SettingsFault::Unreadable
                          : !S_ISREG(st.st_mode)         ? SettingsFault::NotAFile
                          : AccountMayChange(settings.FilePath) ? SettingsFault::Writable
                                                                : SettingsFault::None;
    if (fault == SettingsFault::None) return fd;
    Fail(settings, fault, 0);
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

// A writable directory counts because the file could be replaced there by renaming. In doubt the
// answer is true: no slash, a path too long, or a directory that stat cannot reach. A missing file
// is judged by its directory alone.
bool AccountMayChange(const char* path)
{
    struct stat st{};
    if (stat(path, &st) == 0 && WritableBy(path, st)) return true;
    char directory[PATH_MAX];
    std::size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || length >= sizeof directory) return true;
    // For "/etc/a.conf" the slash is at 4 and "/etc" is kept; for "/a.conf" it is at 0, and one
    // character is kept to give "/".
    std::size_t kept = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, kept);
    directory[kept] = '\0';
    return stat(directory, &st) != 0 || WritableBy(directory, st);
}

void ReadConfineSettings(const char* directory, ConfineSettingsRecord& settings)
{
    settings = ConfineSettingsRecord{};
    if (directory == nullptr || directory[0] == '\0') return;
    int length = std::snprintf(settings.FilePath, sizeof settings.FilePath, "%s/%s", directory, ConfineSettingsName);
    // snprintf returns the length it needed, so a result equal to the buffer size already means a
    // cut path. Present stays false here although a fault is set.
    if (length < 0 || length >= static_cast<int>(sizeof settings.FilePath)) {
        Fail(settings, SettingsFault::Unreadable, 0);
        return;
    }
    int fd = OpenSettings(settings);
    if (fd < 0) return;
    char text[ConfineSettingsMaxBytes + 1];
    int got = ReadWhole(fd, text, settings);
    close(fd);
    if (got >= 0) TakeSettings(std::string_view(text, static_cast<std::size_t>(got)), settings);
}

const char* SettingsFaultText(SettingsFault fault)
{
    for (const FaultText& row : FaultTexts)
        if (row.Fault == fault) return row.Text;
    // Reached only for a value that has no row in the table.
    return "is broken";
}
