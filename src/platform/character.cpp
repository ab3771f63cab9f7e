/*
 * Keeps the hit points of an object and turns their loss into death events. Both damage and
 * instantKill end in die, which raises onDeath first and the CharacterEvents event second; the
 * dead flag turns away further hits until ResetMe clears it.
 */
#include "platform/character.hpp"

#include <nlohmann/json.hpp>

namespace citywide::platform {

void Health::awake() {
  current_ = maxHealth;
  expose("ImmediateDeath", &Health::immediateDeath);
}

void Health::damage(float amount, const Vec3& position, const Vec3& force, GameObject* attacker) {
  if (dead_ || amount <= 0) return;
  current_ = std::max(0.0f, current_ - amount);
  onDamage.raise(amount);
  if (current_ <= 0) die(position, force, attacker);
}

void Health::instantKill(const Vec3& position, const Vec3& force, GameObject* attacker) {
  if (dead_) return;
  current_ = 0;
  die(position, force, attacker);
}

void Health::die(const Vec3& position, const Vec3& force, GameObject* attacker) {
  // Set before the events, so that a handler dealing more damage returns early.
  dead_ = true;
  onDeath.raise();
  if (auto* events = gameObject().getComponent<CharacterEvents>())
    events->OnDeath.raise(position, force, Handle<GameObject>(attacker));
}

void Health::ResetMe() {
  dead_ = false;
  current_ = maxHealth;
}

void Health::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["maxHealth"] = maxHealth;
  out["currentHealth"] = current_;
  out["isDead"] = dead_;
}

}  // namespace citywide::platform
