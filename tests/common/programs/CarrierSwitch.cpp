// carrierswitch: an LD_PRELOAD shim that stands in for a modem's carrier
// detect line on a line that has none (a pty). While the file named by
// KIT_CARRIER_FILE exists, TIOCMGET answers "carrier on"; once the test
// removes it, "carrier off", as when the caller's modem hangs up. Without
// the variable every call goes to the real ioctl.
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const char* carrierFile = std::getenv("KIT_CARRIER_FILE");
    if (request == TIOCMGET && carrierFile != nullptr) {
        *static_cast<int*>(argument) = access(carrierFile, F_OK) == 0 ? TIOCM_CAR : 0;
        return 0;
    }
    using Real = int (*)(int, unsigned long, void*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}
