#pragma once
// Vehicles for the player besides traffic. MPlayerCarSpawner puts the cars of the game
// controller's player-car pool down on free player-vehicle spawn points near the player (at
// most four out at once) and takes them back once the player is far away; a car put down holds
// its spawn point (SpawnPointReservation) until it is switched off. SelectionManager is the
// stunt mode's showroom: it shows the cars of the stunt-car pool one at a time and hands the
// chosen one to the stunt course. StolenCar marks the car of the car-stealing mission: it reports
// the theft when the player gets in and removes the car when the mission fails or is abandoned.
#include <string>
#include <vector>

#include "core/gameplay_build.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/vehicles/tuning.hpp"

namespace citywide::platform {
class AudioSource;
class Button;
}  // namespace citywide::platform

namespace citywide::traffic {

// Templates: a car of the player-car pool and the marked car of the car-stealing mission (the
// same car, not pooled, with a map marker on a child "Marker"). The stunt-car pool is filled
// from the stunt mode's car (stunts::buildStuntCar, with its course health), which the stunt
// mode registers under kStuntCarTemplate: the one stunt car the showroom, the courses and the
// stand-alone scene share.
inline constexpr const char* kPlayerCarTemplate = "PlayerCar";
inline constexpr const char* kStolenCarTemplate = "StolenCar";
inline constexpr const char* kStuntCarTemplate = "StuntCar";
inline constexpr const char* kStolenCarMarker = "Marker";
// The layer of the city's player-vehicle spawn points (scenes::layers, docs/layers.md).
inline constexpr int kPlayerVehicleSpawnPointLayer = 21;

// A spawn point held by the vehicle put down on it: the point's sphere is off (so searches
// do not find it) until the vehicle is switched off.
class SpawnPointReservation final : public platform::Component {
 public:
  CITYWIDE_FIELDS(SpawnPointReservation);
  void ReservePoint(platform::Collider& point);
  void DeReservedPos();
  platform::Collider* reserved() const { return reservedPos_.get(); }

 protected:
  void onDisable() override { DeReservedPos(); }

 private:
  platform::Handle<platform::Collider> reservedPos_;
};

class MPlayerCarSpawner : public platform::Component {
 public:
  CITYWIDE_FIELDS(MPlayerCarSpawner);
  static constexpr double kFindSeconds = 2;  // between two searches for spawn points
  static constexpr double kFarSeconds = 1;   // between two looks for far vehicles
  static constexpr size_t kMostPoints = 5;   // spawn points used in one search
  static constexpr int kMostOut = 3;         // put down while the counter is at most this
  static MPlayerCarSpawner* inst(platform::Runtime& rt) { return rt.instance<MPlayerCarSpawner>(); }

  float radius = 80;  // metres: the search around the player, and the take-back distance
  uint32_t ignoreMask = 1u << kPlayerVehicleSpawnPointLayer;
  std::vector<platform::Handle<platform::GameObject>> playerSpawnedCars;
  std::vector<platform::Handle<platform::GameObject>> policeSpawnedCars;  // not used
  platform::Handle<platform::GameObject> p;  // the vehicle being put down
  float t = 0;                               // spawn points used in the current search

  // One search: puts vehicles down on the free points found (FindSpawnPoints' body).
  void findSpawnPoints();
  // One look: takes back the vehicles farther than radius (CheckFar's body).
  void checkFar();
  // A new copy of the game controller's first police car template; nothing calls it.
  platform::GameObject* InitPoliceCar();
  void initPoliceCar() { InitPoliceCar(); }

 protected:
  void onEnable() override;
  void start() override;

 private:
  platform::Routine FindSpawnPoints();
  platform::Routine CheckFar();
  std::vector<platform::Collider*> positions_;
};

class SelectionManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(SelectionManager);
  static SelectionManager* instance(platform::Runtime& rt) {
    return rt.instance<SelectionManager>();
  }
  // The chosen stunt car; null until Select.
  static platform::Handle<platform::GameObject>& StuntPlayer(platform::Runtime& rt) {
    return platform::perRuntime<struct SelectedStuntPlayer, platform::Handle<platform::GameObject>>(
        rt);
  }

  platform::Handle<platform::Transform> Spawnpoint;  // the course start; child 0: the player
  platform::Handle<platform::Button> GoBack;
  platform::Handle<platform::GameObject> CarForBuy;  // the car on show
  platform::Handle<platform::GameObject> SelctionPanel;
  platform::Handle<platform::Transform> carspawnPosition;
  platform::Handle<platform::AudioSource> nextauido;
  // Raised by Selcetcar once the chosen car stands on the course start with its respawn point
  // and back button: the scene closes the showroom and takes the car from there.
  platform::Event<platform::GameObject&> onSelected;

  void SpawnInShowRoom();
  void Next();
  void Select();
  void Selcetcar();
  void SendBackToPooler();

 protected:
  void awake() override;
  void onEnable() override;

 private:
  platform::Routine SelectNextFrame();
};

// The marked car of the car-stealing mission.
class StolenCar : public platform::Component {
 public:
  CITYWIDE_FIELDS(StolenCar);
  // The player is in the car: its map marker goes and the mission places its parking point.
  // Reported once per car (a second entry would place a second parking point).
  void UpdateStolenCar();
  void OnDisableMe();
  bool reported() const { return reported_; }

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  platform::Subscription failed_ = 0, outOfTime_ = 0, restart_ = 0;
  bool reported_ = false;
};

// The "playerVehicles" object of openworld.json's "traffic" section.
inline constexpr const char* kPlayerVehiclesKey = "playerVehicles";
struct PlayerVehiclesConfig {
  CITYWIDE_STRUCT_FIELDS(PlayerVehiclesConfig);
  float radius = 80;  // metres
  int cars = 0;       // the player-car pool; none unless the file gives them
  int stuntCars = 0;  // the stunt-car pool the showroom shows
};

bool checkPlayerVehiclesConfig(const platform::ConfigSection& top, std::string& error);
void registerPlayerVehicleTemplates(platform::Runtime& rt, const platform::VehicleTuning& car);
// Fills the pools and adds the spawner to the open world.
void installPlayerVehicles(core::GameplayBuild& b);

}  // namespace citywide::traffic
