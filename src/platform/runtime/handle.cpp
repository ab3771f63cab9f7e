/*
 * Backs weak handles with a table of reusable slots, and ends the program when a handle with no
 * live object is dereferenced.
 */
#include "platform/runtime/handle.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

uint32_t HandleTable::acquire(Object* object) {
  if (!free_.empty()) {
    const uint32_t i = free_.back();
    free_.pop_back();
    // The generation stays as release left it. If slot 3 first served generation 1, its next
    // object gets 2, so an old handle holding (3, 1) resolves to null.
    slots_[i].object = object;
    return i;
  }
  slots_.push_back({object, 1});
  return static_cast<uint32_t>(slots_.size() - 1);
}

void HandleTable::release(uint32_t index) {
  Slot& s = slots_[index];
  s.object = nullptr;
  // Generation 0 is reserved for empty handles; skip it on wrap-around.
  if (++s.generation == 0) s.generation = 1;
  free_.push_back(index);
}

void handleFault(const std::type_info& type, bool wasSet) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  const std::string name = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates with malloc, name already holds its own copy, and free accepts null.
  std::free(demangled);
  const std::string text =
      wasSet ? "Handle<" + name + "> dereferenced after its object was destroyed"
             : "Handle<" + name + "> dereferenced while empty";
  log::error("fatal: {}", text);
  std::fprintf(stderr, "citywide: fatal: %s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace citywide::platform
