// The activity log. Every entry finds the file anew, opens it, writes one
// line and closes it again, so no handle stays open between prompts and
// other programs may append to the same file in between. Everything is built
// in fixed buffers: the shell allocates no memory.
#include "log/ActivityLog.h"

#include <cstddef>
#include <cstdint>

#include "support/dos/Clock.h"
#include "support/dos/DosError.h"
#include "support/dos/DosFile.h"
#include "support/system/Console.h"
#include "support/system/RunError.h"
#include "support/system/Sound.h"
#include "support/text/Ascii.h"
#include "support/text/TextOps.h"

namespace {

constexpr const char* LogPlace = "WriteLogEntry";
constexpr int HeaderRuleChars = 68;
// How far back from the end of an existing log a stray end-of-file mark is
// looked for (other DOS programs leave one behind their last line).
constexpr std::int64_t EofMarkWindow = 128;

constexpr const char* CreateFailureLines[3] = {
    "Unable to Create a log file! Probably an improper drive",
    "was specified, or an invalid path. Enter \"NUL\" as the log",
    "file if you wish not to have a log file. Program is halting.",
};

// The file the log is bound to.
struct LogStateRecord {
    Str Path;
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

// Reads exactly count bytes, or stops with the short-read error.
void ReadExactly(DosFile& file, char* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        std::size_t got = 0;
        Check(DosRead(file, buffer + done, count - done, got));
        if (got == 0) RunError(DosDiskReadError, LogPlace);
        done += got;
    }
}

// Cuts a disk file at the first end-of-file mark among its last 128 bytes,
// so that a new entry follows the old text directly.
void CutAtEofMark(const Str& path)
{
    DosFile file;
    Check(DosOpen(path, DosOpenMode::ReadWrite, file));
    std::int64_t size = 0;
    Check(DosFileSize(file, size));
    std::int64_t start = size > EofMarkWindow ? size - EofMarkWindow : 0;
    char tail[EofMarkWindow];
    std::size_t count = std::size_t(size - start);
    Check(DosSeek(file, start));
    ReadExactly(file, tail, count);
    for (std::size_t i = 0; i < count; ++i) {
        if (tail[i] == EndOfFileMark) {
            Check(DosTruncate(file, start + std::int64_t(i)));
            break;
        }
    }
    Check(DosClose(file));
}

// Writes the bytes with one write. A write cut short (a full disk, a file
// size limit) is taken back to the length the file had before, so no part of
// an entry stays behind for the next one to be glued to; then the run-time
// error report.
void WriteWhole(DosFile& file, const WriteBuffer& out)
{
    std::int64_t before = 0;
    bool sized = file.Device == DosDevice::None && DosFileSize(file, before) == 0;
    int error = DosWrite(file, out.Bytes, out.Used);
    if (error == 0) return;
    std::int64_t after = 0;
    if (sized && DosFileSize(file, after) == 0 && after > before && after < before + std::int64_t(out.Used))
        DosTruncate(file, before);
    RunError(error, LogPlace);
}

void AppendEntry(const Str& path, const Str& line)
{
    DosFile file;
    Check(DosOpen(path, DosOpenMode::Append, file));
    // The append handle writes at the end as it stands at each write, so a
    // cut made through a second handle is seen. Devices are never examined.
    if (file.Device == DosDevice::None) CutAtEofMark(path);
    WriteBuffer out;
    out.AddLine(line.View());
    WriteWhole(file, out);
    Check(DosClose(file));
}

[[noreturn]] void StopForUncreatableLog()
{
    AlertThreeTimes();
    for (const char* text : CreateFailureLines) {
        StdWrite(text);
        StdWriteLn();
    }
    EndProgram(0);
}

// A new log appears with its header and first entry already in it, so an
// appender in another program can neither come between them nor be written
// over. When another program created the log in the meantime, the entry is
// appended to that file instead of halting; a disk that fills up while the
// new log is written is the run-time error, and leaves no log behind.
void CreateWithEntry(const Str& path, const Str& line)
{
    WriteBuffer out;
    AddHeader(out);
    out.AddLine(line.View());
    int error = DosCreateWhole(path, out.Bytes, out.Used);
    if (error == 0) return;
    if (FileExists(path)) {
        AppendEntry(path, line);
        return;
    }
    if (error == DosDiskWriteError) RunError(error, LogPlace);
    StopForUncreatableLog();
}

}  // namespace

void BindActivityLog(const Str& path) { LogState.Path = path; }

void WriteLogEntry(const Str& text)
{
    Str line = EntryLine(text);
    const Str& path = LogState.Path;
    if (FileExists(path))
        AppendEntry(path, line);
    else
        CreateWithEntry(path, line);
}
