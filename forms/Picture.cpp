/*
 * Classifies picture characters and filters typed ones one at a time against fixed ASCII sets,
 * keeping no state between calls.
 */
#include "forms/Picture.h"

#include "support/text/Ascii.h"

namespace {

constexpr char PictureChars[] = {'!', '#', '*', '@'};

// Order is not checked: "1-e" passes character by character though it is no number.
bool InNumberSet(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E'; }

bool InLetterSet(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == ',' || c == '.' || c == ';' || c == ':';
}

}  // namespace

bool IsPictureChar(char c)
{
    for (char p : PictureChars)
        if (c == p) return true;
    return false;
}

char PictureEntry(char picture, char c)
{
    switch (picture) {
    case '!': return AsciiUpper(c);
    case '*': return c;
    case '#': return InNumberSet(c) ? c : '\0';
    case '@': return InLetterSet(c) ? c : '\0';
    // A literal position refuses every character, even its own.
    default: return '\0';
    }
}
