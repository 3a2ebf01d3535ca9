// Fuzzes the configuration form with keys and mouse reports: the real
// configuration screen, form engine and key reader, fed terminal bytes
// through the real key decoder and mouse pointer, on the screen model with
// the fake console. Stand-ins here take the place of the terminal's keys and
// mouse (Keys.h, Mouse.h), the renderer, the speaker, the run-time error and
// the write-back into the executable.
//
// Input: one byte of setup (bit 0: a UTF-8 locale, bit 1: a monochrome
// display), then arrivals, each a header byte (bits 0-5: how many bytes
// follow; bit 7: they come after a pause longer than the Esc wait, so what
// came before them is final) and its bytes. Each arrival comes when the form
// waits for input. After the last one the operator presses Esc until the
// form is left.
//   - the form never looks for input over and over while none comes (a
//     held mouse button once kept every key, Esc too, waiting behind it);
//   - Esc after the input leaves the form within a few presses, and the
//     settings reach the write-back: no fatal error, no run-time error;
//   - what is saved fits each field's picture, with the level and the
//     carrier switch corrected.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "config/ConfigBlock.h"
#include "config/ConfigFields.h"
#include "config/ConfigScreen.h"
#include "forms/FormEngine.h"
#include "forms/FormState.h"
#include "forms/KeyReader.h"
#include "fuzz/common/FuzzFakes.h"
#include "support/screen/Renderer.h"
#include "support/screen/Screen.h"
#include "support/system/RunError.h"
#include "support/system/Sound.h"
#include "support/term/KeyDecode.h"
#include "support/term/Keys.h"
#include "support/term/Mouse.h"
#include "support/term/MousePointer.h"

namespace {

constexpr int PollLimit = 10000;  // looks at the input between two arrivals
constexpr int EscLimit = 8;       // Esc presses after the input before the form must be left
constexpr std::uint8_t KeyEscByte = 0x1B;

void Check(bool ok)
{
    if (!ok) std::abort();
}

struct TerminalRecord {
    const std::uint8_t* Data = nullptr;  // arrivals not yet come
    std::size_t Left = 0;
    bool InputEnded = false;
    KeyDecodeSetup Setup{};
    std::vector<unsigned char> Pending;  // bytes come, not yet decoded
    std::deque<unsigned char> Queue;     // PC codes decoded, not yet read
    MousePointer Pointer{};
    int Polls = 0;
    int EscPresses = 0;
    bool Saved = false;
    std::jmp_buf End;
};

TerminalRecord Terminal;

void Decode(bool final)
{
    while (!Terminal.Pending.empty()) {
        KeyDecodeResult r = DecodeKey(Terminal.Setup, Terminal.Pending.data(), int(Terminal.Pending.size()), final);
        if (r.Kind == KeyDecodeKind::NeedMore) return;
        Check(r.Consumed >= 1 && std::size_t(r.Consumed) <= Terminal.Pending.size());
        Terminal.Pending.erase(Terminal.Pending.begin(), Terminal.Pending.begin() + r.Consumed);
        if (r.Kind == KeyDecodeKind::Key) Terminal.Queue.insert(Terminal.Queue.end(), r.Codes, r.Codes + r.CodeCount);
        else MousePointerApply(Terminal.Pointer, r.Mouse);
    }
}

// A wait for input, or a pause: the next arrival comes, or the input has
// ended. Only an arrival starts the count of looks afresh.
void Arrive()
{
    if (Terminal.Left == 0) {
        Terminal.InputEnded = true;
        Decode(true);
        return;
    }
    Terminal.Polls = 0;
    std::uint8_t header = *Terminal.Data++;
    --Terminal.Left;
    std::size_t count = std::min<std::size_t>(header & 0x3F, Terminal.Left);
    if ((header & 0x80) != 0) Decode(true);
    Terminal.Pending.insert(Terminal.Pending.end(), Terminal.Data, Terminal.Data + count);
    Terminal.Data += count;
    Terminal.Left -= count;
    Decode(false);
}

void CountPoll() { Check(++Terminal.Polls <= PollLimit); }

// Once the input has ended, the operator presses Esc whenever a key is
// looked for and none is there.
void PressEscAfterTheEnd()
{
    if (!Terminal.InputEnded || !Terminal.Queue.empty()) return;
    Check(++Terminal.EscPresses <= EscLimit);
    Terminal.Queue.push_back(KeyEscByte);
}

// The settings as the write-back gets them.
void CheckSaved()
{
    for (const ConfigField& field : ConfigFields) {
        Str text = FieldText(ConfigBlock, field.Id);
        Check(int(text.Size()) <= PictureOfKind(field.Kind).Width);
    }
    std::int16_t level = ConfigLogLevel(ConfigBlock);
    Check(level >= 1 && level <= 3);
    Str carrier = FieldText(ConfigBlock, CarrierCheckField);
    Check(carrier.Size() >= 1 && (carrier.At(1) == 'Y' || carrier.At(1) == 'N'));
}

void StartRun(const std::uint8_t* data, std::size_t size)
{
    static const ConfigBlockRecord Defaults = ConfigBlock;
    ConfigBlock = Defaults;
    Terminal.Data = data + 1;
    Terminal.Left = size - 1;
    Terminal.InputEnded = false;
    Terminal.Setup = KeyDecodeSetup{nullptr, 0, (data[0] & 1) != 0};
    Terminal.Pending.clear();
    Terminal.Queue.clear();
    Terminal.Polls = 0;
    Terminal.EscPresses = 0;
    Terminal.Saved = false;
    FuzzFakes::Clear();
    ScreenSetMonochrome((data[0] & 2) != 0);
    ScreenReset();
    KeyReaderStartup();
    IO_Startup();
}

}  // namespace

// --- Keys.h and Mouse.h over the arrivals, as the terminal layer reads them. ---

bool KeyWaiting()
{
    CountPoll();
    while (Terminal.Queue.empty() && !Terminal.Pending.empty() && !Terminal.InputEnded) Arrive();
    PressEscAfterTheEnd();
    return !Terminal.Queue.empty();
}

unsigned char ReadRawKey()
{
    for (;;) {
        PressEscAfterTheEnd();
        if (!Terminal.Queue.empty()) {
            unsigned char code = Terminal.Queue.front();
            Terminal.Queue.pop_front();
            return code;
        }
        Arrive();
    }
}

void KeyWaitInput(int)
{
    if (Terminal.Queue.empty() && !Terminal.InputEnded) Arrive();
}

bool MouseReset()
{
    MousePointerReset(Terminal.Pointer);
    return true;
}

void MouseRead(int& column, int& row, int& buttons)
{
    CountPoll();
    column = Terminal.Pointer.X / 8;
    row = Terminal.Pointer.Y / 8;
    buttons = MousePointerTakeButtons(Terminal.Pointer);
}

void MouseMoveTo(int column, int row) { MousePointerMoveTo(Terminal.Pointer, column, row); }

// --- The renderer, the speaker, the run-time error and the write-back. ---

void ScreenStartup() {}
bool ScreenBeginFullScreen() { return true; }
void ScreenRefresh() {}
void ScreenEndFullScreen() {}

void StartTone(int) {}
void StopTone() {}
// Input may come while the form pauses (the key reader does between the
// repeats of a held button).
void Pause(int)
{
    if (!Terminal.InputEnded) Arrive();
}
void AlertTone() {}

[[noreturn]] void RunError(int, const char*) { std::abort(); }
void StdErrWrite(const char*) {}
// The configuration screen ends the program when it is done: back to the
// run's start. Every frame it leaves holds only trivially destructible
// objects (the form's code allocates nothing).
[[noreturn]] void EndProgram(int) { std::longjmp(Terminal.End, 1); }

void SaveConfigBlock()
{
    CheckSaved();
    Terminal.Saved = true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    StartRun(data, size);
    if (setjmp(Terminal.End) == 0) RunConfigScreen();
    Check(Terminal.Saved);
    Check(!FormState.FieldsSet);
    return 0;
}
