#pragma once
// The least of the third-person character-controller package that the game calls today:
// health with its death and damage events, the character's named "OnDeath" event, the
// crosshair monitor, and the vehicle and flight camera components of the vehicle packages.
// Locomotion, abilities and the respawner come with the physics and navigation layer.
#include <string>

#include "platform/event.hpp"
#include "platform/math.hpp"
#include "platform/object.hpp"

namespace citywide::platform {

// Hit points of a character or vehicle. "ImmediateDeath" (a message, often sent upward from
// a child collider) kills at once.
class Health : public Component {
 public:
  float maxHealth = 100;
  float currentHealth() const { return current_; }
  bool isDead() const { return dead_; }

  // Lowers health by `amount` (ignored when dead or not positive); dies at 0.
  void damage(float amount, const Vec3& position = {}, const Vec3& force = {},
              GameObject* attacker = nullptr);
  void instantKill(const Vec3& position = {}, const Vec3& force = {},
                   GameObject* attacker = nullptr);
  void immediateDeath() { instantKill(); }
  // Back to full health and alive.
  void ResetMe();

  Event<float> onDamage;  // amount
  Event<> onDeath;

  void describe(nlohmann::json& out) const override;

 protected:
  void awake() override;

 private:
  void die(const Vec3& position, const Vec3& force, GameObject* attacker);
  float current_ = 100;
  bool dead_ = false;
};

// The character's named events. "OnDeath" carries the hit position, the force and the
// attacker (which may be gone by the time a handler runs).
class CharacterEvents : public Component {
 public:
  Event<Vec3, Vec3, Handle<GameObject>> OnDeath;
  Event<> OnAnimatorOpenCloseDoor;
};

// The crosshair's monitor: the game switches it on at start.
class CrosshairMonitor : public Component {};

// Cameras that the vehicle and flight packages bring; the game switches their objects.
class VehicleCamera : public Component {};
class BikeCamera : public Component {};
class FlightCamera : public Component {};

}  // namespace citywide::platform
