// The terminal key decoder: bytes as a terminal sends them in, PC key codes
// (see support/term/Keys.h) and mouse reports out. Pure: it reads nothing and
// waits for nothing; the reader around it decides when a lone Esc has waited
// long enough (EscWaitMs) and then asks again with final set.
#pragma once

#include "support/text/KeySequence.h"

enum class KeyDecodeKind : unsigned char {
    Key,       // Codes[0..CodeCount) are the PC codes: a character, or 0 and a scan code
    Mouse,     // Mouse holds one mouse report
    NeedMore,  // the bytes so far begin a sequence; nothing consumed
};

// One xterm mouse report: the button code as sent (bit 5 motion, bit 6
// wheel, low two bits the button, 3 = none/released), the terminal cell
// counted from 1, and whether an SGR report ended in "m" (a release).
struct MouseReport {
    int Code;
    int Column;
    int Row;
    bool Release;
};

struct KeyDecodeResult {
    KeyDecodeKind Kind;
    int Consumed;
    int CodeCount;
    unsigned char Codes[2];
    MouseReport Mouse;
};

// A key sequence taken from the terminal description, which wins over the
// built-in reading of the same bytes.
struct KeySequence {
    unsigned char Bytes[15];
    unsigned char Length;
    unsigned char Scan;
};

struct KeyDecodeSetup {
    const KeySequence* Extra;
    int ExtraCount;
    bool Utf8;  // bytes from 80h are UTF-8 (else each is a character as it is)
};

// Decodes the key at the start of bytes[0..count). With final set no more
// bytes are coming soon: a lone Esc is Esc and a cut sequence is one unknown
// key. An unknown or broken sequence is consumed whole as one unknown key.
KeyDecodeResult DecodeKey(const KeyDecodeSetup& setup, const unsigned char* bytes, int count, bool final);

// True when bytes[0..length) is one whole CSI or SS3 sequence, or Esc and one
// other byte: the kinds a KeySequence may hold.
bool IsWholeKeySequence(const unsigned char* bytes, int length);
