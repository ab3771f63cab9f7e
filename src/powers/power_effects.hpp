#pragma once
// What the super powers put into the world: the effects driver that does the game controller's
// effect operations, the ultimate's animation events on the power double, the fire balls and
// big bangs it throws, the spirit ball, and the character's fire effects. Every kill is the
// message "ImmediateDeath" sent upward from what was hit.
#include <cstdint>
#include <string>
#include <vector>

#include "core/links.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

// The game controller's power effects, on its "PowerEffects" child (so that its routines and
// the controller's stop together). Each operation works on the calling controller's current
// power double; missing parts are reported once, on the controller or the double's record.
class PowerEffectsDriver : public platform::Component, public core::PowerEffects {
 public:
  void startPowerEffects(core::MGameController& gc, int num) override;
  void SuperPowerEnd1(core::MGameController& gc) override;
  void CallExplosion(core::MGameController& gc) override;
  void UltiStartEffect(core::MGameController& gc) override;
  void UltiEndEffect(core::MGameController& gc) override;
  void SpawnLeftHandFireBall(core::MGameController& gc) override;
  void SpawnRightHandFireBall(core::MGameController& gc) override;
  void SpawnBigBang(core::MGameController& gc) override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  enum class Shot { LeftHand, RightHand, BigBang };
  platform::Routine UseSpiritBall(platform::Handle<core::MGameController> gc);
  void shootFromHand(core::MGameController& gc, Shot shot);

  std::vector<platform::Collider*> killScratch_;
};

// Gives the game controller its effects driver: a "PowerEffects" child object carrying it.
// Call once, while the scene is built.
PowerEffectsDriver& addPowerEffects(core::MGameController& gc);

// On each power double: the ultimate's clip calls these by name; each hands on to the game
// controller's operation of the same name.
class UltiHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(UltiHandler);
  void UltiStartEffect();
  void UltiEndEffect();
  void SpawnLeftHandFireBall();
  void SpawnRightHandFireBall();
  void SpawnBigBang();
};

// On each fire ball and big bang: waits, flies along its forward axis, and explodes on its
// first contact with an Explodelayer object or 0.15 s after it began to fly, whichever comes
// first. It ends itself 2 s after it was created.
class FireBallHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(FireBallHandler);
  float zSpeed = 1;                     // metres per second along the forward axis
  float DelayMove = 1;                  // game seconds before the ball starts to fly
  std::string Explosion;                // template of the explosion effect
  uint32_t Explodelayer = 0;            // layers whose contact makes the ball explode
  float radius = 0;                     // metres of the area kill
  uint32_t ExplosionTriggerLayers = 0;  // layers the area kill searches

  bool flying() const { return Flag; }
  // The explosion created by the timed burst; absent before it and once it has ended.
  platform::GameObject* explosion() const { return explosion_.get(); }

 protected:
  void awake() override;
  void update() override;
  void onTriggerEntered(platform::Collider& other) override;
  void onCollisionEntered(const platform::Collision& collision) override;

 private:
  platform::Routine Flight();
  void touched(platform::Collider& other);
  void areaKill(const platform::Vec3& at);

  bool Flag = false;
  platform::Handle<platform::GameObject> explosion_;
  std::vector<platform::Collider*> scratch_;
};

// On the spirit ball: waits, flies along its forward axis and kills every Explodelayer object
// whose collider enters its trigger while it flies. It ends itself 3 s after it was created.
class SpiritBombHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(SpiritBombHandler);
  float zSpeed = 1;           // metres per second along the forward axis
  float DelayMove = 1;        // game seconds before the ball starts to fly
  uint32_t Explodelayer = 0;  // layers it kills

  bool flying() const { return Flag; }

 protected:
  void awake() override;
  void update() override;
  void onTriggerEntered(platform::Collider& other) override;

 private:
  platform::Routine Flight();
  bool Flag = false;
};

// On the player character: its fire and fire-step effects, switched by scene events.
class FireEffectHandler : public platform::Component {
 public:
  // The last one created; null when the scene has none.
  static FireEffectHandler* instacne(platform::Runtime& rt) {
    return rt.instance<FireEffectHandler>();
  }

  platform::Handle<platform::GameObject> FireFX, FireStepsFX;
  void Effect(bool b);

 protected:
  void awake() override;

 private:
};

}  // namespace citywide::powers
