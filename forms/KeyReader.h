// The key reader: one 8-bit code per keystroke or mouse gesture. Characters
// as themselves, extended keys as 128 + scan code, mouse gestures 128..133.
#pragma once

#include <cstdint>

void KeyReaderStartup();
std::uint8_t ReadKeyCode();
