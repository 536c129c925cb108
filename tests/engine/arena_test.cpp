// The memory pool's edge cases.
#include <gtest/gtest.h>

#include "client/engine/arena.h"

TEST(Arena, AllocBeforeReserveGivesNull) {
  Arena a;
  EXPECT_EQ(a.Alloc(4), nullptr);
}

TEST(Arena, PiecesAreRoundedToFourAndZeroFilled) {
  Arena a;
  ASSERT_EQ(a.Reserve(64), 1);
  // Dirties the block so that the zero check below shows that Alloc clears the memory itself.
  a.base[0] = 0x55;
  // A request for zero bytes gives the current position and uses nothing, so the next piece starts
  // at the same address.
  u8* zero = static_cast<u8*>(a.Alloc(0));
  EXPECT_EQ(zero, a.base);
  EXPECT_EQ(a.used, 0u);
  u8* five = static_cast<u8*>(a.Alloc(5));
  EXPECT_EQ(five, a.base);
  EXPECT_EQ(a.used, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(five[i], 0) << i;
  EXPECT_EQ(static_cast<u8*>(a.Alloc(1)), a.base + 8);
  EXPECT_EQ(a.next, a.base + a.used);
  a.Release();
}

TEST(Arena, AllocPastCapacityLeavesPoolUnchanged) {
  Arena a;
  ASSERT_EQ(a.Reserve(10), 1);
  EXPECT_EQ(a.capacity, 12u);
  ASSERT_NE(a.Alloc(8), nullptr);
  u8* next = a.next;
  // Five bytes round up to eight but only four are left. The request for four then fits exactly
  // and fills the pool.
  EXPECT_EQ(a.Alloc(5), nullptr);
  EXPECT_EQ(a.used, 8u);
  EXPECT_EQ(a.next, next);
  EXPECT_NE(a.Alloc(4), nullptr);
  EXPECT_EQ(a.Alloc(1), nullptr);
  // Rounding this size up to a multiple of four would wrap to zero in 32 bits, yet it must still
  // be refused.
  EXPECT_EQ(a.Alloc(0xFFFFFFFFu), nullptr);
  a.Release();
}

TEST(Arena, ReserveReleasesTheHeldBlockFirst) {
  Arena a;
  ASSERT_EQ(a.Reserve(16), 1);
  a.Alloc(16);
  ASSERT_EQ(a.Reserve(32), 1);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.capacity, 32u);
  EXPECT_EQ(a.held, 1u);
  a.Release();
  EXPECT_EQ(a.held, 0u);
  EXPECT_EQ(a.base, nullptr);
  a.Release();  // without a block: nothing happens
  EXPECT_EQ(a.capacity, 0u);
}
