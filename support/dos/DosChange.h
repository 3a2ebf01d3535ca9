// Changing the drive's directories: deleting and renaming files, making and
// removing directories. Each acts on an entry of a directory that the path
// layer resolved (or a scan listed), through a descriptor of that directory
// checked to lie inside the drive, so a link put in the way since the name
// was resolved cannot take the change elsewhere. DOS's read-only rule holds
// even for root: a file with no write bit is not deleted, and a directory
// with no write bit takes no new entries and loses none (5).
// Every call returns 0 or a DOS error number.
#pragma once

#include "support/text/Text.h"

// Deletes the file name (as the host spells it) of the host directory
// dirHost: 2 missing, 5 a directory, a read-only file or directory.
int DosDeleteFile(const char* dirHost, const char* name);

// Renames the entry oldName of dirHost to newName in the same directory,
// never replacing an entry: 80 when newName is taken, 5 read-only directory.
int DosRenameFile(const char* dirHost, const char* oldName, const char* newName);

// Makes the directory named by the DOS path (its new name in lower case):
// 5 when the name is taken or the parent is read-only, 3 no such parent.
int DosMakeDir(const Str& dosPath);

// Removes the empty directory named by the DOS path: 3 when it is no
// directory, 16 for the root, the current directory or one holding it, or
// one that is not empty, 5 when its parent is read-only.
int DosRemoveDir(const Str& dosPath);
