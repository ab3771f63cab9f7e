#pragma once
// The attack helicopter's weapons and the quest's flying trigger.
//
// HeliShootController is the gun under the helicopter's body: whenever the flight AI
// (helicopter_ai.hpp) reports canShoot, its attack routine opens a burst of hit-scan shots along
// the gun's own aim with a random spread, and after each shot sequence it may launch a salvo of
// missiles from its launch points, taken from a pool that grows when every missile is in flight.
// particleHoming is the missile: a small projectile that flies from its launch point towards the
// position the player had at launch, swept as a sphere each frame, and explodes at the first
// collider it meets, hurting every collider within damageRadius. HeliManager completes the
// quest's level when the player flies into it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/shot_trace.hpp"
#include "platform/media/audio.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::police {

class HeliAIMotor;

// A one-shot effect (a tracer, a muzzle flash, an explosion) on an object of its own. Nothing is
// drawn headless: playing counts, so a test or a dump sees what a player would. An effect with
// a lifetime takes its object away that long after it played (an explosion's copy).
class ParticleEffect : public platform::Component {
 public:
  CITYWIDE_FIELDS(ParticleEffect);
  float lifetime = 0;  // game seconds the object stays after playing; 0 keeps it
  int plays = 0;
  float lastPlayed = -1;  // game time of the last play
  void Play();
};

class HeliShootController final : public platform::Component, public core::ShotTrace {
 public:
  CITYWIDE_FIELDS(HeliShootController);
  template <class T>
  using Ref = platform::Handle<T>;

  // --- configured ---
  uint32_t ignoreLayers = 0;                       // layers the shot ray passes through
  float inaccuracy = 0.5f;                         // bound of the aim offset on each axis, degrees
  float minFireRate = 0.01f, maxFireRate = 0.02f;  // bounds of the shot interval, s
  float delayShootTime = 1;                        // aim delay before each sequence, s
  float shotDuration = 0;                          // base of the pause after a sequence, s
  int burstShots = 0;                              // shots per burst before the random extra
  int randomShots = 0;  // the extra is drawn from 0 up to but excluding this
  float damage = 10;    // per hit
  Ref<ParticleEffect> customTracer, muzzleFlash;
  platform::ClipRef firesnd;
  float fireFxRandPitch = 0.86f;  // lower bound of the shot sound's pitch (the upper is 1)
  float mizzileLaunchChance = 0;  // 0..1, chance of a salvo after a shot sequence
  int mizzileBurst = 0;           // missiles per salvo before the random extra
  int randomBurst = 0;            // the extra is drawn from 0 up to but excluding this
  float fireRateMizziles = 0;     // between missiles, s
  std::string mizzilesTemplate;   // the missile (with particleHoming)
  int mizzlesPoolQuantity = 0;    // missiles made in advance
  std::vector<Ref<platform::Transform>> mizzilesLaunchPoint;

  // --- run time ---
  Ref<platform::GameObject> possibleTarget;  // the player
  Ref<platform::Transform> myTransform;
  Ref<HeliAIMotor> HeliMotorComponent;
  Ref<platform::AudioSource> aSource;
  float fireRate = 0;  // drawn at enable, s
  float shootStartTime = 0;
  bool shooting = false, doneShooting = true, randBurstState = false, attackFinished = true;
  int shotsFired = 0, randShotsAmt = 0;
  platform::Vec3 defaultLookRotation{0, 0, 0};  // the gun's local Euler angles at enable
  std::vector<Ref<platform::GameObject>> mizzilesPools;
  int lastPlayedMizzilePoolIndex = 0;
  platform::RoutineHandle mizzileLaunchRoutine;  // the running salvo; finished when none
  int totalShots = 0, missilesLaunched = 0;

  // Fires one shot of a burst if the motor's canShoot and the interval allow.
  void Fire();
  bool salvoRunning() const;
  // The last shot's line (from the gun to the hit point, or the ray's end) while it is still
  // shown; false otherwise.
  bool shownShot(platform::Vec3& from, platform::Vec3& to) const {
    return shownShotAt(now(), from, to);
  }

 protected:
  void onEnable() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  platform::Routine attack();
  platform::Routine salvo();
  void shoot();
  bool motorCanShoot() const;
  platform::GameObject* nextMissile();
  float now() const;
  bool launchPointsReported_ = false;
};

// The missile. Activated by the launcher with targetPosition set; deactivates itself
// deactivationTime seconds later if it has hit nothing by then.
class particleHoming final : public platform::Component {
 public:
  CITYWIDE_FIELDS(particleHoming);

  // --- configured ---
  float deactivationTime = 4;   // s
  std::string explosionEffect;  // template created where it explodes
  platform::ClipRef explosionSound;
  float damageRadius = 5;  // m
  float damage = 5;
  // The flight (what a particle system's own settings would be): straight from the launch
  // point towards targetPosition and on past it, a sphere of particleRadius swept each frame.
  float particleSpeed = 40;     // m/s
  float particleRadius = 0.3f;  // m
  // Kept for the configuration; the flight above does not read them.
  float speed = 10, maxSpeed = 50, homingDelay = 1;

  // --- run time ---
  platform::Vec3 targetPosition{0, 0, 0};
  platform::Vec3 direction{0, 0, 0};
  bool exploded = false;
  platform::Vec3 lastExplosion{0, 0, 0};
  int explosions = 0;

  // An impact at `point`: the explosion's effect and sound there, and damage to every collider
  // within damageRadius.
  void OnParticleCollision(const platform::Vec3& point);
  void Deactivate();

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  std::vector<platform::Collider*> hits_;
};

// The quest's trigger: the player flying into it completes the level.
class HeliManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(HeliManager);

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

}  // namespace citywide::police
