// The case of ASCII letters (DOS names and commands compare letters a..z
// and A..Z alike and leave every other byte as it is), and the control byte
// that DOS text gives a meaning of its own.
#pragma once

#include <cstddef>
#include <string_view>

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when they differ at most in the case of ASCII letters.
constexpr bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// The end-of-file mark: a DOS text file ends at it where the reader honours it.
constexpr char EndOfFileMark = 0x1A;
