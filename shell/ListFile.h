// The protected-file list's file, read as the shell reads it: DOS text in
// which a carriage return ends a line and a line feed right after it belongs
// to that line end (a lone line feed is an ordinary character), and the
// end-of-file mark 1Ah, or the physical end, ends the file wherever it
// stands. Each line gives at most its first 12 characters as an entry; ";"
// comments and entries under 2 characters give none. The shell loads the
// list through it, and belkarn-admin checks an operator's list with it.
#pragma once

#include <cstddef>

#include "shell/ShellState.h"
#include "support/dos/DosFile.h"

using ListEntry = Text<ProtectedEntryChars>;

// Reads the list file through a fixed buffer, one byte at a time. Once the
// end, the end-of-file mark or a read error is met, it stays at the end; a
// read error is kept in Error (0 when none).
struct ListReader {
    DosFile File;
    unsigned char Buffer[512];
    std::size_t Used = 0;
    std::size_t Pos = 0;
    bool Ended = false;
    int Error = 0;
};

constexpr int ListAtEnd = -1;

// Opens the list at the DOS path for reading; false when it cannot serve as
// a list. Of the devices only NUL can (it reads nothing, so a list with no
// entries is in force): any other device, and the empty name, which is
// standard input, would hang the shell or swallow its commands. A FIFO, a
// socket or a device node under a file's name cannot either: what it reads
// is whatever its other side sends (an end at once, taken for an empty
// list, or a wait for ever), never a list the operator wrote.
bool OpenListFile(const Str& path, ListReader& in);

// The next byte, or ListAtEnd.
int PeekList(ListReader& in);

// Reads one line's entry (up to 12 characters), then skips the rest of the
// line through its line end. lineChars tells how many characters the whole
// line had, its line end not counted.
ListEntry ReadListLine(ListReader& in, std::size_t& lineChars);

// Whether a line's entry counts: 2 characters or more, and no ";" first.
bool GivesEntry(const ListEntry& entry);

// Closes the file; 0 or a DOS error number.
int CloseListFile(ListReader& in);
