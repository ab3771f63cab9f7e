#pragma once
// The flight gadgets: jet packs and rideable helicopters the player takes through the drive
// ability (JetPackDriveSource), the spawners that stand them on free points near the player and
// take back the ones left far behind (JetPackSpawner, MHeliSpawner), the lift's HUD marker
// (MLift) and the paraglider's wing (Paraglider). The flying itself is the flight controller's
// (platform/vehicles/flight.hpp).
#include <string>
#include <vector>

#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/vehicles/flight.hpp"

namespace citywide::powers {

// Metres between the player and an abandoned gadget beyond which it is sent back.
inline constexpr float kGadgetReturnDistance = 50;
// Seconds between two looks at that distance.
inline constexpr float kGadgetReturnCheckSeconds = 2;
// A ridden helicopter meeting anything faster than this (m/s) kills itself and its rider;
// anything but the player faster than kHeliCrashSpeed kills the helicopter alone.
inline constexpr float kHeliRiderCrashSpeed = 12;
inline constexpr float kHeliCrashSpeed = 7;

// The jet-pack drive ability's static ready flag: set, the next GoingForVehicle of a jet pack
// or rideable helicopter goes ahead (and clears it); ExitedVehicle sets it again. Set when a
// runtime starts.
struct JetPackAbility {
  bool ready = true;
  static bool& readyFlag(platform::Runtime& rt) { return rt.service<JetPackAbility>().ready; }
};

class JetPackDriveSource : public platform::Component, public platform::DriveSource {
 public:
  CITYWIDE_FIELDS(JetPackDriveSource);
  // --- configured ---
  platform::Handle<platform::Transform> m_DriverLocation;  // first child: the rider double's seat
  int m_AnimatorID = 0;
  bool m_UseCarCameraController = true;
  float m_EnteringDelay = 1;                                     // seconds
  bool isJetPack = true;                                         // false: a rideable helicopter
  float cameraDistance = 8, cameraHeight = 3, cameraAngle = 15;  // metres, metres, degrees
  platform::Handle<platform::Health> health;                     // helicopters
  uint32_t ignoreMask = platform::kAllLayers;                    // a jet pack's ground layers
  float groundDistance = 5;
  float threshold = 1;  // metres the rocket launcher raises its aim by
  platform::Handle<platform::AudioSource> flyingAudioSource;
  platform::Handle<platform::Transform> firePoint;  // where rockets leave
  platform::Handle<platform::GameObject> heliBlade;
  platform::Handle<platform::Rigidbody> rigid;

  // --- DriveSource ---
  void GoingForVehicle(platform::GameObject& character) override;
  void EnterVehicle(platform::GameObject& character) override;
  void OpenCloseDoor() override {}
  void EnteredVehicle(platform::GameObject& character) override;
  void ExitVehicle(platform::GameObject& character) override;
  void ExitedVehicle(platform::GameObject& character) override;
  platform::Transform& VehicleTransform() override { return transform(); }
  platform::Transform* DriverLocation() override { return m_DriverLocation.get(); }
  int AnimatorID() const override { return m_AnimatorID; }
  float EnteringDelay() const override { return m_EnteringDelay; }

  // --- other operations ---
  void ReservePoint(platform::Transform& point);
  void DeReservedPos();
  void EnableDisableVehicle(bool enable);

  platform::FlightController* controller() const { return m_DroneController.get(); }
  platform::GameObject* character() const { return m_Character.get(); }
  platform::GameObject* riderDouble() const { return player.get(); }
  platform::Transform* reserved() const { return reservedPos.get(); }
  platform::Transform* initPosition() const { return jetPackInitPosition.get(); }
  int entries() const { return mycounter; }

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onCollisionEntered(const platform::Collision& collision) override;

 private:
  platform::Routine CheckDistance();
  void startCheckDistance();
  void setIgnored(platform::GameObject& character, bool ignore);
  // Stands the character on the ground below where it is (the gadget may be in the air).
  void putDown(platform::GameObject& character);
  void die(platform::Health& h);

  std::vector<platform::Handle<platform::Collider>> m_IgnoreColliders;
  platform::Handle<platform::FlightController> m_DroneController;
  platform::Handle<platform::FlightChaseCamera> m_Camera;
  platform::Handle<platform::GameObject> m_Character;
  platform::Handle<platform::GameObject> Player;  // the game controller's player object
  platform::Handle<platform::GameObject> player;  // the jet pack's rider double
  platform::Handle<platform::Transform> reservedPos;
  platform::Handle<platform::Transform> jetPackInitPosition;
  int mycounter = 0;
};

// Stands pooled jet packs on free spawn points around the player every 3 s (at most four in a
// scene) and takes back, every 2 s, those farther than `radius` from the player.
class JetPackSpawner : public platform::Component {
 public:
  CITYWIDE_FIELDS(JetPackSpawner);
  float radius = 100;  // metres
  uint32_t ignoreMask = 0;
  std::vector<platform::Handle<platform::GameObject>> jetSpawned;

 protected:
  void start() override;

 private:
  platform::Routine Placing();
  platform::Routine TakingBack();
  std::vector<platform::Collider*> found_;
};

// The same for rideable helicopters from the helicopter pool: every 4 s, at most four.
class MHeliSpawner : public platform::Component {
 public:
  CITYWIDE_FIELDS(MHeliSpawner);
  static MHeliSpawner* inst(platform::Runtime& rt) { return rt.instance<MHeliSpawner>(); }
  float radius = 150;  // metres
  uint32_t ignoreMask = 0;
  std::vector<platform::Handle<platform::GameObject>> heliSpawned;

 protected:
  void onEnable() override;
  void start() override;

 private:
  platform::Routine Placing();
  platform::Routine Recall();
  std::vector<platform::Collider*> found_;
};

// On the HUD: shows the flight controls (HUD/DroneControls) exactly while the player flies,
// each time the game controller reports a change of camera.
class FlightHud : public platform::Component {
 public:
  CITYWIDE_FIELDS(FlightHud);

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  void refresh();
  platform::Subscription changed_ = 0;
};

// A lift: marked on the HUD by an off-screen indicator while it is switched on.
class MLift : public platform::Component {
 public:
  CITYWIDE_FIELDS(MLift);

 protected:
  void onEnable() override;
};

// The paraglider's wing rises ("Rise") while its body flies faster than 5 m/s.
class Paraglider : public platform::Component {
 public:
  CITYWIDE_FIELDS(Paraglider);
  static constexpr float kRiseSpeed = 5;  // m/s
  platform::Handle<platform::Animator> paraglider;

 protected:
  void start() override;
  void update() override;

 private:
  platform::Handle<platform::Rigidbody> carMotor;
};

}  // namespace citywide::powers
