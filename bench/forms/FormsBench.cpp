// Form engine timings over the screen model, fed by an endless key source
// (no terminal, a silent speaker). Prints nanoseconds per operation.
#include <chrono>
#include <cstdio>

#include "forms/FormEngine.h"
#include "forms/KeyReader.h"
#include "support/screen/Renderer.h"
#include "support/screen/Toolkit.h"
#include "support/system/Sound.h"
#include "support/term/Keys.h"
#include "support/term/Mouse.h"

namespace {

// The key source: Keys is played in a loop; after Budget codes, End.
struct BenchInput {
    const unsigned char* Keys = nullptr;
    int KeyCount = 0;
    long Budget = 0;
    // Counts on past KeyCount; ReadRawKey wraps it, so with 8 keys the value 9 plays Keys[1].
    int Next = 0;
    int Pending = 0;  // second byte of an extended key still to come
};
BenchInput Input;

void Play(const unsigned char* keys, int count, long budget) { Input = {keys, count, budget, 0, 0}; }

constexpr int FieldCount = 13;
Str Texts[FieldCount];

// Links the fields in a ring both ways, so that no field lacks a neighbour: for id 13, next is 13
// % 13 + 1 = 1, and for id 1, before is 13.
void DeclareForm()
{
    IO_SetFields(FieldCount);
    IO_SetSound(false);
    for (int id = 1; id <= FieldCount; ++id) {
        int next = id % FieldCount + 1;
        int before = id == 1 ? FieldCount : id - 1;
        IO_DefineStr(id, before, next, before, next, 3, id + 1, Texts[id - 1], RepeatChar(76, '!'));
    }
}

// Runs work once and divides the elapsed time by count, so count must match the operations that
// work performs.
template <typename Work>
double NanosPer(long count, Work work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(count);
}

// Declaring the form stays outside the timed part. The budget given to Play is also the divisor;
// the End that follows it lets IO_EditFields return.
double EditNanosPerKey(const unsigned char* keys, int count, long budget)
{
    DeclareForm();
    Play(keys, count, budget);
    std::int16_t exitCode = 0;
    double ns = NanosPer(budget, [&] { IO_EditFields(exitCode); });
    IO_ResetFields();
    return ns;
}

}  // namespace

// --- The platform calls the engine makes, answered at once. ---
bool KeyWaiting() { return true; }
void KeyWaitInput(int) {}
// Codes below 128 go out as one byte; higher ones take two calls, first 0, then code - 128. So 203
// comes as 0 and 75, yet uses one unit of Budget. Code 128 cannot be played, since a Pending of 0
// means none.
unsigned char ReadRawKey()
{
    if (Input.Pending != 0) {
        unsigned char scan = static_cast<unsigned char>(Input.Pending);
        Input.Pending = 0;
        return scan;
    }
    unsigned char code = 207;  // End, once the budget is spent
    if (Input.Budget-- > 0) code = Input.Keys[Input.Next++ % Input.KeyCount];
    if (code < 128) return code;
    Input.Pending = code - 128;
    return 0;
}
bool MouseReset() { return false; }
void MouseRead(int& column, int& row, int& buttons) { column = 39, row = 12, buttons = 0; }
void MouseMoveTo(int, int) {}
void StartTone(int) {}
void StopTone() {}
void Pause(int) {}
void AlertTone() {}
bool ScreenBeginFullScreen() { return true; }
void ScreenRefresh() {}
void ScreenEndFullScreen() {}

int main()
{
    KeyReaderStartup();
    IO_Startup();
    constexpr long Keys = 2000000;
    static const unsigned char typing[] = {'a', 'b', 'c', 203, 203, 205, 211, 8};
    static const unsigned char moving[] = {9, 208, 200, 143};
    static const unsigned char clearing[] = {146};
    std::printf("typing and cursor keys: %8.1f ns/key\n", EditNanosPerKey(typing, 8, Keys));
    std::printf("moving between fields:  %8.1f ns/key\n", EditNanosPerKey(moving, 4, Keys));
    // With a tenth of the keys the divisor shrinks too, so the figure is still per key.
    std::printf("Alt-E (whole redraw):   %8.1f ns/key\n", EditNanosPerKey(clearing, 1, Keys / 10));
    constexpr long Cycles = 200000;
    // One operation here is a declare and release of all 13 fields together.
    double declare = NanosPer(Cycles, [] {
        for (long i = 0; i < Cycles; ++i) {
            DeclareForm();
            IO_ResetFields();
        }
    });
    std::printf("declare and release 13: %8.1f ns/form\n", declare);
    return 0;
}
