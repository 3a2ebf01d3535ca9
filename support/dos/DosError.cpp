// Host errno values as DOS error numbers.
#include "support/dos/DosError.h"

#include <cerrno>

namespace {

struct ErrnoMapping {
    int Errno;
    int Dos;
};

// Every host error with a DOS counterpart; ENOENT and ENOTDIR are decided by
// the caller's missingIsPath, everything not listed is a general failure.
constexpr ErrnoMapping ErrnoTable[] = {
    {EACCES, DosAccessDenied},     {EPERM, DosAccessDenied},        {EROFS, DosAccessDenied},
    {ETXTBSY, DosAccessDenied},    {EISDIR, DosAccessDenied},       {EEXIST, DosAccessDenied},
    {ENOSPC, DosDiskWriteError},   {EFBIG, DosDiskWriteError},      {EDQUOT, DosDiskWriteError},
    {EMFILE, DosTooManyOpenFiles}, {ENFILE, DosTooManyOpenFiles},   {ENOMEM, DosInsufficientMemory},
    {EBADF, DosInvalidHandle},     {ENAMETOOLONG, DosPathNotFound}, {ELOOP, DosPathNotFound},
};

}  // namespace

int DosErrorFromErrno(int err, bool missingIsPath)
{
    if (err == 0) return DosOk;
    if (err == ENOENT || err == ENOTDIR) return missingIsPath ? DosPathNotFound : DosFileNotFound;
    for (const ErrnoMapping& m : ErrnoTable)
        if (m.Errno == err) return m.Dos;
    return DosGeneralFailure;
}
