// The registry of the sessions on now (see SessionRegistry.h). Fixed
// buffers only: the shell takes no memory.
#include "support/system/SessionRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/confine/ConfineSettings.h"
#include "support/text/Text.h"

namespace {

// The open-file limit under which a session that max-sessions does not
// count is not registered.
constexpr rlim_t RegisteredFromOpenFiles = 8;

constexpr char RecordHeader[] = "belkarn-session 1";
constexpr char RecordEnd[] = "end";
constexpr std::size_t MaxKeyChars = 180;  // a directory name has room for 255
constexpr mode_t SharedDirMode = 01777;
constexpr mode_t OwnDirMode = 0700;
constexpr mode_t NodeMode = 0666;
// Places under max-sessions are numbered up to this; a process id above it.
constexpr long SessionNodesPlaced = SettingsMaxCount;

// A directory entry as getdents64(2) returns it.
struct linux_dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

struct SessionRegistryStateRecord {
    int Fd = -1;
    bool ByPid = false;  // the node is the process id: the file goes at the end
    char Path[PATH_MAX] = {};
    SessionFacts Facts;
    std::time_t KeyPublished = 0;
};

SessionRegistryStateRecord RegistryState;

bool KeyByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// FNV-1a: a stable, short stand-in for the part of a long key that is cut.
unsigned long long HashOf(const char* text)
{
    unsigned long long hash = 1469598103934665603ULL;
    for (const char* p = text; *p != '\0'; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    return hash;
}

// Appends formatted text to out (used so far), never past size.
void Put(char* out, std::size_t size, std::size_t& used, const char* text)
{
    while (*text != '\0' && used + 1 < size) out[used++] = *text++;
    out[used] = '\0';
}

// The key of exePath: see SessionRegistry.h.
void KeyOf(const char* exePath, char* key, std::size_t size)
{
    std::size_t used = 0;
    key[0] = '\0';
    const char* p = exePath;
    while (*p == '/') ++p;
    for (; *p != '\0' && used < MaxKeyChars; ++p) {
        char piece[4] = {*p == '/' ? '-' : *p, '\0', '\0', '\0'};
        if (*p != '/' && !KeyByte(*p)) std::snprintf(piece, sizeof piece, "%%%02X", static_cast<unsigned char>(*p));
        Put(key, size, used, piece);
    }
    if (*p == '\0') return;
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", HashOf(exePath));
    Put(key, size, used, hash);
}

bool IsDirectoryNotLink(const char* path, struct stat& st) { return lstat(path, &st) == 0 && S_ISDIR(st.st_mode); }

// /run/belkarn when this account may add files there (root makes it when
// it is missing).
bool SharedBaseUsable()
{
    struct stat st {};
    if (!IsDirectoryNotLink(RegistryBase, st) && geteuid() == 0 && mkdir(RegistryBase, SharedDirMode) == 0)
        chmod(RegistryBase, SharedDirMode);
    return IsDirectoryNotLink(RegistryBase, st) && access(RegistryBase, W_OK | X_OK) == 0;
}

// The account's own /tmp/belkarn-UID: made here, and used only while it is
// a directory of the account's that nobody else may enter.
bool OwnBase(char* out, std::size_t size)
{
    int length = std::snprintf(out, size, "%s%u", RegistryFallbackPrefix, unsigned(geteuid()));
    if (length < 0 || std::size_t(length) >= size) return false;
    mkdir(out, OwnDirMode);
    struct stat st {};
    return IsDirectoryNotLink(out, st) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The copy's directory, made when missing; false with why set.
bool CopyDirectory(char* dir, std::size_t size, const char*& why)
{
    char base[PATH_MAX];
    bool shared = SharedBaseUsable();
    if (shared) std::snprintf(base, sizeof base, "%s", RegistryBase);
    why = RegistryBase;
    if (!shared && !OwnBase(base, sizeof base)) return false;
    why = RegistryState.Facts.Program;
    if (!RegistryDirFor(base, RegistryState.Facts.Program, dir, size)) return false;
    why = dir;
    mode_t mode = shared ? SharedDirMode : OwnDirMode;
    if (mkdir(dir, mode) == 0) chmod(dir, mode);
    struct stat st {};
    return IsDirectoryNotLink(dir, st) && access(dir, W_OK | X_OK) == 0;
}

// Opens node file path for reading and writing, making it when missing,
// never through a link. An existing file is opened without O_CREAT, which
// a sticky directory's protection refuses for another account's file.
int OpenNode(const char* path)
{
    int fd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, NodeMode);
    if (fd >= 0) fchmod(fd, NodeMode);
    if (fd < 0 && errno == EEXIST) return OpenNode(path);
    return fd;
}

flock WholeFile(short type)
{
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Takes node file path when no one holds it; the descriptor, or -1.
int TryNode(const char* path)
{
    int fd = OpenNode(path);
    if (fd < 0) return -1;
    flock lock = WholeFile(F_WRLCK);
    if (fcntl(fd, F_SETLK, &lock) == 0) return fd;
    close(fd);  // not ours: closing it drops no lock of ours
    return -1;
}

bool NodePath(const char* dir, long node, char* out, std::size_t size)
{
    int length = std::snprintf(out, size, "%s/node.%ld", dir, node);
    return length >= 0 && std::size_t(length) < size;
}

// One "key value" line, control bytes shown as "?".
void PutLine(char* out, std::size_t size, std::size_t& used, const char* key, const char* value)
{
    Put(out, size, used, key);
    Put(out, size, used, " ");
    for (const char* p = value; *p != '\0' && used + 2 < size; ++p)
        out[used++] = static_cast<unsigned char>(*p) < 32 || *p == 127 ? '?' : *p;
    out[used] = '\0';
    Put(out, size, used, "\n");
}

void PutNumber(char* out, std::size_t size, std::size_t& used, const char* key, long long value)
{
    char number[24];
    std::snprintf(number, sizeof number, "%lld", value);
    PutLine(out, size, used, key, number);
}

// The record's bytes: lines, then blanks to SessionRecordBytes.
void FormatRecord(const SessionFacts& facts, char (&record)[SessionRecordBytes + 1])
{
    std::size_t used = 0;
    record[0] = '\0';
    Put(record, sizeof record, used, RecordHeader);
    Put(record, sizeof record, used, "\n");
    PutLine(record, sizeof record, used, "program", facts.Program);
    PutNumber(record, sizeof record, used, "pid", facts.Pid);
    PutNumber(record, sizeof record, used, "node", facts.Node);
    PutLine(record, sizeof record, used, "account", facts.Account);
    PutLine(record, sizeof record, used, "terminal", facts.Terminal);
    PutLine(record, sizeof record, used, "from", facts.Remote);
    PutNumber(record, sizeof record, used, "start", facts.Start);
    PutNumber(record, sizeof record, used, "key", facts.LastKey);
    PutLine(record, sizeof record, used, "dir", facts.Directory);
    PutLine(record, sizeof record, used, "command", facts.Command);
    Put(record, sizeof record, used, RecordEnd);
    Put(record, sizeof record, used, "\n");
    std::memset(record + used, ' ', SessionRecordBytes - used);
}

void CopyText(char* to, std::size_t size, std::string_view from)
{
    std::size_t n = from.size() < size - 1 ? from.size() : size - 1;
    if (n > 0) std::memcpy(to, from.data(), n);  // an empty view may have no data at all
    to[n] = '\0';
}

// Takes one "key value" line into facts; true for the end line.
bool TakeRecordLine(std::string_view line, SessionFacts& facts)
{
    std::size_t blank = line.find(' ');
    std::string_view key = Slice(line, 0, blank);
    std::string_view value = blank == std::string_view::npos ? std::string_view() : Slice(line, blank + 1);
    char number[24] = {};
    CopyText(number, sizeof number, value);
    if (key == "program") CopyText(facts.Program, sizeof facts.Program, value);
    else if (key == "pid") facts.Pid = pid_t(std::atol(number));
    else if (key == "node") facts.Node = std::atoi(number);
    else if (key == "account") CopyText(facts.Account, sizeof facts.Account, value);
    else if (key == "terminal") CopyText(facts.Terminal, sizeof facts.Terminal, value);
    else if (key == "from") CopyText(facts.Remote, sizeof facts.Remote, value);
    else if (key == "start") facts.Start = std::time_t(std::atoll(number));
    else if (key == "key") facts.LastKey = std::time_t(std::atoll(number));
    else if (key == "dir") CopyText(facts.Directory, sizeof facts.Directory, value);
    else if (key == "command") CopyText(facts.Command, sizeof facts.Command, value);
    return key == RecordEnd;
}

// The passwd line's name when its uid field is uid.
bool NameFromPasswdLine(std::string_view line, uid_t uid, char* out, std::size_t size)
{
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    std::size_t third = second == std::string_view::npos ? second : line.find(':', second + 1);
    if (third == std::string_view::npos) return false;
    char number[24] = {};
    CopyText(number, sizeof number, Slice(line, second + 1, third - second - 1));
    if (number[0] == '\0' || std::strtoul(number, nullptr, 10) != uid) return false;
    CopyText(out, size, Slice(line, 0, first));
    return first > 0;
}

}  // namespace

bool RegistryDirFor(const char* base, const char* exePath, char* out, std::size_t size)
{
    char key[MaxKeyChars + 32];
    KeyOf(exePath, key, sizeof key);
    int length = std::snprintf(out, size, "%s/%s", base, key);
    return key[0] != '\0' && length >= 0 && std::size_t(length) < size;
}

// The files of sessions numbered by their process id that were killed
// (their lock is gone, their file stayed): a session that takes such a
// place clears one batch of them. A file is removed only while this
// session holds its lock, so no other session holds or takes it meanwhile;
// numbers a place under max-sessions can have are never touched (such a
// file stays for its node's next session). Read with getdents64 into a
// fixed buffer: opendir would take memory.
void SweepKilledPlaces(const char* dir)
{
    int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) return;
    alignas(8) char entries[4096];
    long got = syscall(SYS_getdents64, dirFd, entries, sizeof entries);
    for (long at = 0; got > 0 && at < got;) {
        const auto* entry = reinterpret_cast<const linux_dirent64*>(entries + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        char* end = nullptr;
        long node = std::strncmp(name, "node.", 5) == 0 ? std::strtol(name + 5, &end, 10) : 0;
        if (node <= SessionNodesPlaced || *end != '\0' || node == long(getpid())) continue;
        int fd = openat(dirFd, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) continue;
        flock lock = WholeFile(F_WRLCK);
        if (fcntl(fd, F_SETLK, &lock) == 0) unlinkat(dirFd, name, 0);
        close(fd);
    }
    close(dirFd);
}

// A copy's directory that the last session of its own left empty is
// removed by that session; one that takes a place meanwhile makes it again.
constexpr int DirectoryTries = 4;

PlaceResult TakeSessionPlace(int maxSessions, const SessionFacts& facts, const char*& why)
{
    RegistryState.Facts = facts;
    RegistryState.Facts.Pid = getpid();
    // A place holds a descriptor for the whole session: at an open-file
    // limit that leaves too few, a session nobody counts goes unregistered
    // rather than take the log's descriptor.
    rlimit files{};
    if (maxSessions <= 0 && getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < RegisteredFromOpenFiles) {
        why = "the open-file limit";
        return PlaceResult::Unavailable;
    }
    char dir[PATH_MAX];
    if (!CopyDirectory(dir, sizeof dir, why)) return PlaceResult::Unavailable;
    RegistryState.ByPid = maxSessions <= 0;
    long first = RegistryState.ByPid ? long(RegistryState.Facts.Pid) : 1;
    long last = RegistryState.ByPid ? first : maxSessions;
    int tries = 0;
    for (long node = first; node <= last; ++node) {
        if (!NodePath(dir, node, RegistryState.Path, sizeof RegistryState.Path)) return PlaceResult::Unavailable;
        RegistryState.Fd = TryNode(RegistryState.Path);
        if (RegistryState.Fd < 0 && errno == ENOENT && ++tries < DirectoryTries) {
            if (!CopyDirectory(dir, sizeof dir, why)) return PlaceResult::Unavailable;
            --node;
            continue;
        }
        if (RegistryState.Fd < 0) continue;
        if (RegistryState.ByPid) SweepKilledPlaces(dir);
        RegistryState.Facts.Node = int(node);
        PublishSession();
        const char clear = '-';
        (void)!pwrite(RegistryState.Fd, &clear, 1, SessionKickOffset);
        return PlaceResult::Taken;
    }
    why = RegistryState.Path;
    return RegistryState.ByPid ? PlaceResult::Unavailable : PlaceResult::Full;
}

SessionFacts& OwnSessionFacts() { return RegistryState.Facts; }

bool SessionPlaced() { return RegistryState.Fd >= 0; }

void PublishSession()
{
    if (RegistryState.Fd < 0) return;
    char record[SessionRecordBytes + 1];
    FormatRecord(RegistryState.Facts, record);
    (void)!pwrite(RegistryState.Fd, record, SessionRecordBytes, 0);
    RegistryState.KeyPublished = RegistryState.Facts.LastKey;
}

void NoteSessionKey()
{
    RegistryState.Facts.LastKey = std::time(nullptr);
    if (RegistryState.Facts.LastKey != RegistryState.KeyPublished) PublishSession();
}

bool SessionKicked()
{
    char mark = 0;
    return RegistryState.Fd >= 0 && pread(RegistryState.Fd, &mark, 1, SessionKickOffset) == 1 &&
           mark == SessionKickMark;
}

// A node under max-sessions stays (a session may have it open to take it
// next, and a new file in its place would give two sessions one node); it
// is emptied. A node numbered by the process id is no one else's.
void LeaveSessionPlace()
{
    if (RegistryState.Fd < 0) return;
    if (RegistryState.ByPid) unlink(RegistryState.Path);
    else (void)!ftruncate(RegistryState.Fd, 0);
    close(RegistryState.Fd);
    RegistryState.Fd = -1;
    char* slash = std::strrchr(RegistryState.Path, '/');
    if (slash == nullptr || !RegistryState.ByPid) return;
    *slash = '\0';
    rmdir(RegistryState.Path);  // only when empty
}

void AccountNameOf(uid_t uid, char* out, std::size_t size)
{
    std::snprintf(out, size, "%u", unsigned(uid));
    int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[4096];
    std::size_t kept = 0;
    for (;;) {
        ssize_t got = read(fd, buffer + kept, sizeof buffer - kept);
        if (got <= 0) break;
        std::string_view text(buffer, kept + std::size_t(got));
        std::size_t end = 0;
        while ((end = text.find('\n')) != std::string_view::npos) {
            if (NameFromPasswdLine(Slice(text, 0, end), uid, out, size)) {
                close(fd);
                return;
            }
            text.remove_prefix(end + 1);
        }
        kept = text.size() < sizeof buffer ? text.size() : 0;  // a line longer than the buffer is skipped
        std::memmove(buffer, text.data(), kept);
    }
    close(fd);
}

pid_t SessionHolder(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    flock lock = WholeFile(F_WRLCK);
    bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return held ? lock.l_pid : 0;
}

bool ReadSessionRecord(const char* path, SessionFacts& facts)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    char record[SessionRecordBytes];
    ssize_t got = pread(fd, record, sizeof record, 0);
    close(fd);
    if (got <= 0) return false;
    std::string_view text(record, std::size_t(got));
    facts = SessionFacts{};
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos || Slice(text, 0, end) != RecordHeader) return false;
    text.remove_prefix(end + 1);
    while ((end = text.find('\n')) != std::string_view::npos) {
        if (TakeRecordLine(Slice(text, 0, end), facts)) return true;
        text.remove_prefix(end + 1);
    }
    return false;
}

bool MarkSessionKicked(const char* path)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool marked = pwrite(fd, &SessionKickMark, 1, SessionKickOffset) == 1;
    close(fd);
    return marked;
}
