// The allocation counter of HeapCount.h.
#include "tests/files/HeapCount.h"

#include <cstddef>

// The replacements below pass each request on to these; calling malloc itself there would recurse
// without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

namespace HeapCount {
bool Counting = false;
int Allocations = 0;
}  // namespace HeapCount

namespace {
void Count()
{
    if (HeapCount::Counting) ++HeapCount::Allocations;
}
}  // namespace

extern "C" void* malloc(std::size_t n)
{
    Count();
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t size)
{
    Count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t n)
{
    // Counts one even when the block shrinks or p is null; frees are not subtracted.
    Count();
    return __libc_realloc(p, n);
}
