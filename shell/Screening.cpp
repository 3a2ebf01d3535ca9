// Command screening: the shell's judgement of the line (ScreeningRules.h)
// acted on, in the order the rules have it: for rules 1 to 3 the reply and
// then the entry, for rule 4 the entries and then the reply (and the reason
// the reply does not give, on a line of its own).
#include "log/ActivityLog.h"
#include "shell/ScreeningRules.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/system/Console.h"

namespace {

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

}  // namespace

bool CheckCommand(const ShellRulesRecord& rules, Str line)
{
    ScreeningVerdict verdict = JudgeLine(rules, line);
    if (verdict.Reply != nullptr && verdict.ReplyFirst) Reply(*verdict.Reply);
    for (int i = 0; i < verdict.EntryCount; ++i) WriteLogEntry(verdict.Entries[i]);
    if (verdict.Reply != nullptr && !verdict.ReplyFirst) Reply(*verdict.Reply);
    if (!verdict.Reason.Empty()) Reply(verdict.Reason);
    return verdict.Allowed;
}

void LogRefusal(const ShellRefusal& refusal, const Str& line)
{
    switch (refusal.Kind) {
    case RefusalKind::LockedDirectory: LogWithPrefix(LockedDirPrefix, line); break;
    case RefusalKind::ProtectedEntry:
        if (ShellState.Rules.ProtectedLoaded && refusal.Entry >= 1 && refusal.Entry <= ShellState.Rules.ProtectedCount)
            LogWithPrefix(ListFilePrefix, Str(ShellState.Rules.ProtectedFiles[refusal.Entry - 1]));
        break;
    case RefusalKind::LogFile: LogWithPrefix(ListFilePrefix, ShellState.Rules.LogFileName); break;
    case RefusalKind::ListFile: LogWithPrefix(ListFilePrefix, ShellState.Rules.ExtListFileName); break;
    }
}
