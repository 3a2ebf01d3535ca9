// DOS file-name matching. Names are compared upper-cased. A name that fits
// DOS's 8.3 form is matched as DOS matched directory entries: pattern and
// name are laid out as 8 + 3 blank-padded characters, "*" fills the rest of
// its part with "?", and "?" matches any character, the padding included
// (so "A?.*" matches "A.TXT" but "A?C.*" does not match "AC.TXT"). Text
// after a "*" within the same part is ignored, as DOS ignored it.
// Host names that are not 8.3 (too long, several dots, characters DOS could
// not type) are matched on their whole upper-cased name: "*" any run, "?"
// one character, a trailing ".*" also matching a name without a dot, and a
// pattern without a dot only matching a name without one.
#pragma once

#include <string>
#include <string_view>

// True when name (any case) is a DOS 8.3 name: 1-8 name characters, an
// optional dot and 0-3 extension characters, all from DOS's file-name set.
bool IsDos83Name(std::string_view name);

// True when pattern contains "*" or "?".
bool HasWildcard(std::string_view pattern);

// True when the upper-cased name matches the pattern (any case).
bool DosNameMatches(std::string_view pattern, std::string_view name);

// The name that a REN/COPY destination template makes of a source name: a
// "?" keeps the source character at its place, a "*" keeps the rest of the
// part (name or extension), other characters replace. Upper case.
std::string ApplyDosTemplate(std::string_view templ, std::string_view name);

// Upper-cases (lower-cases) ASCII letters; other bytes are kept.
std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
