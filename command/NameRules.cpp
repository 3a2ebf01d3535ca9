// The shell's rules in the interpreter.
#include "command/NameRules.h"

#include <cstdlib>

#include "command/Output.h"
#include "support/dos/DosError.h"
#include "support/handoff/Handoff.h"
#include "support/handoff/ShellRules.h"
#include "support/text/TextOps.h"

namespace {

// One of the shell's own files, located at the first name judged unless
// the companion knew it already.
struct OwnFile {
    bool Known = false;
    bool Given = false;  // KnowOwnFile placed it
    DosPlace Place;
};

struct NameRulesStateRecord {
    bool Given = false;  // the shell's rules are in force
    ShellRulesRecord Rules;
    int DirCount = 0;
    bool OwnFilesLocated = false;  // located at the first name judged
    OwnFile Log;
    OwnFile List;
    bool Refused = false;
    ShellRefusal Refusal;  // the first refusal of the run
};

NameRulesStateRecord NameRulesState;

// Where the shell's file named by dosPath lies (or would be created).
OwnFile LocateOwnFile(const Str& dosPath)
{
    OwnFile file;
    DosResolved where;
    int error = ResolveDosPath(dosPath, where);
    bool isFile = (error == DosOk || error == DosFileNotFound) && where.Device == DosDevice::None && !dosPath.Empty();
    file.Known = isFile && LocateHostPath(where.HostPath, file.Place);
    return file;
}

bool IsOwnFile(const OwnFile& own, const DosPlace& place)
{
    if (!own.Known) return false;
    if (own.Place.RealDosPath == place.RealDosPath) return true;
    return own.Place.Exists && place.Exists && own.Place.Device == place.Device && own.Place.Inode == place.Inode;
}

// The refusal of the first rule that one of the texts meets, tried rule by
// rule as the screening tries them: directory words, then list entries.
bool JudgeTexts(std::string_view first, std::string_view second, ShellRefusal& refusal)
{
    const ShellRulesRecord& rules = NameRulesState.Rules;
    for (std::string_view text : {first, second}) {
        if (FirstListWordIn(rules.DirList, NameRulesState.DirCount, text) == 0) continue;
        refusal = {RefusalKind::LockedDirectory, 0};
        return true;
    }
    for (std::string_view text : {first, second}) {
        int entry = rules.ProtectedLoaded ? FirstTextIn(rules.ProtectedFiles, rules.ProtectedCount, text) : 0;
        if (entry == 0) continue;
        refusal = {RefusalKind::ProtectedEntry, entry};
        return true;
    }
    return false;
}

// Where the shell's files lie (the shell hands their paths anchored at the
// drive root): located once, at the first name judged.
void LocateOwnFiles()
{
    if (NameRulesState.OwnFilesLocated) return;
    if (!NameRulesState.Log.Given) NameRulesState.Log = LocateOwnFile(NameRulesState.Rules.LogFileName);
    if (!NameRulesState.List.Given) NameRulesState.List = LocateOwnFile(NameRulesState.Rules.ExtListFileName);
    NameRulesState.OwnFilesLocated = true;
}

// Whether the directory (its real DOS path, "C:\\" for the root) holds the
// file, or holds a directory on the way to it.
bool OnTheWayTo(const OwnFile& own, std::string_view dir)
{
    if (!own.Known) return false;
    std::string prefix(dir);
    if (prefix.empty() || prefix.back() != '\\') prefix.push_back('\\');
    std::string_view file = own.Place.RealDosPath.View();
    return file.size() > prefix.size() && file.substr(0, prefix.size()) == prefix;
}

bool Refuse(const ShellRefusal& refusal)
{
    const ShellRulesRecord& rules = NameRulesState.Rules;
    OutLine(refusal.Kind == RefusalKind::LockedDirectory ? rules.DirReply.View() : rules.LockedReply.View());
    if (!NameRulesState.Refused) NameRulesState.Refusal = refusal;
    NameRulesState.Refused = true;
    return false;
}

// Keeps the rules that arrived; false when no line may run.
bool KeepShellRules(ShellRulesArrival arrival)
{
    NameRulesState.Given = arrival == ShellRulesArrival::Given;
    if (arrival == ShellRulesArrival::Unreadable) return false;
    if (!NameRulesState.Given) return !HandoffRulesRequired();
    NameRulesState.DirCount = CountWords(NameRulesState.Rules.DirList);
    return true;
}

}  // namespace

bool TakeShellRules() { return KeepShellRules(ReceiveShellRules(NameRulesState.Rules)); }

bool TakeShellRulesFrom(const char* bytes, std::size_t size)
{
    return KeepShellRules(TakeShellRulesBytes(bytes, size, NameRulesState.Rules));
}

const ShellRulesRecord& ShellRulesInForce() { return NameRulesState.Rules; }

void KnowOwnFile(RefusalKind which, const char* hostPath, const struct stat* real)
{
    OwnFile& own = which == RefusalKind::LogFile ? NameRulesState.Log : NameRulesState.List;
    own = OwnFile{};
    own.Given = true;
    own.Known = hostPath != nullptr && LocateHostPath(hostPath, own.Place);
    if (!own.Known || real == nullptr) return;
    // The identity found before the cover stands for the one the path shows.
    own.Place.Exists = true;
    own.Place.Device = static_cast<unsigned long long>(real->st_dev);
    own.Place.Inode = static_cast<unsigned long long>(real->st_ino);
}

bool NameAllowed(std::string_view dosPath, const char* hostPath)
{
    if (!NameRulesState.Given) return true;
    DosPlace place;
    bool located = hostPath != nullptr && LocateHostPath(hostPath, place);
    ShellRefusal refusal;
    if (JudgeTexts(dosPath, located ? place.RealDosPath.View() : std::string_view(), refusal)) return Refuse(refusal);
    if (located) LocateOwnFiles();
    if (located && IsOwnFile(NameRulesState.Log, place)) return Refuse({RefusalKind::LogFile, 0});
    if (located && IsOwnFile(NameRulesState.List, place)) return Refuse({RefusalKind::ListFile, 0});
    return true;
}

bool NameAllowed(const DosResolved& where)
{
    bool found = (where.Error == DosOk || where.Error == DosFileNotFound) && where.Device == DosDevice::None;
    return NameAllowed(where.DosPath.View(), found ? where.HostPath : nullptr);
}

std::string FixedDirectoryReason(const char* dirHost, std::string_view dirDos)
{
    DosPlace place;
    if (!LocateHostPath(dirHost, place)) return {};
    std::string_view real = place.RealDosPath.View();
    if (real.size() <= 3) return "Callers do not change the drive root: work in a directory, such as UPLOADS\\";
    if (!NameRulesState.Given) return {};
    LocateOwnFiles();
    if (!OnTheWayTo(NameRulesState.Log, real) && !OnTheWayTo(NameRulesState.List, real)) return {};
    return "Nothing is made, deleted or renamed in " + std::string(dirDos) + ": it holds the shell's own files";
}

Str RefusalAnswer()
{
    Str answer;
    if (NameRulesState.Refused) AppendRefusal(NameRulesState.Refusal, answer);
    return answer;
}
