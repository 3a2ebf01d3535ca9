#include "tests/common/seams/FakeInput.h"

#include <gtest/gtest.h>

#include "support/screen/Renderer.h"
#include "support/system/Sound.h"
#include "support/term/Keys.h"
#include "support/term/Mouse.h"

FakeInputState FakeInput;
std::vector<SoundEvent> SoundLog;
int RefreshCount = 0;

namespace {

constexpr int SpinLimit = 1000;
const std::string EndKey("\0O", 2);

// Past the end of the script the form is ended with End, so a faulty test
// fails instead of hanging.
void RunOut()
{
    FakeInput.RanOut = true;
    FakeInput.KeyBuffer += EndKey;
}

void Arrive()
{
    ++FakeInput.WaitCalls;
    FakeInput.PollsSinceWait = 0;
    if (FakeInput.OnWait) FakeInput.OnWait();
    if (FakeInput.Script.empty()) {
        RunOut();
        return;
    }
    InputArrival a = FakeInput.Script.front();
    FakeInput.Script.pop_front();
    FakeInput.KeyBuffer += a.Keys;
    FakeInput.X += a.DxPixels;
    FakeInput.Y += a.DyPixels;
    if (a.Buttons >= 0) FakeInput.Buttons = a.Buttons;
    FakeInput.Click = a.Click;
}

void CountPoll()
{
    if (++FakeInput.PollsSinceWait > SpinLimit && !FakeInput.Spun) {
        FakeInput.Spun = true;
        ADD_FAILURE() << "input polled " << SpinLimit << " times without waiting";
        RunOut();
    }
}

}  // namespace

void FakeReset()
{
    FakeInput = FakeInputState{};
    SoundLog.clear();
    RefreshCount = 0;
}

void ScriptCodes(const std::vector<int>& codes)
{
    for (int c : codes) {
        InputArrival a;
        if (c >= 134) a.Keys = std::string(1, '\0') + static_cast<char>(c - 128);
        else a.Keys = std::string(1, static_cast<char>(c));
        FakeInput.Script.push_back(a);
    }
}

void ScriptArrival(const InputArrival& arrival) { FakeInput.Script.push_back(arrival); }

int ToneCount()
{
    int n = 0;
    for (const SoundEvent& e : SoundLog) n += e.Kind == 'T' && e.Value == 750;
    return n;
}

int PauseCount()
{
    int n = 0;
    for (const SoundEvent& e : SoundLog) n += e.Kind == 'P' && e.Value == 150;
    return n;
}

bool KeyWaiting()
{
    CountPoll();
    return !FakeInput.KeyBuffer.empty();
}

unsigned char ReadRawKey()
{
    if (FakeInput.OnRead) FakeInput.OnRead();
    while (FakeInput.KeyBuffer.empty()) Arrive();
    auto b = static_cast<unsigned char>(FakeInput.KeyBuffer.front());
    FakeInput.KeyBuffer.erase(0, 1);
    return b;
}

void KeyWaitInput(int) { Arrive(); }

bool MouseReset() { return FakeInput.MousePresent; }

void MouseRead(int& column, int& row, int& buttons)
{
    CountPoll();
    column = FakeInput.X / 8;
    row = FakeInput.Y / 8;
    buttons = FakeInput.Buttons;
    if (FakeInput.Click) FakeInput.Buttons = MouseNone, FakeInput.Click = false;
}

void MouseMoveTo(int column, int row)
{
    ++FakeInput.MoveToCalls;
    FakeInput.X = column * 8 - 1;
    FakeInput.Y = row * 8 - 1;
}

void StartTone(int hz) { SoundLog.push_back({'T', hz}); }
void StopTone() { SoundLog.push_back({'S', 0}); }
void Pause(int ms) { SoundLog.push_back({'P', ms}); }
void AlertTone() { SoundLog.push_back({'A', 0}); }

bool ScreenBeginFullScreen() { return true; }
void ScreenRefresh() { ++RefreshCount; }
void ScreenEndFullScreen() {}
