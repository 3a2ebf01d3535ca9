// The shell's judgement of a line (see ScreeningRules.h). The four rules of
// the screening, tried in order; the first that fires decides:
//   1. a locked command word anywhere in the line
//   2. a locked directory or drive anywhere in the line
//   3. an entry of the protected-file list anywhere in the line (when loaded)
//   4. DEL, ERASE and COPY run only on an existing file that may be written:
//      their first argument that is not a switch (/A, /B, /V, /Y, /P ...),
//      as the interpreter reads its words, is the one it acts on
// Matching is a plain byte-for-byte substring test, not a whole-word test:
// the line arrives upper-cased, and a list word occurs also inside a longer
// word, a path or a file name.
#include "shell/ScreeningRules.h"

#include "shell/ListFile.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"
#include "support/text/TextOps.h"

namespace {

constexpr char SecuredPrefix[] = "Secured Command: ";
constexpr char UselessPrefix[] = "Useless Command: ";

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

// Which ordinary lines the log-level filter passes on to the log.
struct LogFilterRule {
    int Level;
    int MinChars;       // the line needs at least this many characters
    bool SkipDirLines;  // lines beginning with "DIR" are not logged
};

constexpr LogFilterRule LogFilterRules[] = {
    {1, 5, true},
    {2, 3, false},
    {3, 1, false},
};

// The line reader's classes of bytes: everything not named is ignored.
struct LineByteRow {
    unsigned char First, Last;
    LineByte Class;
};

constexpr LineByteRow LineByteRows[] = {
    {8, 8, LineByte::Erase},      // backspace
    {127, 127, LineByte::Erase},  // delete
    {13, 13, LineByte::End},      // carriage return
    {32, 126, LineByte::Printable},
};

Str Prefixed(const char* prefix, const Str& what)
{
    Str text = prefix;
    text.Append(what);
    return text;
}

void AddEntry(ScreeningVerdict& verdict, const Str& entry) { verdict.Entries[verdict.EntryCount++] = entry; }

// Refusal by rules 1 to 3: the reply first, then the entry.
ScreeningVerdict Refused(ScreeningRule rule, const Str& matched, int number, const Str& reply, const Str& entry)
{
    ScreeningVerdict verdict;
    verdict.Allowed = false;
    verdict.Rule = rule;
    verdict.Matched = matched;
    verdict.MatchedNumber = number;
    verdict.Reply = &reply;
    verdict.ReplyFirst = true;
    AddEntry(verdict, entry);
    return verdict;
}

// The number of the first protected entry, in list order, that occurs in
// line; 0 when none does or no list is in force.
int ProtectedEntryIn(const ShellRulesRecord& rules, const Str& line)
{
    if (!rules.ProtectedLoaded) return 0;
    int count = rules.ProtectedCount;
    if (count > MaxProtectedFiles) count = MaxProtectedFiles;
    return FirstTextIn(rules.ProtectedFiles, count, line.View());
}

bool HasTargetPrefix(const Str& line)
{
    Str command = TakeWords(1, CountWords(line), line);
    for (const TargetPrefix& prefix : TargetPrefixes)
        if (LeftChars(prefix.Length, command) == prefix.Chars) return true;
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
// source too). Empty for every other target.
Str WhyTargetRefused(const Str& target)
{
    DosResolved where;
    if (ResolveDosPath(target, where) != 0 || !where.Exists || where.IsDirectory || where.Device != DosDevice::None)
        return Str();
    Str reason = target;
    reason.Append(" is read-only: DEL, ERASE and COPY take only a file that may be written");
    return reason;
}

// Rule 4: the line is logged whatever the answer; a missing target adds a
// second entry and then the reply.
ScreeningVerdict JudgeTarget(const Str& line)
{
    ScreeningVerdict verdict;
    verdict.Rule = ScreeningRule::Target;
    verdict.Matched = TargetOf(line);
    AddEntry(verdict, line);
    verdict.Allowed = FileExists(verdict.Matched);
    if (verdict.Allowed) return verdict;
    AddEntry(verdict, Prefixed(UselessPrefix, line));
    verdict.Reply = &ShellState.WildcardReply;
    verdict.Reason = WhyTargetRefused(verdict.Matched);
    return verdict;
}

// Three configuration lines joined with single blanks (cut to 255).
Str JoinLines(const TextSlot (&lines)[3])
{
    Str joined = SlotText(lines[0]);
    joined.Append(' ');
    joined.Append(SlotText(lines[1]));
    joined.Append(' ');
    joined.Append(SlotText(lines[2]));
    return joined;
}

}  // namespace

ScreeningVerdict JudgeLine(const ShellRulesRecord& rules, const Str& line)
{
    if (int word = FirstListWordIn(ShellState.CommandList, ShellState.CommandCount, line.View()))
        return Refused(ScreeningRule::LockedCommand, TakeWords(word, 1, ShellState.CommandList), word,
                       rules.LockedReply, Prefixed(SecuredPrefix, line));
    if (int word = FirstListWordIn(rules.DirList, ShellState.DirCount, line.View()))
        return Refused(ScreeningRule::LockedDirectory, TakeWords(word, 1, rules.DirList), word, rules.DirReply,
                       Prefixed(LockedDirPrefix, line));
    if (int entry = ProtectedEntryIn(rules, line)) {
        Str matched(rules.ProtectedFiles[entry - 1]);
        return Refused(ScreeningRule::ProtectedFile, matched, entry, rules.LockedReply,
                       Prefixed(ListFilePrefix, matched));
    }
    if (HasTargetPrefix(line)) return JudgeTarget(line);
    return ScreeningVerdict{};
}

bool LogFilterSelects(int logLevel, const Str& line)
{
    for (const LogFilterRule& rule : LogFilterRules) {
        if (rule.Level != logLevel) continue;
        if (int(line.Size()) < rule.MinChars) return false;
        return !(rule.SkipDirLines && LeftChars(3, line) == "DIR");
    }
    return false;
}

LineByte ClassOfLineByte(unsigned char b)
{
    for (const LineByteRow& row : LineByteRows)
        if (b >= row.First && b <= row.Last) return row.Class;
    return LineByte::Ignored;
}

void UnpackConfigFrom(const ConfigBlockRecord& record)
{
    ShellState.Rules.LogFileName = SlotText(record.LogFileName);
    ShellState.CommandList = JoinLines(record.LockedCommands);
    ShellState.Rules.DirList = JoinLines(record.LockedDirs);
    ShellState.LogLevel = ConfigLogLevel(record);
    ShellState.Rules.ExtListFileName = SlotText(record.ExtListFileName);
    ShellState.CarrierCheck = SlotText(record.CarrierCheck);
    ShellState.Rules.LockedReply = SlotText(record.LockedReply);
    ShellState.Rules.DirReply = SlotText(record.DirReply);
    ShellState.WildcardReply = SlotText(record.WildcardReply);
    Str portDigit;
    if (ShellState.CarrierCheck.Size() >= 2) portDigit.Append(ShellState.CarrierCheck.At(2));
    ShellState.ComPort = TextToInt(portDigit);
    ShellState.CommandCount = std::int16_t(CountWords(ShellState.CommandList));
    ShellState.DirCount = std::int16_t(CountWords(ShellState.Rules.DirList));
}

// The list file's reader says how the file is read (ListFile.h); at most 50
// entries are taken.
ProtectedListOutcome ReadProtectedList(int& readError)
{
    ShellState.Rules.ProtectedLoaded = false;
    ShellState.Rules.ProtectedCount = 0;
    readError = 0;
    ListReader in;
    // Named from the drive root, whatever directory is current.
    if (!OpenListFile(AnchoredDosPath(ShellState.Rules.ExtListFileName), in)) return ProtectedListOutcome::NotOpened;
    ProtectedListOutcome outcome = ProtectedListOutcome::Read;
    while (in.Error == 0 && PeekList(in) != ListAtEnd) {
        if (ShellState.Rules.ProtectedCount == MaxProtectedFiles) {
            outcome = ProtectedListOutcome::Cut;
            break;
        }
        std::size_t lineChars = 0;
        ListEntry entry = ReadListLine(in, lineChars);
        if (in.Error == 0 && GivesEntry(entry))
            ShellState.Rules.ProtectedFiles[ShellState.Rules.ProtectedCount++] = entry;
    }
    readError = in.Error;
    int closed = CloseListFile(in);
    if (readError == 0) readError = closed;
    if (readError != 0) return ProtectedListOutcome::ReadFailed;
    ShellState.Rules.ProtectedLoaded = true;
    return outcome;
}
