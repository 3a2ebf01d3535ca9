// try EXE LINE: what that copy of the shell would do with a line as typed,
// in the drive that is the current directory, and why. The line is judged
// by the shell's own code (shell/ScreeningRules.h) over the copy's unpacked
// settings and its protected-file list: the reply the caller would see, the
// rule and the list entry that decided, and the entries the log would get
// at the copy's log level. Nothing is run, nothing is logged.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "admin/Admin.h"
#include "shell/ScreeningRules.h"
#include "support/dos/DosPath.h"
#include "support/policy/DriveCheck.h"
#include "support/text/TextOps.h"

namespace {


struct RuleName {
    ScreeningRule Rule;
    const char* Number;
    const char* List;  // the list whose word or entry decided
};

constexpr RuleName RuleNames[] = {
    {ScreeningRule::LockedCommand, "1", "the locked command list"},
    {ScreeningRule::LockedDirectory, "2", "the locked directory and drive list"},
    {ScreeningRule::ProtectedFile, "3", "the protected-file list"},
    {ScreeningRule::Target, "4", "DEL, ERASE and COPY"},
};

const RuleName& NameOf(ScreeningRule rule)
{
    for (const RuleName& name : RuleNames)
        if (name.Rule == rule) return name;
    return RuleNames[0];
}

std::string Plain(const Str& text) { return std::string(text.View()); }

// The line as the shell's line reader would hold it after these bytes:
// printable characters up to 255, erasing, the first carriage return or
// line feed ending it, every other byte ignored.
Str TypedLine(const std::string& typed)
{
    Str line;
    for (char c : typed) {
        auto b = static_cast<unsigned char>(c);
        LineByte kind = b == '\n' ? LineByte::End : ClassOfLineByte(b);
        if (kind == LineByte::End) break;
        if (kind == LineByte::Erase) line.DropLast();
        if (kind == LineByte::Printable) line.Append(c);
    }
    return line;
}

// The start-up's reading of the list, and what it would log then.
void ReadListAsAtStart()
{
    if (ShellState.Rules.ExtListFileName.Size() < MinListNameChars) return;
    int error = 0;
    const std::string list = Plain(ShellState.Rules.ExtListFileName);
    switch (ReadProtectedList(error)) {
    case ProtectedListOutcome::Read: break;
    case ProtectedListOutcome::NotOpened:
        std::fprintf(stderr,
                     "note: %s cannot be opened: the shell logs \"Unable to open file: %s\" at its start "
                     "and screens without a list\n",
                     list.c_str(), list.c_str());
        break;
    case ProtectedListOutcome::Cut:
        std::fprintf(stderr, "note: %s has more than 50 entries: the first 50 are in force\n", list.c_str());
        break;
    case ProtectedListOutcome::ReadFailed:
        std::fprintf(stderr, "note: %s cannot be read to its end (DOS error %d): the shell stops at its start\n",
                     list.c_str(), error);
        break;
    }
}

void ShowDecision(const Str& line, const ScreeningVerdict& verdict)
{
    const RuleName& rule = NameOf(verdict.Rule);
    const std::string matched = Plain(verdict.Matched);
    if (!verdict.Allowed && verdict.Rule == ScreeningRule::Target)
        std::printf("Refused by rule 4, %s: %s is not one existing file that may be written\n", rule.List,
                    matched.empty() ? "the target" : matched.c_str());
    else if (!verdict.Allowed)
        std::printf("Refused by rule %s, %s: %s (entry %d of the list)\n", rule.Number, rule.List, matched.c_str(),
                    verdict.MatchedNumber);
    else if (line.Empty()) std::printf("Runs nothing: the line is empty\n");
    else if (verdict.Rule == ScreeningRule::Target)
        std::printf("Runs (rule 4, %s: %s): the interpreter gets /C %s\n", rule.List,
                    matched.empty() ? "no target, nothing to judge"
                                    : (matched + " is one existing file that may be written").c_str(),
                    Plain(line).c_str());
    else std::printf("Runs: the interpreter gets /C %s\n", Plain(line).c_str());
    if (line == "EXIT") std::printf("Ends the session\n");
    if (verdict.Reply != nullptr) std::printf("Reply: %s\n", Plain(*verdict.Reply).c_str());
    if (!verdict.Reason.Empty()) std::printf("Reply: %s\n", Plain(verdict.Reason).c_str());
}

// The entries in the order the shell writes them: the screening's, the log
// filter's, and for EXIT the log-out.
void ShowLog(const Str& line, const ScreeningVerdict& verdict)
{
    std::printf("Log (%s, level %d):", Plain(ShellState.Rules.LogFileName).c_str(), int(ShellState.LogLevel));
    int shown = 0;
    auto entry = [&shown](const std::string& text) {
        std::printf("\n  %s", text.c_str());
        ++shown;
    };
    for (int i = 0; i < verdict.EntryCount; ++i) entry(Plain(verdict.Entries[i]));
    if (LogFilterSelects(ShellState.LogLevel, line)) entry(Plain(line));
    if (line == "EXIT") entry(LoggedOutEntry);
    std::printf(shown == 0 ? " nothing\n" : "\n");
}

// The shell refuses to start in a directory that is no drive.
bool DriveServes(const std::string& exePath)
{
    std::string programs = exePath.substr(0, exePath.rfind('/'));
    DriveFault fault = DriveIsUnsafe(DriveRootHostPath(), programs.c_str()).Fault;
    if (fault == DriveFault::None || fault == DriveFault::Unreadable) return true;
    std::printf("The shell would not start here: the start directory %s %s\n", DriveRootHostPath(),
                DriveFaultText(fault));
    return false;
}

}  // namespace

int RunTry(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("Usage: belkarn-admin try EXE LINE\n", stderr);
        return AdminUsage;
    }
    std::string typed = argv[1];
    for (int i = 2; i < argc; ++i) typed += std::string(" ") + argv[i];
    ExeRecordFile exe;
    if (!OpenExeRecord(argv[0], exe)) return AdminFailed;
    ConfigBlockRecord record = exe.Record;
    CloseExeRecord(exe);
    char drive[PATH_MAX];
    if (getcwd(drive, sizeof drive) == nullptr || !DriveStartupAt(drive)) {
        AdminError("the current directory cannot serve as the drive");
        return AdminFailed;
    }
    if (!DriveServes(exe.Path)) return AdminFound;
    ResetShellState();
    UnpackConfigFrom(record);
    ReadListAsAtStart();
    Str line = UpperText(TypedLine(typed));
    std::printf("Line: %s\n", Plain(line).c_str());
    ScreeningVerdict verdict = JudgeLine(ShellState.Rules, line);
    ShowDecision(line, verdict);
    ShowLog(line, verdict);
    if (verdict.Allowed && !line.Empty())
        std::fputs(
            "note: the interpreter judges the names a command reaches by the same rules; what it refuses "
            "there shows only when the line runs\n",
            stderr);
    std::fflush(stdout);
    return verdict.Allowed ? AdminOk : AdminFound;
}
