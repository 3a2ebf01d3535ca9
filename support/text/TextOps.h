// The shared text operations that several parts of the system use. All work
// on the inline text type and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/text/Text.h"

// A text of exactly width characters: a shorter text centred between
// (width - length) div 2 fills on the left and the rest on the right; a longer
// text keeps its middle, losing (length - width) div 2 on the left.
Str CenterPad(const Str& text, int width, char fill);

// The first n characters of text (all of it when n is larger; none for n <= 0).
Str LeftChars(int n, const Str& text);

// The last n characters of text (all of it when n is larger; none for n <= 0).
Str RightChars(int n, const Str& text);

// Number of words: maximal runs of characters other than the blank (20h).
int CountWords(const Str& text);

// From the first character of word n through the last character of word
// n + count - 1, the blanks between them as they stand; ends at the last word
// when fewer follow; empty for n < 1, count < 1 or fewer than n words.
Str TakeWords(int n, int count, const Str& text);

// The signed 16-bit value written in text: leading blanks, an optional sign,
// then decimal digits, or "$" and hexadecimal digits. Anything else (no
// digits, a stray character, a trailing blank, a decimal value outside
// -32768..32767, more than four hexadecimal digits) gives 0. Hexadecimal
// values are 16-bit patterns, so "$FFFF" is -1.
std::int16_t TextToInt(const Str& text);

// The screening's match: true when word occurs anywhere in text, byte for
// byte, also inside a longer word, a path or a file name (a plain substring
// test, not a whole-word test). An empty word never occurs.
bool WordOccurs(std::string_view word, std::string_view text);

// The number (from 1, as TakeWords numbers them) of the first of the first
// count words of the blank-separated list that occurs in text; 0 when none.
int FirstListWordIn(const Str& list, int count, std::string_view text);

// The number (from 1) of the first of texts[0..count) that occurs in text;
// 0 when none does.
template <std::size_t N>
int FirstTextIn(const Text<N>* texts, int count, std::string_view text)
{
    for (int i = 0; i < count; ++i)
        if (WordOccurs(texts[i].View(), text)) return i + 1;
    return 0;
}

// Letters a..z become A..Z; every other byte is kept; the length is kept.
Str UpperText(const Str& text);

// The decimal digits of value with a leading "-" when negative.
Str IntToText(long value);
