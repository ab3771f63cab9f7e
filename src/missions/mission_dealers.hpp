#pragma once
// Mission dealers and mission runners. A dealer stands in the city with a minimap marker, a
// figure and a trigger volume; walking into it blends the screen and, 2 s later, takes the
// player's controls, flies the objective camera along the mission's path and switches the
// mission on. The mission (a runner) publishes its reward, shows its introduction in the dialog
// panel (skippable after 2 s), places its objects and starts the countdown; what it placed
// reports success, the countdown reports failure, and the mission-passed panel, the death,
// out-of-time or pause dialog switch it off. The registry MDealers hides every dealer while a
// mission runs and shows them again when one fails or is abandoned.
//
// This file holds what the three kinds share (MissionDealer, MissionRunner) and the officer
// dealer with its gangster-squad mission (OKMission); the car dealers and their missions are
// in car_missions.hpp.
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
  platform::Subscription failed_ = 0, outOfTime_ = 0, restart_ = 0;
};

// True when `other` is the player: its own object, or the body it moves with (a car's chassis
// collider sits on a child; the car is tagged "Player" while driven), carries the tag.
bool isPlayer(const platform::Collider& other);

// What the three mission kinds share: the introduction, the countdown, the ending events.
class MissionRunner : public platform::Component {
 public:
  static constexpr double kSkipAfterSeconds = 2;
  static constexpr const char* kCameraStart = "CameraStart";

  std::vector<std::string> missionStatment;
  std::vector<platform::Vec3> cameraPath;  // world points of the objective camera's fly-over
  float delay = 3;                         // game seconds each statement stays
  int reward = 1000;
  int minutes = 1, seconds = 30;  // the countdown's start
  // The mission-passed panel, shown once the mission succeeds (the countdown hidden with it).
  platform::Handle<platform::GameObject> missionPassed;

  void UpdateMissionStatment();
  void SkipIntro();
  void ActivateSkipButton();
  void OnDisableMe();
  // What a success reporter calls after MGameController::MissionComplete(): the countdown
  // hides and the mission-passed panel shows, once per start of the mission.
  void Passed();

  int statementIndex() const { return index_; }
  bool passed() const { return passed_; }
  // Where the objective camera looks (the mission's first place) and starts (the path's
  // first point; the target when there is no path).
  virtual platform::Transform* cameraTarget() const = 0;
  platform::Transform* cameraStart();

 protected:
  MissionRunner(int startMinutes, int startSeconds)
      : minutes(startMinutes), seconds(startSeconds) {}
  void onEnable() override;
  void onDisable() override;
  // Step 3 of the start, after the countdown began (the stunt mission's points to capture).
  virtual void setUp() {}
  // Step 9: the mission's objects.
  virtual void place() = 0;
  // The squad mission starts its countdown once its enemies stand, the car missions first.
  virtual bool clockAfterPlacing() const { return false; }
  // A statement after the first has been shown.
  virtual void statementShown() {}
  virtual std::string startLine() const = 0;

 private:
  platform::Routine Statement();
  platform::Routine ShowSkipAfter(double gameSeconds);
  void endIntro();
  void startClock();
  int index_ = 0;
  bool passed_ = false;
  platform::Subscription skip_ = 0, passedEvent_ = 0, failed_ = 0, outOfTime_ = 0, restart_ = 0;
};

// What the three dealers share; each kind names its mission, progress key and runner.
class MissionDealer : public platform::Component {
 public:
  static constexpr double kStartSeconds = 2;  // from the trigger to the fly-over

  std::vector<platform::Handle<platform::GameObject>> missions;  // each starts inactive
  platform::Handle<platform::BoxCollider> boxCollider;
  platform::Handle<platform::GameObject> visual;
  platform::Handle<MinimapMarker> marker;

  void ActivateMission();
  void DeActivatePlayer();
  void OnDealersActiveDone();
  void OnDealersDeActiveDone();

  // The value written to MGameController::currentActiveMisson.
  virtual const char* missionName() const = 0;
  virtual const char* progressKey() const = 0;
  // The runner of the mission being started (set on trigger entry).
  virtual MissionRunner* current() const = 0;

 protected:
  void onEnable() override;
  void onDisable() override;
  void onTriggerEntered(platform::Collider& other) override;
  // Takes the runner of `mission` as the current one.
  virtual void choose(platform::GameObject& mission) = 0;

 private:
  int progress() const;
  bool hasMission() const { return progress() < static_cast<int>(missions.size()); }
  void setShown(bool shown);
  platform::Routine StartAfter(double gameSeconds);
  platform::Subscription show_ = 0, hide_ = 0;
};

class OKMission;

// The officer-killing dealer: offers the mission its stored progress names.
class MOfficersDealer : public MissionDealer {
 public:
  CITYWIDE_FIELDS(MOfficersDealer);
  static constexpr const char* kMissionName = "MOfficersDealer";
  static MOfficersDealer* Instance(platform::Runtime& rt) { return rt.instance<MOfficersDealer>(); }

  platform::Handle<OKMission> currentMission;

  const char* missionName() const override { return kMissionName; }
  const char* progressKey() const override;
  MissionRunner* current() const override;

 protected:
  void awake() override;
  void choose(platform::GameObject& mission) override;
};

// Kill the squad: the mission object a dealer switches on.
class OKMission : public MissionRunner {
 public:
  CITYWIDE_FIELDS(OKMission);
  static constexpr const char* kEnemyTemplate = "Gangster";

  OKMission() : MissionRunner(3, 30) {}

  std::vector<std::string> enemies;  // template names
  std::vector<platform::Handle<ai::WaypointGroup>> wayPoints;
  std::vector<platform::Handle<platform::Transform>> spawnPoints;
  bool isGangsterSquad = false;
  int gansterToKill = 3;

  void SpawnEnemies();
  platform::Transform* cameraTarget() const override;

 protected:
  void update() override;
  void place() override { SpawnEnemies(); }
  bool clockAfterPlacing() const override { return true; }
  std::string startLine() const override;
};

// Field rows every runner and every dealer shows, for a kind's own table.
template <class D>
platform::Fields<D> runnerFields() {
  using B = MissionRunner;
  return platform::Fields<D>()
      .field("missionStatment", static_cast<std::vector<std::string> D::*>(&B::missionStatment))
      .field("delay", static_cast<float D::*>(&B::delay), {.unit = "s"})
      .field("reward", static_cast<int D::*>(&B::reward))
      .field("minutes", static_cast<int D::*>(&B::minutes))
      .field("seconds", static_cast<int D::*>(&B::seconds))
      .computed("index", [](const D& c) { return c.statementIndex(); })
      .method("SkipIntro", static_cast<void (D::*)()>(&B::SkipIntro))
      .method("OnDisableMe", static_cast<void (D::*)()>(&B::OnDisableMe));
}

template <class D>
platform::Fields<D> dealerFields() {
  using B = MissionDealer;
  return platform::Fields<D>()
      .field("missions",
             static_cast<std::vector<platform::Handle<platform::GameObject>> D::*>(&B::missions))
      .field("boxCollider",
             static_cast<platform::Handle<platform::BoxCollider> D::*>(&B::boxCollider))
      .field("visual", static_cast<platform::Handle<platform::GameObject> D::*>(&B::visual))
      .field("marker", static_cast<platform::Handle<MinimapMarker> D::*>(&B::marker))
      .method("ActivateMission", static_cast<void (D::*)()>(&B::ActivateMission))
      .method("DeActivatePlayer", static_cast<void (D::*)()>(&B::DeActivatePlayer))
      .method("OnDealersActiveDone", static_cast<void (D::*)()>(&B::OnDealersActiveDone))
      .method("OnDealersDeActiveDone", static_cast<void (D::*)()>(&B::OnDealersDeActiveDone));
}

}  // namespace citywide::missions
