#pragma once
// Vehicle health. CarHealth is the stunt car's: it reports the course's trigger zones (crash,
// save point, slow motion, finish) to the stunt manager through core's StuntCourse link, breaks
// breakable props it touches and puts the car back on its respawn point. MDestroyedCars is the
// wreck that replaces a dead car: it bangs, gets one push and is gone 10 s later. CarCrashDamage
// is the car's health setup: contacts hurt the car's Health by how hard they hit, and a car
// whose health runs out is replaced by its wreck.
#include <string>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::platform {
class Button;
class Collider;
class GameObject;
class Health;
class Runtime;
class Transform;
struct Collision;
}  // namespace citywide::platform

namespace citywide::traffic {

class CarHealth : public platform::Component {
 public:
  CITYWIDE_FIELDS(CarHealth);
  platform::Handle<platform::Button> GoBAck;         // the back-to-save-point button
  platform::Handle<platform::Transform> spawnPoint;  // the respawn point, moved by save points
  bool TakeDamage = true;                            // crash zones count only while set
  float CrashedTime = 0;  // back-to-save-point requests since the last advert offer
  float TotalDeaths = 0;  // kept for the stunt screens; nothing counts it
  // Returns beyond this many since the last offer ask for a rewarded advert instead.
  static constexpr float kReturnsBeforeAdvert = 2;
  static constexpr double kSlowMotionScale = 0.2;
  static constexpr double kSlowMotionSeconds = 0.7;  // of scaled game time: 3.5 s of real time
  static constexpr double kFinishDelaySeconds = 2;   // between the finish line and the win

  // The stunt car created last.
  static CarHealth* instance(platform::Runtime& rt);

  // The back-to-save-point sequence (the button, and the showroom once it picked the car).
  void GobackBtn();
  // Listens to the back button given now (a pool car has started long before the showroom
  // gives it one) and runs the sequence once.
  void AddLis();
  // Puts the car on its respawn point at once, at rest.
  void SpawnToPoint();
  void AfterWin();

  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void start() override;
  void onDestroy() override;
  void onTriggerEntered(platform::Collider& other) override;
  void onCollisionEntered(const platform::Collision& collision) override;

 private:
  platform::Routine SpawnToCheckPoint();
  platform::Routine slowMotion();
  platform::Routine finishLater();
  void listenToGoBack();
  bool slowMotionOn_ = false;  // this car set the slow time scale and has not restored it
  platform::Handle<platform::Button> listening_;  // the back button goBackClick_ is on
  platform::Subscription goBackClick_ = 0;
};

class MDestroyedCars : public platform::Component {
 public:
  CITYWIDE_FIELDS(MDestroyedCars);
  float force = 10;  // kept for the wreck templates; the push comes from the game manager
  static constexpr double kLifeSeconds = 10;
  static constexpr int kPushOffset = 20;  // metres: the push lands up to this far off centre

  void onEnable() override;
};

// The car's health setup: a contact whose speed along the contact normal is above
// minImpactSpeed costs damagePerImpactSpeed health per m/s above it. When the health runs out
// the car's wreck (wreckTemplate, when registered) takes its place and the car is switched
// off, except for the car the player drives, which stays as its own wreck (the player is not
// left inside a car that has vanished): its engine stops and the explosion sounds.
class CarCrashDamage : public platform::Component {
 public:
  CITYWIDE_FIELDS(CarCrashDamage);
  float minImpactSpeed = 6;        // m/s (about 22 km/h): lighter knocks cost nothing
  float damagePerImpactSpeed = 5;  // health per m/s above minImpactSpeed
  std::string wreckTemplate = "DestroyedCar";
  int crashes = 0;       // contacts that cost health, for the replay
  float lastImpact = 0;  // m/s along the normal of the last contact that cost health
  bool wrecked = false;  // the health ran out since the car was last enabled
  platform::Event<> onWrecked;

  // Health lost to a contact at `impactSpeed` m/s along its normal.
  float damageFor(float impactSpeed) const;

  void start() override;
  void onEnable() override;
  void onDestroy() override;
  void onCollisionEntered(const platform::Collision& collision) override;

 private:
  void wreck();
  platform::Handle<platform::Health> health_;
  platform::Subscription death_ = 0;
};

// The wreck template: a simulated box that carries MDestroyedCars.
void registerVehicleHealthTemplates(platform::Runtime& rt);
// Adds the car's health (when it has none) and its crash damage to a car template's root.
void installVehicleHealth(platform::GameObject& car);

}  // namespace citywide::traffic
