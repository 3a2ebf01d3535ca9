// Building the interpreter's Landlock ruleset: the rules of ConfineRules.h,
// the walk that grants the drive around the shell's own files, and the
// watches that say when a ruleset built ahead no longer fits the files.
#include "support/confine/Confine.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <span>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/confine/ConfineRules.h"
#include "support/confine/LandlockOffer.h"

namespace {

// Descriptors opened for rules are held and closed together at the end:
// close(2) costs about as much as adding the rule. Fewer are held where the
// open-file limit is low, leaving the rest of the process room.
constexpr int MaxHeld = 64;
constexpr int SpareDescriptors = 12;
constexpr int MaxWatches = 48;
// A directory whose last change is this close to the moment it was listed
// may change again within the file system's clock tick unseen: the next
// check then builds again.
constexpr long RacyNs = 50'000'000;

// What a ruleset depends on: a way directory (held open, its change time) or
// a file rule's path (the file behind it).
struct Watch {
    int Fd = -1;
    const char* Path = nullptr;
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Changed{};
};

struct ConfineStateRecord {
    ConfineReport* Report = nullptr;
    int RulesetFd = -1;
    std::uint64_t HandledFs = 0;
    int DriveFd = -1;
    int DriveLength = 0;
    int NeverOpenCount = 0;
    int NeverOpenFound = 0;  // shell files seen in the drive
    int HeldCount = 0;
    int HoldLimit = MaxHeld;
    int TerminalCount = 0;
    int WatchCount = 0;
    bool Built = false;  // the watches belong to a finished build
    bool Racy = false;
    int Held[MaxHeld] = {};
    dev_t Terminals[3] = {};
    Watch Watches[MaxWatches];
    char Drive[PATH_MAX] = {};
    char NeverOpen[ConfineMaxNeverOpen][PATH_MAX] = {};
    char Walk[PATH_MAX] = {};            // the directory on the way being granted
    char Place[PATH_MAX] = {};           // an operator's place, canonical
    alignas(8) char Entries[4096] = {};  // one batch of getdents64
};

ConfineStateRecord ConfineState;

// ---- Descriptors and watches ----

// Closes the held descriptors: each run of consecutive numbers with one
// close_range (a run holds only descriptors opened here).
void CloseHeld()
{
    int* held = ConfineState.Held;
    int count = ConfineState.HeldCount;
    ConfineState.HeldCount = 0;
    std::sort(held, held + count);
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && held[last + 1] == held[last] + 1) last++;
        close_range(static_cast<unsigned>(held[first]), static_cast<unsigned>(held[last]), 0);
        first = last + 1;
    }
}

// Keeps an open descriptor (>= 0) for CloseHeld; passes it through.
int Hold(int fd)
{
    if (fd < 0) return fd;
    if (ConfineState.HeldCount >= ConfineState.HoldLimit) CloseHeld();
    ConfineState.Held[ConfineState.HeldCount++] = fd;
    return fd;
}

void ReleaseWatches()
{
    for (int i = 0; i < ConfineState.WatchCount; i++)
        if (ConfineState.Watches[i].Fd >= 0) close(ConfineState.Watches[i].Fd);
    ConfineState.WatchCount = 0;
    ConfineState.Built = false;
    ConfineState.Racy = false;
}

bool IsRecent(const timespec& changed)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long long ns = (now.tv_sec - changed.tv_sec) * 1'000'000'000LL + (now.tv_nsec - changed.tv_nsec);
    return ns < RacyNs;
}

// Watches a way directory through its open descriptor, which it keeps. No
// room: the ruleset counts as stale at every check (built each time).
void WatchDirectory(int dirFd, const struct stat& st)
{
    if (ConfineState.WatchCount == MaxWatches) {
        ConfineState.Racy = true;
        close(dirFd);
        return;
    }
    ConfineState.Watches[ConfineState.WatchCount++] = {dirFd, nullptr, st.st_dev, st.st_ino, st.st_ctim};
    if (IsRecent(st.st_ctim)) ConfineState.Racy = true;
}

// Watches the file that path (a string that outlives the ruleset) names now.
void WatchFile(const char* path, int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || ConfineState.WatchCount == MaxWatches) {
        ConfineState.Racy = true;
        return;
    }
    ConfineState.Watches[ConfineState.WatchCount++] = {-1, path, st.st_dev, st.st_ino, {}};
}

bool WatchHolds(const Watch& watch)
{
    struct stat st {};
    if (watch.Fd >= 0)
        return fstat(watch.Fd, &st) == 0 && st.st_ctim.tv_sec == watch.Changed.tv_sec &&
               st.st_ctim.tv_nsec == watch.Changed.tv_nsec;
    return stat(watch.Path, &st) == 0 && st.st_dev == watch.Device && st.st_ino == watch.Inode;
}

// ---- Paths ----

// Errors that mean "nothing there to grant": the file does not exist, or the
// account cannot reach it anyway.
bool IsAbsent(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES; }

bool IsDotStep(const char* step, std::size_t length)
{
    return (length == 1 && step[0] == '.') || (length == 2 && step[0] == '.' && step[1] == '.');
}

// Appends the not yet existing rest of a path ("/a/b") to its canonical
// beginning in out. "." and ".." cannot be resolved without the
// directories, so they are refused (EINVAL).
int AppendTail(char* out, const char* tail)
{
    std::size_t length = std::strlen(out);
    while (*tail != '\0') {
        while (*tail == '/') tail++;
        std::size_t step = std::strcspn(tail, "/");
        if (step == 0) break;
        if (IsDotStep(tail, step)) return EINVAL;
        if (length + 1 + step >= PATH_MAX) return ENAMETOOLONG;
        if (length > 1) out[length++] = '/';
        std::memcpy(out + length, tail, step);
        length += step;
        out[length] = '\0';
        tail += step;
    }
    return 0;
}

// The canonical form of an absolute host path that need not exist: its
// longest existing beginning with every link, "." and ".." resolved, then
// the rest as given. 0, or an errno value.
int CanonicalPath(const char* path, char* out)
{
    if (path == nullptr || path[0] != '/') return EINVAL;
    std::size_t total = std::strlen(path);
    if (total >= PATH_MAX) return ENAMETOOLONG;
    char work[PATH_MAX];
    std::memcpy(work, path, total + 1);
    std::size_t cut = total;
    while (realpath(cut == 0 ? "/" : work, out) == nullptr) {
        if (errno != ENOENT && errno != ENOTDIR) return errno;
        cut = static_cast<std::size_t>(std::strrchr(work, '/') - work);
        work[cut] = '\0';
    }
    return AppendTail(out, path + cut);
}

// True when the canonical path lies strictly beneath the canonical directory.
bool IsBeneath(const char* path, const char* dir, int dirLength)
{
    if (dirLength == 1) return path[0] == '/' && path[1] != '\0';
    return std::strncmp(path, dir, static_cast<std::size_t>(dirLength)) == 0 && path[dirLength] == '/';
}

int Failed(int error, const char* step, const char* path)
{
    ConfineState.Report->FailedStep = step;
    ConfineState.Report->FailedPath = path;
    return error;
}

bool IsListed(const char* path, int count)
{
    for (int i = 0; i < count; i++)
        if (std::strcmp(ConfineState.NeverOpen[i], path) == 0) return true;
    return false;
}

// The canonical drive root and shell files (duplicates dropped). EINVAL
// for a drive "/" (which would grant everything) or a shell file that is
// the drive itself.
int CanonicalRequest(const ConfineRequest& request)
{
    if (request.NeverOpenCount < 0 || request.NeverOpenCount > ConfineMaxNeverOpen)
        return Failed(E2BIG, "shell files", nullptr);
    int error = CanonicalPath(request.DriveRoot, ConfineState.Drive);
    ConfineState.DriveLength = static_cast<int>(std::strlen(ConfineState.Drive));
    if (error == 0 && ConfineState.DriveLength <= 1) error = EINVAL;
    if (error == 0) ConfineState.DriveFd = open(ConfineState.Drive, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (error == 0 && ConfineState.DriveFd < 0) error = errno;
    if (error != 0) return Failed(error, "the drive", request.DriveRoot);
    for (int i = 0; i < request.NeverOpenCount; i++) {
        char* slot = ConfineState.NeverOpen[ConfineState.NeverOpenCount];
        error = CanonicalPath(request.NeverOpen[i], slot);
        if (error == 0 && std::strcmp(slot, ConfineState.Drive) == 0) error = EINVAL;
        if (error != 0) return Failed(error, "a shell file", request.NeverOpen[i]);
        if (IsListed(slot, ConfineState.NeverOpenCount)) continue;
        if (IsBeneath(slot, ConfineState.Drive, ConfineState.DriveLength)) ConfineState.Report->NeverOpenInDrive++;
        ConfineState.NeverOpenCount++;
    }
    return 0;
}

// ---- Rules ----

// Grants the rights the domain handles (file rights only, on a file) on
// the file or hierarchy that fd names. 0, or an errno value.
int AddRule(int fd, std::uint64_t rights, bool isDirectory)
{
    std::uint64_t allowed = rights & ConfineState.HandledFs & (isDirectory ? ~0ULL : FsFileRights);
    if (allowed == 0) return 0;
    int error = LandlockAddPathRule(ConfineState.RulesetFd, fd, allowed);
    if (error == 0) ConfineState.Report->Rules++;
    return error;
}

// As for a directory, and again as for a file when the kernel says fd names
// none (EINVAL): this spares a stat per rule.
int AddRuleAnyKind(int fd, std::uint64_t rights)
{
    int error = AddRule(fd, rights, true);
    return error == EINVAL ? AddRule(fd, rights, false) : error;
}

// Grants rights on the file or hierarchy at a host path, following links
// (a rule on a link's path applies to its target). 0, or an errno value.
int GrantPath(const char* path, std::uint64_t rights, bool watched)
{
    int fd = Hold(open(path, O_PATH | O_CLOEXEC));
    if (fd < 0) return errno;
    int error = AddRuleAnyKind(fd, rights);
    if (error == 0 && watched) WatchFile(path, fd);
    return error;
}

int GrantSystemPlaces()
{
    for (const SystemPlace& place : SystemPlaces) {
        int error = GrantPath(place.Path, place.Rights, place.Watched);
        if (error != 0 && !IsAbsent(error)) return Failed(error, "a system place", place.Path);
    }
    return 0;
}

// A program loader may run. It is watched only where path outlives the
// ruleset (a table's string, or the one in this program's own image).
int GrantLoader(const char* path, bool watched)
{
    int error = GrantPath(path, RunProgram, watched);
    if (error == 0) ConfineState.Report->Loaders++;
    return IsAbsent(error) ? 0 : Failed(error, "a program loader", path);
}

// dl_iterate_phdr reports the program itself first: its PT_INTERP segment,
// loaded in memory, holds the path of the loader that started it.
int FindOwnLoader(dl_phdr_info* info, std::size_t, void* loader)
{
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_INTERP)
            *static_cast<const char**>(loader) = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
    }
    return 1;
}

// The kernel opens a dynamic program's loader with execute rights, so it
// needs EXECUTE; the libraries it then maps need only READ_FILE.
int GrantLoaders()
{
    for (const char* loader : KnownLoaders)
        if (int error = GrantLoader(loader, true); error != 0) return error;
    const char* own = nullptr;
    dl_iterate_phdr(FindOwnLoader, &own);
    for (const char* loader : KnownLoaders)
        if (own != nullptr && std::strcmp(own, loader) == 0) return 0;
    return own != nullptr ? GrantLoader(own, true) : 0;
}

// True when descriptor fd is a terminal not granted yet; st is its status.
bool IsNewTerminal(int fd, struct stat& st)
{
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    for (int i = 0; i < ConfineState.TerminalCount; i++)
        if (ConfineState.Terminals[i] == st.st_rdev) return false;
    if (isatty(fd) == 0) return false;
    ConfineState.Terminals[ConfineState.TerminalCount++] = st.st_rdev;
    return true;
}

// A pseudo-terminal's number is in its device number (majors 136-143):
// /dev/pts/N is its node when it is the very node behind the descriptor (the
// same inode; another devpts instance has other nodes). -1 otherwise.
int OpenPtyNode(const struct stat& terminal)
{
    unsigned group = major(terminal.st_rdev);
    if (group < 136 || group > 143) return -1;
    char path[32];
    std::snprintf(path, sizeof path, "/dev/pts/%u", (group - 136) * 256 + minor(terminal.st_rdev));
    int fd = Hold(open(path, O_PATH | O_CLOEXEC));
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != terminal.st_dev || st.st_ino != terminal.st_ino) return -1;
    return fd;
}

// The session's terminal behind descriptors 0-2: its /dev/pts node, or any
// other terminal (a serial line, a console) through the descriptor's own
// link in /proc/self/fd.
int GrantTerminals()
{
    for (int fd = 0; fd <= 2; fd++) {
        struct stat st {};
        if (!IsNewTerminal(fd, st)) continue;
        int node = OpenPtyNode(st);
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        int error = node >= 0 ? AddRule(node, TerminalUse, false) : GrantPath(link, TerminalUse, false);
        if (error == 0) ConfineState.Report->Terminals++;
        else if (!IsAbsent(error)) return Failed(error, "the terminal", nullptr);
    }
    return 0;
}

// ---- The operator's places ----

// The PT_INTERP path of an ELF program of one class, or false when it has
// none (a static program, a script) or cannot be read.
template <class Header, class Segment>
bool ReadLoaderPathAs(int fd, char* out, std::size_t size)
{
    Header header{};
    Segment segments[32];
    if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
    if (header.e_phentsize != sizeof(Segment) || header.e_phnum > 32) return false;
    auto bytes = static_cast<ssize_t>(header.e_phnum * sizeof(Segment));
    if (pread(fd, segments, static_cast<std::size_t>(bytes), static_cast<off_t>(header.e_phoff)) != bytes) return false;
    for (int i = 0; i < header.e_phnum; i++) {
        const Segment& interp = segments[i];
        if (interp.p_type != PT_INTERP || interp.p_filesz < 2 || interp.p_filesz >= size) continue;
        auto length = static_cast<std::size_t>(interp.p_filesz);
        if (pread(fd, out, length, static_cast<off_t>(interp.p_offset)) != static_cast<ssize_t>(length)) return false;
        out[length - 1] = '\0';
        return out[0] == '/';
    }
    return false;
}

bool ReadLoaderPath(const char* program, char* out, std::size_t size)
{
    int fd = open(program, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char ident[EI_NIDENT]{};
    bool found = false;
    if (pread(fd, ident, sizeof ident, 0) == EI_NIDENT && std::memcmp(ident, ELFMAG, SELFMAG) == 0)
        found = ident[EI_CLASS] == ELFCLASS64 ? ReadLoaderPathAs<Elf64_Ehdr, Elf64_Phdr>(fd, out, size)
                                              : ReadLoaderPathAs<Elf32_Ehdr, Elf32_Phdr>(fd, out, size);
    close(fd);
    return found;
}

// True when the canonical place is the drive, lies in it or holds it.
bool MeetsTheDrive(const char* place)
{
    const char* drive = ConfineState.Drive;
    return std::strcmp(place, drive) == 0 || IsBeneath(place, drive, ConfineState.DriveLength) ||
           IsBeneath(drive, place, static_cast<int>(std::strlen(place)));
}

// One place the operator named: granted unless missing, refused (EINVAL)
// when it holds the drive or lies in it, where it would open the shell's
// files or widen the drive's rules.
int GrantHostPlace(const char* path, std::uint64_t rights)
{
    int error = CanonicalPath(path, ConfineState.Place);
    struct stat st {};
    if (error == 0 && stat(ConfineState.Place, &st) != 0) error = errno;
    if (error != 0 && IsAbsent(error)) {
        ConfineState.Report->HostMissing++;
        return 0;
    }
    if (error == 0 && MeetsTheDrive(ConfineState.Place)) error = EINVAL;
    if (error == 0) error = GrantPath(path, rights, rights == RunProgram);
    if (error != 0) return Failed(error, "an operator's place (it must not hold the drive or lie in it)", path);
    ConfineState.Report->HostPlaces++;
    return 0;
}

// The run programs (with the loader each names) and the read places.
int GrantHostPlaces(const ConfineSettingsRecord* settings)
{
    if (settings == nullptr) return 0;
    for (int i = 0; i < settings->RunCount; i++) {
        if (int error = GrantHostPlace(settings->Run[i], RunProgram); error != 0) return error;
        char loader[PATH_MAX];
        if (ReadLoaderPath(settings->Run[i], loader, sizeof loader))
            if (int error = GrantLoader(loader, false); error != 0) return error;
    }
    for (int i = 0; i < settings->ReadCount; i++)
        if (int error = GrantHostPlace(settings->Read[i], ReadOnly); error != 0) return error;
    return 0;
}

// ---- The drive ----

enum class WayStep : unsigned char { Off, Way, NeverOpen };

// Length of the step that begins at text (up to the next '/' or the end).
int StepLength(const char* text) { return static_cast<int>(std::strcspn(text, "/")); }

// Where an entry of the directory in Walk stands: a shell file itself, a
// directory on the way to one, or off every way.
WayStep StepOf(const char* name, int walkLength)
{
    for (int i = 0; i < ConfineState.NeverOpenCount; i++) {
        const char* path = ConfineState.NeverOpen[i];
        if (!IsBeneath(path, ConfineState.Walk, walkLength)) continue;
        const char* step = path + walkLength + 1;
        int length = StepLength(step);
        if (std::strncmp(step, name, static_cast<std::size_t>(length)) != 0 || name[length] != '\0') continue;
        return step[length] == '\0' ? WayStep::NeverOpen : WayStep::Way;
    }
    return WayStep::Off;
}

// Notes a shell file that exists; one with further hard links stays
// reachable through them where they lie in a granted hierarchy.
void NoteNeverOpen(int dirFd, const char* name)
{
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    ConfineState.NeverOpenFound++;
    if (S_ISREG(st.st_mode) && st.st_nlink > 1) ConfineState.Report->NeverOpenLinked++;
}

// Grants an entry off every way, whole: a directory with every drive right,
// any other file with the file rights. An entry that vanished or cannot be
// opened is left out, and so stays unreachable.
int GrantDriveEntry(int dirFd, const char* name, unsigned char listedType)
{
    int fd = Hold(openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd < 0) return 0;
    int error = listedType == DT_REG ? AddRule(fd, DriveTree, false) : AddRuleAnyKind(fd, DriveTree);
    if (error == 0) ConfineState.Report->DriveEntries++;
    return error;
}

// A symbolic link gets no rule: a rule on it would apply to its target, and
// what it reaches is judged at the target anyway. (On a file system that
// does not say an entry's kind, a link gets a file rule, which no access
// ever consults.)
int GrantEntry(int dirFd, const dirent64& entry, int walkLength)
{
    if (IsDotStep(entry.d_name, std::strlen(entry.d_name)) || entry.d_type == DT_LNK) return 0;
    switch (StepOf(entry.d_name, walkLength)) {
    case WayStep::NeverOpen: NoteNeverOpen(dirFd, entry.d_name); return 0;
    case WayStep::Way: return 0;
    case WayStep::Off: break;
    }
    return GrantDriveEntry(dirFd, entry.d_name, entry.d_type);
}

int GrantEntriesOffTheWay(int dirFd, int walkLength)
{
    for (;;) {
        ssize_t got = getdents64(dirFd, ConfineState.Entries, sizeof ConfineState.Entries);
        if (got <= 0) return got == 0 ? 0 : errno;
        for (ssize_t at = 0; at < got;) {
            const auto& entry = *reinterpret_cast<const dirent64*>(ConfineState.Entries + at);
            at += entry.d_reclen;
            if (int error = GrantEntry(dirFd, entry, walkLength); error != 0) return error;
        }
    }
}

int GrantAroundNeverOpen(int parentFd, const char* name, int walkLength);

// True when an earlier shell file already leads through the same directory
// step below Walk.
bool WalkedEarlier(int index, int walkLength, int stepLength)
{
    const char* step = ConfineState.NeverOpen[index] + walkLength + 1;
    for (int i = 0; i < index; i++) {
        const char* other = ConfineState.NeverOpen[i];
        if (IsBeneath(other, ConfineState.Walk, walkLength) &&
            std::strncmp(other + walkLength + 1, step, static_cast<std::size_t>(stepLength)) == 0 &&
            other[walkLength + 1 + stepLength] == '/')
            return true;
    }
    return false;
}

// Goes down each distinct directory step on the ways through Walk (open as
// dirFd). A step that does not exist, or is no directory, has nothing to grant.
int FollowTheWays(int dirFd, int walkLength)
{
    for (int i = 0; i < ConfineState.NeverOpenCount; i++) {
        const char* path = ConfineState.NeverOpen[i];
        if (!IsBeneath(path, ConfineState.Walk, walkLength)) continue;
        int stepLength = StepLength(path + walkLength + 1);
        if (path[walkLength + 1 + stepLength] == '\0' || WalkedEarlier(i, walkLength, stepLength)) continue;
        std::memcpy(ConfineState.Walk + walkLength, path + walkLength, static_cast<std::size_t>(stepLength) + 1);
        ConfineState.Walk[walkLength + 1 + stepLength] = '\0';
        int error = GrantAroundNeverOpen(dirFd, ConfineState.Walk + walkLength + 1, walkLength + 1 + stepLength);
        ConfineState.Walk[walkLength] = '\0';
        if (error != 0 && !IsAbsent(error)) return error;
    }
    return 0;
}

// The directory in Walk (name, opened beside parentFd without following a
// link, so that a step swapped for a link is not followed) lies on the way
// to a shell file: it gets READ_DIR alone and is watched (its change time
// taken before it is read), its entries off the way are granted whole, and
// the way is followed down. 0, or an errno value.
int GrantAroundNeverOpen(int parentFd, const char* name, int walkLength)
{
    int dirFd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return errno;
    struct stat st {};
    int error = fstat(dirFd, &st) != 0 ? errno : AddRule(dirFd, WayDirUse, true);
    if (error != 0) {
        close(dirFd);
        return error;
    }
    WatchDirectory(dirFd, st);
    ConfineState.Report->WayDirs++;
    error = GrantEntriesOffTheWay(dirFd, walkLength);
    return error == 0 ? FollowTheWays(dirFd, walkLength) : error;
}

int GrantDrive(bool shellFilesCovered)
{
    ConfineReport& report = *ConfineState.Report;
    if (report.NeverOpenInDrive == 0 || shellFilesCovered) {
        report.WholeDrive = true;
        int error = AddRule(ConfineState.DriveFd, DriveTree, true);
        return error == 0 ? 0 : Failed(error, "the drive", ConfineState.Drive);
    }
    std::memcpy(ConfineState.Walk, ConfineState.Drive, static_cast<std::size_t>(ConfineState.DriveLength) + 1);
    int error = GrantAroundNeverOpen(AT_FDCWD, ConfineState.Walk, ConfineState.DriveLength);
    report.NeverOpenMissing = report.NeverOpenInDrive - ConfineState.NeverOpenFound;
    return error == 0 ? 0 : Failed(error, "the drive around the shell's files", ConfineState.Walk);
}

// ---- The ruleset ----

void ResetConfineState(ConfineReport& report)
{
    ReleaseWatches();
    report = ConfineReport{};
    ConfineState.Report = &report;
    ConfineState.RulesetFd = -1;
    ConfineState.HandledFs = 0;
    ConfineState.DriveFd = -1;
    ConfineState.DriveLength = 0;
    ConfineState.NeverOpenCount = 0;
    ConfineState.NeverOpenFound = 0;
    ConfineState.HeldCount = 0;
    ConfineState.TerminalCount = 0;
    rlimit files{};
    long room = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                    ? long(files.rlim_cur) - SpareDescriptors
                    : MaxHeld;
    ConfineState.HoldLimit = room < 1 ? 1 : room > MaxHeld ? MaxHeld : int(room);
}

// The version in force, from what the kernel offers; false without Landlock.
bool TakeOffer(ConfineReport& report)
{
    LandlockOffer offer = LandlockOffered();
    report.KernelAbi = offer.KernelAbi;
    report.NoLandlock = offer.Error;
    report.Errata = offer.Errata;
    report.Abi = LandlockAbiInForce(offer.KernelAbi);
    return report.Abi > 0;
}

int OpenRuleset(ConfineReport& report)
{
    report.Handled = LandlockRightsAccepted(report.Abi);
    ConfineState.HandledFs = report.Handled.Fs;
    int error = LandlockCreateRuleset(report.Handled, ConfineState.RulesetFd);
    return error == 0 ? 0 : Failed(error, "the ruleset", nullptr);
}

// The UDP ports the operator opens (a door that asks a name server, say):
// datagrams may be sent there, and a socket may take the ephemeral port the
// kernel binds it to for its first send (port 0), nothing else.
int GrantUdpPorts(const ConfineSettingsRecord* settings)
{
    std::uint64_t handled = ConfineState.Report->Handled.Net;
    if (settings == nullptr || settings->UdpCount == 0 || (handled & NetConnectSendUdp) == 0) return 0;
    for (int i = 0; i < settings->UdpCount; i++) {
        int error = LandlockAddPortRule(ConfineState.RulesetFd, settings->Udp[i], NetConnectSendUdp);
        if (error != 0) return Failed(error, "an operator's UDP port", nullptr);
        ConfineState.Report->Rules++;
    }
    if ((handled & NetBindUdp) == 0) return 0;
    int error = LandlockAddPortRule(ConfineState.RulesetFd, 0, NetBindUdp);
    if (error == 0) ConfineState.Report->Rules++;
    return error == 0 ? 0 : Failed(error, "the ephemeral port of a UDP socket", nullptr);
}

int AddAllRules(const ConfineRequest& request)
{
    int error = GrantSystemPlaces();
    if (error == 0) error = GrantLoaders();
    if (error == 0) error = GrantTerminals();
    if (error == 0) error = GrantHostPlaces(request.Settings);
    if (error == 0) error = GrantUdpPorts(request.Settings);
    if (error == 0) error = GrantDrive(request.ShellFilesCovered);
    return error;
}

}  // namespace

int BuildConfinement(const ConfineRequest& request, ConfineReport& report, int& rulesetFd)
{
    ResetConfineState(report);
    rulesetFd = -1;
    if (!TakeOffer(report)) return 0;
    int error = CanonicalRequest(request);
    if (error == 0) error = OpenRuleset(report);
    if (error == 0) error = AddAllRules(request);
    CloseHeld();
    if (ConfineState.DriveFd >= 0) close(ConfineState.DriveFd);
    if (error != 0) {
        if (ConfineState.RulesetFd >= 0) close(ConfineState.RulesetFd);
        ReleaseWatches();
        report.Abi = 0;
        return error;
    }
    rulesetFd = ConfineState.RulesetFd;
    ConfineState.Built = true;
    return 0;
}

bool ConfinementCurrent()
{
    if (!ConfineState.Built || ConfineState.Racy) return false;
    for (int i = 0; i < ConfineState.WatchCount; i++)
        if (!WatchHolds(ConfineState.Watches[i])) return false;
    return true;
}
