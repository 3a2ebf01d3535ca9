/*
 * Reads DOS text through a refillable buffer with one byte of look-ahead: PeekList shows the
 * current byte without consuming it, and Skip is valid only after a PeekList that did not return
 * ListAtEnd.
 */
#include "shell/ListFile.h"

#include "support/dos/DosPath.h"
#include "support/text/Ascii.h"

namespace {

void Fill(ListReader& in)
{
    std::size_t got = 0;
    in.Error = DosRead(in.File, in.Buffer, sizeof in.Buffer, got);
    in.Used = in.Error == 0 ? got : 0;
    in.Pos = 0;
    if (in.Used == 0) in.Ended = true;
}

void Skip(ListReader& in) { ++in.Pos; }

}  // namespace

bool OpenListFile(const Str& path, ListReader& in)
{
    DosResolved where;
    ResolveDosPath(path, where);
    if (where.Device != DosDevice::None && where.Device != DosDevice::Nul) return false;
    if (DosOpen(path, DosOpenMode::Read, in.File) != 0) return false;
    if (where.Device == DosDevice::Nul || DosIsDiskFile(in.File)) return true;
    // The file is already open here, so a refusal closes it; a caller closes only after true.
    DosClose(in.File);
    return false;
}

int PeekList(ListReader& in)
{
    if (in.Ended) return ListAtEnd;
    if (in.Pos == in.Used) Fill(in);
    if (in.Ended) return ListAtEnd;
    if (in.Buffer[in.Pos] == EndOfFileMark) in.Ended = true;
    return in.Ended ? ListAtEnd : in.Buffer[in.Pos];
}

ListEntry ReadListLine(ListReader& in, std::size_t& lineChars)
{
    ListEntry entry;
    lineChars = 0;
    int c = PeekList(in);
    while (c != ListAtEnd && c != '\r') {
        entry.Append(char(c));  // past 12 characters the rest is dropped
        ++lineChars;
        Skip(in);
        c = PeekList(in);
    }
    if (c == '\r') {
        Skip(in);
        // This look may refill the buffer, so a carriage return and line feed split between two
        // reads still make one line end.
        if (PeekList(in) == '\n') Skip(in);
    }
    return entry;
}

bool GivesEntry(const ListEntry& entry) { return entry.Size() >= 2 && entry.At(1) != ';'; }

int CloseListFile(ListReader& in) { return DosClose(in.File); }
