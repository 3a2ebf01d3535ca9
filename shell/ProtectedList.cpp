// The external protected-file list: read once at start-up into ShellState,
// through the list file's reader (ListFile.h), which says how the file is
// read. At most 50 entries are taken.
#include "log/ActivityLog.h"
#include "shell/ListFile.h"
#include "shell/Shell.h"
#include "shell/ShellState.h"
#include "support/dos/DosPath.h"
#include "support/system/RunError.h"

namespace {

constexpr const char* ListPlace = "LoadProtectedList";

// Reads the next line's entry; a read error is the run-time error report.
ListEntry ReadEntry(ListReader& in)
{
    std::size_t lineChars = 0;
    ListEntry entry = ReadListLine(in, lineChars);
    if (in.Error != 0) RunError(in.Error, ListPlace);
    return entry;
}

bool AtEnd(ListReader& in)
{
    bool end = PeekList(in) == ListAtEnd;
    if (in.Error != 0) RunError(in.Error, ListPlace);
    return end;
}

void CloseList(ListReader& in)
{
    int error = CloseListFile(in);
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
    if (!OpenListFile(AnchoredDosPath(path), in)) {
        LogOpenFailure(path);
        return;
    }
    while (!AtEnd(in)) {
        if (ShellState.ProtectedCount == MaxProtectedFiles) {
            CloseList(in);
            WriteLogEntry("External file list has more than 50 files, only 50 loaded");
            ShellState.ProtectedLoaded = true;
            return;
        }
        ListEntry entry = ReadEntry(in);
        if (GivesEntry(entry)) ShellState.ProtectedFiles[ShellState.ProtectedCount++] = entry;
    }
    ShellState.ProtectedLoaded = true;
    CloseList(in);
}
