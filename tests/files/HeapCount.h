// Counting heap allocations for the checks that shell mode allocates
// nothing: malloc, calloc and realloc are replaced for the whole process
// (glibc's own internal calls, such as opendir's, come here too) and counted
// while Counting is true. Link HeapCount.cpp into the check's executable;
// the sanitizers' own allocator does not allow it.
#pragma once

namespace HeapCount {
extern bool Counting;
extern int Allocations;
}  // namespace HeapCount
