// The program's own executable and the configuration record inside it.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads /proc/self/exe once (call at start-up): the path of the running
// executable and the file offset of the record at address recordAddress.
// Returns false when the record's place cannot be found.
bool SelfExeStartup(const void* recordAddress);

const char* SelfExePath();
std::int64_t SelfExeRecordOffset();

// Writes bytes over the record in a copy of the executable beside it, flushes
// it, keeps its mode and owner, renames it over the original and flushes the
// directory. Returns 0 or a DOS error number (5 not writable, 101 short write
// or full disk); on failure the old file is whole.
int SelfExeWriteRecord(const void* bytes, std::size_t count);
