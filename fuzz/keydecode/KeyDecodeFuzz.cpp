// Fuzzes the terminal key decoder on random byte streams. The first byte
// picks the setup (UTF-8 or not, with or without sequences from a terminal
// description) and where the stream is split; the rest is the stream.
//   - it never reads past the bytes it is given (each call gets a buffer of
//     exactly that size, so the address sanitizer sees any overread);
//   - an answer consumes at least one byte and no more than it was given;
//     "need more" consumes nothing and never comes with final set;
//   - the keys are the same whether the stream arrives whole or in pieces.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/term/KeyDecode.h"

namespace {

constexpr KeySequence Extras[] = {
    {{0x1B, '[', '1', '1', '~'}, 5, 59},
    {{0x1B, 'O', 'P'}, 3, 60},
    {{0x1B, '[', '1', ';', '5', 'D'}, 6, 115},
};

struct Event {
    KeyDecodeKind Kind;
    int Consumed;
    int CodeCount;
    unsigned char Codes[2];
    MouseReport Mouse;

    bool operator==(const Event& o) const
    {
        if (Kind != o.Kind) return false;
        if (Kind == KeyDecodeKind::Mouse)
            return Mouse.Code == o.Mouse.Code && Mouse.Column == o.Mouse.Column && Mouse.Row == o.Mouse.Row &&
                   Mouse.Release == o.Mouse.Release;
        return CodeCount == o.CodeCount && std::memcmp(Codes, o.Codes, std::size_t(CodeCount)) == 0;
    }
};

void Check(bool ok)
{
    if (!ok) std::abort();
}

// One call on a private copy of exactly count bytes.
KeyDecodeResult DecodeExact(const KeyDecodeSetup& setup, const unsigned char* bytes, int count, bool final)
{
    std::unique_ptr<unsigned char[]> copy(new unsigned char[std::size_t(count > 0 ? count : 1)]);
    if (count > 0) std::memcpy(copy.get(), bytes, std::size_t(count));
    KeyDecodeResult r = DecodeKey(setup, count > 0 ? copy.get() : nullptr, count, final);
    if (r.Kind == KeyDecodeKind::NeedMore) {
        Check(!final && r.Consumed == 0);
    } else {
        Check(r.Consumed >= 1 && r.Consumed <= count);
        if (r.Kind == KeyDecodeKind::Key) Check(r.CodeCount >= 0 && r.CodeCount <= 2);
    }
    return r;
}

// Decodes what is buffered until the decoder needs more (or, with final,
// until the buffer is empty), appending the events.
void Drain(const KeyDecodeSetup& setup, std::vector<unsigned char>& buffer, bool final, std::vector<Event>& events)
{
    while (!buffer.empty()) {
        KeyDecodeResult r = DecodeExact(setup, buffer.data(), int(buffer.size()), final);
        if (r.Kind == KeyDecodeKind::NeedMore) return;
        events.push_back(Event{r.Kind, r.Consumed, r.CodeCount, {r.Codes[0], r.Codes[1]}, r.Mouse});
        buffer.erase(buffer.begin(), buffer.begin() + r.Consumed);
    }
}

// The stream fed in pieces of `step` bytes (0: all at once), then ended.
std::vector<Event> Feed(const KeyDecodeSetup& setup, const unsigned char* data, std::size_t size, std::size_t step)
{
    std::vector<Event> events;
    std::vector<unsigned char> buffer;
    std::size_t at = 0;
    while (at < size) {
        std::size_t n = step == 0 ? size - at : std::min(step, size - at);
        buffer.insert(buffer.end(), data + at, data + at + n);
        at += n;
        Drain(setup, buffer, false, events);
    }
    Drain(setup, buffer, true, events);
    Check(buffer.empty());
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    KeyDecodeSetup setup{};
    setup.Utf8 = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0) {
        setup.Extra = Extras;
        setup.ExtraCount = int(sizeof Extras / sizeof Extras[0]);
    }
    std::size_t step = 1 + (data[0] >> 2) % 7;
    const unsigned char* stream = data + 1;
    std::size_t count = std::min<std::size_t>(size - 1, 512);

    std::vector<Event> whole = Feed(setup, stream, count, 0);
    for (const Event& e : whole) Check(e.Consumed <= 32);  // the decoder's sequence limit
    Check(Feed(setup, stream, count, 1) == whole);
    Check(Feed(setup, stream, count, step) == whole);
    return 0;
}
