// fakecarrier: an LD_PRELOAD shim that makes every TIOCMGET answer "carrier
// detect on". No serial line answers carrier here (TIOCMGET fails on ptys,
// pipes and /dev/null), so without it the watching shell sees the carrier
// lost at once; with it the cost of watching an idle line can be measured.
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == TIOCMGET) {
        *static_cast<int*>(argument) = TIOCM_CAR;
        return 0;
    }
    using Real = int (*)(int, unsigned long, void*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}
