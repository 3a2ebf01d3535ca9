// The PC speaker. A tone is heard as the terminal bell (one BEL byte to the
// controlling terminal when a tone starts, never to a redirected standard
// output); the timing of tones and pauses is kept.
#pragma once

void StartTone(int hz);
void StopTone();
void Pause(int ms);

// 800 Hz for 150 ms, then 600 Hz for 100 ms, then silence; returns when done.
void AlertTone();

// The alarm ahead of a message after which the program ends: AlertTone three
// times in a row.
inline void AlertThreeTimes()
{
    for (int i = 0; i < 3; ++i) AlertTone();
}
