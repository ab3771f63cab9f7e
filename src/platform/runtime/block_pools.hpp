// Blocks of a few fixed sizes, carved from large chunks: the allocator of what is made by the
// thousand and walked every frame (components; Bullet's bodies, shapes and tree nodes), so that
// blocks of one size lie side by side in the order they were made instead of between whatever
// else the heap handed out. A freed block goes back to its size's list and out again with the
// next ask; chunks live for the process.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace citywide::platform {

// Sanitizer builds leave blocks to the heap, so that use-after-free stays visible.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kBlockPools = false;
#else
inline constexpr bool kBlockPools = true;
#endif

class BlockPools {
 public:
  // Class i hands out blocks of `blockBytes[i]` bytes, each aligned to the largest power of two
  // that divides both that size and `chunkAlign`; chunks are `chunkBytes` long. With
  // `findable`, the pools keep their chunks in address order, so a block can be freed without
  // its class (`releaseFound`).
  BlockPools(std::vector<size_t> blockBytes, size_t chunkBytes, size_t chunkAlign, bool findable);
  BlockPools(const BlockPools&) = delete;
  BlockPools& operator=(const BlockPools&) = delete;

  size_t blockBytes(size_t cls) const { return classes_[cls].block; }
  void* allocate(size_t cls);
  void release(void* p, size_t cls);
  // Frees a block of these pools and says true; says false for any other address.
  bool releaseFound(void* p);

 private:
  struct Free {
    Free* next;
  };
  struct Class {
    size_t block;
    Free* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
  };
  struct Chunk {
    const char* begin;
    const char* end;
    size_t cls;
  };
  void pushFree(void* p, size_t cls);  // with the lock held
  // The game thread is the user; the lock keeps a stray worker honest.
  std::mutex mutex_;
  std::vector<Class> classes_;
  size_t chunkBytes_, chunkAlign_;
  bool findable_;
  std::vector<Chunk> chunks_;  // by address, when findable
};

}  // namespace citywide::platform
