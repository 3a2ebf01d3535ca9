// The activity log. Every entry opens the file, writes one line and closes
// it again, so no handle stays open between prompts, other programs may
// append to the same file in between, and a rotation (mv, or logrotate with
// create or copytruncate) needs no signal. Sessions on one log take turns:
// each entry holds the file's lock from the check for a stray end-of-file
// mark to the end of its write, all on the one descriptor that the open
// gave, and the file is never opened again by name in between. The path is
// resolved once and kept while it leads to the same file. Everything is
// built in fixed buffers: the shell allocates no memory.
#include "log/ActivityLog.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <syslog.h>

#include "support/dos/Clock.h"
#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"
#include "support/dos/DosShare.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/system/Sound.h"
#include "support/system/SysLog.h"
#include "support/text/Ascii.h"
#include "support/text/TextOps.h"

namespace {

constexpr const char* LogPlace = "WriteLogEntry";
constexpr int HeaderRuleChars = 68;
// How far back from the end of an existing log a stray end-of-file mark is
// looked for (other DOS programs leave one behind their last line).
constexpr std::int64_t EofMarkWindow = 128;
// How often the tail is read again when another program changes the file
// between the read and the cut.
constexpr int TailReads = 4;
// How long an entry waits for another holder of the log's lock. Sessions
// hold it for microseconds; a rotation run under flock(1) holds it while it
// copies. After that the entry is written without the lock (still in one
// write), so a program that keeps the lock can slow the sessions, never stop
// them.
constexpr int LockWaitMs = 2000;
// How often one entry may find the log renamed away after opening it, or
// created or freed by someone else after failing to, before it writes into
// the file it has, or waits between tries as for a refusal.
constexpr int MaxTries = 16;
// The wait before trying again when the log can be neither opened nor
// created for a reason that a rotation can cause for a moment (a new log
// that does not yet have its owner and mode, or none yet in a directory the
// account may not write), and how many such waits make the stop: about a
// second in all. A try costs a few lookups, so trying often is cheap.
constexpr int RetryPauseMs = 10;
constexpr int RetryPauses = 100;
// A missing log may be in the middle of a rotation: the rotator (logrotate's
// create) puts a new one in its place a moment after the rename, and a log
// created in between would be renamed away by it as a backup. So an entry
// that finds no log waits a little for that before it creates the log
// itself (50 ms, once per rotation, or before a run's first entry creates a
// new log; a caller never notices).
constexpr int VanishedPauseMs = 5;
constexpr int VanishedPauses = 10;
// TryEntry's answers besides 0 and DOS errors: the log was renamed away
// between its open and its lock (the entry goes to the log that now has the
// name), or it is missing (see above).
constexpr int LogRotated = -1;
constexpr int LogVanished = -2;

// The stop when the log can be neither found nor created: the three lines
// of DOS days, always, then the reason on a line of its own (its text around
// the log's path), and whether the reason may pass if the entry waits.
struct LogStop {
    DosRefusal Why;
    bool Waits;
    const char* Before;
    const char* After;
};

constexpr const char* StopLines[3] = {"Unable to Create a log file! Probably an improper drive",
                                      "was specified, or an invalid path. Enter \"NUL\" as the log",
                                      "file if you wish not to have a log file. Program is halting."};

constexpr LogStop LogStops[] = {
    {DosRefusal::Unknown, false, "The log file ", " can be neither opened nor created."},
    // Nothing refuses, yet the log can be neither opened nor created:
    // rotations renaming it away again and again.
    {DosRefusal::Nothing, true, "The log file ", " could be neither opened nor created, though nothing refuses it."},
    {DosRefusal::ReadOnlyDrive, false, "The log file ", " lies on a drive that is mounted read-only."},
    {DosRefusal::ReadOnlyFile, true, "The log file ", " is a read-only file."},
    {DosRefusal::FileNotPermitted, true, "This account may not write to the log file ", "."},
    {DosRefusal::DirectoryRefuses, true, "The directory of the log file ",
     " takes no new file (read-only, or this account may not add one)."},
    {DosRefusal::NoDirectory, false, "The directory of the log file ", " does not exist."},
    {DosRefusal::OtherDrive, false, "The log file ", " is not on drive C:, the only drive."},
    {DosRefusal::IsDirectory, false, "The log file ", " is a directory."},
    {DosRefusal::BadName, false, "The log file ", " holds * or ?, which no file name can."},
};

// The file the log is bound to, its host resolution kept between entries,
// the session's identity for the system log when entries go there too, and
// a test's step hook.
struct LogStateRecord {
    DosKeptPath File;
    bool ToSyslog = false;
    char Identity[256] = {};
    LogStepHook StepHook = nullptr;
};

LogStateRecord LogState;

// Room for the header (three lines of at most 255 characters plus line
// ends) and the entry line: the first entry of a new file goes out in the
// same write as the header, so a concurrent appender cannot split them.
constexpr std::size_t WriteBufferBytes = 4 * (255 + 3);

struct WriteBuffer {
    char Bytes[WriteBufferBytes];
    std::size_t Used = 0;

    void Add(std::string_view s)
    {
        for (char c : s)
            if (Used < WriteBufferBytes) Bytes[Used++] = c;
    }
    void AddLine(std::string_view s)
    {
        Add(s);
        Add("\r\n");
    }
};

// Exactly width characters: a shorter text right-aligned after fill
// characters, a longer one cut to its first width characters.
Str LeftPad(const Str& text, int width, char fill)
{
    Str out;
    for (int i = int(text.Size()); i < width; ++i) out.Append(fill);
    out.Append(text);
    return LeftChars(width, out);
}

Str TwoDigits(int value) { return LeftPad(IntToText(value), 2, '0'); }

// "DD-Mon-YY HH:MM  text", cut to 255 characters. The time is read before
// the date; the month's abbreviation comes from the long date's month name.
Str EntryLine(const Str& text)
{
    DosTime time = GetTime();
    DosDate date = GetDate();
    Str month = LeftChars(3, TakeWords(2, 1, LongDate()));
    Str line = TwoDigits(date.Day);
    line.Append('-');
    line.Append(month);
    line.Append('-');
    line.Append(RightChars(2, IntToText(date.Year)));
    line.Append(' ');
    line.Append(TwoDigits(time.Hour));
    line.Append(':');
    line.Append(TwoDigits(time.Minute));
    line.Append("  ");
    line.Append(text);
    return line;
}

void StepReached(LogStep step)
{
    if (LogState.StepHook != nullptr) LogState.StepHook(step);
}

void AddHeader(WriteBuffer& out)
{
    Str rule;
    for (int i = 0; i < HeaderRuleChars; ++i) rule.Append('-');
    Str created = "Belkarn by Quendry - Log created ";
    created.Append(LongDate());
    out.AddLine(rule.View());
    out.AddLine(created.View());
    rule.Append('\n');  // the header's last line carries an extra line feed
    out.AddLine(rule.View());
}

void Check(int error)
{
    if (error != 0) RunError(error, LogPlace);
}

// Where the stray mark stands among the count bytes of the tail: the first
// end-of-file mark after the tail's last line feed, or -1. A mark with a
// finished line after it stands inside the text, not at its end; cutting
// there would delete that line, which may be an entry a session finished.
std::int64_t StrayMarkAt(const char* tail, std::size_t count)
{
    std::size_t from = count;
    while (from > 0 && tail[from - 1] != '\n') --from;
    for (std::size_t i = from; i < count; ++i)
        if (tail[i] == EndOfFileMark) return std::int64_t(i);
    return -1;
}

// Cuts the log at an end-of-file mark that another program left at its end
// (the DOS convention), so that the new entry follows the old text directly.
// The lock keeps other sessions out; another program may still append or
// cut meanwhile, so the cut is made only while the file is as it was read.
// Returns the size the log has now.
std::int64_t CutStrayMark(DosFile& file)
{
    std::int64_t size = 0;
    for (int i = 0; i < TailReads; ++i) {
        Check(DosFileSize(file, size));
        std::int64_t start = size > EofMarkWindow ? size - EofMarkWindow : 0;
        char tail[EofMarkWindow];
        std::size_t got = 0;
        Check(DosReadAt(file, start, tail, std::size_t(size - start), got));
        std::int64_t mark = StrayMarkAt(tail, got);
        if (mark < 0 && got == std::size_t(size - start)) return size;
        std::int64_t now = 0;
        Check(DosFileSize(file, now));
        if (now != size) continue;
        if (mark < 0) return size;
        Check(DosTruncate(file, start + mark));
        return start + mark;
    }
    return size;
}

// One try at the entry on an existing log: 0 once the entry is in it, or
// LogRotated when the file was renamed away after it was opened (only while
// mayReopen; later tries write into the file they have). A log that exists
// but holds nothing (made with touch, or by a rotator's create) gets the
// header before the entry, as a new one does: there is nothing in it to lose.
int AppendEntry(DosFile& file, const Str& line, bool mayReopen)
{
    StepReached(LogStep::Opened);
    // A lock still held after the wait, or a file system without locks,
    // leaves the entry to its one write alone.
    DosLockFile(file, LockWaitMs);
    if (mayReopen && !DosStillNamed(LogState.File, file)) {
        DosClose(file);
        return LogRotated;
    }
    std::int64_t size = CutStrayMark(file);
    WriteBuffer out;
    if (size == 0 && file.Device == DosDevice::None) AddHeader(out);
    out.AddLine(line.View());
    Check(DosAppendWhole(file, out.Bytes, out.Used));
    Check(DosClose(file));
    return DosOk;
}

// A new log appears with its header and first entry already in it, so an
// appender in another program can neither come between them nor be written
// over. A disk that fills up while the new log is written is the run-time
// error, and leaves no log behind. Returns 0 or why it could not be created
// (5 also when another program created it meanwhile).
int CreateWithEntry(const Str& line)
{
    WriteBuffer out;
    AddHeader(out);
    out.AddLine(line.View());
    int error = DosCreateWhole(LogState.File.Path, out.Bytes, out.Used);
    if (error == DosDiskWriteError) RunError(error, LogPlace);
    return error;
}

// One try: opening the log is its existence test, and the entry then goes
// through that one descriptor. Returns 0, LogRotated, LogVanished (only
// while mayWait), or the error that kept the log from being opened or
// created.
int TryEntry(const Str& line, bool mayReopen, bool mayWait)
{
    DosFile file;
    int error = DosOpenKept(LogState.File, DosOpenMode::ReadAppend, file);
    if (error == DosOk) return AppendEntry(file, line, mayReopen);
    if (error != DosFileNotFound) return error;
    if (mayWait) return LogVanished;
    return CreateWithEntry(line);
}

const LogStop& StopFor(DosRefusal why)
{
    for (const LogStop& stop : LogStops)
        if (stop.Why == why) return stop;
    return LogStops[0];
}

[[noreturn]] void StopForLog(const Str& reason)
{
    AlertThreeTimes();
    for (const char* text : StopLines) {
        StdWrite(text);
        StdWriteLn();
    }
    StdWrite(reason);
    StdWriteLn();
    EndProgram(0);
}

Str StopReason(const LogStop& stop)
{
    Str reason = stop.Before;
    reason.Append(LogState.File.Path);
    reason.Append(stop.After);
    return reason;
}

// Every descriptor the program may have is taken, so no file opens: not a
// fault of the drive or the path, and nothing here will free one.
[[noreturn]] void StopForDescriptors()
{
    Str reason = "The log file cannot be opened: the open-file limit";
    int limit = DosFileHandleLimit();
    if (limit >= 0) {
        reason.Append(" of ");
        reason.Append(IntToText(limit));
    }
    reason.Append(" is too low.");
    StopForLog(reason);
}

// What one entry has tried so far.
struct EntryTries {
    int Reopens = 0;   // opened again after a rename, or at once after a failure nothing explains
    int Pauses = 0;    // waits for a refusal that a rotation may lift
    int Vanished = 0;  // waits in a row for a rotator to create the missing log
};

// After a try that did not write the entry: waits as its answer asks, or
// stops the program. The log is created only once it has been missing for
// the whole wait for a rotator without a break; a log found meanwhile (and
// rotated away again) gives the next wait for a refusal its whole time too.
void BeforeNextTry(int error, EntryTries& tries)
{
    if (error == LogVanished) {
        ++tries.Vanished;
        StepReached(LogStep::Missing);
        Pause(VanishedPauseMs);
        return;
    }
    tries.Vanished = 0;
    if (error == LogRotated) {
        ++tries.Reopens;
        tries.Pauses = 0;
        return;
    }
    if (error == DosTooManyOpenFiles) StopForDescriptors();
    DosRefusal why = DosWhyRefused(LogState.File.Path);
    if (why == DosRefusal::Nothing && tries.Reopens++ < MaxTries) return;
    const LogStop& stop = StopFor(why);
    if (!stop.Waits || tries.Pauses++ == RetryPauses) StopForLog(StopReason(stop));
    Pause(RetryPauseMs);
}

}  // namespace

void BindActivityLog(const Str& path) { DosKeepPath(LogState.File, path); }

// Made whole (DosCreateWhole), so a log another program makes meanwhile is
// left as it is.
void MakeActivityLogAhead()
{
    DosResolved where;
    if (ResolveDosPath(LogState.File.Path, where) != DosFileNotFound || where.Device != DosDevice::None) return;
    WriteBuffer out;
    AddHeader(out);
    DosCreateWhole(LogState.File.Path, out.Bytes, out.Used);
}

// A log renamed away between the open and the lock is opened again by its
// name; one that is missing is created afresh with its header, after a
// moment in which a rotator may create it. A log that can be neither opened nor
// created gets the stop for its reason, after waiting a little where a
// rotation may be half-way through.
void WriteLogEntry(const Str& text)
{
    if (LogState.ToSyslog) {
        char entry[Str::MaxLength + 1];
        std::memcpy(entry, text.Chars, text.Size());
        entry[text.Size()] = '\0';
        SysLogSend(LOG_INFO, LogState.Identity, ": ", entry);
    }
    Str line = EntryLine(text);
    EntryTries tries;
    for (;;) {
        int error = TryEntry(line, tries.Reopens < MaxTries, tries.Vanished < VanishedPauses);
        if (error == DosOk) return;
        BeforeNextTry(error, tries);
    }
}

void LogToSyslogToo(const char* identity)
{
    std::size_t n = std::strlen(identity);
    if (n >= sizeof LogState.Identity) n = sizeof LogState.Identity - 1;
    std::memcpy(LogState.Identity, identity, n);
    LogState.Identity[n] = '\0';
    LogState.ToSyslog = true;
}

void SetLogStepHook(LogStepHook hook) { LogState.StepHook = hook; }

void SyslogOnlyEntry(const char* text)
{
    if (LogState.ToSyslog) SysLogSend(LOG_INFO, LogState.Identity, ": ", text);
}
