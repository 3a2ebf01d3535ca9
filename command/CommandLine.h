// Splitting one DOS command line into the command and its words. Words are
// separated by blanks only. As DOS's interpreter did, an internal command
// name may be followed directly by ".", "\" or "/" ("CD..", "CD\", "DIR/W"):
// the name ends there and the rest of the word becomes the first argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandLine {
    std::string Command;            // the command word, upper-cased
    std::vector<std::string> Args;  // the words after it, as written
    std::string Tail;               // everything after the command word, as written
};

// True when the line holds a redirection or pipe character (<, > or |).
bool HasRedirection(std::string_view line);

// True when upperName is one of the interpreter's internal commands.
bool IsInternalCommand(std::string_view upperName);

CommandLine ParseCommandLine(std::string_view line);

// Splits text at blanks into its words.
std::vector<std::string> SplitWords(std::string_view text);
