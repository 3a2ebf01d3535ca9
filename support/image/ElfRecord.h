// Where a named record lies in an ELF executable file that is not the
// running program (belkarn-admin edits the shell's configuration record in
// this way). The record's symbol is in the file's dynamic symbol table, which
// stripping keeps; its address is mapped to a file offset through the loaded
// segment that holds it, the same arithmetic as the running program's own.
#pragma once

#include <cstddef>
#include <cstdint>

// The file offset of the object symbol's bytes in the 64-bit little-endian
// ELF file open on fd, when the symbol is defined there with exactly bytes
// bytes, all of them in a loaded segment's file bytes. -1 when the file is
// not such an ELF file, has no such symbol, or is cut short.
std::int64_t ElfRecordOffset(int fd, const char* symbol, std::size_t bytes);
