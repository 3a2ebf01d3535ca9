// A silent speaker for tests: each alert tone shows as one BEL byte on
// standard output, so a test sees how many tones came and where they stood
// among the console lines.
#include "support/system/Sound.h"

#include <unistd.h>

void StartTone(int) {}
void StopTone() {}
void Pause(int) {}

void AlertTone()
{
    const char bell = '\a';
    if (write(1, &bell, 1) != 1) _exit(98);
}
