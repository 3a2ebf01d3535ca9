// Fuzzes the interpreter's line parser and DOS wildcard matcher.
// Parser: the command and the tail put back together give the line (after
// its leading blanks), the command is upper case and holds no blank, the
// arguments are the tail's words, and DEL, ERASE and COPY take as their
// first argument the line's second blank-separated word - the word that
// screening tested.
// Matcher: answers do not depend on letter case, a name without wildcards
// matches itself, "*.*" matches every name, and a template without
// wildcards gives itself, upper-cased (less a trailing dot).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/CommandLine.h"
#include "command/Wildcard.h"

namespace {

// Set BELKARN_FUZZ_GLUED_SPLIT=1 to skip the first-argument check for DEL,
// ERASE and COPY, for an interpreter that still splits "DEL.\X" after DEL.
bool GluedSplitAllowed = false;

void Check(bool ok)
{
    if (!ok) std::abort();
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

void CheckParse(const std::string& line)
{
    CommandLine parsed = ParseCommandLine(line);
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        Check(parsed.Command.empty() && parsed.Args.empty());
        return;
    }
    std::string rest = line.substr(start);
    Check(!parsed.Command.empty() && parsed.Command.size() + parsed.Tail.size() == rest.size());
    Check(UpperAscii(rest.substr(0, parsed.Command.size())) == parsed.Command);
    Check(rest.substr(parsed.Command.size()) == parsed.Tail);
    Check(parsed.Command.find(' ') == std::string::npos && UpperAscii(parsed.Command) == parsed.Command);
    Check(parsed.Args == SplitWords(parsed.Tail));
    for (const std::string& arg : parsed.Args) Check(!arg.empty() && arg.find(' ') == std::string::npos);
    if (GluedSplitAllowed) return;
    if (parsed.Command == "DEL" || parsed.Command == "ERASE" || parsed.Command == "COPY") {
        std::vector<std::string> words = SplitWords(line);
        Check(UpperAscii(words[0]) == parsed.Command);
        Check(parsed.Args.empty() ? words.size() == 1 : parsed.Args[0] == words[1]);
    }
}

void CheckMatch(const std::string& pattern, const std::string& name)
{
    bool answer = DosNameMatches(pattern, name);
    Check(DosNameMatches(Lower(pattern), UpperAscii(name)) == answer);
    Check(DosNameMatches(UpperAscii(pattern), Lower(name)) == answer);
    Check(HasWildcard(pattern) == (pattern.find_first_of("*?") != std::string::npos));
    if (!name.empty() && !HasWildcard(name)) Check(DosNameMatches(name, Lower(name)));
    if (!name.empty()) Check(DosNameMatches("*.*", name));
    if (!HasWildcard(pattern) && IsDos83Name(pattern) && IsDos83Name(name)) {
        std::string want = UpperAscii(pattern);
        if (want.back() == '.') want.pop_back();  // "NAME." is the name without extension
        Check(ApplyDosTemplate(pattern, name) == want);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* glued = std::getenv("BELKARN_FUZZ_GLUED_SPLIT");
    GluedSplitAllowed = glued != nullptr && *glued == '1';
    return 0;
}

// Input: the line, then a 0 byte, the pattern, a 0 byte and the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string all(reinterpret_cast<const char*>(data), size);
    std::size_t cut1 = all.find('\0');
    std::string line = all.substr(0, cut1);
    CheckParse(line);
    if (cut1 == std::string::npos) return 0;
    std::size_t cut2 = all.find('\0', cut1 + 1);
    std::string pattern = all.substr(cut1 + 1, cut2 == std::string::npos ? std::string::npos : cut2 - cut1 - 1);
    std::string name = cut2 == std::string::npos ? "" : all.substr(cut2 + 1);
    if (pattern.size() > 64 || name.size() > 64) return 0;
    CheckMatch(pattern, name);
    return 0;
}
