#pragma once
// Rockets: the launcher aimed through the crosshair with aim assist (FireRocket, on the flying
// gadgets' camera), the tank cannon that aims itself (FireTankRocket), the projectile that flies
// straight and kills what it hits by tag (ProjectileMoveScript), the pooled flashes and hit
// effects that switch themselves off, and the sniper rifle's scope (MSniperRifle).
#include <string>
#include <vector>

#include "platform/media/audio.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::powers {

// Only objects of kind Rocket go back to the game controller's pools.
enum class WeaponType { Rocket = 0, MachineGun = 1 };

inline constexpr float kRocketSpeed = 100;       // m/s
inline constexpr float kAimAssistAngle = 30;     // degrees: a lock is taken below this
inline constexpr float kCrossHairRange = 500;    // metres of the crosshair ray
inline constexpr float kTankAimRaise = 4;        // metres the tank aims above its target
inline constexpr float kSniperFieldOfView = 25;  // degrees below which the rifle is hidden

class ProjectileMoveScript : public platform::Component {
 public:
  CITYWIDE_FIELDS(ProjectileMoveScript);
  WeaponType weaponType = WeaponType::Rocket;
  platform::Handle<platform::Rigidbody> rigidbody;
  float deActivationTime = 1.5f;  // seconds of flight before it goes back unspent
  // What the blast does to bodies around the hit (not in the game's first release, asked for
  // since): an impulse falling off to 0 at the radius, lifting as it pushes.
  float explosionForce = 6000;  // newton seconds at the centre
  float explosionRadius = 5;    // metres
  float explosionLift = 1;      // metres the blast's centre is taken below the hit

  void DeActivateAfterTime();
  // A contact at `point` (normal `normal`, pointing out of what was hit) with `other`.
  void hit(platform::Collider& other, const platform::Vec3& point, const platform::Vec3& normal);

 protected:
  void awake() override;
  void onEnable() override;
  void fixedUpdate() override;
  void onCollisionEntered(const platform::Collision& collision) override;

 private:
  void putAway();
  std::vector<platform::OverlapHit> blast_;
  std::vector<platform::Rigidbody*> pushed_;
};

// Switch themselves off a while after they are switched on: a flash after 0.2 s, a hit effect
// after 1 s; those of kind Rocket go back to the controller's pools.
class MuzzleFlashDeActivate : public platform::Component {
 public:
  CITYWIDE_FIELDS(MuzzleFlashDeActivate);
  static constexpr float kSeconds = 0.2f;
  WeaponType weaponType = WeaponType::Rocket;
  void DeActivate();

 protected:
  void onEnable() override;
};

class HitVFXDeActivate : public platform::Component {
 public:
  CITYWIDE_FIELDS(HitVFXDeActivate);
  static constexpr float kSeconds = 1;
  WeaponType weaponType = WeaponType::Rocket;
  void DeActivate();

 protected:
  void onEnable() override;
};

// Launches a rocket from the game controller's pool (or a new copy of its template) at `at`
// with `rotation`, and plays the launch sound.
void launchRocket(platform::Runtime& rt, const platform::Vec3& at, const platform::Quat& rotation,
                  platform::AudioSource* sound);

class FireRocket : public platform::Component {
 public:
  CITYWIDE_FIELDS(FireRocket);
  bool isDroneFire = true;
  platform::Handle<platform::RectTransform> crossHair;
  platform::Handle<platform::Transform> orgionalFireRotation;
  float aimAssistSize = 2;  // metres
  float range = 100;        // metres
  uint32_t ignoreMask = 0;  // what the aim assist locks on
  uint32_t ignoreMaskForCrossHair = platform::kAllLayers;
  platform::Handle<platform::AudioSource> shootingAudioSource;

  void Fire();
  bool locked() const { return isAimAssistFire; }
  float lockAngle() const { return angleToPlayer; }

 protected:
  void start() override;
  void onDisable() override;
  void update() override;

 private:
  void takeFromController();
  platform::Handle<platform::Camera> cam;
  platform::Handle<platform::Transform> firePoint, fireRotation;
  platform::Handle<platform::RectTransform> enemyIdicator;
  float hitTreshold = 1;
  bool isAimAssistFire = false;
  float angleToPlayer = 0;
};

class FireTankRocket : public platform::Component {
 public:
  CITYWIDE_FIELDS(FireTankRocket);
  platform::Handle<platform::AudioSource> shootingAudioSource;
  float aimAssistSize = 2;  // metres
  float range = 100;        // metres
  uint32_t ignoreMask = platform::kAllLayers;

  void Fire();

 protected:
  void awake() override;
  void onEnable() override;
  void update() override;

 private:
  platform::Handle<platform::Camera> cam;
  platform::Handle<platform::Transform> firePoint, fireRotation, orgionalFireRotation;
  platform::Handle<platform::RectTransform> enemyIdicator;
};

// The sniper rifle: while the scope's field of view is narrower than 25 degrees the rifle's
// mesh is hidden, so the view is not blocked by it.
class MSniperRifle : public platform::Component {
 public:
  CITYWIDE_FIELDS(MSniperRifle);
  platform::Handle<platform::GameObject> sniperRenderer;
  bool isRenderOff = false;

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  platform::Handle<platform::Camera> camera_;
};

}  // namespace citywide::powers
