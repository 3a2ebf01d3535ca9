// DOS error numbers and their mapping from host errno values.
#pragma once

enum DosErrorCode : int {
    DosOk = 0,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosInsufficientMemory = 8,
    DosInvalidDrive = 15,
    DosCurrentDirectory = 16,  // the current directory (or the root) cannot be removed
    DosSharingViolation = 32,  // another program holds the file for itself (a save in progress)
    DosLockViolation = 33,     // a lock on the file is still held by another program
    DosFileExists = 80,        // a new name is already taken
    DosDiskReadError = 100,    // a short read
    DosDiskWriteError = 101,   // a short write, a full disk, a file too large
    DosGeneralFailure = 31,    // every host error without a closer DOS number
};

// ENOENT/ENOTDIR -> 2 (3 when missingIsPath), EACCES/EPERM/EROFS/ETXTBSY/EISDIR
// and EEXIST -> 5, ENOSPC/EFBIG/EDQUOT -> 101, EMFILE/ENFILE -> 4, ENOMEM -> 8,
// EBADF -> 6, ENAMETOOLONG/ELOOP -> 3 (the path cannot be followed), anything
// else -> 31. DosRead and DosWrite report EIO as 100 and 101 themselves.
int DosErrorFromErrno(int err, bool missingIsPath = false);
