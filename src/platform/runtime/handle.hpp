#pragma once
// Weak handles. Every object and component owns a slot in its runtime's table; a handle is the
// table, the slot and its generation, so "does it still exist" is a few loads and a compare.
// Destroying an object bumps the generation and every handle to it reads as absent;
// deactivating does not. A table is used from its runtime's game thread only, and a handle must
// not outlive the runtime whose object it names.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace citywide::platform {

class Object;
class GameObject;

class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  uint32_t acquire(Object* object);
  void release(uint32_t index);
  Object* resolve(uint32_t index, uint32_t generation) const {
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    return s.generation == generation ? s.object : nullptr;
  }
  uint32_t generation(uint32_t index) const { return slots_[index].generation; }
  size_t liveCount() const { return slots_.size() - free_.size(); }

 private:
  struct Slot {
    Object* object = nullptr;
    uint32_t generation = 1;
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

// Dereferencing an empty or stale handle is a programming error: it is reported with the
// handle's type and the program stops, in every build, instead of reading through null.
[[noreturn]] void handleFault(const std::type_info& type, bool wasSet);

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

// Base of everything a handle can point at. An object takes its slot when it joins a runtime
// (a game object when its scene creates it, a component when it is added to an object); until
// then handles taken from it are empty.
class Object {
 public:
  Object() = default;
  virtual ~Object() {
    if (table_) table_->release(index_);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HandleTable* handleTable() const { return table_; }
  uint32_t handleIndex() const { return index_; }
  uint32_t handleGeneration() const { return generation_; }

 private:
  friend class GameObject;  // joins itself, its transform and its components to the runtime's table
  void joinTable(HandleTable& table) {
    if (table_) return;
    table_ = &table;
    index_ = table.acquire(this);
    generation_ = table.generation(index_);
  }

  HandleTable* table_ = nullptr;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;  // 0 while the object has no slot
};

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const T* object) {  // NOLINT: implicit on purpose, handles are taken from pointers
    if (object) {
      table_ = object->handleTable();
      index_ = object->handleIndex();
      generation_ = object->handleGeneration();
    }
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other)
      : Handle(static_cast<const T*>(other.get())) {}

  // The object, or null when the handle is empty or its object is gone.
  T* get() const {
    if (!table_) return nullptr;
    return static_cast<T*>(table_->resolve(index_, generation_));
  }
  // The object, which must exist (test with get() or bool first where it may not).
  T* operator->() const { return checked(); }
  T& operator*() const { return *checked(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Handle& o) const {
    return table_ == o.table_ && index_ == o.index_ && generation_ == o.generation_;
  }
  void reset() {
    table_ = nullptr;
    index_ = generation_ = 0;
  }

 private:
  T* checked() const {
    T* p = get();
    if (!p) handleFault(typeid(T), table_ != nullptr);
    return p;
  }
  HandleTable* table_ = nullptr;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;  // 0 is never a live generation
};

}  // namespace citywide::platform
