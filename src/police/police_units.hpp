#pragma once
// The police units' own behaviour: the police car that chases the player and stops beside him
// when he is on foot, and the officer on foot who walks up and shoots.
//
// A police car pursues from 0.5 s after it is created (or on the game controller's
// onPoliceActivate) with its lights on, driven by the vehicle package's AI driver. Every
// 0.25 s it looks whether the player stands on foot within stoppingDistance; then it stops: the
// AI driver lets go, the motor stops, the door animation plays, the car can be taken (its drive
// source is on again), 1 s later its officer gets out and fights, and 2 s after that the car is
// parked (layer 10) and its police component switches itself off.
//
// The officer walks at the player until within kShootRange metres, then faces him and fires
// single hit-scan shots shootDelay apart from a magazine, reloading when it is empty.
#include <string>

#include "core/shot_trace.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/vehicles/ai_driver.hpp"
#include "platform/vehicles/vehicles.hpp"

namespace citywide::police {

// Texts of the police units, as the game has always worded them.
namespace unit_texts {
inline constexpr const char* PoliceOpen = "PoliceOpen";  // car animator trigger: doors open
inline constexpr const char* Walk = "Walk";              // officer animator bool
inline constexpr const char* Shoot = "Shoot";            // officer animator bool
inline constexpr const char* Exit = "Exit";              // officer animator trigger: out of a car
}  // namespace unit_texts

// The officer on foot of the MPoliceMan kind (the police car's seated officer is built the same).
inline constexpr const char* kPoliceManTemplate = "PoliceMan";

// Seconds from a car's creation to its pursuit, when nothing started it before.
inline constexpr float kActivationDelay = 0.5f;
// Seconds between two looks for the player on foot nearby.
inline constexpr float kProximityPeriod = 0.25f;
// Seconds from the stop to the controller switched off, to the officer getting out, and from
// that to the car parked.
inline constexpr float kControllerOffDelay = 2;
inline constexpr float kGetOutDelay = 1;
inline constexpr float kParkDelay = 2;
// Metres: an officer farther from the player than this walks, nearer it shoots.
inline constexpr float kShootRange = 30;
// Metres a shot reaches.
inline constexpr float kShotReach = 100;

class MPoliceMan;

class MPoliceCar : public platform::Component {
 public:
  CITYWIDE_FIELDS(MPoliceCar);
  template <class T>
  using Ref = platform::Handle<T>;

  enum class State { Inactive, Pursuing, Stopped, Parked };

  // --- configured ---
  // The car's drive source (the vehicle-entry component): off while the car pursues, so the
  // player cannot take it, on again once it has stopped.
  Ref<platform::Component> driveSource;
  // The officer seated at the wheel; none for an empty car. Cleared once it has got out.
  Ref<platform::GameObject> driver;
  Ref<platform::CarAIDriver> aiDriver;
  Ref<platform::VehicleController> carController;
  Ref<platform::GameObject> policeObjects;  // lights and equipment, shown while pursuing
  Ref<platform::Animator> anim;
  Ref<platform::Transform> doorObject;  // the driver's door
  float stoppingDistance = 20;          // metres from the player on foot at which it stops
  platform::Event<> onDoorOpen, onDoorClose, onCarStopped;

  // --- run time ---
  bool isActivated = false;  // pursuing

  void OnPoliceActivated();
  void OnPoliceDeActivated();
  void OpenDoor();
  void CloseDoor();
  // Bound to the car's death: the player sitting in it dies with it.
  void OnThisCarDie();
  void PlaySound(const platform::ClipRef& audioClip);
  // The delayed steps of a stop.
  void DisableCarController();
  void GetOutFromCar();
  void ParkCar();

  State state() const { return state_; }
  static const char* stateName(State s);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Routine ProximityCheck();
  void startProximityCheck();
  bool playerOnFootWithin(float metres) const;
  bool playerInThisCar() const;

  State state_ = State::Inactive;
  platform::Subscription activateSub_ = 0, deactivateSub_ = 0;
};

class MPoliceMan : public platform::Component, public core::ShotTrace {
 public:
  CITYWIDE_FIELDS(MPoliceMan);
  template <class T>
  using Ref = platform::Handle<T>;

  // --- configured ---
  Ref<platform::NavMeshAgent> agent;
  Ref<platform::Animator> anim;
  float shootDelay = 1;                 // seconds between shots
  Ref<platform::Transform> shootPoint;  // the muzzle; the officer's own place when none
  platform::ClipRef shootClip, reloadClip;
  Ref<platform::AudioSource> audioSource;
  // Bound of the random offset added to each component of the shot direction (the forward
  // vector, length 1): 0 shoots straight, 0.05 scatters about 3 degrees.
  float spreadFactor = 100;
  int magazineSize = 30;                  // shots per magazine
  float damage = 3;                       // per hit
  float reloadTime = 1;                   // seconds
  Ref<platform::GameObject> muzzleFlash;  // shown while firing

  // --- run time ---
  Ref<platform::Transform> target;  // the player
  float tempDelay = 0;              // seconds since the last shot
  int bulletCount = 0;              // shots left in the magazine
  bool isReloading = false;
  platform::Vec3 p{0, 0, 0};          // where a released driver is put down
  platform::Vec3 direction{0, 0, 0};  // the last shot's direction (not normalised)
  int shotsFired = 0;                 // since it was created
  int hits = 0;                       // shots that struck the player
  Ref<platform::GameObject> lastHit;  // what the last shot struck; none when it hit nothing

  // Releases an officer that sat in a car: it gets out (the "Exit" animation) and is put down
  // at `pos` a second later, then fights.
  void PoliceDriver(const platform::Vec3& pos);
  // The last shot's line (from the muzzle to the hit point, or its reach when it hit nothing)
  // while it is still shown (kShotShownFor); false otherwise.
  bool shownShot(platform::Vec3& from, platform::Vec3& to) const {
    return shownShotAt(runtime().time(), from, to);
  }
  // Getting out of a car: neither walks nor shoots until put down.
  bool exiting() const { return exiting_; }
  void PlaceAtExit();

 protected:
  void onEnable() override;
  void update() override;

 private:
  void shotStep(float dt);
  platform::Routine reload();

  bool exiting_ = false;
  platform::Vec3 ordered_{0, 0, 0};  // the destination last given to the agent
  bool hasOrder_ = false;
};

// The police units' template values, the "police" section of the open world's configuration:
//   "police": { "car": { "stoppingDistance": 20, "maxSpeed": 100, "stopDistance": 8 },
//               "officer": { "shootDelay": 1, "spreadFactor": 0.05, "magazineSize": 30,
//                            "damage": 3, "reloadTime": 1 } }
struct PoliceCarSettings {
  CITYWIDE_STRUCT_FIELDS(PoliceCarSettings);
  float stoppingDistance = 20;  // metres from the player on foot at which it stops
  float maxSpeed = 100;         // km/h, the chase's top speed
  float stopDistance = 8;       // metres from the player it pulls up within while he drives
  void applyTo(MPoliceCar& car) const;
};
struct PoliceManSettings {
  CITYWIDE_STRUCT_FIELDS(PoliceManSettings);
  float shootDelay = 1;        // seconds
  float spreadFactor = 0.05f;  // about 3 degrees of scatter
  int magazineSize = 30;
  float damage = 3;
  float reloadTime = 1;  // seconds
  void applyTo(MPoliceMan& man) const;
};
struct PoliceUnitSettings {
  CITYWIDE_STRUCT_FIELDS(PoliceUnitSettings);
  PoliceCarSettings car;
  PoliceManSettings officer;
};
// Reads the "police" section of `top` (absent: the defaults); all or nothing.
bool readPoliceUnits(const platform::ConfigSection& top, PoliceUnitSettings& out,
                     std::string& error);

// The police parts of a police car template, added to `root` (which already carries the
// vehicle controller, its body and the drive source): the AI driver (off), the lights
// ("PoliceLights", hidden), the driver's door ("Door") and MPoliceCar wired to them and to
// `driveSource` and `driver`.
MPoliceCar& addPoliceCarParts(platform::GameObject& root, platform::Component* driveSource,
                              platform::GameObject* driver);

// An officer's fighting parts on `root` (its health and collider already there): an agent, an
// animator, a muzzle ("ShootPoint") with its flash, and MPoliceMan. `seated`: it rides in a car
// until released, with MPoliceMan, its agent and its colliders off.
MPoliceMan& addPoliceManParts(platform::GameObject& root, bool seated);

}  // namespace citywide::police
