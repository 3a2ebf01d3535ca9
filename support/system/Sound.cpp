// The PC speaker as the terminal bell. The bell goes to the controlling
// terminal, never to standard output, which may be redirected into a file or
// a modem line; with no controlling terminal tones are silent. The timing of
// tones and pauses is kept, since callers rely on how long an alarm lasts.
#include "support/system/Sound.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct SoundStateRecord {
    bool Tried = false;  // /dev/tty is opened once, on the first tone
    int Fd = -1;
};

SoundStateRecord SoundState;

}  // namespace

void StartTone(int)
{
    if (!SoundState.Tried) {
        SoundState.Tried = true;
        SoundState.Fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (SoundState.Fd < 0) return;
    const char bell = '\a';
    while (write(SoundState.Fd, &bell, 1) < 0 && errno == EINTR) {
    }
}

void StopTone() {}

void Pause(int ms)
{
    if (ms <= 0) return;
    timespec left{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void AlertTone()
{
    StartTone(800);
    Pause(150);
    StartTone(600);
    Pause(100);
    StopTone();
}
