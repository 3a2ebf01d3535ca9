// Command screening: the four rules a line passes before the interpreter
// sees it, tried in order; the first that fires decides.
//   1. a locked command word anywhere in the line
//   2. a locked directory or drive anywhere in the line
//   3. an entry of the protected-file list anywhere in the line (when loaded)
//   4. DEL, ERASE and COPY run only on an existing file that may be written:
//      their first argument that is not a switch (/A, /B, /V, /Y, /P ...),
//      as the interpreter reads its words, is the one it acts on; a file
//      that is there but may not be written is named after the reply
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

constexpr char SecuredPrefix[] = "Secured Command: ";
constexpr char LockedDirPrefix[] = "Locked Directory: ";
constexpr char ListFilePrefix[] = "External list File: ";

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

// True when one of the first count words of list occurs in line, tried in
// list order exactly as TakeWords(i, 1, list) numbers them.
bool ListWordOccurs(const Str& list, int count, const Str& line)
{
    return FirstListWordIn(list, count, line.View()) != 0;
}

// The first protected entry, in list order, that occurs in line; null when none.
const Text<ProtectedEntryChars>* ProtectedEntryIn(const Str& line)
{
    if (!ShellState.ProtectedLoaded) return nullptr;
    int count = ShellState.ProtectedCount;
    if (count > MaxProtectedFiles) count = MaxProtectedFiles;
    int found = FirstTextIn(ShellState.ProtectedFiles, count, line.View());
    return found != 0 ? &ShellState.ProtectedFiles[found - 1] : nullptr;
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

// The first word after the command word that is not a switch: the name the
// interpreter acts on (a switch such as /B could otherwise stand in for it,
// and name a file C:\B); empty when there is none.
Str TargetOf(const Str& line)
{
    int count = CountWords(line);
    for (int n = 2; n <= count; ++n) {
        Str word = TakeWords(n, 1, line);
        if (word.At(1) != '/') return word;
    }
    return Str();
}

// The reply's words cover a wildcard, a directory and a missing file; a
// file that is there but may not be written gets its own reason after the
// reply, since nothing in the reply says it (the rule holds for COPY's
// source too).
void SayWhyTargetRefused(const Str& target)
{
    DosResolved where;
    if (ResolveDosPath(target, where) != 0 || !where.Exists || where.IsDirectory || where.Device != DosDevice::None)
        return;
    Str reason = target;
    reason.Append(" is read-only: DEL, ERASE and COPY take only a file that may be written");
    Reply(reason);
}

// Rule 4: the line is logged whatever the answer; a missing target adds a
// second entry and then the reply.
bool CheckTarget(const Str& line)
{
    Str target = TargetOf(line);
    if (FileExists(target)) {
        WriteLogEntry(line);
        return true;
    }
    WriteLogEntry(line);
    LogWithPrefix("Useless Command: ", line);
    Reply(ShellState.WildcardReply);
    SayWhyTargetRefused(target);
    return false;
}

}  // namespace

bool CheckCommand(Str line)
{
    if (ListWordOccurs(ShellState.CommandList, ShellState.CommandCount, line))
        return Refuse(ShellState.LockedReply, SecuredPrefix, line);
    if (ListWordOccurs(ShellState.DirList, ShellState.DirCount, line))
        return Refuse(ShellState.DirReply, LockedDirPrefix, line);
    if (const Text<ProtectedEntryChars>* entry = ProtectedEntryIn(line))
        return Refuse(ShellState.LockedReply, ListFilePrefix, Str(*entry));
    if (HasTargetPrefix(line)) return CheckTarget(line);
    return true;
}

void LogRefusal(const ShellRefusal& refusal, const Str& line)
{
    switch (refusal.Kind) {
    case RefusalKind::LockedDirectory: LogWithPrefix(LockedDirPrefix, line); break;
    case RefusalKind::ProtectedEntry:
        if (ShellState.ProtectedLoaded && refusal.Entry >= 1 && refusal.Entry <= ShellState.ProtectedCount)
            LogWithPrefix(ListFilePrefix, Str(ShellState.ProtectedFiles[refusal.Entry - 1]));
        break;
    case RefusalKind::LogFile: LogWithPrefix(ListFilePrefix, ShellState.LogFileName); break;
    case RefusalKind::ListFile: LogWithPrefix(ListFilePrefix, ShellState.ExtListFileName); break;
    }
}
