// Covering the shell's files in the session's mount namespace: a small
// tmpfs holds the one empty read-only file every cover is bound from; the
// views of a file system come from /proc/self/mountinfo; a place laid is
// remembered by its path and identity, to be checked before each command.
#include "support/confine/Covers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/mount.h>

namespace {

constexpr int MaxPlaces = 192;   // ways and files, in every view
constexpr int MaxViews = 8;      // mounts of one file system that show a place
constexpr int MaxWaySteps = 40;  // directories from the drive root down to a file
constexpr std::size_t PathPoolBytes = 96 * 1024;
constexpr std::size_t MountInfoChunk = 16 * 1024;
constexpr char CoverName[] = "cover";

struct Place {
    std::size_t PathAt = 0;  // in the pool
    dev_t Device = 0;
    ino_t Inode = 0;
    bool IsFile = false;  // a covered file; else a directory bound onto itself
};

// One mount of /proc/self/mountinfo: its file system, the directory of it
// that is mounted, and where.
struct MountView {
    unsigned Major = 0;
    unsigned Minor = 0;
    char Root[PATH_MAX] = {};
    char Point[PATH_MAX] = {};
};

struct CoversStateRecord {
    int CoverTreeFd = -1;  // the tmpfs holding the cover file
    dev_t CoverDevice = 0;
    ino_t CoverInode = 0;
    int PlaceCount = 0;
    Place Places[MaxPlaces];
    std::size_t PoolUsed = 0;
    char Pool[PathPoolBytes] = {};
    int WatchFd = -1;
    int WatchedCount = 0;
    int Watched[MaxPlaces] = {};                 // watch descriptors, one per way directory
    std::size_t WatchedNamesAt[MaxPlaces] = {};  // the name of the next step below it, in the pool
    CoverReport* Report = nullptr;
    CoverReport Laid;  // what the last laying did
    MountView Found;   // scratch for the mountinfo scan
    char Line[2 * PATH_MAX + 512] = {};
    char Chunk[MountInfoChunk] = {};
    char Views[MaxViews][PATH_MAX] = {};  // the views of the object being laid
    alignas(inotify_event) char Events[4096] = {};
};

CoversStateRecord CoversState;

int Failed(int error, const char* step, const char* path)
{
    if (CoversState.Report != nullptr) {
        CoversState.Report->FailedStep = step;
        CoversState.Report->FailedPath = path;
    }
    return error;
}

// ---- The path pool ----

const char* PathAt(std::size_t at) { return CoversState.Pool + at; }

// Keeps a copy of text; false when the pool is full.
bool KeepPath(const char* text, std::size_t& at)
{
    std::size_t length = std::strlen(text) + 1;
    if (CoversState.PoolUsed + length > sizeof CoversState.Pool) return false;
    at = CoversState.PoolUsed;
    std::memcpy(CoversState.Pool + at, text, length);
    CoversState.PoolUsed += length;
    return true;
}

// ---- The mount API (the system's headers name the calls, not wrappers) ----

int FsOpen(const char* type) { return static_cast<int>(syscall(SYS_fsopen, type, FSOPEN_CLOEXEC)); }
int FsConfig(int fd, unsigned command, const char* key, const char* value)
{
    return static_cast<int>(syscall(SYS_fsconfig, fd, command, key, value, 0));
}
int FsMount(int fd, unsigned attributes)
{
    return static_cast<int>(syscall(SYS_fsmount, fd, FSMOUNT_CLOEXEC, attributes));
}
int OpenTree(int dirFd, const char* path, unsigned flags)
{
    return static_cast<int>(syscall(SYS_open_tree, dirFd, path, flags));
}
int MoveMount(int fromFd, const char* to)
{
    return static_cast<int>(syscall(SYS_move_mount, fromFd, "", AT_FDCWD, to, MOVE_MOUNT_F_EMPTY_PATH));
}
int MountSetReadOnly(int treeFd)
{
    mount_attr attributes{};
    attributes.attr_set = MOUNT_ATTR_RDONLY;
    return static_cast<int>(syscall(SYS_mount_setattr, treeFd, "", AT_EMPTY_PATH, &attributes, sizeof attributes));
}

// The tmpfs with the empty file every cover shows: made once, kept open.
int MakeCoverSource()
{
    if (CoversState.CoverTreeFd >= 0) return 0;
    int fs = FsOpen("tmpfs");
    if (fs < 0) return Failed(errno, "the cover's file system", nullptr);
    int error = FsConfig(fs, FSCONFIG_SET_STRING, "size", "4k") == 0 &&
                        FsConfig(fs, FSCONFIG_SET_STRING, "mode", "0700") == 0 &&
                        FsConfig(fs, FSCONFIG_CMD_CREATE, nullptr, nullptr) == 0
                    ? 0
                    : errno;
    int tree = error == 0 ? FsMount(fs, MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV | MOUNT_ATTR_NOEXEC) : -1;
    if (error == 0 && tree < 0) error = errno;
    close(fs);
    if (error != 0) return Failed(error, "the cover's file system", nullptr);
    // No permission for anyone: an ordinary account cannot even open the
    // cover, and on a read-only mount nobody can change its mode.
    int file = openat(tree, CoverName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0);
    struct stat st {};
    if (file < 0 || fstat(file, &st) != 0) error = errno;
    if (file >= 0) close(file);
    if (error != 0) {
        close(tree);
        return Failed(error, "the cover file", nullptr);
    }
    CoversState.CoverTreeFd = tree;
    CoversState.CoverDevice = st.st_dev;
    CoversState.CoverInode = st.st_ino;
    return 0;
}

// ---- Laying a place ----

int BindOntoItself(const char* dir)
{
    if (mount(dir, dir, nullptr, MS_BIND, nullptr) != 0) return Failed(errno, "binding a directory on the way", dir);
    return 0;
}

int CoverFile(const char* file)
{
    int tree = OpenTree(CoversState.CoverTreeFd, CoverName, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
    if (tree < 0) return Failed(errno, "covering a shell file", file);
    int error = MountSetReadOnly(tree) == 0 && MoveMount(tree, file) == 0 ? 0 : errno;
    close(tree);
    return error == 0 ? 0 : Failed(error, "covering a shell file", file);
}

bool IsMountRoot(const char* path, ino_t inode)
{
    struct statx st {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO, &st) != 0) return false;
    return st.stx_ino == inode && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool IsCover(const char* path)
{
    struct stat st {};
    return lstat(path, &st) == 0 && st.st_dev == CoversState.CoverDevice && st.st_ino == CoversState.CoverInode;
}

bool PlaceHolds(const Place& place)
{
    return place.IsFile ? IsCover(PathAt(place.PathAt)) : IsMountRoot(PathAt(place.PathAt), place.Inode);
}

// True when a place was laid at path already: the two shell files share
// their way, and a second binding of a directory would hide the covers
// laid beneath the first.
bool LaidAt(const char* path)
{
    for (int i = 0; i < CoversState.PlaceCount; ++i)
        if (std::strcmp(PathAt(CoversState.Places[i].PathAt), path) == 0) return true;
    return false;
}

// Lays the place at path (a way directory, or the file), once, and
// remembers it.
int LayPlace(const char* path, const struct stat& object, bool isFile)
{
    if (LaidAt(path)) return 0;
    int error = isFile ? CoverFile(path) : BindOntoItself(path);
    if (error != 0) return error;
    if (CoversState.PlaceCount == MaxPlaces) return Failed(E2BIG, "remembering the covers", path);
    Place& place = CoversState.Places[CoversState.PlaceCount];
    if (!KeepPath(path, place.PathAt)) return Failed(E2BIG, "remembering the covers", path);
    CoversState.PlaceCount++;
    place.Device = object.st_dev;
    place.Inode = object.st_ino;
    place.IsFile = isFile;
    if (isFile) CoversState.Report->Files++;
    else CoversState.Report->WayDirs++;
    return 0;
}

// Takes away every place laid before, the last first (a binding takes the
// covers beneath it along). Between commands only: no program of the
// caller's runs in the session then. A place that moved away with its
// directory entry (a cover on a file the host renamed) stays where it went.
void LiftPlaces()
{
    for (int i = CoversState.PlaceCount - 1; i >= 0; --i) umount2(PathAt(CoversState.Places[i].PathAt), MNT_DETACH);
    CoversState.PlaceCount = 0;
    CoversState.PoolUsed = 0;
    if (CoversState.WatchFd >= 0) close(CoversState.WatchFd);
    CoversState.WatchFd = -1;
    CoversState.WatchedCount = 0;
}

// ---- Views ----

// Undoes mountinfo's octal escapes (\040 a blank, \011, \012, \134) in place.
void Unescape(char* text)
{
    char* to = text;
    for (const char* from = text; *from != '\0'; ++from) {
        if (from[0] == '\\' && from[1] >= '0' && from[1] <= '3' && from[2] >= '0' && from[2] <= '7' && from[3] >= '0' &&
            from[3] <= '7') {
            *to++ = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 3;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
}

// Reads one mountinfo line's device, root and mount point; false when it
// is not of that form.
bool ParseView(char* line, MountView& view)
{
    char* fields[5] = {};
    char* at = line;
    for (char*& field : fields) {
        while (*at == ' ') ++at;
        if (*at == '\0') return false;
        field = at;
        while (*at != ' ' && *at != '\0') ++at;
        if (*at == ' ') *at++ = '\0';
    }
    if (std::sscanf(fields[2], "%u:%u", &view.Major, &view.Minor) != 2) return false;
    if (std::strlen(fields[3]) >= sizeof view.Root || std::strlen(fields[4]) >= sizeof view.Point) return false;
    std::strcpy(view.Root, fields[3]);
    std::strcpy(view.Point, fields[4]);
    Unescape(view.Root);
    Unescape(view.Point);
    return true;
}

// True when path lies in (or is) dir, both canonical; rest is what follows.
bool InOrIs(const char* path, const char* dir, const char*& rest)
{
    std::size_t length = std::strlen(dir);
    if (length == 1 && dir[0] == '/') {
        rest = path;
        return true;
    }
    if (std::strncmp(path, dir, length) != 0 || (path[length] != '\0' && path[length] != '/')) return false;
    rest = path + length;
    return true;
}

// dir + "/" + rest, without doubling the "/"; false when it does not fit.
bool Join(const char* dir, const char* rest, char (&out)[PATH_MAX])
{
    bool rootDir = dir[0] == '/' && dir[1] == '\0';
    int n = std::snprintf(out, sizeof out, "%s%s", rootDir && rest[0] == '/' ? "" : dir, rest);
    if (n < 0 || std::size_t(n) >= sizeof out) return false;
    if (out[0] == '\0') std::strcpy(out, "/");
    return true;
}

// Hands each line of /proc/self/mountinfo, read whole in chunks without the
// heap, to each (NUL-ended, in CoversState.Line, which each may change).
// 0, or an errno value.
template <typename Each>
int EachMountLine(Each each)
{
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed(errno, "reading the mounts", "/proc/self/mountinfo");
    std::size_t lineUsed = 0;
    for (;;) {
        ssize_t got = read(fd, CoversState.Chunk, sizeof CoversState.Chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            char c = CoversState.Chunk[i];
            if (c != '\n') {
                if (lineUsed + 1 < sizeof CoversState.Line) CoversState.Line[lineUsed++] = c;
                continue;
            }
            CoversState.Line[lineUsed] = '\0';
            lineUsed = 0;
            each(CoversState.Line);
        }
    }
    close(fd);
    return 0;
}

// The paths through which the object at path (the device and inode in
// object, fsPath its path within its file system) is shown: the same
// object at each mount of its file system, once each. Read from mountinfo
// whole before anything is mounted (a mount made meanwhile would show as
// one more view). 0 with their number in count, or an errno value.
int FindViews(const char* path, const struct stat& object, const char* fsPath, char (&views)[MaxViews][PATH_MAX],
              int& count)
{
    count = 0;
    bool tooMany = false;
    int error = EachMountLine([&](char* line) {
        MountView& view = CoversState.Found;
        const char* rest = nullptr;
        if (!ParseView(line, view) || makedev(view.Major, view.Minor) != object.st_dev) return;
        if (!InOrIs(fsPath, view.Root, rest)) return;
        char shown[PATH_MAX];
        struct stat st {};
        if (!Join(view.Point, rest, shown) || lstat(shown, &st) != 0 || st.st_ino != object.st_ino) return;
        bool known = false;
        for (int v = 0; v < count; ++v) known = known || std::strcmp(views[v], shown) == 0;
        if (known) return;
        if (count == MaxViews) tooMany = true;
        else std::memcpy(views[count++], shown, std::strlen(shown) + 1);
    });
    if (error != 0) return error;
    if (tooMany) return Failed(E2BIG, "the views of a file system", path);
    if (count > CoversState.Report->Views) CoversState.Report->Views = count;
    return 0;
}

// The object's path within its own file system: the root of the mount it
// is seen through (found by the mount's id), then the rest of path.
int FileSystemPath(const char* path, char (&fsPath)[PATH_MAX])
{
    struct statx st {};
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &st) != 0 ||
        !(st.stx_mask & STATX_MNT_ID))
        return Failed(errno != 0 ? errno : ENOTSUP, "finding a mount", path);
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%llu ", static_cast<unsigned long long>(st.stx_mnt_id));
    // The mount that shows path is the last one listed at the longest
    // mount point leading to it; its id names it for certain.
    int found = ENOENT;
    int error = EachMountLine([&](char* line) {
        if (std::strncmp(line, wanted, std::strlen(wanted)) != 0) return;
        MountView& view = CoversState.Found;
        const char* rest = nullptr;
        if (!ParseView(line, view) || !InOrIs(path, view.Point, rest)) return;
        found = Join(view.Root, rest, fsPath) ? 0 : ENAMETOOLONG;
    });
    if (error != 0) return error;
    return found == 0 ? 0 : Failed(found, "finding a mount", path);
}

// Lays one object (a way directory or the file) in every view of it.
int LayInEveryView(const char* path, bool isFile)
{
    struct stat object {};
    if (lstat(path, &object) != 0) return errno == ENOENT ? ENOENT : Failed(errno, "a place on the way", path);
    if (isFile ? !S_ISREG(object.st_mode) : !S_ISDIR(object.st_mode)) return ENOENT;
    char fsPath[PATH_MAX];
    if (int error = FileSystemPath(path, fsPath); error != 0) return error;
    int count = 0;
    if (int error = FindViews(path, object, fsPath, CoversState.Views, count); error != 0) return error;
    for (int v = 0; v < count; ++v)
        if (int error = LayPlace(CoversState.Views[v], object, isFile); error != 0) return error;
    return 0;
}

// Watches a way directory for entries made, removed or renamed in it and
// for its own move; next names the step below it that matters.
void Watch(const char* dir, const char* next)
{
    if (CoversState.WatchFd < 0) CoversState.WatchFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (CoversState.WatchFd < 0 || CoversState.WatchedCount == MaxPlaces) return;
    constexpr unsigned events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    int wd = inotify_add_watch(CoversState.WatchFd, dir, events | IN_ONLYDIR | IN_DONT_FOLLOW);
    std::size_t nameAt = 0;
    if (wd < 0 || !KeepPath(next, nameAt)) return;
    CoversState.Watched[CoversState.WatchedCount] = wd;
    CoversState.WatchedNamesAt[CoversState.WatchedCount++] = nameAt;
}

// Binds each directory from the drive root down to the file, then covers it.
int CoverOne(const char* driveRoot, const char* file)
{
    const char* rest = nullptr;
    if (!InOrIs(file, driveRoot, rest) || rest[0] == '\0')
        return Failed(EINVAL, "a shell file outside the drive", file);
    char way[PATH_MAX];
    std::size_t rootLength = std::strlen(driveRoot);
    std::memcpy(way, file, rootLength);
    way[rootLength] = '\0';
    for (int steps = 0;; ++steps) {
        if (steps == MaxWaySteps) return Failed(E2BIG, "the way to a shell file", file);
        const char* next = file + std::strlen(way) + (way[1] == '\0' ? 0 : 1);
        std::size_t stepLength = std::strcspn(next, "/");
        char name[NAME_MAX + 1];
        std::snprintf(name, sizeof name, "%.*s", int(stepLength), next);
        if (int error = LayInEveryView(way, false); error != 0) return error;
        Watch(way, name);
        if (next[stepLength] == '\0') break;
        std::size_t length = std::strlen(way);
        std::snprintf(way + length, sizeof way - length, "%s%s", way[1] == '\0' ? "" : "/", name);
    }
    return LayInEveryView(file, true);
}

// For root, mounting and tracing; for anyone else, every capability.
int DropRootPowers()
{
    for (int power : {CAP_SYS_ADMIN, CAP_SYS_PTRACE})
        if (prctl(PR_CAPBSET_DROP, power, 0, 0, 0) != 0) return errno;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return errno;
    for (int power : {CAP_SYS_ADMIN, CAP_SYS_PTRACE}) {
        unsigned bit = 1U << (power % 32);
        data[power / 32].effective &= ~bit;
        data[power / 32].permitted &= ~bit;
        data[power / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0 ? 0 : errno;
}

}  // namespace

int SessionNamespacesOffered()
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        int error = 0;
        char map[48];
        std::snprintf(map, sizeof map, "%u %u 1", unsigned(geteuid()), unsigned(geteuid()));
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) error = errno;
        int fd = error == 0 ? open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC) : -1;
        if (error == 0 && (fd < 0 || write(fd, map, std::strlen(map)) < 0)) error = errno;
        if (fd >= 0) close(fd);
        if (error == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(0);
    }
    close(report[1]);
    int error = child < 0 ? errno : ECHILD;
    if (child > 0 && read(report[0], &error, sizeof error) != static_cast<ssize_t>(sizeof error)) error = ECHILD;
    close(report[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return error;
}

int CoverStartup()
{
    if (mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) return errno;
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return errno;
    return 0;
}

int CoverShellFiles(const char* driveRoot, const char* const files[], int count, CoverReport& report)
{
    CoversState.Report = &CoversState.Laid;
    int error = count > CoverMaxFiles ? Failed(E2BIG, "the shell files", nullptr) : MakeCoverSource();
    if (error == 0 && !CoversHold()) {
        LiftPlaces();
        CoversState.Laid = CoverReport{};
        for (int i = 0; i < count && error == 0; ++i) error = CoverOne(driveRoot, files[i]);
        if (error != 0) LiftPlaces();
    }
    report = CoversState.Laid;
    return error;
}

bool CoversHold()
{
    for (int i = 0; i < CoversState.PlaceCount; ++i)
        if (!PlaceHolds(CoversState.Places[i])) return false;
    return CoversState.PlaceCount > 0;
}

int CoverWatchFd() { return CoversState.WatchFd; }

bool CoverEventsAffectShellFiles()
{
    bool affected = false;
    for (;;) {
        ssize_t got = read(CoversState.WatchFd, CoversState.Events, sizeof CoversState.Events);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return affected;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(CoversState.Events + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) affected = true;
            for (int i = 0; i < CoversState.WatchedCount && event->len > 0; ++i)
                if (CoversState.Watched[i] == event->wd &&
                    std::strcmp(event->name, PathAt(CoversState.WatchedNamesAt[i])) == 0)
                    affected = true;
        }
    }
}

int KeepSessionPowersAcrossExec()
{
    if (geteuid() == 0) return 0;  // root keeps its capabilities across execve anyway
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return errno;
    data[CAP_SYS_ADMIN / 32].inheritable |= 1U << (CAP_SYS_ADMIN % 32);
    if (syscall(SYS_capset, &header, data) != 0) return errno;
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN, 0, 0) == 0 ? 0 : errno;
}

int DropSessionPowers()
{
    if (geteuid() == 0) return DropRootPowers();
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) return errno;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return syscall(SYS_capset, &header, data) == 0 ? 0 : errno;
}
