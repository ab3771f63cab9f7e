#pragma once
// Configuration faults: a scene reference that an operation needs and the scene did not set.
// The first time an operation meets one it logs a single error naming the object path, the
// component and the field; the operation is then skipped by the caller.
#include <string_view>

#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

// Logs "<path>: <Component>.<field> is not set (configuration fault)" once per component and
// field (each runtime keeps what it has reported).
void reportMissing(const Component& owner, std::string_view field);

// True when `ref` is present; otherwise reports it (once) and returns false.
template <class T>
bool require(const Component& owner, const Handle<T>& ref, std::string_view field) {
  if (ref) return true;
  reportMissing(owner, field);
  return false;
}
template <class T>
bool require(const Component& owner, const T* ptr, std::string_view field) {
  if (ptr) return true;
  reportMissing(owner, field);
  return false;
}

}  // namespace citywide::platform
