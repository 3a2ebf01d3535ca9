// The external protected-file list: read once at start-up into ShellState.
//
// The file is DOS text: a carriage return ends a line and a line feed right
// after it belongs to that line end; a lone line feed is an ordinary
// character. The end-of-file mark 1Ah, or the physical end, ends the file
// wherever it stands. Each line gives at most its first 12 characters as an
// entry; ";" comments and entries under 2 characters give none; at most 50
// entries are taken.
//
// Of the devices, only NUL is read as a list (it reads nothing, so a list
// with no entries is in force). Any other device, and the empty name, which
// is standard input, is refused like a file that cannot be opened: reading
// the terminal, a serial line or the operator's typed input at start-up
// would hang the shell or swallow its commands.
#include <cstddef>

#include "log/ActivityLog.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/dos/DosFile.h"
#include "support/dos/DosPath.h"
#include "support/system/RunError.h"
#include "support/text/Ascii.h"

namespace {

constexpr const char* ListPlace = "LoadProtectedList";
constexpr int AtEnd = -1;

// Reads the list file through a fixed buffer, one byte at a time. Once the
// end or the end-of-file mark is met, it stays at the end.
struct ListReader {
    DosFile File;
    unsigned char Buffer[512];
    std::size_t Used = 0;
    std::size_t Pos = 0;
    bool Ended = false;

    int Peek()
    {
        if (Ended) return AtEnd;
        if (Pos == Used) Fill();
        if (Ended) return AtEnd;
        if (Buffer[Pos] == EndOfFileMark) Ended = true;
        return Ended ? AtEnd : Buffer[Pos];
    }
    void Skip() { ++Pos; }

    void Fill()
    {
        std::size_t got = 0;
        int error = DosRead(File, Buffer, sizeof Buffer, got);
        if (error != 0) RunError(error, ListPlace);
        Used = got;
        Pos = 0;
        if (got == 0) Ended = true;
    }
};

// Opens the list for reading; false when it cannot serve as a list.
bool OpenList(const Str& path, DosFile& file)
{
    DosResolved where;
    ResolveDosPath(path, where);
    if (where.Device != DosDevice::None && where.Device != DosDevice::Nul) return false;
    return DosOpen(path, DosOpenMode::Read, file) == 0;
}

// Reads one line's entry (up to 12 characters), then skips the rest of the
// line through its line end.
Text<ProtectedEntryChars> ReadEntry(ListReader& in)
{
    Text<ProtectedEntryChars> entry;
    int c = in.Peek();
    while (c != AtEnd && c != '\r') {
        entry.Append(char(c));  // past 12 characters the rest is dropped
        in.Skip();
        c = in.Peek();
    }
    if (c == '\r') {
        in.Skip();
        if (in.Peek() == '\n') in.Skip();
    }
    return entry;
}

bool GivesEntry(const Text<ProtectedEntryChars>& entry)
{
    return entry.Size() >= 2 && entry.At(1) != ';';
}

void CloseList(ListReader& in)
{
    int error = DosClose(in.File);
    if (error != 0) RunError(error, ListPlace);
}

void LogOpenFailure(const Str& path)
{
    Str text = "Unable to open file: ";
    text.Append(path);
    WriteLogEntry(text);
}

}  // namespace

void LoadProtectedList()
{
    ShellState.ProtectedLoaded = false;
    ShellState.ProtectedCount = 0;
    const Str path = ShellState.ExtListFileName;
    ListReader in;
    if (!OpenList(path, in.File)) {
        LogOpenFailure(path);
        return;
    }
    while (in.Peek() != AtEnd) {
        if (ShellState.ProtectedCount == MaxProtectedFiles) {
            CloseList(in);
            WriteLogEntry("External file list has more than 50 files, only 50 loaded");
            ShellState.ProtectedLoaded = true;
            return;
        }
        Text<ProtectedEntryChars> entry = ReadEntry(in);
        if (GivesEntry(entry)) ShellState.ProtectedFiles[ShellState.ProtectedCount++] = entry;
    }
    ShellState.ProtectedLoaded = true;
    CloseList(in);
}
