#include "support/system/SysLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/dos/Clock.h"
#include "support/text/TextOps.h"

namespace {

constexpr int MessageMaxBytes = 1024;  // what every syslog daemon takes whole
constexpr int SendWaitMs = 100;        // for a logger whose queue is full

struct SysLogStateRecord {
    bool Started = false;
    int Facility = 0;
    const char* Tag = "";
    int Fd = -1;
    bool Stream = false;  // a logger that listens on a stream socket wants a NUL after each message
};

SysLogStateRecord SysLogState;

int ConnectAs(int type)
{
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, SysLogSocket, sizeof SysLogSocket);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

bool Connect()
{
    if (SysLogState.Fd >= 0) return true;
    SysLogState.Stream = false;
    SysLogState.Fd = ConnectAs(SOCK_DGRAM);
    if (SysLogState.Fd < 0 && errno == EPROTOTYPE) {
        SysLogState.Stream = true;
        SysLogState.Fd = ConnectAs(SOCK_STREAM);
    }
    return SysLogState.Fd >= 0;
}

void Disconnect()
{
    if (SysLogState.Fd >= 0) close(SysLogState.Fd);
    SysLogState.Fd = -1;
}

void Append(char* out, int& used, const char* text)
{
    for (const char* p = text; *p != '\0' && used < MessageMaxBytes; ++p)
        out[used++] = static_cast<unsigned char>(*p) < 32 || *p == 127 ? '?' : *p;
}

// True when the message went out; false when the socket failed (it is
// closed then) or the logger did not take it in time.
bool SendOnce(const char* bytes, int count)
{
    for (int tries = 0; tries < 2; ++tries) {
        ssize_t sent = send(SysLogState.Fd, bytes, std::size_t(count), MSG_NOSIGNAL);
        if (sent == count) return true;
        if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) break;
        pollfd out{SysLogState.Fd, POLLOUT, 0};
        poll(&out, 1, SendWaitMs);
    }
    if (errno != EAGAIN) Disconnect();
    return false;
}

}  // namespace

void SysLogStart(int facility, const char* tag)
{
    SysLogState.Started = true;
    SysLogState.Facility = facility;
    SysLogState.Tag = tag;
}

bool SysLogStarted() { return SysLogState.Started; }

void SysLogSend(int severity, const char* first, const char* second, const char* third)
{
    if (!SysLogState.Started) return;
    // The month's abbreviation as the activity log takes it: from the long date.
    DosTime time = GetTime();
    DosDate date = GetDate();
    Str month = LeftChars(3, TakeWords(2, 1, LongDate()));
    char message[MessageMaxBytes + 1];
    int used = std::snprintf(message, sizeof message,
                             "<%d>%.*s %2d %02d:%02d:%02d %s[%d]: ", SysLogState.Facility | severity, int(month.Size()),
                             month.Chars, date.Day, time.Hour, time.Minute, time.Second, SysLogState.Tag,
                             int(getpid()));
    if (used < 0 || used > MessageMaxBytes) return;
    for (const char* part : {first, second, third}) Append(message, used, part);
    if (SysLogState.Stream && used < MessageMaxBytes + 1) message[used++] = '\0';
    // A logger that was restarted has a new socket: one new connection then.
    for (int connection = 0; connection < 2; ++connection) {
        if (!Connect()) return;
        if (SendOnce(message, used) || SysLogState.Fd >= 0) return;
    }
}
