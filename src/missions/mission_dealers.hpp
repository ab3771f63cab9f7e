#pragma once
// Mission dealers and the gangster-squad mission. A dealer stands in the city with a minimap
// marker, a figure and a trigger volume; walking into it blends the screen and, 2 s later,
// takes the player's controls, flies the objective camera along the mission's path and
// switches the mission on. The mission (OKMission) publishes its reward, shows its
// introduction in the dialog panel (skippable after 2 s), places its gangsters and starts the
// countdown; the gangsters' deaths end it (mission_enemy.hpp counts them), and the mission-passed
// panel, the death dialog or the pause dialog switch it off. The registry MDealers hides every
// dealer while a mission runs and shows them again when one fails or is abandoned.
#include <string>
#include <vector>

#include "ai/waypoint_group.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::missions {

// A minimap marker: shown, its object's MapKind is on (so a replay draws it).
class MinimapMarker : public platform::Component {
 public:
  CITYWIDE_FIELDS(MinimapMarker);
  bool isActive = true;
  void show();
  void hide();
};

// The scene's dealers registry and its two scene-wide events.
class MDealers : public platform::Component {
 public:
  CITYWIDE_FIELDS(MDealers);
  static MDealers* Instance(platform::Runtime& rt) { return rt.instance<MDealers>(); }
  static platform::Event<>& onDelearsActivate(platform::Runtime& rt) {
    return platform::perRuntime<struct DealersActivsion, platform::Event<>>(rt);
  }
  static platform::Event<>& onDelearsDeActivate(platform::Runtime& rt) {
    return platform::perRuntime<struct DealersDeActivsion, platform::Event<>>(rt);
  }

  std::vector<platform::Handle<platform::GameObject>> dealers;  // only the first one's name is read

  void ActivateDealers();
  void DeActivateDealers();

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Subscription failed_ = 0, restart_ = 0;
};

class OKMission;

// The officer-killing dealer: offers the mission its stored progress names.
class MOfficersDealer : public platform::Component {
 public:
  CITYWIDE_FIELDS(MOfficersDealer);
  static constexpr const char* kMissionName = "MOfficersDealer";
  static constexpr double kStartSeconds = 2;  // from the trigger to the fly-over
  static MOfficersDealer* Instance(platform::Runtime& rt) { return rt.instance<MOfficersDealer>(); }

  std::vector<platform::Handle<platform::GameObject>> missions;  // each starts inactive
  platform::Handle<platform::BoxCollider> boxCollider;
  platform::Handle<platform::GameObject> visual;
  platform::Handle<OKMission> currentMission;
  platform::Handle<MinimapMarker> marker;

  void ActivateMission();
  void DeActivatePlayer();
  void OnDealersActiveDone();
  void OnDealersDeActiveDone();

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void onTriggerEntered(platform::Collider& other) override;

 private:
  int progress() const;
  bool hasMission() const { return progress() < static_cast<int>(missions.size()); }
  void setShown(bool shown);
  platform::Routine StartAfter(double gameSeconds);
  platform::Subscription show_ = 0, hide_ = 0;
};

// Kill the squad: the mission object a dealer switches on.
class OKMission : public platform::Component {
 public:
  CITYWIDE_FIELDS(OKMission);
  static constexpr double kSkipAfterSeconds = 2;
  static constexpr const char* kEnemyTemplate = "Gangster";
  static constexpr const char* kCameraStart = "CameraStart";

  std::vector<std::string> missionStatment;
  std::vector<platform::Vec3> cameraPath;  // world points of the objective camera's fly-over
  float delay = 3;                         // game seconds each statement stays
  int reward = 1000;
  int minutes = 3, seconds = 30;
  std::vector<std::string> enemies;  // template names
  std::vector<platform::Handle<ai::WaypointGroup>> wayPoints;
  std::vector<platform::Handle<platform::Transform>> spawnPoints;
  bool isGangsterSquad = false;
  int gansterToKill = 3;
  // The mission-passed panel, shown once the squad is down (the countdown hidden with it).
  platform::Handle<platform::GameObject> missionPassed;

  void UpdateMissionStatment();
  void SkipIntro();
  void ActivateSkipButton();
  void OnDisableMe();
  void SpawnEnemies();

  int statementIndex() const { return index_; }
  // Where the objective camera looks (the first spawn point) and starts (the path's first
  // point; the target when there is no path).
  platform::Transform* cameraTarget() const;
  platform::Transform* cameraStart();

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  platform::Routine Statement();
  platform::Routine ShowSkipAfter(double gameSeconds);
  void endIntro();
  int index_ = 0;
  bool passed_ = false;
  platform::Subscription skip_ = 0, passedEvent_ = 0, failed_ = 0, restart_ = 0;
};

}  // namespace citywide::missions
