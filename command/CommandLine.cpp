#include "command/CommandLine.h"

#include "command/Wildcard.h"

bool HasRedirection(std::string_view line) { return line.find_first_of("<>|") != std::string_view::npos; }

std::vector<std::string> SplitWords(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

// The commands whose first argument (after any switches) the shell's
// screening checks: they are never split from a glued argument, so the name
// the screening judged is always the one they act on.
static bool TakesScreenedTarget(std::string_view upperName)
{
    return upperName == "DEL" || upperName == "ERASE" || upperName == "COPY";
}

// Where the command name inside the first word ends: at a ".", "\" or "/"
// directly after an internal command's name, otherwise at the word's end.
static std::size_t CommandNameEnd(std::string_view word)
{
    std::size_t cut = word.find_first_of(".\\/");
    if (cut == 0 || cut == std::string_view::npos) return word.size();
    std::string name = UpperAscii(word.substr(0, cut));
    return IsInternalCommand(name) && !TakesScreenedTarget(name) ? cut : word.size();
}

CommandLine ParseCommandLine(std::string_view line)
{
    CommandLine parsed;
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return parsed;
    std::size_t wordEnd = line.find(' ', start);
    if (wordEnd == std::string_view::npos) wordEnd = line.size();
    std::size_t nameEnd = start + CommandNameEnd(line.substr(start, wordEnd - start));
    parsed.Command = UpperAscii(line.substr(start, nameEnd - start));
    parsed.Tail = std::string(line.substr(nameEnd));
    parsed.Args = SplitWords(parsed.Tail);
    return parsed;
}
