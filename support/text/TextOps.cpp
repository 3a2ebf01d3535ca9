/*
 * Cuts, pads and counts texts, turns them into numbers and back, and looks for words in them,
 * holding no state between calls. Counting and taking words both rest on one scan for the start of
 * the n-th word, so they agree on numbering. The list search walks its words itself, once from
 * left to right, and hands each to the plain substring test.
 */
#include "support/text/TextOps.h"

#include "support/text/Ascii.h"

namespace {

// 0-based index of the first character of the n-th word (1-based), or -1.
int WordStart(const Str& text, int n)
{
    int seen = 0;
    for (int i = 0; i < int(text.Size()); ++i) {
        bool starts = text.Chars[i] != ' ' && (i == 0 || text.Chars[i - 1] == ' ');
        // An n below 1 never matches, because seen is already 1 at the first comparison.
        if (starts && ++seen == n) return i;
    }
    return -1;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

Str CenterPad(const Str& text, int width, char fill)
{
    Str out;
    if (width <= 0) return out;
    int length = int(text.Size());
    if (length >= width) {
        // "ABCDE" at width 2 starts at index (5 - 2) / 2 = 1 and gives "BC".
        out.Assign(Slice(text.View(), std::size_t((length - width) / 2), std::size_t(width)));
        return out;
    }
    int left = (width - length) / 2;
    for (int i = 0; i < left; ++i) out.Append(fill);
    // The right side takes the odd fill: "AB" at width 5 gets one on the left and two on the
    // right. For widths over 255 the Full test ends the loop below, since Append then adds
    // nothing.
    out.Append(text);
    while (int(out.Size()) < width && !out.Full()) out.Append(fill);
    return out;
}

Str LeftChars(int n, const Str& text)
{
    Str out;
    if (n > 0) out.Assign(Slice(text.View(), 0, std::size_t(n)));
    return out;
}

Str RightChars(int n, const Str& text)
{
    Str out;
    if (n <= 0) return out;
    // Capping keep at the length stops the subtraction below from wrapping around.
    std::size_t keep = std::size_t(n) < text.Size() ? std::size_t(n) : text.Size();
    out.Assign(Slice(text.View(), text.Size() - keep));
    return out;
}

int CountWords(const Str& text)
{
    int words = 0;
    while (WordStart(text, words + 1) >= 0) ++words;
    return words;
}

Str TakeWords(int n, int count, const Str& text)
{
    Str out;
    if (n < 1 || count < 1) return out;
    int first = WordStart(text, n);
    if (first < 0) return out;
    int words = 1;
    int end = first;  // one past the last character taken
    int i = first;
    while (i < int(text.Size())) {
        while (i < int(text.Size()) && text.Chars[i] != ' ') ++i;
        // Set before the blanks are skipped, so trailing blanks stay out: "A B " with count 5
        // gives "A B".
        end = i;
        if (words == count) break;
        while (i < int(text.Size()) && text.Chars[i] == ' ') ++i;
        if (i == int(text.Size())) break;
        ++words;
    }
    out.Assign(Slice(text.View(), std::size_t(first), std::size_t(end - first)));
    return out;
}

std::int16_t TextToInt(const Str& text)
{
    std::string_view s = text.View();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = i < s.size() && s[i] == '$';
    if (hex) ++i;
    if (i == s.size()) return 0;
    long value = 0;
    int significant = 0;
    for (; i < s.size(); ++i) {
        int digit = hex ? HexDigitValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (digit < 0) return 0;
        // Leading zeros do not count, so "$0001F" is accepted as 31.
        if (value != 0 || digit != 0) ++significant;
        value = value * (hex ? 16 : 10) + digit;
        // Checking at each digit keeps value from overflowing on long input. 32768 passes here
        // because "-32768" is valid; without the minus it is refused after the loop.
        if ((hex && significant > 4) || (!hex && value > 32768)) return 0;
    }
    if (hex) {
        auto bits = static_cast<std::uint16_t>(value);
        if (negative) bits = static_cast<std::uint16_t>(-bits);
        return static_cast<std::int16_t>(bits);
    }
    if (negative) value = -value;
    if (value > 32767) return 0;
    return static_cast<std::int16_t>(value);
}

Str UpperText(const Str& text)
{
    Str out = text;
    for (std::size_t i = 0; i < out.Size(); ++i) out.Chars[i] = AsciiUpper(out.Chars[i]);
    return out;
}

Str IntToText(long value)
{
    char digits[24];
    int n = 0;
    // Negated as unsigned, because the lowest long has no positive counterpart.
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    Str out;
    if (value < 0) out.Append('-');
    while (n > 0) out.Append(digits[--n]);
    return out;
}

bool WordOccurs(std::string_view word, std::string_view text)
{
    // The empty test is needed because find reports an empty word at position 0.
    return !word.empty() && text.find(word) != std::string_view::npos;
}

int FirstListWordIn(const Str& list, int count, std::string_view text)
{
    std::string_view rest = list.View();
    for (int i = 1; i <= count; ++i) {
        std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return 0;
        rest.remove_prefix(start);
        // For the last word find gives npos, and Slice then takes all that remains.
        std::string_view word = Slice(rest, 0, rest.find(' '));
        if (WordOccurs(word, text)) return i;
        rest.remove_prefix(word.size());
    }
    return 0;
}
