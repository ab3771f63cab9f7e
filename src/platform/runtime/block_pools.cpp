/*
 * Serves a request from its class's free list first, then by advancing a cursor through the
 * current chunk, and calls operator new only when both fail. Both release paths end in pushFree,
 * which refills that list.
 */
#include "platform/runtime/block_pools.hpp"

#include <algorithm>
#include <new>

namespace citywide::platform {

BlockPools::BlockPools(std::vector<size_t> blockBytes, size_t chunkBytes, size_t chunkAlign,
                       bool findable)
    : chunkBytes_(chunkBytes), chunkAlign_(chunkAlign), findable_(findable) {
  classes_.reserve(blockBytes.size());
  for (size_t block : blockBytes) classes_.push_back({block});
}

void* BlockPools::allocate(size_t cls) {
  std::lock_guard lock(mutex_);
  Class& c = classes_[cls];
  if (c.free) {
    Free* f = c.free;
    c.free = f->next;
    return f;
  }
  // A tail too short for one more block is left unused: with 100-byte chunks and 48-byte blocks,
  // the third request would end at 144, so it opens a new chunk.
  if (!c.cursor || c.cursor + c.block > c.end) {
    c.cursor = static_cast<char*>(::operator new(chunkBytes_, std::align_val_t(chunkAlign_)));
    c.end = c.cursor + chunkBytes_;
    if (findable_) {
      const Chunk chunk{c.cursor, c.end, cls};
      chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk,
                                      [](const Chunk& a, const Chunk& b) {
                                        return a.begin < b.begin;
                                      }),
                     chunk);
    }
  }
  void* p = c.cursor;
  c.cursor += c.block;
  return p;
}

void BlockPools::pushFree(void* p, size_t cls) {
  // The link overwrites the block's first bytes, so a block must hold at least a pointer.
  auto* f = static_cast<Free*>(p);
  f->next = classes_[cls].free;
  classes_[cls].free = f;
}

void BlockPools::release(void* p, size_t cls) {
  std::lock_guard lock(mutex_);
  pushFree(p, cls);
}

bool BlockPools::releaseFound(void* p) {
  std::lock_guard lock(mutex_);
  const auto* at = static_cast<const char*>(p);
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), at,
                             [](const char* a, const Chunk& c) { return a < c.begin; });
  // Only the last chunk starting at or before the address can contain it. The begin() test must
  // come first, since the decrement needs a predecessor.
  if (it == chunks_.begin() || at >= (--it)->end) return false;
  pushFree(p, it->cls);
  return true;
}

}  // namespace citywide::platform
