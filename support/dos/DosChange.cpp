// Deleting, renaming, making and removing through checked directory
// descriptors (unlinkat, renameat2, mkdirat).
#include "support/dos/DosChange.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosNames.h"
#include "support/dos/DosPath.h"

namespace {

// Accepts one path component only: a slash or a dot name would let the *at calls reach past the
// checked directory.
bool IsEntryName(const char* name)
{
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

// The directory descriptor's own read-only rule: 0, or 5.
int DirectoryTakesChanges(int dirFd)
{
    struct stat st;
    if (fstat(dirFd, &st) != 0) return DosErrorFromErrno(errno, true);
    return IsReadOnlyMode(st.st_mode) ? DosAccessDenied : DosOk;
}

// Opens dirHost for a change of its entries: inside the drive, not read-only.
int OpenChangeableDir(const char* dirHost, int& dirFd)
{
    int err = OpenDirInside(dirHost, dirFd);
    if (err != DosOk) return err;
    // A refusal closes the descriptor here, so callers close dirFd only after DosOk.
    err = DirectoryTakesChanges(dirFd);
    if (err != DosOk) close(dirFd);
    return err;
}

// True when the directory is the current one (also by another name, through
// a link) or one that holds it.
bool HoldsCurrentDir(const DosResolved& target)
{
    struct stat here, there;
    // Device and inode recognise the current directory under any name, but not a parent of it; the
    // text comparison below covers parents.
    if (stat(".", &here) == 0 && stat(target.HostPath, &there) == 0 && here.st_dev == there.st_dev &&
        here.st_ino == there.st_ino)
        return true;
    std::string_view dir = target.DosPath.View();
    Str current = GetCurrentDir();
    std::string_view now = current.View();
    if (now == dir) return true;
    // The backslash test keeps C:\AB from counting as the holder of C:\ABC, where the character
    // after the prefix is C.
    return now.size() > dir.size() && Slice(now, 0, dir.size()) == dir && now[dir.size()] == '\\';
}

// Takes over dirFd and closes it on success and failure alike. A failure other than DosOk replaces
// the error errno would give, which is worked out before close can change errno.
int Unlinked(int dirFd, const char* name, int flags, int failure)
{
    int err = unlinkat(dirFd, name, flags) == 0 ? DosOk : failure != DosOk ? failure : DosErrorFromErrno(errno);
    close(dirFd);
    return err;
}

}  // namespace

int DosDeleteFile(const char* dirHost, const char* name)
{
    if (!IsEntryName(name)) return DosFileNotFound;
    int dirFd = -1;
    // The directory's read-only state is checked last, so a missing name gives 2 even in a
    // read-only directory.
    int err = OpenDirInside(dirHost, dirFd);
    if (err != DosOk) return err;
    struct stat st;
    // fstatat follows a link, so its target's type and mode decide, while unlinkat later removes
    // the link itself.
    if (!EntryLeadsInside(dirFd, name) || fstatat(dirFd, name, &st, 0) != 0) err = DosFileNotFound;
    else if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) err = DosAccessDenied;
    else err = DirectoryTakesChanges(dirFd);
    if (err != DosOk) {
        close(dirFd);
        return err;
    }
    return Unlinked(dirFd, name, 0, DosOk);
}

int DosRenameFile(const char* dirHost, const char* oldName, const char* newName)
{
    if (!IsEntryName(oldName) || !IsEntryName(newName)) return DosFileNotFound;
    int dirFd = -1;
    int err = OpenChangeableDir(dirHost, dirFd);
    if (err != DosOk) return err;
    // RENAME_NOREPLACE joins the test for a taken name and the rename in one step. EEXIST is
    // caught here because the errno table would make it 5, not 80.
    if (!EntryLeadsInside(dirFd, oldName)) err = DosFileNotFound;
    else if (renameat2(dirFd, oldName, dirFd, newName, RENAME_NOREPLACE) != 0)
        err = errno == EEXIST ? DosFileExists : DosErrorFromErrno(errno);
    close(dirFd);
    return err;
}

int DosMakeDir(const Str& dosPath)
{
    DosResolved where;
    int err = ResolveDosPath(dosPath, where);
    if (where.Exists || where.Device != DosDevice::None) return DosAccessDenied;
    // DosFileNotFound is the one result that goes on to create the directory.
    if (err != DosFileNotFound) return err;
    int dirFd = -1;
    const char* name = nullptr;
    err = OpenParentInside(where.HostPath, dirFd, name);
    if (err != DosOk) return err;
    err = DirectoryTakesChanges(dirFd);
    // A name taken since the path was resolved fails with EEXIST, which becomes 5.
    if (err == DosOk && mkdirat(dirFd, name, 0777) != 0) err = DosErrorFromErrno(errno, true);
    close(dirFd);
    return err;
}

int DosRemoveDir(const Str& dosPath)
{
    DosResolved target;
    if (ResolveDosPath(dosPath, target) != DosOk || !target.IsDirectory || target.Device != DosDevice::None)
        return DosPathNotFound;
    // Three characters or fewer, as in C:\, means the root.
    if (target.DosPath.Size() <= 3 || HoldsCurrentDir(target)) return DosCurrentDirectory;
    int dirFd = -1;
    const char* name = nullptr;
    int err = OpenParentInside(target.HostPath, dirFd, name);
    if (err != DosOk) return err;
    err = DirectoryTakesChanges(dirFd);
    if (err != DosOk) {
        close(dirFd);
        return err;
    }
    // Any unlinkat failure, such as a directory that is not empty, is reported as 16.
    return Unlinked(dirFd, name, AT_REMOVEDIR, DosCurrentDirectory);
}
