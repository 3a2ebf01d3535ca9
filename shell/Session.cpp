// The session's bounds, place and identity (see Session.h). Fixed buffers
// only: the shell takes no memory.
#include "shell/Session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "log/ActivityLog.h"
#include "support/dos/DosPath.h"
#include "support/image/SelfExe.h"
#include "support/system/Console.h"
#include "support/system/Exec.h"
#include "support/system/OperatorSettings.h"
#include "support/system/RunError.h"
#include "support/system/SessionDeadline.h"
#include "support/system/SessionRegistry.h"
#include "support/system/Sound.h"
#include "support/system/SysLog.h"
#include "support/text/TextOps.h"

namespace {

constexpr std::int64_t MsPerSecond = 1000;
// A warning comes this long before the end, or at half the time when the
// time is shorter than twice this.
constexpr int WarningLeadSeconds = 60;
constexpr char SyslogTag[] = "belkarn";
constexpr char RemoteVariable[] = "SSH_CONNECTION";

// The entry and the notice of each way a session ends. A "%s" in the entry
// stands for the bound in force, counted in Unit (seconds, or refused lines).
struct SessionEndText {
    SessionEnd Why;
    const char* Entry;
    const char* Unit;
    const char* Notice;
};

constexpr char Seconds[] = "second";
// AnnounceSessionEnd looks its row up here; a reason without a row would be neither logged nor
// shown. Entry is used as a printf format, so it may hold one "%s" at most and no other
// conversion.
constexpr SessionEndText SessionEndTexts[] = {
    {SessionEnd::LostCarrier, "NO CARRIER detected, program exiting", "", "NO CARRIER PRESENT!"},
    {SessionEnd::Kicked, "Ended by the operator, program exiting", "", "SESSION ENDED BY THE OPERATOR!"},
    {SessionEnd::IdleTimeout, "No key for %s, program exiting", Seconds, "IDLE TIME LIMIT REACHED!"},
    {SessionEnd::TimeLimit, "Session time limit of %s reached, program exiting", Seconds,
     "SESSION TIME LIMIT REACHED!"},
    {SessionEnd::Refusals, "%s, program exiting", "refused command line", "TOO MANY REFUSED COMMANDS!"},
};

// "1 second", "3 seconds".
void Counted(int count, const char* unit, char* out, std::size_t size)
{
    std::snprintf(out, size, "%d %s%s", count, unit, count == 1 ? "" : "s");
}

struct SessionStateRecord {
    int IdleSeconds = 0;   // 0: no idle timer
    int LimitSeconds = 0;  // 0: no time limit
    int MaxRefusals = 0;   // 0: no count
    // Counted only while MaxRefusals is above 0.
    int Refusals = 0;
    // This and IdleFromMs come from MonotonicMs, and only its values may be compared with them,
    // not the calendar times in SessionFacts.
    std::int64_t StartMs = 0;
    std::int64_t IdleFromMs = 0;  // the line's start or its last key
    bool IdleWarned = false;
    bool TimeWarned = false;
};

SessionStateRecord SessionState;

// How long before its end a bound of this many seconds warns: 300 gives 60000 ms, 120 also 60000,
// and 90 gives 45000, half its time.
std::int64_t LeadMs(int seconds)
{
    return seconds >= 2 * WarningLeadSeconds ? WarningLeadSeconds * MsPerSecond : seconds * MsPerSecond / 2;
}

// Meaningful only when IdleSeconds is above 0: with 0 it equals the line's start and would look
// already due, so the callers test the setting first. The same holds for TimeEndMs and
// LimitSeconds.
std::int64_t IdleEndMs() { return SessionState.IdleFromMs + SessionState.IdleSeconds * MsPerSecond; }
std::int64_t TimeEndMs() { return SessionState.StartMs + SessionState.LimitSeconds * MsPerSecond; }

void StartBounds(const ConfineSettingsRecord& settings)
{
    SessionState = SessionStateRecord{};
    SessionState.IdleSeconds = settings.IdleTimeoutSeconds;
    SessionState.LimitSeconds = settings.SessionLimitSeconds;
    SessionState.MaxRefusals = settings.MaxRefusals;
    SessionState.StartMs = MonotonicMs();
    SessionState.IdleFromMs = SessionState.StartMs;
    // TimeEndMs reads StartMs and LimitSeconds, so both must be set by now. Without a limit it
    // would give the start itself, hence the 0.
    SetSessionDeadline(SessionState.LimitSeconds > 0 ? TimeEndMs() : 0);
}

// Cuts to size - 1 characters and ends with a null byte, so size must be at least 1; a null source
// gives an empty text.
void CopyCut(char* to, std::size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from != nullptr ? from : "");
}

// The caller's address as sshd gives it: the first word of SSH_CONNECTION.
void RemoteAddress(char* out, std::size_t size)
{
    // Stands from the outset, so that each early return below leaves "-", which StartSyslog takes
    // as no address.
    CopyCut(out, size, "-");
    const char* connection = std::getenv(RemoteVariable);
    if (connection == nullptr || connection[0] == '\0') return;
    std::size_t n = std::strcspn(connection, " ");
    // An address that does not fit is left out whole, since a cut one could read as a different
    // address.
    if (n == 0 || n >= size) return;
    std::memcpy(out, connection, n);
    out[n] = '\0';
}

void GatherFacts(SessionFacts& facts)
{
    CopyCut(facts.Program, sizeof facts.Program, SelfExePath());
    AccountNameOf(geteuid(), facts.Account, sizeof facts.Account);
    if (!isatty(STDIN_FILENO) || ttyname_r(STDIN_FILENO, facts.Terminal, sizeof facts.Terminal) != 0)
        CopyCut(facts.Terminal, sizeof facts.Terminal, "-");
    RemoteAddress(facts.Remote, sizeof facts.Remote);
    facts.Start = std::time(nullptr);
    facts.LastKey = facts.Start;
    CopyCut(facts.Directory, sizeof facts.Directory, "C:\\");
}

// "node=N account=A tty=T from=R" (no from= where sshd gave no address);
// N is the place under max-sessions or the process id.
void StartSyslog(const ConfineSettingsRecord& settings, const SessionFacts& facts, int node)
{
    // With a negative facility LogToSyslogToo is not called either, so entries go to the log file
    // alone.
    if (settings.SyslogFacility < 0) return;
    SysLogStart(settings.SyslogFacility, SyslogTag);
    char identity[256];
    int used = std::snprintf(identity, sizeof identity, "node=%d account=%s tty=%s", node, facts.Account,
                             facts.Terminal);
    if (used > 0 && std::strcmp(facts.Remote, "-") != 0)
        std::snprintf(identity + used, sizeof identity - std::size_t(used), " from=%s", facts.Remote);
    LogToSyslogToo(identity);
    char started[HostPathMax];
    std::snprintf(started, sizeof started, "Session started (%s in %s)", facts.Program, DriveRootHostPath());
    SyslogOnlyEntry(started);
}

// Puts the counted bound into the entry: 300 and "second" give "No key for 300 seconds, program
// exiting". An entry without "%s" ignores the argument, so the count of 0 for a lost carrier does
// not show.
void LogCounted(const char* format, int count, const char* unit)
{
    char counted[64];
    Counted(count, unit, counted, sizeof counted);
    char text[Str::MaxLength + 1];
    std::snprintf(text, sizeof text, format, counted);
    WriteLogEntry(Str(text));
}

void SayLine(const char* text)
{
    StdWrite(Str(text));
    StdWriteLn();
}

// The caller is answered before the entry is written, because WriteLogEntry can end the program
// when the log cannot be made. The result is false so that EnterSession can return it directly.
bool RefuseFull(int maxSessions)
{
    char text[Str::MaxLength + 1];
    std::snprintf(text, sizeof text, "All nodes are in use (%d of %d). Please call again later.", maxSessions,
                  maxSessions);
    SayLine(text);
    std::snprintf(text, sizeof text, "All nodes in use (%d of %d), session refused", maxSessions, maxSessions);
    WriteLogEntry(Str(text));
    return false;
}

// max-sessions cannot be kept where the sessions cannot be counted: the
// session is refused rather than let in uncounted.
bool RefuseUncounted(const char* why)
{
    StdErrWrite("Belkarn will not start: the sessions cannot be counted for max-sessions (");
    StdErrWrite(why);
    StdErrWrite(" cannot be used).\n");
    char text[Str::MaxLength + 1];
    std::snprintf(text, sizeof text, "Session registry %s cannot be used, session refused", why);
    WriteLogEntry(Str(text));
    return false;
}

// For refusals this is the number counted, which equals MaxRefusals when RefusalEndsSession first
// returns true.
int BoundOf(SessionEnd why)
{
    switch (why) {
    case SessionEnd::IdleTimeout: return SessionState.IdleSeconds;
    case SessionEnd::TimeLimit: return SessionState.LimitSeconds;
    case SessionEnd::Refusals: return SessionState.Refusals;
    default: return 0;
    }
}

// Seconds to say in a warning: the time left, rounded up (the warning is
// written a moment after it is due).
int SecondsUntil(std::int64_t atMs)
{
    std::int64_t left = atMs - MonotonicMs();
    // Adding 999 before the division rounds up: 59400 ms left is said as 60 seconds. A moment
    // already past gives 0, not a negative number.
    return left <= 0 ? 0 : int((left + MsPerSecond - 1) / MsPerSecond);
}

}  // namespace

// The order matters: the bounds need the settings, the place needs the facts, and the syslog
// identity needs the node. Syslog starts before either refusal, so a refused session's entry
// reaches it too. False means that the session may not start, and the caller has been told why.
bool EnterSession()
{
    ReadOperatorSettings(ExecProgramsDir());
    const ConfineSettingsRecord& settings = OperatorSettings();
    StartBounds(settings);
    SessionFacts facts;
    GatherFacts(facts);
    const char* why = "";
    PlaceResult place = TakeSessionPlace(settings.MaxSessions, facts, why);
    int node = place == PlaceResult::Taken ? OwnSessionFacts().Node : int(getpid());
    StartSyslog(settings, facts, node);
    if (place == PlaceResult::Full) return RefuseFull(settings.MaxSessions);
    // Without max-sessions nothing depends on the count, so an unusable registry does not keep the
    // session out.
    if (place == PlaceResult::Unavailable && settings.MaxSessions > 0) return RefuseUncounted(why);
    return true;
}

void LeaveSession() { LeaveSessionPlace(); }

// Only tells of the end, by tones, entry and notice; ending the session is left to the caller, as
// EndLine does by turning the line into "EXIT".
void AnnounceSessionEnd(SessionEnd why)
{
    for (const SessionEndText& text : SessionEndTexts) {
        if (text.Why != why) continue;
        AlertThreeTimes();
        LogCounted(text.Entry, BoundOf(why), text.Unit);
        StdWriteLn();
        StdWriteLn();
        SayLine(text.Notice);
        return;
    }
}

// Clearing IdleWarned lets the idle warning come again after a later pause. The time limit runs on
// from the session's start, and its warning is not renewed.
void BoundsLineBegins()
{
    SessionState.IdleFromMs = MonotonicMs();
    SessionState.IdleWarned = false;
}

void BoundsKeyRead()
{
    BoundsLineBegins();
    NoteSessionKey();
}

// Ends are tested before warnings, so a late call that finds both due reports the end. A warning
// is marked as given when it is returned, so the caller must write it then. With an idle time of
// 300 seconds the warning is due 240 seconds after the last key and the end at 300.
BoundsEvent DueBoundsEvent()
{
    std::int64_t now = MonotonicMs();
    if (SessionState.LimitSeconds > 0 && now >= TimeEndMs()) return BoundsEvent::TimeEnd;
    if (SessionState.IdleSeconds > 0 && now >= IdleEndMs()) return BoundsEvent::IdleEnd;
    if (SessionState.LimitSeconds > 0 && !SessionState.TimeWarned &&
        now >= TimeEndMs() - LeadMs(SessionState.LimitSeconds)) {
        SessionState.TimeWarned = true;
        return BoundsEvent::TimeWarning;
    }
    if (SessionState.IdleSeconds > 0 && !SessionState.IdleWarned &&
        now >= IdleEndMs() - LeadMs(SessionState.IdleSeconds)) {
        SessionState.IdleWarned = true;
        return BoundsEvent::IdleWarning;
    }
    return BoundsEvent::None;
}

// The earliest moment at which DueBoundsEvent can have something new, or 0 when no bound is set.
// With a limit of 600 seconds and an idle time of 300, both counted from the same start, the
// candidates are 600, 540, 300 and 240 seconds, and 240 wins.
std::int64_t BoundsWakeAtMs()
{
    std::int64_t wake = 0;
    auto consider = [&wake](std::int64_t at) {
        if (wake == 0 || at < wake) wake = at;
    };
    if (SessionState.LimitSeconds > 0) {
        consider(TimeEndMs());
        // A warning already given must drop out: its moment is past and would stay the earliest,
        // hiding the end still to come.
        if (!SessionState.TimeWarned) consider(TimeEndMs() - LeadMs(SessionState.LimitSeconds));
    }
    if (SessionState.IdleSeconds > 0) {
        consider(IdleEndMs());
        if (!SessionState.IdleWarned) consider(IdleEndMs() - LeadMs(SessionState.IdleSeconds));
    }
    return wake;
}

void WriteBoundsWarning(BoundsEvent warning)
{
    char left[32];
    // Whatever is not the idle warning is worded as the time warning, so ends and None must not be
    // passed; ApplyBounds handles those itself.
    bool idle = warning == BoundsEvent::IdleWarning;
    Counted(SecondsUntil(idle ? IdleEndMs() : TimeEndMs()), Seconds, left, sizeof left);
    char text[Str::MaxLength + 1];
    if (idle)
        std::snprintf(text, sizeof text, "No key for a while: the session ends in %s unless a key is pressed.", left);
    else std::snprintf(text, sizeof text, "The session's time is nearly up: it ends in %s.", left);
    SayLine(text);
}

// Call it once per refused line, since each call counts. With a maximum of 3 the first call
// returns false, the second also announces the last chance, and the third returns true. With a
// maximum of 1 the first refusal ends the session without that notice.
bool RefusalEndsSession()
{
    if (SessionState.MaxRefusals <= 0) return false;
    ++SessionState.Refusals;
    if (SessionState.Refusals >= SessionState.MaxRefusals) return true;
    if (SessionState.Refusals == SessionState.MaxRefusals - 1) SayLine("One more refused command ends the session.");
    return false;
}

void SessionAtPrompt(const Str& directory)
{
    SessionFacts& facts = OwnSessionFacts();
    // Compared before the facts are overwritten: an empty Command means the session was already at
    // the prompt, so an empty line in an unchanged directory publishes nothing.
    bool same = facts.Command[0] == '\0' && directory.View() == facts.Directory;
    std::snprintf(facts.Directory, sizeof facts.Directory, "%.*s", int(directory.Size()), directory.Chars);
    facts.Command[0] = '\0';
    if (!same) PublishSession();
}

void SessionRunning(const Str& line)
{
    SessionFacts& facts = OwnSessionFacts();
    // The length is passed along, so the copy does not rely on a null byte after the line. Command
    // stays set until SessionAtPrompt empties it.
    std::snprintf(facts.Command, sizeof facts.Command, "%.*s", int(line.Size()), line.Chars);
    PublishSession();
}
