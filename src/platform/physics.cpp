#include "platform/physics.hpp"

#include <nlohmann/json.hpp>

namespace citywide::platform {

void Collider::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["isTrigger"] = isTrigger;
}

namespace {
// Enabled components of an active object receive physics callbacks; the list is read by
// index so a callback may add components (they receive the next event).
template <class F>
void deliver(GameObject& receiver, F&& f) {
  if (!receiver.activeInHierarchy() || receiver.destroying()) return;
  const auto& comps = receiver.components();
  const size_t n = comps.size();
  for (size_t i = 0; i < n && i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (c->isActiveAndEnabled()) f(*c);
  }
}
}  // namespace

void sendTriggerEnter(GameObject& receiver, Collider& other) {
  deliver(receiver, [&](Component& c) { c.onTriggerEntered(other); });
}
void sendTriggerExit(GameObject& receiver, Collider& other) {
  deliver(receiver, [&](Component& c) { c.onTriggerExited(other); });
}
void sendCollisionEnter(GameObject& receiver, const Collision& collision) {
  deliver(receiver, [&](Component& c) { c.onCollisionEntered(collision); });
}
void sendCollisionExit(GameObject& receiver, const Collision& collision) {
  deliver(receiver, [&](Component& c) { c.onCollisionExited(collision); });
}

}  // namespace citywide::platform
