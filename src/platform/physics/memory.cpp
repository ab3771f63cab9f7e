// Bullet's memory: its small blocks (bodies, shapes, the broadphase's tree nodes and proxies,
// short arrays) come from pools of their size class instead of the general heap. A class's
// blocks lie side by side, and none of them straddles more cache lines than its size needs: a
// tree node (56 bytes) is one line instead of the two a heap block with its header and Bullet's
// alignment padding often spans, and a ray or a pair search through a crowd visits hundreds.
// Larger blocks take Bullet's own scheme, so a block from either frees through the other.
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/physics/world_impl.hpp"
#include "platform/runtime/block_pools.hpp"

namespace citywide::platform::physics_detail {

namespace {

constexpr size_t kLine = 64;
constexpr size_t kMaxPooled = 1024;

// Classes: 16, 32 and 64 bytes (each within one line), then every multiple of a line.
size_t classOf(size_t size) {
  if (size <= 16) return 0;
  if (size <= 32) return 1;
  return 2 + (size - 1) / kLine;
}

BlockPools& pools() {
  static BlockPools* pools = [] {  // never destroyed: Bullet's statics may free late
    std::vector<size_t> blocks{16, 32};
    for (size_t b = kLine; b <= kMaxPooled; b += kLine) blocks.push_back(b);
    return new BlockPools(std::move(blocks), 256 * 1024, kLine, true);
  }();
  return *pools;
}

// Bullet's own aligned scheme: the heap block's address is kept just before the aligned one.
void* heapAlloc(size_t size, int alignment) {
  const size_t align = static_cast<size_t>(std::max(alignment, 1));
  char* real = static_cast<char*>(std::malloc(size + sizeof(void*) + align - 1));
  if (!real) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(real + sizeof(void*));
  char* aligned = reinterpret_cast<char*>((at + align - 1) / align * align);
  reinterpret_cast<void**>(aligned)[-1] = real;
  return aligned;
}

void* pooledAlloc(size_t size, int alignment) {
  if (size == 0 || size > kMaxPooled || alignment <= 0) return heapAlloc(size, alignment);
  const size_t cls = classOf(size);
  // A block is aligned to its size up to a line; asks for more go to the heap.
  if (static_cast<size_t>(alignment) > std::min(pools().blockBytes(cls), kLine))
    return heapAlloc(size, alignment);
  return pools().allocate(cls);
}

void pooledFree(void* p) {
  if (!p || pools().releaseFound(p)) return;
  std::free(reinterpret_cast<void**>(p)[-1]);
}

}  // namespace

void usePooledAllocations() {
  if constexpr (!kBlockPools) return;
  static const bool installed = [] {
    btAlignedAllocSetCustomAligned(&pooledAlloc, &pooledFree);
    return true;
  }();
  (void)installed;
}

}  // namespace citywide::platform::physics_detail
