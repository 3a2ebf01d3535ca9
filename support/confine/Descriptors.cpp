// Close-on-exec for inherited descriptors.
#include "support/confine/Descriptors.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Bounds the fallback loop, which costs up to two system calls per descriptor number, when the
// open-file limit is huge, unlimited or unreadable.
constexpr long MostDescriptorsOneByOne = 65536;

}  // namespace

void CloseOnExecFrom(int first)
{
    if (close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    rlimit files{};
    // The soft limit serves as an exclusive end: with a limit of 1024 and first 3, the loop visits
    // 3 to 1023.
    long last = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? long(files.rlim_cur)
                                                                                         : MostDescriptorsOneByOne;
    if (last > MostDescriptorsOneByOne) last = MostDescriptorsOneByOne;
    for (int fd = first; fd < last; ++fd) {
        // A number with no open descriptor gives -1 here and is skipped, so gaps do not end the
        // loop.
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}
