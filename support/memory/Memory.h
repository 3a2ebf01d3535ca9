// The program's dynamic memory area: at most 100000 bytes, used only by the
// configuration mode (field records, saved screens). The shell allocates none.
#pragma once

#include <cstddef>

constexpr std::size_t DynamicAreaMaxBytes = 100000;

// Size in bytes of the largest block that could be allocated now.
std::size_t LargestFreeBlock();

// Allocates bytes from the area; nullptr when no free block is large enough.
void* AreaAllocate(std::size_t bytes);
void AreaRelease(void* block);

// Test seam: gives the area a smaller size (only while nothing is allocated).
void AreaSetSize(std::size_t bytes);
