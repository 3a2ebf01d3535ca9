// The ruleset the shell builds ahead for the bundled interpreter.
#include "support/system/ShellConfinement.h"

#include <climits>
#include <cstring>
#include <unistd.h>

#include "support/confine/Confine.h"
#include "support/confine/ConfineSettings.h"
#include "support/dos/DosPath.h"
#include "support/system/Console.h"
#include "support/text/TextOps.h"

namespace {

constexpr char RefusalStart[] = "Access denied - ";
// Stands for the first missing directory on the way to a shell file: its
// place in the deepest directory that exists is shut, whatever it is called.
constexpr char MissingStep[] = "/.belkarn-missing";

struct ShellConfinementStateRecord {
    bool Started = false;
    bool Built = false;      // a build has been tried since the start
    bool Relative = false;   // a shell file's DOS path follows the current directory
    int RulesetFd = -1;      // the ruleset in force, or -1
    int BuildError = 0;      // the last build's error, 0 when it was built
    Str DosPaths[2];         // the log's, then the list's, as the shell has them
    Str BuiltDir;            // the current DOS directory at the last build
    ConfineReport Report;
    ConfineSettingsRecord Settings;
    char HostPaths[2][PATH_MAX] = {};
};

ShellConfinementStateRecord ShellConfinementState;

bool IsAbsoluteDosPath(const Str& path)
{
    std::string_view text = path.View();
    if (text.size() >= 2 && text[1] == ':') text.remove_prefix(2);
    return !text.empty() && (text[0] == '\\' || text[0] == '/');
}

// The host path to shut for a shell file, or false when it names no file in
// the drive (empty, NUL or another device, another drive).
bool ShellFilePlace(const Str& dosPath, char* out)
{
    DosResolved where;
    int error = ResolveDosPath(dosPath, where);
    if (dosPath.Empty() || where.Device != DosDevice::None || (error != 0 && error != 2 && error != 3)) return false;
    std::size_t length = std::strlen(where.HostPath);
    std::size_t extra = error == 3 ? sizeof MissingStep - 1 : 0;
    if (length + extra >= PATH_MAX) return false;
    std::memcpy(out, where.HostPath, length + 1);
    if (extra != 0) std::memcpy(out + length, MissingStep, sizeof MissingStep);
    return true;
}

void Rebuild()
{
    ShellConfinementStateRecord& state = ShellConfinementState;
    if (state.RulesetFd >= 0) close(state.RulesetFd);
    ConfineRequest request;
    request.DriveRoot = DriveRootHostPath();
    request.Settings = &state.Settings;
    for (int file = 0; file < 2; file++)
        if (ShellFilePlace(state.DosPaths[file], state.HostPaths[file]))
            request.NeverOpen[request.NeverOpenCount++] = state.HostPaths[file];
    state.Built = true;
    state.BuiltDir = GetCurrentDir();
    state.BuildError = BuildConfinement(request, state.Report, state.RulesetFd);
}

bool IsStale()
{
    if (!ShellConfinementState.Built) return true;
    if (ShellConfinementState.BuildError != 0) return true;
    if (ShellConfinementState.Relative && !(GetCurrentDir() == ShellConfinementState.BuiltDir)) return true;
    return ShellConfinementState.Report.Abi > 0 && !ConfinementCurrent();
}

void WriteText(const char* text) { StdWriteRaw(text, static_cast<int>(std::strlen(text))); }

// "Access denied - " and the parts, one line.
void Refuse(const char* first, const char* second = "", const char* third = "")
{
    WriteText(RefusalStart);
    for (const char* part : {first, second, third}) WriteText(part);
    StdWriteLn();
}

void RefuseSettings()
{
    const ConfineSettingsRecord& settings = ShellConfinementState.Settings;
    WriteText(RefusalStart);
    WriteText(settings.FilePath);
    if (settings.FaultLine > 0) {
        WriteText(" line ");
        StdWrite(IntToText(settings.FaultLine));
    }
    WriteText(" ");
    WriteText(SettingsFaultText(settings.Fault));
    WriteText("; no command runs until the operator mends it");
    StdWriteLn();
}

void RefuseBuild()
{
    const ConfineReport& report = ShellConfinementState.Report;
    WriteText(RefusalStart);
    WriteText("the confinement could not be built (");
    WriteText(report.FailedStep != nullptr ? report.FailedStep : "the rules");
    if (report.FailedPath != nullptr) {
        WriteText(" ");
        WriteText(report.FailedPath);
    }
    WriteText(": ");
    WriteText(std::strerror(ShellConfinementState.BuildError));
    WriteText("); no command runs");
    StdWriteLn();
}

}  // namespace

void StartShellConfinement(const Str& logDosPath, const Str& listDosPath, const char* programsDir)
{
    ShellConfinementStateRecord& state = ShellConfinementState;
    state.Started = true;
    state.Built = false;
    state.DosPaths[0] = logDosPath;
    state.DosPaths[1] = listDosPath;
    state.Relative = (!logDosPath.Empty() && !IsAbsoluteDosPath(logDosPath)) ||
                     (!listDosPath.Empty() && !IsAbsoluteDosPath(listDosPath));
    ReadConfineSettings(programsDir, state.Settings);
}

void BuildShellConfinementAhead()
{
    ShellConfinementStateRecord& state = ShellConfinementState;
    if (state.Started && state.Settings.Fault == SettingsFault::None && IsStale()) Rebuild();
}

bool ConfineNextRun(int& rulesetFd)
{
    ShellConfinementStateRecord& state = ShellConfinementState;
    rulesetFd = -1;
    if (!state.Started) return true;
    if (state.Settings.Fault != SettingsFault::None) {
        RefuseSettings();
        return false;
    }
    if (IsStale()) Rebuild();
    if (state.BuildError != 0) {
        RefuseBuild();
        return false;
    }
    if (state.Report.Abi == 0 && state.Settings.Required) {
        Refuse("commands run only confined here (require in ", state.Settings.FilePath,
               "), and this kernel offers no Landlock");
        return false;
    }
    rulesetFd = state.RulesetFd;
    return true;
}
