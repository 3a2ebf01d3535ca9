// The dynamic memory area: one static arena carved by a first-fit free list.
// Every block, free or in use, starts with a header that holds its whole size
// (header included); free blocks also link to the next free block, kept in
// address order so that neighbours can be merged again on release. Nothing
// here calls the host allocator.
#include "support/memory/Memory.h"

#include <cstdint>

namespace {

struct BlockHeader {
    std::size_t Bytes;  // whole block, header included
    BlockHeader* NextFree;
};

constexpr std::size_t BlockAlign = 16;
constexpr std::size_t HeaderBytes = (sizeof(BlockHeader) + BlockAlign - 1) / BlockAlign * BlockAlign;

struct MemoryAreaStateRecord {
    alignas(BlockAlign) unsigned char Arena[DynamicAreaMaxBytes];
    std::size_t AreaBytes = 0;
    std::size_t BlocksInUse = 0;
    BlockHeader* FreeList = nullptr;
    bool Ready = false;
};

MemoryAreaStateRecord MemoryAreaState;

std::size_t RoundUp(std::size_t bytes) { return (bytes + BlockAlign - 1) / BlockAlign * BlockAlign; }

// Makes the whole area (of the given size, cut to whole alignment units)
// one free block.
void ResetArea(std::size_t bytes)
{
    if (bytes > DynamicAreaMaxBytes) bytes = DynamicAreaMaxBytes;
    bytes = bytes / BlockAlign * BlockAlign;
    MemoryAreaState.AreaBytes = bytes;
    MemoryAreaState.BlocksInUse = 0;
    MemoryAreaState.Ready = true;
    if (bytes < HeaderBytes + BlockAlign) {
        MemoryAreaState.FreeList = nullptr;
        return;
    }
    MemoryAreaState.FreeList = reinterpret_cast<BlockHeader*>(MemoryAreaState.Arena);
    MemoryAreaState.FreeList->Bytes = bytes;
    MemoryAreaState.FreeList->NextFree = nullptr;
}

void EnsureReady()
{
    if (!MemoryAreaState.Ready) ResetArea(DynamicAreaMaxBytes);
}

unsigned char* EndOf(BlockHeader* block) { return reinterpret_cast<unsigned char*>(block) + block->Bytes; }

bool InArena(const void* p)
{
    auto* b = static_cast<const unsigned char*>(p);
    return b >= MemoryAreaState.Arena + HeaderBytes && b < MemoryAreaState.Arena + MemoryAreaState.AreaBytes;
}

// Merges block with the free block that follows it when they touch.
void MergeWithNext(BlockHeader* block)
{
    BlockHeader* next = block->NextFree;
    if (next != nullptr && EndOf(block) == reinterpret_cast<unsigned char*>(next)) {
        block->Bytes += next->Bytes;
        block->NextFree = next->NextFree;
    }
}

}  // namespace

std::size_t LargestFreeBlock()
{
    EnsureReady();
    std::size_t largest = 0;
    for (BlockHeader* b = MemoryAreaState.FreeList; b != nullptr; b = b->NextFree)
        if (b->Bytes - HeaderBytes > largest) largest = b->Bytes - HeaderBytes;
    return largest;
}

void* AreaAllocate(std::size_t bytes)
{
    EnsureReady();
    if (bytes == 0) bytes = 1;
    if (bytes > DynamicAreaMaxBytes) return nullptr;
    std::size_t need = HeaderBytes + RoundUp(bytes);
    BlockHeader** link = &MemoryAreaState.FreeList;
    for (BlockHeader* b = MemoryAreaState.FreeList; b != nullptr; link = &b->NextFree, b = b->NextFree) {
        if (b->Bytes < need) continue;
        if (b->Bytes - need >= HeaderBytes + BlockAlign) {
            // Split: the tail stays free in b's place in the list.
            auto* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<unsigned char*>(b) + need);
            rest->Bytes = b->Bytes - need;
            rest->NextFree = b->NextFree;
            b->Bytes = need;
            *link = rest;
        } else {
            *link = b->NextFree;
        }
        b->NextFree = nullptr;
        ++MemoryAreaState.BlocksInUse;
        return reinterpret_cast<unsigned char*>(b) + HeaderBytes;
    }
    return nullptr;
}

void AreaRelease(void* block)
{
    if (block == nullptr || !MemoryAreaState.Ready || !InArena(block)) return;
    auto* b = reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - HeaderBytes);
    BlockHeader* prev = nullptr;
    BlockHeader* next = MemoryAreaState.FreeList;
    while (next != nullptr && next < b) {
        prev = next;
        next = next->NextFree;
    }
    if (next == b || (prev != nullptr && EndOf(prev) > reinterpret_cast<unsigned char*>(b))) return;  // already free
    b->NextFree = next;
    if (prev == nullptr) MemoryAreaState.FreeList = b;
    else prev->NextFree = b;
    MergeWithNext(b);
    if (prev != nullptr) MergeWithNext(prev);
    if (MemoryAreaState.BlocksInUse > 0) --MemoryAreaState.BlocksInUse;
}

void AreaSetSize(std::size_t bytes)
{
    EnsureReady();
    if (MemoryAreaState.BlocksInUse != 0) return;  // blocks handed out stay valid
    ResetArea(bytes);
}
