/*
 * Turns enabling and trigger contacts into scene events: entry and exit go through one tag test
 * first, while enabling raises its event unconditionally.
 */
#include "core/my_event.hpp"

namespace citywide::core {

// An exact, case-sensitive comparison in which either field is enough: with Tags "Player", an
// object tagged "PLAYER" passes only if Tags2 holds that spelling.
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

const platform::Fields<MyEvent>& MyEvent::fields() {
  static const auto table = platform::Fields<MyEvent>()
                                .field("Tags", &MyEvent::Tags)
                                .field("Tags2", &MyEvent::Tags2)
                                .field("destroy", &MyEvent::destroy);
  return table;
}

}  // namespace citywide::core
