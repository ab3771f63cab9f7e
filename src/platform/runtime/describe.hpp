#pragma once
// Helpers for components' describe(): how a reference to another object reads in a dump.
#include <nlohmann/json.hpp>
#include <type_traits>

#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

// A vector as the JSON array [x, y, z].
inline nlohmann::json toJson(const Vec3& v) {
  return {v.x, v.y, v.z};
}

// The scene path of the referenced object (or of a component's object), or null when the
// reference is empty or its target is gone.
template <class T>
nlohmann::json pathOf(const Handle<T>& ref) {
  T* target = ref.get();
  if (!target) return nullptr;
  if constexpr (std::is_base_of_v<GameObject, T>)
    return target->path();
  else
    return target->gameObject().path();
}

}  // namespace citywide::platform
