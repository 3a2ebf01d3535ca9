// The form of the sequences a terminal sends for a key that is not a
// character (the arrows, Home, End, the function keys): Esc, then CSI ("[")
// or SS3 ("O"), any parameter bytes (30h-3Fh) and intermediate bytes
// (20h-2Fh), and one final byte (40h-7Eh); the Linux console's F1-F5 are
// Esc "[" "[" and one letter. The key decoder reads them for the forms, and
// the shell's line leaves them out of the line one byte at a time. Pure.
#pragma once

// How long a sequence's next byte may take: a lone Esc has waited this long
// before it is taken alone, and a byte that comes later begins a key of its
// own. Short for a person, long for a terminal (over slow lines a sequence
// can arrive split).
constexpr int EscWaitMs = 50;

constexpr unsigned char EscByte = 0x1B;

constexpr bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
constexpr bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
constexpr bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Where a byte stream stands with respect to a key sequence.
enum class KeySequenceState : unsigned char {
    Outside,   // not in a sequence
    Escape,    // after Esc
    CsiStart,  // after Esc "["
    Body,      // in the parameters and intermediates, before the final byte
    LinuxKey,  // after Esc "[" "[": the one letter of a Linux console function key
};

// The byte after the introducer or later: part of the sequence, or (when it
// cannot continue it) the end of it.
constexpr bool KeySequenceBodyTakes(KeySequenceState& state, unsigned char c)
{
    if (IsParameterByte(c) || IsIntermediateByte(c)) {
        state = KeySequenceState::Body;
        return true;
    }
    state = KeySequenceState::Outside;
    return IsFinalByte(c);
}

// Takes the next byte of the stream: true when it is part of a key sequence
// (the introducer and everything after it up to and including the final
// byte), false when it is a key of its own. The Esc that opens a sequence is
// a key of its own (Esc), since it cannot be told from Esc alone until more
// comes; a byte that cannot continue the sequence (a control byte, a byte
// from 80h) ends it and is a key of its own, so a broken sequence never
// swallows what follows it.
constexpr bool KeySequenceTakes(KeySequenceState& state, unsigned char c)
{
    switch (state) {
    case KeySequenceState::Escape:
        state = c == '['       ? KeySequenceState::CsiStart
                : c == 'O'     ? KeySequenceState::Body
                : c == EscByte ? KeySequenceState::Escape
                               : KeySequenceState::Outside;
        return state == KeySequenceState::CsiStart || state == KeySequenceState::Body;
    case KeySequenceState::CsiStart:
        if (c != '[') return KeySequenceBodyTakes(state, c);
        state = KeySequenceState::LinuxKey;
        return true;
    case KeySequenceState::Body: return KeySequenceBodyTakes(state, c);
    case KeySequenceState::LinuxKey: state = KeySequenceState::Outside; return IsFinalByte(c);
    case KeySequenceState::Outside: break;
    }
    if (c == EscByte) state = KeySequenceState::Escape;
    return false;
}
