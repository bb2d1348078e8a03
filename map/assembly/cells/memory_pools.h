// Map's bump pools: the records the per-cell passes hand to the cartridge
// writer live until the cartridge is written and are never freed one by one,
// so they come from six pools of 10 MiB blocks without per-record headers.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t kPoolBlockSize = 10485760;
constexpr int kPoolCount = 6;
// Pool numbers by caller.
constexpr int kPoolChainRecords = 0;
constexpr int kPoolChainPoints = 1;
constexpr int kPoolGraphParts = 2;

struct MemoryPool {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;  // every block, in order
  unsigned char* base = nullptr;                         // the current block
  uint32_t used = 0;  // bytes handed out from it; 0 = no current block
};

struct MemoryPools {
  std::array<MemoryPool, kPoolCount> pools;
};

// The run's pools. Blocks are released only when the program ends (or by
// ReleasePools, which the tests use to start over).
extern MemoryPools Pools;

// size fresh (not cleared) bytes from pool k. Requests are rounded up to a
// multiple of 8 so that records holding pointers or doubles stay aligned.
// A request that cannot fit a block, a pool number out of range or a block
// the heap cannot give ends the run with exit code 1.
void* PoolAlloc(uint32_t size, int k);

void ReleasePools();
