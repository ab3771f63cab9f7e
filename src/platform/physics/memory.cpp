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
#include <mutex>
#include <new>
#include <vector>

#include "platform/physics/world_impl.hpp"

namespace citywide::platform::physics_detail {

namespace {

// Sanitizer builds keep Bullet's own allocations, so that use-after-free stays visible.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kLine = 64;
constexpr size_t kMaxPooled = 1024;
constexpr size_t kChunkBytes = 256 * 1024;
// Classes: 16, 32 and 64 bytes (each within one line), then every multiple of a line.
constexpr size_t kClasses = 3 + kMaxPooled / kLine - 1;

size_t classOf(size_t size) {
  if (size <= 16) return 0;
  if (size <= 32) return 1;
  return 2 + (size - 1) / kLine;
}
size_t blockOf(size_t cls) {
  return cls == 0 ? 16 : cls == 1 ? 32 : (cls - 1) * kLine;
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
void heapFree(void* p) {
  if (p) std::free(reinterpret_cast<void**>(p)[-1]);
}

class Pools {
 public:
  static Pools& get() {
    static Pools* pools = new Pools();  // never destroyed: Bullet's statics may free late
    return *pools;
  }
  void* allocate(size_t size, int alignment) {
    if (size == 0 || size > kMaxPooled || alignment <= 0) return heapAlloc(size, alignment);
    const size_t cls = classOf(size), block = blockOf(cls);
    // A block is aligned to its size up to a line; asks for more go to the heap.
    if (static_cast<size_t>(alignment) > std::min(block, kLine)) return heapAlloc(size, alignment);
    std::lock_guard lock(mutex_);
    Class& c = classes_[cls];
    if (c.free) {
      Free* f = c.free;
      c.free = f->next;
      return f;
    }
    if (!c.cursor || c.cursor + block > c.end) {
      c.cursor = static_cast<char*>(::operator new(kChunkBytes, std::align_val_t(kLine)));
      c.end = c.cursor + kChunkBytes;
      const Chunk chunk{c.cursor, c.end, cls};
      chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk,
                                      [](const Chunk& a, const Chunk& b) {
                                        return a.begin < b.begin;
                                      }),
                     chunk);
    }
    void* p = c.cursor;
    c.cursor += block;
    return p;
  }
  void release(void* p) {
    if (!p) return;
    {
      std::lock_guard lock(mutex_);
      const auto* at = static_cast<const char*>(p);
      auto it = std::upper_bound(chunks_.begin(), chunks_.end(), at,
                                 [](const char* a, const Chunk& c) { return a < c.begin; });
      if (it != chunks_.begin() && at < (--it)->end) {
        auto* f = static_cast<Free*>(p);
        f->next = classes_[it->cls].free;
        classes_[it->cls].free = f;
        return;
      }
    }
    heapFree(p);
  }

 private:
  struct Free {
    Free* next;
  };
  struct Class {
    Free* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
  };
  struct Chunk {
    const char* begin;
    const char* end;
    size_t cls;
  };
  // Bullet is used from the game thread; the lock keeps a stray worker honest.
  std::mutex mutex_;
  Class classes_[kClasses];
  std::vector<Chunk> chunks_;  // by address; they live for the process
};

void* pooledAlloc(size_t size, int alignment) {
  return Pools::get().allocate(size, alignment);
}
void pooledFree(void* p) {
  Pools::get().release(p);
}

}  // namespace

void usePooledAllocations() {
  if constexpr (!kPooled) return;
  static const bool installed = [] {
    btAlignedAllocSetCustomAligned(&pooledAlloc, &pooledFree);
    return true;
  }();
  (void)installed;
}

}  // namespace citywide::platform::physics_detail
