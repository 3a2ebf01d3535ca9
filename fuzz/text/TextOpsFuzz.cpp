// Fuzzes the shared text operations against plain reference definitions
// written the obvious way with std::string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/text/TextOps.h"

namespace {

// Splits at blanks only, so a tab stays inside a word. The offsets are half-open and appended, so
// callers pass empty vectors: " ab c" gives starts 1, 4 and ends 3, 5.
std::vector<std::string> ReferenceWords(const std::string& s, std::vector<std::size_t>& starts,
                                        std::vector<std::size_t>& ends)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        // Trailing blanks end here; without this exit they would add an empty word.
        if (i == s.size()) break;
        std::size_t b = i;
        while (i < s.size() && s[i] != ' ') ++i;
        words.push_back(s.substr(b, i - b));
        starts.push_back(b);
        ends.push_back(i);
    }
    return words;
}

std::string ReferenceTake(const std::string& s, int n, int count)
{
    std::vector<std::size_t> starts, ends;
    auto words = ReferenceWords(s, starts, ends);
    if (n < 1 || count < 1 || std::size_t(n) > words.size()) return "";
    std::size_t last = std::min(words.size(), std::size_t(n) + std::size_t(count) - 1);
    // Cutting from s itself keeps the blanks between words: words 1 to 2 of "a  b c" give "a  b".
    return s.substr(starts[std::size_t(n) - 1], ends[last - 1] - starts[std::size_t(n) - 1]);
}

long ReferenceToInt(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    bool hex = i < s.size() && s[i] == '$';
    if (hex) ++i;
    std::string digits = s.substr(i);
    if (digits.empty()) return 0;
    // One wrong character, even a trailing blank, makes the whole result 0.
    for (char c : digits)
        if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    // Leading zeros don't count towards the digit limits, which also keep stoul and stol within
    // range.
    std::size_t first = digits.find_first_not_of('0');
    std::string sig = first == std::string::npos ? "" : digits.substr(first);
    if (hex) {
        if (sig.size() > 4) return 0;
        unsigned v = sig.empty() ? 0 : unsigned(std::stoul(sig, nullptr, 16));
        // Hex wraps at 16 bits: "$FFFF" gives -1 and "-$FFFF" gives 1.
        if (neg) v = (0x10000 - v) & 0xFFFF;
        return v >= 0x8000 ? long(v) - 0x10000 : long(v);
    }
    if (sig.size() > 5) return 0;
    long v = sig.empty() ? 0 : std::stol(sig);
    if (neg) v = -v;
    // Decimal doesn't wrap: "-32768" stands, "32768" gives 0.
    return v < -32768 || v > 32767 ? 0 : v;
}

std::string ReferenceCenter(const std::string& s, int width, char fill)
{
    // Overlong text keeps its middle: "abcde" at width 2 gives "bc".
    if (int(s.size()) >= width) return s.substr(std::size_t((int(s.size()) - width) / 2), std::size_t(width));
    // An odd fill character goes to the right: "ab" at width 5 gets one before and two after.
    int left = (width - int(s.size())) / 2;
    return std::string(std::size_t(left), fill) + s + std::string(std::size_t(width - int(s.size()) - left), fill);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    // Both n and count run from 0 to 11, so the empty results for 0 are tested too.
    int n = data[0] % 12;
    int count = data[1] % 12;
    int width = 1 + data[2] % 255;
    std::string s(reinterpret_cast<const char*>(data + 3), std::min<std::size_t>(size - 3, 255));
    Str text(s);

    if (std::string(TakeWords(n, count, text).View()) != ReferenceTake(s, n, count)) std::abort();
    std::vector<std::size_t> starts, ends;
    if (std::size_t(CountWords(text)) != ReferenceWords(s, starts, ends).size()) std::abort();
    if (TextToInt(text) != ReferenceToInt(s)) std::abort();
    if (std::string(CenterPad(text, width, '.').View()) != ReferenceCenter(s, width, '.')) std::abort();
    if (UpperText(text).Size() != text.Size()) std::abort();
    return 0;
}
