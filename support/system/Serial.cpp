// FOSSIL status on POSIX: carrier detect read from a serial device with
// TIOCMGET. Each port's device is opened once, on first use, and kept open
// to the end: it is never configured, and closing a modem line can hang it up.
#include "support/system/Serial.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int SerialPorts = 8;  // COM1..COM8

struct SerialStateRecord {
    bool Tried[SerialPorts] = {};
    int Fd[SerialPorts] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

SerialStateRecord SerialState;

int OpenPort(int port)
{
    char device[PATH_MAX];
    if (!FossilPortDevice(port, device, sizeof device)) return -1;
    return open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

// The device of port p: $BELKARN_COM<p+1>, else /dev/ttyS<p>.
bool FossilPortDevice(int port, char* out, std::size_t size)
{
    if (port < 0 || port >= SerialPorts) return false;
    char variable[] = "BELKARN_COM1";
    variable[sizeof variable - 2] = char('1' + port);
    const char* device = std::getenv(variable);
    int length = device != nullptr && device[0] != '\0' ? std::snprintf(out, size, "%s", device)
                                                        : std::snprintf(out, size, "/dev/ttyS%d", port);
    return length > 0 && std::size_t(length) < size;
}

std::uint16_t FossilStatus(int port)
{
    if (port < 0 || port >= SerialPorts) return 0;
    if (!SerialState.Tried[port]) {
        SerialState.Tried[port] = true;
        SerialState.Fd[port] = OpenPort(port);
    }
    int lines = 0;
    if (SerialState.Fd[port] < 0 || ioctl(SerialState.Fd[port], TIOCMGET, &lines) != 0) return 0;
    return (lines & TIOCM_CAR) != 0 ? FossilCarrierDetect : 0;
}
