// Keys and the mouse from the terminal on standard input. Bytes are read
// with poll and read (never a busy loop) and handed to the pure decoder in
// KeyDecode.cpp; the decoder's table is seeded from the terminal description
// so the keys it names count even where they differ from the usual ones.
// Mouse reports update the emulated mouse driver's pointer.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include "support/screen/Renderer.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/term/KeyDecode.h"
#include "support/term/Keys.h"
#include "support/term/Mouse.h"
#include "support/term/MousePointer.h"
#include "support/term/TermShared.h"

namespace {

constexpr int PendingBytes = 64;
constexpr int QueueBytes = 32;
constexpr int MaxSeeds = 40;
constexpr int DrainQuietMs = 30;  // late mouse reports stop within this after modes go off
constexpr int DrainPasses = 10;

struct TermInputStateRecord {
    bool SetupDone;
    KeySequence Seeds[MaxSeeds];
    KeyDecodeSetup Setup;
    unsigned char Pending[PendingBytes];  // bytes read but not yet decoded
    int PendingCount;
    long long LastByteMs;             // when the last byte arrived
    unsigned char Queue[QueueBytes];  // PC codes decoded, not yet handed out
    int QueueHead;
    int QueueCount;
    bool InputEnded;  // end of input, a read error or a hang-up
    bool MousePresent;
    bool MouseReporting;
    MousePointer Pointer;
};

TermInputStateRecord TermInputState = {};

// The keys the terminal description may name, and their PC scan codes.
struct SeedKey {
    const char* Name;
    ScanCode Scan;
};
constexpr SeedKey SeedKeys[] = {
    {"kcuu1", ScanUp},        {"kcud1", ScanDown},     {"kcub1", ScanLeft},     {"kcuf1", ScanRight},
    {"khome", ScanHome},      {"kend", ScanEnd},       {"kpp", ScanPgUp},       {"knp", ScanPgDn},
    {"kich1", ScanIns},       {"kdch1", ScanDel},      {"kf1", ScanF1},         {"kf2", ScanF2},
    {"kf3", ScanF3},          {"kf4", ScanF4},         {"kf5", ScanF5},         {"kf6", ScanF6},
    {"kf7", ScanF7},          {"kf8", ScanF8},         {"kf9", ScanF9},         {"kf10", ScanF10},
    {"kf11", ScanF11},        {"kf12", ScanF12},       {"kcbt", ScanShiftTab},  {"kLFT5", ScanCtrlLeft},
    {"kRIT5", ScanCtrlRight}, {"kUP5", ScanCtrlUp},    {"kDN5", ScanCtrlDown},  {"kHOM5", ScanCtrlHome},
    {"kEND5", ScanCtrlEnd},   {"kPRV5", ScanCtrlPgUp}, {"kNXT5", ScanCtrlPgDn}, {"kDC5", ScanCtrlDel},
    {"kIC5", ScanCtrlIns},    {"kLFT3", ScanAltLeft},  {"kRIT3", ScanAltRight}, {"kUP3", ScanAltUp},
    {"kDN3", ScanAltDown},
};
static_assert(sizeof(SeedKeys) / sizeof(SeedKeys[0]) <= MaxSeeds);

// Terminals whose mouse reports the emulated driver understands.
constexpr const char* MouseTerminals[] = {"xterm",     "screen", "tmux", "rxvt",    "vte", "gnome", "konsole",
                                          "alacritty", "kitty",  "foot", "wezterm", "st-", "putty"};

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int SeedCount()
{
    int count = 0;
    for (const SeedKey& key : SeedKeys) {
        const char* value = TermCapability(key.Name);
        if (value == nullptr) continue;
        auto length = static_cast<int>(std::strlen(value));
        auto* bytes = reinterpret_cast<const unsigned char*>(value);
        if (length > 15 || !IsWholeKeySequence(bytes, length)) continue;
        KeySequence& seed = TermInputState.Seeds[count++];
        std::memcpy(seed.Bytes, bytes, static_cast<std::size_t>(length));
        seed.Length = static_cast<unsigned char>(length);
        seed.Scan = key.Scan;
    }
    return count;
}

// Reads the terminal description and the locale's character set.
void SetUpDecoder()
{
    TermInputState.Setup = {TermInputState.Seeds, SeedCount(), std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0};
    TermInputState.SetupDone = true;
}

void Push(unsigned char code)
{
    TermInputState.Queue[(TermInputState.QueueHead + TermInputState.QueueCount) % QueueBytes] = code;
    ++TermInputState.QueueCount;
}

unsigned char Pop()
{
    unsigned char code = TermInputState.Queue[TermInputState.QueueHead];
    TermInputState.QueueHead = (TermInputState.QueueHead + 1) % QueueBytes;
    --TermInputState.QueueCount;
    return code;
}

// Takes what standard input holds now, without waiting.
void ReadAvailable()
{
    if (TermInputState.InputEnded || TermInputState.PendingCount == PendingBytes) return;
    pollfd in = {STDIN_FILENO, short(POLLIN), 0};
    if (poll(&in, 1, 0) <= 0) return;
    ssize_t got = read(STDIN_FILENO, TermInputState.Pending + TermInputState.PendingCount,
                       static_cast<std::size_t>(PendingBytes - TermInputState.PendingCount));
    if (got > 0) {
        TermInputState.PendingCount += static_cast<int>(got);
        TermInputState.LastByteMs = NowMs();
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        TermInputState.InputEnded = true;
    }
}

// The bytes so far are all that will come soon: a lone Esc is Esc.
bool Final() { return TermInputState.InputEnded || NowMs() - TermInputState.LastByteMs >= EscWaitMs; }

void Decode()
{
    if (!TermInputState.SetupDone) SetUpDecoder();
    bool final = Final();
    while (TermInputState.PendingCount > 0 && TermInputState.QueueCount <= QueueBytes - 2) {
        KeyDecodeResult result = DecodeKey(TermInputState.Setup, TermInputState.Pending, TermInputState.PendingCount,
                                           final);
        if (result.Kind == KeyDecodeKind::NeedMore) break;
        TermInputState.PendingCount -= result.Consumed;
        std::memmove(TermInputState.Pending, TermInputState.Pending + result.Consumed,
                     static_cast<std::size_t>(TermInputState.PendingCount));
        if (result.Kind == KeyDecodeKind::Key)
            for (int i = 0; i < result.CodeCount; ++i) Push(result.Codes[i]);
        else if (TermInputState.MousePresent) MousePointerApply(TermInputState.Pointer, result.Mouse);
    }
}

// Keys (and mouse reports) that come while the form cannot be seen, the
// terminal being too small for it, are dropped rather than acted on blind.
void Pump()
{
    ReadAvailable();
    if (TermScreenTooSmall()) {
        TermInputState.PendingCount = 0;
        TermInputState.QueueCount = 0;
        return;
    }
    Decode();
}

// Milliseconds until an undecided start of a sequence counts as final; -1
// (no limit) when nothing is undecided.
int EscRemainingMs()
{
    if (TermInputState.PendingCount == 0) return -1;
    long long left = EscWaitMs - (NowMs() - TermInputState.LastByteMs);
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

// A resize (SIGWINCH) ends the wait too, so that the screen follows it.
void WaitForBytes(int ms)
{
    if (TermInputState.InputEnded) return;
    pollfd in = {STDIN_FILENO, short(POLLIN), 0};
    timespec limit{ms / 1000, long(ms % 1000) * 1000000L};
    ppoll(&in, 1, ms < 0 ? nullptr : &limit, TermWaitMask());  // EINTR: the caller looks again
}

bool MouseTerminal()
{
    const char* name = std::getenv("TERM");
    if (name == nullptr) return false;
    for (const char* prefix : MouseTerminals)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    const char* kmous = TermCapability("kmous");
    return kmous != nullptr && std::strcmp(kmous, "\033[<") == 0;
}

}  // namespace

bool KeyWaiting()
{
    if (TermInputState.QueueCount > 0) return true;
    ScreenRefresh();
    Pump();
    while (TermInputState.QueueCount == 0 && TermInputState.PendingCount > 0 && !TermInputState.InputEnded) {
        WaitForBytes(EscRemainingMs());
        Pump();
    }
    // At the end of input the next ReadRawKey reports it, so waiters never spin.
    return TermInputState.QueueCount > 0 || TermInputState.InputEnded;
}

// Input that ends or hangs up while the form waits cannot be answered:
// nobody is left to type. The program ends as the shell ends on a lost
// carrier, in order and with exit code 0, the terminal put back and nothing
// that the form held saved.
unsigned char ReadRawKey()
{
    for (;;) {
        if (TermInputState.QueueCount > 0) return Pop();
        ScreenRefresh();
        Pump();
        if (TermInputState.QueueCount > 0) continue;
        if (TermInputState.InputEnded) EndProgram(0);
        WaitForBytes(EscRemainingMs());
    }
}

void KeyWaitInput(int ms)
{
    if (TermInputState.QueueCount > 0 || TermInputState.InputEnded) return;
    ScreenRefresh();
    int escLeft = EscRemainingMs();
    if (escLeft >= 0 && (ms < 0 || escLeft < ms)) ms = escLeft;
    WaitForBytes(ms);
}

// Present when standard input and output are a terminal that sends xterm
// mouse reports: TERM names such a terminal, or its description announces
// SGR reports. Nothing is sent here; reporting starts with the full screen.
bool MouseReset()
{
    TermInputState.MousePresent = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && MouseTerminal();
    MousePointerReset(TermInputState.Pointer);
    return TermInputState.MousePresent;
}

void MouseRead(int& column, int& row, int& buttons)
{
    if (TermInputState.MousePresent) Pump();
    column = TermInputState.Pointer.X / 8;
    row = TermInputState.Pointer.Y / 8;
    buttons = TermInputState.MousePresent ? MousePointerTakeButtons(TermInputState.Pointer) : MouseNone;
}

void MouseMoveTo(int column, int row) { MousePointerMoveTo(TermInputState.Pointer, column, row); }

bool TermInputBeginFullScreen()
{
    SetUpDecoder();  // again: the full screen has set the locale and its terminal
    if (!TermInputState.MousePresent) return false;
    StdWriteRaw("\033[?1003h\033[?1006h", 16);
    TermInputState.MouseReporting = true;
    return true;
}

// Reports already on their way when the modes go off are read and dropped
// until the line has been quiet for a moment.
void TermInputEndFullScreen()
{
    if (!TermInputState.MouseReporting) return;
    TermInputState.MouseReporting = false;
    StdWriteRaw("\033[?1006l\033[?1003l", 16);
    unsigned char discard[256];
    for (int pass = 0; pass < DrainPasses; ++pass) {
        pollfd in = {STDIN_FILENO, short(POLLIN), 0};
        if (poll(&in, 1, DrainQuietMs) <= 0) break;
        if (read(STDIN_FILENO, discard, sizeof discard) <= 0) break;
    }
    TermInputState.PendingCount = 0;
}
