#pragma once
// Weak handles. Every object and component owns a slot in one table; a handle is the slot and
// its generation, so "does it still exist" is two loads and a compare. Destroying an object
// bumps the generation and every handle to it reads as absent; deactivating does not.
// The table is used from the game thread only.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace citywide::platform {

class Object;

class HandleTable {
 public:
  struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
  };
  static uint32_t acquire(Object* object);
  static void release(uint32_t index);
  static Object* resolve(uint32_t index, uint32_t generation) {
    if (index >= slots().size()) return nullptr;
    const Slot& s = slots()[index];
    return s.generation == generation ? s.object : nullptr;
  }
  static uint32_t generation(uint32_t index) { return slots()[index].generation; }

 private:
  static std::vector<Slot>& slots();
  static std::vector<uint32_t>& freeList();
};

// Open while the runtime (or an event) is calling into components. Between frames, an object
// destroyed from inside such a call is only marked; it goes when the runtime next settles
// (right after a scene load made between frames, or at the start of the next frame), so the
// code that made the call never has the object it is working on freed under it. Nests; one
// count per thread, the game thread being the only one that destroys.
class CallbackScope {
 public:
  CallbackScope() { ++depth_; }
  ~CallbackScope() { --depth_; }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  static bool open() { return depth_ > 0; }

 private:
  static inline thread_local int depth_ = 0;
};

// Base of everything a handle can point at.
class Object {
 public:
  Object() : index_(HandleTable::acquire(this)), generation_(HandleTable::generation(index_)) {}
  virtual ~Object() { HandleTable::release(index_); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  uint32_t handleIndex() const { return index_; }
  uint32_t handleGeneration() const { return generation_; }

 private:
  uint32_t index_;
  uint32_t generation_;
};

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const T* object) {  // NOLINT: implicit on purpose, handles are taken from pointers
    if (object) {
      index_ = object->handleIndex();
      generation_ = object->handleGeneration();
    }
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other)
      : Handle(static_cast<const T*>(other.get())) {}

  T* get() const {
    if (generation_ == 0) return nullptr;
    return static_cast<T*>(HandleTable::resolve(index_, generation_));
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Handle& o) const {
    return index_ == o.index_ && generation_ == o.generation_;
  }
  void reset() { index_ = generation_ = 0; }

 private:
  uint32_t index_ = 0;
  uint32_t generation_ = 0;  // 0 is never a live generation
};

}  // namespace citywide::platform
