// DOS device names and the host objects that stand behind them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/dos/DosNames.h"

namespace {

struct DeviceName {
    std::string_view Name;
    DosDevice Device;
    int Port;
};

constexpr DeviceName DeviceTable[] = {
    {"NUL", DosDevice::Nul, 0},  {"CON", DosDevice::Con, 0},  {"AUX", DosDevice::Aux, 0},  {"COM1", DosDevice::Aux, 0},
    {"COM2", DosDevice::Aux, 1}, {"COM3", DosDevice::Aux, 2}, {"COM4", DosDevice::Aux, 3}, {"COM5", DosDevice::Aux, 4},
    {"COM6", DosDevice::Aux, 5}, {"COM7", DosDevice::Aux, 6}, {"COM8", DosDevice::Aux, 7}, {"PRN", DosDevice::Prn, 0},
    {"LPT1", DosDevice::Prn, 0}, {"LPT2", DosDevice::Prn, 1}, {"LPT3", DosDevice::Prn, 2},
};

// The host device that the environment variable prefix<port + 1> names;
// false when it is not set (or too long to be a path).
bool PortFromEnvironment(char* out, const char* prefix, int port)
{
    char variable[32];
    std::snprintf(variable, sizeof variable, "%s%d", prefix, port + 1);
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0' || std::strlen(value) >= HostPathMax) return false;
    std::strcpy(out, value);
    return true;
}

}  // namespace

DosDevice DeviceOfName(const Str& name, int* port)
{
    // The device name is the base name: up to the first "." (the extension
    // is ignored) or a ":" as in "PRN:".
    std::string_view base = name.View();
    std::size_t end = base.find_first_of(".:");
    if (end != std::string_view::npos) base = Slice(base, 0, end);
    for (const DeviceName& d : DeviceTable) {
        if (!SameNameIgnoringCase(base, d.Name)) continue;
        if (port != nullptr) *port = d.Port;
        return d.Device;
    }
    return DosDevice::None;
}

int SetDevice(DosResolved& out, DosDevice device, int port)
{
    out.Error = 0;
    out.Device = device;
    out.DevicePort = port;
    out.Exists = true;
    out.IsDirectory = false;
    switch (device) {
    case DosDevice::Nul: std::strcpy(out.HostPath, "/dev/null"); break;
    case DosDevice::Con: std::strcpy(out.HostPath, "/dev/tty"); break;
    case DosDevice::Aux:
        if (!PortFromEnvironment(out.HostPath, "BELKARN_COM", port))
            std::snprintf(out.HostPath, HostPathMax, "/dev/ttyS%d", port);
        break;
    case DosDevice::Prn:
        // No printer is attached by default: printing goes nowhere.
        if (!PortFromEnvironment(out.HostPath, "BELKARN_LPT", port)) std::strcpy(out.HostPath, "/dev/null");
        break;
    case DosDevice::StdIo:
    case DosDevice::None: out.HostPath[0] = '\0'; break;
    }
    return 0;
}
