#include "platform/runtime/handle.hpp"

namespace citywide::platform {

std::vector<HandleTable::Slot>& HandleTable::slots() {
  static std::vector<Slot> s;
  return s;
}
std::vector<uint32_t>& HandleTable::freeList() {
  static std::vector<uint32_t> f;
  return f;
}

uint32_t HandleTable::acquire(Object* object) {
  auto& free = freeList();
  if (!free.empty()) {
    const uint32_t i = free.back();
    free.pop_back();
    slots()[i].object = object;
    return i;
  }
  slots().push_back({object, 1});
  return static_cast<uint32_t>(slots().size() - 1);
}

void HandleTable::release(uint32_t index) {
  Slot& s = slots()[index];
  s.object = nullptr;
  // Generation 0 is reserved for empty handles; skip it on wrap-around.
  if (++s.generation == 0) s.generation = 1;
  freeList().push_back(index);
}

}  // namespace citywide::platform
