/*
 * Matches file names against DOS wildcard patterns and builds new names from rename templates,
 * ignoring ASCII case. Names that fit the 8.3 form are compared cell by cell in a blank-padded
 * layout of 11 characters; other names go through a plain glob with extra rules for the dot. A
 * template is split at its first dot, and each half is applied to the matching half of the source
 * name. The functions work on text alone and keep no state between calls.
 */
#include "command/Wildcard.h"

#include "support/text/Ascii.h"

#include <array>

namespace {

constexpr std::size_t NamePartChars = 8;
constexpr std::size_t ExtPartChars = 3;
using FcbName = std::array<char, NamePartChars + ExtPartChars>;

// DOS's file-name characters besides letters and digits; bytes from 80h up
// (the PC character set's upper half) are allowed as well.
constexpr std::string_view DosNameSpecials = "!#$%&'()-@^_`{}~";

bool IsDosNameChar(char c)
{
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return DosNameSpecials.find(c) != std::string_view::npos;
}

// Lays out one part of a pattern into width blank-padded cells; false when
// the part has more literal characters than fit.
bool FillPatternPart(std::string_view part, char* cells, std::size_t width)
{
    std::size_t at = 0;
    for (char c : part) {
        if (c == '*') {
            while (at < width) cells[at++] = '?';
            return true;
        }
        if (at == width) return false;
        cells[at++] = AsciiUpper(c);
    }
    while (at < width) cells[at++] = ' ';
    return true;
}

// The 8 + 3 layout of a pattern; false when the pattern has no such layout.
bool PatternToFcb(std::string_view pattern, FcbName& fcb)
{
    // "*.*" becomes eleven "?" cells, while "*" alone leaves three blank extension cells and so
    // matches only names without an extension.
    std::size_t dot = pattern.find('.');
    std::string_view name = pattern.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return false;
    return FillPatternPart(name, fcb.data(), NamePartChars) &&
           FillPatternPart(ext, fcb.data() + NamePartChars, ExtPartChars);
}

bool FcbMatches(const FcbName& pattern, const FcbName& name)
{
    // A "?" cell also accepts blank padding, so "A?.TXT" matches A.TXT.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// Plain glob on whole names: "*" any run, "?" exactly one character.
bool GlobMatches(std::string_view pattern, std::string_view name)
{
    // Only the latest "*" is remembered. On a mismatch it takes one more character and the rest is
    // tried again: with "*AB" on "AAB", B fails against the second A, so starN goes from 0 to 1
    // and "AB" then matches.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // A "*" in the pattern is always the wildcard, even where the name
        // holds a "*" of its own (host names may).
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool LongNameMatches(std::string_view pattern, std::string_view name)
{
    bool patternHasDot = pattern.find('.') != std::string_view::npos;
    bool nameHasDot = name.find('.') != std::string_view::npos;
    if (!patternHasDot) return !nameHasDot && GlobMatches(pattern, name);
    if (GlobMatches(pattern, name)) return true;
    // DOS users expect "*.*" to cover names without a dot, so a final ".*" is dropped for them:
    // "LONG*.*" matches LONGFILENAME.
    if (!nameHasDot && pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return GlobMatches(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// One part of a template applied to the matching part of a source name.
void ApplyTemplatePart(std::string_view templ, std::string_view source, std::string& out)
{
    // Template and source advance by the same index, so "N*" on "OLD" gives "NLD". A "?" beyond
    // the end of the source adds nothing.
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '*') {
            if (i < source.size()) out.append(source.substr(i));
            return;
        }
        if (templ[i] == '?') {
            if (i < source.size()) out.push_back(source[i]);
        } else {
            out.push_back(AsciiUpper(templ[i]));
        }
    }
}

}  // namespace

std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool IsDos83Name(std::string_view name)
{
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > NamePartChars || ext.size() > ExtPartChars) return false;
    for (char c : base)
        if (!IsDosNameChar(c)) return false;
    // A second dot lands in ext and fails here, because "." is not among the allowed characters.
    for (char c : ext)
        if (!IsDosNameChar(c)) return false;
    return true;
}

bool DosNameMatches(std::string_view pattern, std::string_view name)
{
    std::string upperName = UpperAscii(name);
    std::string upperPattern = UpperAscii(pattern);
    FcbName fcbPattern{};
    FcbName fcbName{};
    if (IsDos83Name(upperName)) {
        if (!PatternToFcb(upperPattern, fcbPattern)) return false;
        // The result needs no check: IsDos83Name has just established that the name fits the
        // layout and holds no wildcard.
        PatternToFcb(upperName, fcbName);
        return FcbMatches(fcbPattern, fcbName);
    }
    return LongNameMatches(upperPattern, upperName);
}

std::string ApplyDosTemplate(std::string_view templ, std::string_view name)
{
    std::string upperName = UpperAscii(name);
    // A name outside 8.3 is split at its last dot: "a.tar.gz" gives "A.TAR" and "GZ", so the
    // template "*.BAK" makes "A.TAR.BAK".
    std::size_t nameDot = IsDos83Name(upperName) ? upperName.find('.') : upperName.rfind('.');
    std::string_view source(upperName);
    std::string_view sourceBase = source.substr(0, nameDot);
    std::string_view sourceExt = nameDot == std::string_view::npos ? std::string_view() : source.substr(nameDot + 1);
    std::size_t templDot = templ.find('.');
    std::string out;
    ApplyTemplatePart(templ.substr(0, templDot), sourceBase, out);
    // A template without a dot drops the source's extension: "*" on REPORT.TXT gives "REPORT".
    if (templDot == std::string_view::npos) return out;
    std::string ext;
    ApplyTemplatePart(templ.substr(templDot + 1), sourceExt, ext);
    // An empty extension adds no dot, so the result never gains a trailing one here.
    if (!ext.empty()) out += "." + ext;
    return out;
}
