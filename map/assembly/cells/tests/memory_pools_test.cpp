#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "map/assembly/cells/memory_pools.h"
#include "platform/tests/capture.h"

namespace {

uintptr_t Addr(void* p) { return reinterpret_cast<uintptr_t>(p); }

class MemoryPoolsTest : public testing::Test {
 protected:
  void SetUp() override { ReleasePools(); }
  void TearDown() override { ReleasePools(); }
};

TEST_F(MemoryPoolsTest, BumpsWithinABlockAndKeepsPoolsApart) {
  void* a = PoolAlloc(16, kPoolChainRecords);
  void* b = PoolAlloc(16, kPoolChainRecords);
  EXPECT_EQ(Addr(b) - Addr(a), 16u);
  EXPECT_EQ(Pools.pools[0].blocks.size(), 1u);
  EXPECT_EQ(Pools.pools[0].used, 32u);
  // Element graph parts are 42 bytes; the next one stays 8-byte aligned.
  void* g1 = PoolAlloc(42, kPoolGraphParts);
  void* g2 = PoolAlloc(42, kPoolGraphParts);
  EXPECT_EQ(Addr(g2) - Addr(g1), 48u);
  EXPECT_EQ(Addr(g2) % 8, 0u);
  // Every pool, the sixth included, starts its own block.
  for (int k = 3; k < kPoolCount; ++k) {
    void* p = PoolAlloc(8, k);
    EXPECT_EQ(Pools.pools[k].base, p);
    EXPECT_EQ(Pools.pools[k].blocks.size(), 1u);
  }
  EXPECT_TRUE(Pools.pools[1].blocks.empty());
  // The bytes are usable over their whole length.
  std::memset(g2, 0xAB, 42);
}

TEST_F(MemoryPoolsTest, ARequestEndingAtTheBlockEndStartsANewBlock) {
  PoolAlloc(kPoolBlockSize - 4096, 1);
  unsigned char* first = Pools.pools[1].base;
  // 4096 more would end exactly at the block end: not served from it.
  void* p = PoolAlloc(4096, 1);
  ASSERT_EQ(Pools.pools[1].blocks.size(), 2u);
  EXPECT_NE(Pools.pools[1].base, first);
  EXPECT_EQ(p, Pools.pools[1].base);
  EXPECT_EQ(Pools.pools[1].used, 4096u);
  // One byte less fits the old block's tail in a fresh start.
  ReleasePools();
  PoolAlloc(kPoolBlockSize - 4096, 1);
  void* q = PoolAlloc(4088, 1);
  EXPECT_EQ(Pools.pools[1].blocks.size(), 1u);
  EXPECT_EQ(Addr(q) - Addr(Pools.pools[1].base), kPoolBlockSize - 4096);
}

TEST_F(MemoryPoolsTest, AZeroByteRequestStillGivesThePoolABlock) {
  void* a = PoolAlloc(0, 0);
  void* b = PoolAlloc(16, 0);
  EXPECT_EQ(Pools.pools[0].blocks.size(), 1u);
  EXPECT_EQ(Addr(b) - Addr(a), 8u);
}

TEST_F(MemoryPoolsTest, RequestsTheBlocksCannotHoldEndTheRun) {
  for (auto [size, pool] : {std::pair<uint32_t, int>{kPoolBlockSize, 0}, {kPoolBlockSize - 3, 0}, {16, 6}, {16, -1}}) {
    const testutil::Outcome o = testutil::CaptureRun([&, size = size, pool = pool] { PoolAlloc(size, pool); });
    EXPECT_EQ(o.exitCode, 1) << size << " " << pool;
  }
  EXPECT_TRUE(Pools.pools[0].blocks.empty());
}

}  // namespace
