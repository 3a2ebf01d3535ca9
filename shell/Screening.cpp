// Command screening: the four rules a line passes before the interpreter
// sees it, tried in order; the first that fires decides.
//   1. a locked command word anywhere in the line
//   2. a locked directory or drive anywhere in the line
//   3. an entry of the protected-file list anywhere in the line (when loaded)
//   4. DEL, ERASE and COPY run only on an existing file that may be written
// Matching is a plain byte-for-byte substring test, not a whole-word test:
// the line arrives upper-cased, and a list word occurs also inside a longer
// word, a path or a file name.
#include <string_view>

#include "log/ActivityLog.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/dos/DosFile.h"
#include "support/system/Console.h"
#include "support/text/TextOps.h"

namespace {

struct TargetPrefix {
    const char* Chars;
    int Length;
};

// The commands whose first argument must name one existing, writable file,
// compared with the first characters of the line after any leading blanks
// (so DELTREE and COPYX fall under them). The interpreter skips leading
// blanks before the command word, so " DEL *.*" must meet the rule too.
constexpr TargetPrefix TargetPrefixes[] = {
    {"DEL", 3},
    {"ERASE", 5},
    {"COPY", 4},
};

bool Occurs(std::string_view word, const Str& line)
{
    // An empty word never occurs (a blank-only list has no words to try).
    return !word.empty() && line.View().find(word) != std::string_view::npos;
}

// True when one of the first count words of list occurs in line. The words
// are walked in one pass, in list order, exactly as TakeWords(i, 1, list)
// numbers them.
bool ListWordOccurs(const Str& list, int count, const Str& line)
{
    std::string_view rest = list.View();
    for (int i = 0; i < count; ++i) {
        std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return false;
        rest.remove_prefix(start);
        std::size_t end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        if (Occurs(word, line)) return true;
        rest.remove_prefix(word.size());
    }
    return false;
}

// The first protected entry, in list order, that occurs in line; null when none.
const Text<ProtectedEntryChars>* ProtectedEntryIn(const Str& line)
{
    if (!ShellState.ProtectedLoaded) return nullptr;
    int count = ShellState.ProtectedCount;
    if (count > MaxProtectedFiles) count = MaxProtectedFiles;
    for (int i = 0; i < count; ++i)
        if (Occurs(ShellState.ProtectedFiles[i].View(), line)) return &ShellState.ProtectedFiles[i];
    return nullptr;
}

bool HasTargetPrefix(const Str& line)
{
    Str command = TakeWords(1, CountWords(line), line);
    for (const TargetPrefix& prefix : TargetPrefixes)
        if (LeftChars(prefix.Length, command) == prefix.Chars) return true;
    return false;
}

void Reply(const Str& text)
{
    StdWrite(text);
    StdWriteLn();
}

void LogWithPrefix(const char* prefix, const Str& what)
{
    Str text = prefix;
    text.Append(what);
    WriteLogEntry(text);
}

// Refusal by rules 1 to 3: the reply first, then the entry.
bool Refuse(const Str& reply, const char* logPrefix, const Str& logged)
{
    Reply(reply);
    LogWithPrefix(logPrefix, logged);
    return false;
}

// Rule 4: the line is logged whatever the answer; a missing target adds a
// second entry and then the reply.
bool CheckTarget(const Str& line)
{
    Str target = TakeWords(2, 1, line);
    if (FileExists(target)) {
        WriteLogEntry(line);
        return true;
    }
    WriteLogEntry(line);
    LogWithPrefix("Useless Command: ", line);
    Reply(ShellState.WildcardReply);
    return false;
}

}  // namespace

bool CheckCommand(Str line)
{
    if (ListWordOccurs(ShellState.CommandList, ShellState.CommandCount, line))
        return Refuse(ShellState.LockedReply, "Secured Command: ", line);
    if (ListWordOccurs(ShellState.DirList, ShellState.DirCount, line))
        return Refuse(ShellState.DirReply, "Locked Directory: ", line);
    if (const Text<ProtectedEntryChars>* entry = ProtectedEntryIn(line))
        return Refuse(ShellState.LockedReply, "External list File: ", Str(*entry));
    if (HasTargetPrefix(line)) return CheckTarget(line);
    return true;
}
