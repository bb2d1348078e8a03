#include "map/assembly/cells/memory_pools.h"

#include <cstdio>
#include <new>

#include "map/core/fatal.h"
#include "map/chartdata/chart_services.h"

MemoryPools Pools;

namespace {
constexpr uint32_t kPoolAlignment = 8;
}

void* PoolAlloc(uint32_t size, int k) {
  if (k < 0 || k >= kPoolCount) {
    std::printf("PoolAlloc: no pool %d\n", k);
    FatalExit();
  }
  // A zero-byte request still takes room, so that it never leaves a fresh
  // pool without a current block (used 0 means "no block").
  uint64_t n = size == 0 ? kPoolAlignment : (uint64_t{size} + kPoolAlignment - 1) / kPoolAlignment * kPoolAlignment;
  if (n >= kPoolBlockSize) {
    std::printf("PoolAlloc: a request of %u bytes does not fit a pool block\n", size);
    FatalExit();
  }
  MemoryPool& pool = Pools.pools[k];
  if (pool.used == 0 || pool.used + n >= kPoolBlockSize) {
    // The tail of the old block, if any, is abandoned.
    pool.used = 0;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kPoolBlockSize]);
    if (!block) ChartError("Out of memory\n");
    pool.base = block.get();
    pool.blocks.push_back(std::move(block));
  }
  void* result = pool.base + pool.used;
  pool.used += static_cast<uint32_t>(n);
  return result;
}

void ReleasePools() { Pools = MemoryPools{}; }
