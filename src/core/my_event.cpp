#include "core/my_event.hpp"

#include <nlohmann/json.hpp>

namespace citywide::core {

bool MyEvent::accepts(const platform::Collider& other) const {
  const std::string& tag = other.gameObject().tag();
  return tag == Tags || tag == Tags2;
}

void MyEvent::onEnable() {
  Onenable.raise();
}

void MyEvent::onTriggerEntered(platform::Collider& other) {
  if (!accepts(other)) return;
  // Switched off first, so callbacks see the relay already gone.
  if (destroy) gameObject().setActive(false);
  onTriggerEnter.raise();
}

void MyEvent::onTriggerExited(platform::Collider& other) {
  if (!accepts(other)) return;
  OntriggerExit.raise();
}

void MyEvent::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["Tags"] = Tags;
  out["Tags2"] = Tags2;
  out["destroy"] = destroy;
}

}  // namespace citywide::core
