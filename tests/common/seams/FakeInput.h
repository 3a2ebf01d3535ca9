// Scripted stand-ins for the terminal's keys and mouse, the speaker and the
// renderer, linked into the form tests instead of belkarn_term and the real
// sound. Input comes as a script of arrivals: each is what the terminal
// delivers at one moment (key bytes, a pointer movement, a button state).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct InputArrival {
    std::string Keys;  // raw key bytes as ReadRawKey hands them out
    int DxPixels = 0;  // pointer movement since the last arrival
    int DyPixels = 0;
    int Buttons = -1;    // new button state, -1 to keep it
    bool Click = false;  // the buttons are released after one read
};

struct FakeInputState {
    bool MousePresent = false;
    std::deque<InputArrival> Script;
    std::string KeyBuffer;  // arrived, not yet read
    int X = 0, Y = 0, Buttons = 0;
    bool Click = false;
    int MoveToCalls = 0;
    int WaitCalls = 0;
    int PollsSinceWait = 0;
    bool RanOut = false;           // the code under test waited past the script
    bool Spun = false;             // it polled over and over without waiting
    std::function<void()> OnWait;  // runs at each KeyWaitInput
    std::function<void()> OnRead;  // runs at each ReadRawKey
};

extern FakeInputState FakeInput;

struct SoundEvent {
    char Kind;  // 'T' tone start (Value Hz), 'S' stop, 'P' pause (Value ms)
    int Value;
};
extern std::vector<SoundEvent> SoundLog;
extern int RefreshCount;

void FakeReset();
// One arrival per key code: characters as themselves, extended keys
// (code 134 and up) as 0 and the scan code.
void ScriptCodes(const std::vector<int>& codes);
void ScriptArrival(const InputArrival& arrival);
// How many 750 Hz tones / 150 ms pauses the speaker got.
int ToneCount();
int PauseCount();
