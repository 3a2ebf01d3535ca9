// Internal to the DOS file layer: a new host file that has no name until it
// is whole, so that a program killed while writing it leaves nothing behind.
// It is opened with O_TMPFILE in its directory where the file system offers
// that; elsewhere it is created under a temporary name of a fixed form
// beside its place. Its writer holds it with flock(2) for as long as it is
// open, so a temporary name that nobody holds is one a killed writer left
// (HostClearStaleNewFiles). Names are taken relative to the directory's
// descriptor, which the caller opened (and checked) and closes.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct HostNewFile {
    int Fd = -1;
    int DirFd = -1;           // the directory it is made in
    bool Named = false;       // the file has a temporary name (TempName, in DirFd)
    char TempName[256] = {};  // the prefix followed by six characters
};

// Opens a new, empty file for writing in the directory dirFd with mode (less
// the umask, as a created file gets it). Returns 0 or a DOS error number.
int HostNewFileIn(int dirFd, const char* prefix, mode_t mode, HostNewFile& file);

// Gives the file the name name in its directory as well, which must not
// exist yet (5 when it does): the whole file appears there at once.
int HostLinkNewFile(HostNewFile& file, const char* name);

// Gives an unnamed file its temporary name, which a rename over another
// file needs: from here until the rename, a killed program leaves the file
// behind under that name. Returns 0 or a DOS error number.
int HostNameNewFile(HostNewFile& file);

// Renames the named file over the file at path (relative to dirFd, or
// AT_FDCWD), replacing it at once.
int HostRenameNewFile(HostNewFile& file, int dirFd, const char* path);

// Closes the file (if still open) and removes its temporary name.
void HostDropNewFile(HostNewFile& file);

// The directory part of a host path ("." when it has none) into dir.
void HostDirectoryOf(const char* path, char* dir, std::size_t size);

// Whether a directory entry's name has the form of a temporary name made
// from prefix.
bool HostIsTempName(const char* name, const char* prefix);

// Removes from the directory dirFd the files under temporary names made from
// prefix that no writer holds: those that writers killed before they put
// them in place (or removed them) left behind.
void HostClearStaleNewFiles(int dirFd, const char* prefix);
