// The key reader: one 8-bit code per keystroke or mouse gesture. Characters
// as themselves, extended keys as 128 + scan code, mouse gestures 128..133.
#pragma once

#include <cstdint>

#include "support/term/Keys.h"

// The code of an extended key: 128 + its scan code (scan codes up to 127).
constexpr std::uint8_t ExtendedKeyCode(ScanCode scan) { return static_cast<std::uint8_t>(128 + scan); }

// The codes the form engine acts on. Every other extended key has its code by
// the same rule (F1 187, PgUp 201, ...); a character code of 128 or more
// cannot be told from them.
enum KeyCode : std::uint8_t {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyEsc = 27,
    KeyMouseUp = 128,
    KeyMouseDown = 129,
    KeyMouseLeft = 130,
    KeyMouseRight = 131,
    KeyRightButton = 132,
    KeyLeftButton = 133,
    KeyShiftTab = ExtendedKeyCode(ScanShiftTab),
    KeyAltE = ExtendedKeyCode(ScanAltE),
    KeyAltD = ExtendedKeyCode(ScanAltD),
    KeyF1 = ExtendedKeyCode(ScanF1),
    KeyHome = ExtendedKeyCode(ScanHome),
    KeyUp = ExtendedKeyCode(ScanUp),
    KeyPgUp = ExtendedKeyCode(ScanPgUp),
    KeyLeft = ExtendedKeyCode(ScanLeft),
    KeyRight = ExtendedKeyCode(ScanRight),
    KeyEnd = ExtendedKeyCode(ScanEnd),
    KeyDown = ExtendedKeyCode(ScanDown),
    KeyPgDn = ExtendedKeyCode(ScanPgDn),
    KeyIns = ExtendedKeyCode(ScanIns),
    KeyDel = ExtendedKeyCode(ScanDel),
    KeyCtrlLeft = ExtendedKeyCode(ScanCtrlLeft),
    KeyCtrlRight = ExtendedKeyCode(ScanCtrlRight),
};

void KeyReaderStartup();
std::uint8_t ReadKeyCode();
