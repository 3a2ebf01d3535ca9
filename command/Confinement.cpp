// Entering the shell's ruleset, and the operator's view of the confinement.
#include "command/Confinement.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "command/Output.h"
#include "support/confine/ConfineRules.h"
#include "support/confine/ConfineSettings.h"
#include "support/confine/Covers.h"
#include "support/confine/Landlock.h"
#include "support/confine/LandlockOffer.h"
#include "support/handoff/Handoff.h"
#include "support/image/SelfExe.h"

namespace {

// Holds two paths that hardly meet. ConfineInterpreter enters a ruleset inherited on a descriptor
// and, once the kernel has accepted it, notes the Landlock version in ConfinementState, which
// other code reads back through ConfinedAbi. ShowConfinement takes nothing from that state: it
// asks the kernel and reads the settings afresh, then passes the results to one Show function per
// section. The last of these, ShowOutcome, also decides the exit code. The limits are kept by
// pointer, so the noted record must outlive every use of CommandLimits.
struct ConfinementStateRecord {
    int ConfinedAbi = 0;
    const ResourceLimitsRecord* Limits = nullptr;
};

ConfinementStateRecord ConfinementState;

// What the kernel holds from each version on, and what stays open below it,
// as the operator reads it.
struct HeldRow {
    int SinceAbi;
    const char* Held;
    const char* Open;
    // Left at zero in the rows that depend on the version alone, so the rights test in ShowKernel
    // passes for them.
    LandlockRights Rights{};  // the rights it needs that the kernel is asked for
};

// The first row needs no text for the open case: ShowKernel returns early at version 0, so a
// version that reaches the table is at least 1.
constexpr HeldRow HeldRows[] = {
    {1, "files: the drive, the read-only places and the terminal only; the log and the list not at all", ""},
    {2, "links and renames between directories, within those rules",
     "links and renames between directories: all refused"},
    {3, "truncating a file", "truncating a file by its path (truncate(2) could cut the log)"},
    {4, "TCP: no bind, no connect", "the network"},
    {5, "device ioctls on a terminal opened anew", "device ioctls"},
    {6, "abstract unix sockets and signals outside the confinement",
     "abstract unix sockets and signals to other processes of the account"},
    {9,
     "unix sockets with a path: only those made inside the confinement",
     "unix sockets with a path (the host's daemons)",
     {FsResolveUnix, 0, 0}},
    {10, "UDP: no bind, no send (but to the ports the operator opens)", "UDP", {0, NetBindUdp | NetConnectSendUdp, 0}},
};

constexpr std::string_view NeverHeld =
    "  open in every version: the mode, owner and times of the account's own files, root's other "
    "powers (see belkarn(1))";

}  // namespace

namespace {

void ShowKernel(int abi, const LandlockOffer& offer)
{
    // Must come before the table, where version 0 would report every row as open, the first with
    // an empty text.
    if (abi == 0) {
        OutLine(std::string("Confinement: none - this kernel offers no Landlock (") + std::strerror(offer.Error) + ")");
        return;
    }
    char errata[16];
    std::snprintf(errata, sizeof errata, "0x%x", offer.Errata);
    OutLine("Confinement: Landlock ABI " + std::to_string(abi) + " in force (the kernel offers ABI " +
            std::to_string(offer.KernelAbi) + ", errata " + errata + ")");
    LandlockRights accepted = LandlockRightsAccepted(abi);
    for (const HeldRow& row : HeldRows) {
        // A row is held when the version is reached and no right it needs is missing from the
        // accepted ones. With version 4, rows 1 to 4 are held and 5, 6, 9 and 10 open. The rows
        // for 9 and 10 also stay open at a sufficient version if a bit they name is not accepted,
        // since masking with the complement leaves that bit set.
        bool held = abi >= row.SinceAbi && (row.Rights.Fs & ~accepted.Fs) == 0 && (row.Rights.Net & ~accepted.Net) == 0;
        OutLine(std::string(held ? "  held: " : "  open on this kernel: ") + (held ? row.Held : row.Open));
    }
    OutLine(NeverHeld);
}

void ShowPlaces(const char* word, const char (*paths)[ConfineEntryChars + 1], int count)
{
    struct stat st {};
    for (int i = 0; i < count; i++)
        OutLine(std::string("  ") + word + " " + paths[i] + (stat(paths[i], &st) == 0 ? "" : " (missing: left out)"));
}

void ShowSettings(const ConfineSettingsRecord& settings)
{
    // Falls back to the bare settings name when no path was filled in, so each of the lines below
    // still names a file.
    std::string file = settings.FilePath[0] != '\0' ? settings.FilePath : ConfineSettingsName;
    // Tested before Present and Required, so a faulty file yields its fault alone and none of its
    // places are listed. A FaultLine of 0 means the fault belongs to no particular line, and the
    // number is left out.
    if (settings.Fault != SettingsFault::None) {
        std::string line = settings.FaultLine > 0 ? " line " + std::to_string(settings.FaultLine) : "";
        OutLine("Settings: " + file + line + " " + SettingsFaultText(settings.Fault) + ": no command runs");
        return;
    }
    if (!settings.Present) {
        OutLine("Settings: " + file + " is not there: best effort, no host program allowed");
        return;
    }
    OutLine("Settings: " + file + (settings.Required ? ": confinement required" : ": best effort"));
    ShowPlaces("run", settings.Run, settings.RunCount);
    ShowPlaces("read", settings.Read, settings.ReadCount);
}

void ShowSystemPlaces()
{
    OutLine("Read-only system places (fixed; the drive and the terminal come on top):");
    struct stat st {};
    for (const SystemPlace& place : SystemPlaces)
        OutLine(std::string("  ") + place.Path + (stat(place.Path, &st) == 0 ? "" : " (missing: left out)"));
    // Unlike the places above, loaders are listed without a check that they exist here.
    for (const char* loader : KnownLoaders) OutLine(std::string("  ") + loader + " (program loader: may run)");
}

// How the session holds its processes and its files here.
void ShowSession()
{
    // 0 means the namespaces are offered; any other value is an errno, printed as the reason.
    int error = SessionNamespacesOffered();
    if (error == 0) {
        OutLine("Session: user, mount and PID namespaces of its own");
        OutLine("  held: every command in a PID namespace of its own; nothing it starts outlives it");
        OutLine(
            "  held: the log and the list covered; the drive granted whole, at a cost that no directory's size "
            "changes (a log or list not there yet is granted around, as without namespaces)");
    } else {
        OutLine(std::string("Session: no user namespace for this account (") + std::strerror(error) + ")");
        OutLine("  held: what a command leaves running is ended when it ends, and when the session ends");
        OutLine(
            "  held: the drive granted around the log and the list (a rule for each entry of the directories "
            "on the way to them: the cost grows with their size, and nothing is made there)");
    }
    OutLine(
        "  held: no program types into the caller's terminal (TIOCSTI), traces or signals the interpreter, "
        "or gets a descriptor the shell was handed");
}

// What the shell does with a command line here; true when it runs.
bool ShowOutcome(int abi, const ConfineSettingsRecord& settings)
{
    // Faulty settings refuse commands on any kernel, so this precedes the version test, the same
    // order as the companion's MayRun.
    if (settings.Fault != SettingsFault::None) {
        OutLine("Commands: refused until the settings are mended");
        return false;
    }
    if (abi > 0) {
        OutLine("Commands: run confined (the shell builds the rules for its drive, log and list)");
        return true;
    }
    // Only version 0 gets here, so Required alone decides: set, the result is false and the query
    // exits with 1; unset, commands run and it exits with 0.
    OutLine(settings.Required ? "Commands: refused (confinement is required)"
                              : "Commands: run unconfined (write require in the settings to refuse them)");
    return !settings.Required;
}

}  // namespace

bool ConfineInterpreter()
{
    // F_GETFD fails when the descriptor is not open, which means that no ruleset was handed over.
    if (fcntl(HandoffRulesetFd, F_GETFD) < 0) return true;
    // An open descriptor 5 may be something else the starter left there. Then nothing is entered,
    // error stays 0 and the line may run unconfined.
    bool given = LandlockIsRuleset(HandoffRulesetFd);
    int error = given ? LandlockEnter(HandoffRulesetFd) : 0;
    // The ruleset is closed whether or not entering it worked, but only after the attempt, which
    // needs it. A foreign descriptor stays open here and is merely kept from programs started
    // later.
    if (given) close(HandoffRulesetFd);
    else fcntl(HandoffRulesetFd, F_SETFD, FD_CLOEXEC);
    // Noted only after a successful entry, so ConfinedAbi stays 0 when nothing was entered.
    if (given && error == 0) NoteConfined(LandlockAbiInForce(LandlockOffered().KernelAbi));
    if (error == 0) return true;
    OutLine(std::string("Access denied - the shell's confinement could not be entered (") + std::strerror(error) +
            "), so no command runs");
    return false;
}

// Also called by the companion's HoldCommand, which enters its ruleset without ConfineInterpreter.
void NoteConfined(int abi) { ConfinementState.ConfinedAbi = abi; }

int ConfinedAbi() { return ConfinementState.ConfinedAbi; }

void NoteCommandLimits(const ResourceLimitsRecord* limits) { ConfinementState.Limits = limits; }

const ResourceLimitsRecord* CommandLimits() { return ConfinementState.Limits; }

bool IsConfinementQuery(int argc, char** argv)
{
    return argc == 2 && (std::strcmp(argv[1], "/V") == 0 || std::strcmp(argv[1], "/v") == 0);
}

int ShowConfinement()
{
    LandlockOffer offer = LandlockOffered();
    // The version in force is worked out from the kernel's and can differ from it, so the report
    // prints both.
    int abi = LandlockAbiInForce(offer.KernelAbi);
    ConfineSettingsRecord settings;
    char programs[PATH_MAX] = {};
    SelfExeDir(programs, sizeof programs);
    // Looks beside the program, as the companion's session set-up does, so the report judges the
    // settings from the same place.
    ReadConfineSettings(programs, settings);
    ShowKernel(abi, offer);
    ShowSession();
    ShowSettings(settings);
    ShowSystemPlaces();
    bool runs = ShowOutcome(abi, settings);
    OutFlush();
    return runs ? 0 : 1;
}
