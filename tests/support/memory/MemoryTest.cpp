// The dynamic memory area: first fit, splitting, merging on release, and
// the smaller area that tests use to run out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/memory/Memory.h"

namespace {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { AreaSetSize(DynamicAreaMaxBytes); }
    void TearDown() override { AreaSetSize(DynamicAreaMaxBytes); }
};

TEST_F(MemoryTest, BlocksAreDistinctAlignedAndWritable)
{
    void* a = AreaAllocate(528);
    void* b = AreaAllocate(528);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(std::max_align_t), 0u);
    auto* pa = static_cast<unsigned char*>(a);
    auto* pb = static_cast<unsigned char*>(b);
    EXPECT_TRUE(pa + 528 <= pb || pb + 528 <= pa);
    std::memset(a, 0xAA, 528);
    std::memset(b, 0x55, 528);
    EXPECT_EQ(pa[527], 0xAA);
    AreaRelease(a);
    AreaRelease(b);
}

TEST_F(MemoryTest, ReleaseMergesNeighboursBackIntoOneBlock)
{
    std::size_t whole = LargestFreeBlock();
    EXPECT_GT(whole, DynamicAreaMaxBytes - 64);
    void* a = AreaAllocate(1000);
    void* b = AreaAllocate(1000);
    void* c = AreaAllocate(1000);
    EXPECT_LT(LargestFreeBlock(), whole - 3000);
    // Freed out of order: the middle one first, then its neighbours.
    AreaRelease(b);
    AreaRelease(a);
    AreaRelease(c);
    EXPECT_EQ(LargestFreeBlock(), whole);
}

TEST_F(MemoryTest, FirstFitReusesAFreedHole)
{
    void* a = AreaAllocate(528);
    void* b = AreaAllocate(528);
    AreaRelease(a);
    EXPECT_EQ(AreaAllocate(100), a);
    AreaRelease(a);
    AreaRelease(b);
}

TEST_F(MemoryTest, ASmallAreaRunsOut)
{
    AreaSetSize(2000);
    EXPECT_LT(LargestFreeBlock(), 2000u);
    EXPECT_EQ(AreaAllocate(5000), nullptr);
    void* a = AreaAllocate(LargestFreeBlock());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LargestFreeBlock(), 0u);
    EXPECT_EQ(AreaAllocate(1), nullptr);
    // Resizing with a block in use would invalidate it: refused.
    AreaSetSize(DynamicAreaMaxBytes);
    EXPECT_EQ(LargestFreeBlock(), 0u);
    AreaRelease(a);
}

TEST_F(MemoryTest, ReleasingForeignOrTwiceFreedPointersChangesNothing)
{
    std::size_t whole = LargestFreeBlock();
    int local = 0;
    AreaRelease(&local);
    AreaRelease(nullptr);
    void* a = AreaAllocate(64);
    AreaRelease(a);
    AreaRelease(a);
    EXPECT_EQ(LargestFreeBlock(), whole);
}

}  // namespace
