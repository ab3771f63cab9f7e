#pragma once
// The car dealers and their missions. The car-stealing dealer's mission (CSMission) puts down
// the marked cars, each with an objective indicator, and guards that patrol them; getting into
// a marked car places the parking point (MParkingPoint), and driving into it passes the
// mission. The car-stunt dealer's mission (CStuntMission) puts down capture points
// (StuntPoint); driving, riding or flying through enough of them passes it. Both run the
// countdown of the shared runner (mission_dealers.hpp), which fails them when it runs out.
// MMissionCompleteEvent is the generic objective a scene's own event completes, and
// AskForStuntDialouge the panel that lifts the player's car onto the stunt course.
#include <string>
#include <vector>

#include "ai/waypoint_group.hpp"
#include "core/links.hpp"
#include "missions/mission_dealers.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::missions {

class CSMission;
class CStuntMission;

// Templates the car missions place (missions::registerCarMissionTemplates); the marked car's
// is the traffic subsystem's (traffic/player_vehicles.hpp), which this folder does not see.
inline constexpr const char* kStolenCarTemplate = "StolenCar";
inline constexpr const char* kParkingPointTemplate = "ParkingPoint";
inline constexpr const char* kCapturePointTemplate = "CapturePoint";
inline constexpr float kParkingPointRadius = 4;  // metres
inline constexpr float kCapturePointRadius = 4;  // metres

// The car-stealing dealer.
class MCarStollenDealer : public MissionDealer, public core::CarStealingDealer {
 public:
  CITYWIDE_FIELDS(MCarStollenDealer);
  static constexpr const char* kMissionName = core::CarStealingDealer::kMissionName;
  static MCarStollenDealer* Instance(platform::Runtime& rt) {
    return rt.instance<MCarStollenDealer>();
  }

  platform::Handle<CSMission> currentMission;

  const char* missionName() const override { return kMissionName; }
  const char* progressKey() const override;
  MissionRunner* current() const override;
  // The marked car was taken: the running mission places its parking point.
  void UpdateMissionProgress() override;

 protected:
  void awake() override;
  void onDestroy() override;
  void choose(platform::GameObject& mission) override;
};

// The car-stunt dealer.
class MCarStuntsDealer : public MissionDealer {
 public:
  CITYWIDE_FIELDS(MCarStuntsDealer);
  static constexpr const char* kMissionName = "MCarStuntsDealer";
  static MCarStuntsDealer* Instance(platform::Runtime& rt) {
    return rt.instance<MCarStuntsDealer>();
  }

  platform::Handle<CStuntMission> currentMission;

  const char* missionName() const override { return kMissionName; }
  const char* progressKey() const override;
  MissionRunner* current() const override;
  void UpdateMissionProgress() {}

 protected:
  void awake() override;
  void choose(platform::GameObject& mission) override;
};

// Steal the marked car and park it.
class CSMission : public MissionRunner {
 public:
  CITYWIDE_FIELDS(CSMission);
  // Every statement after the first stays this long.
  static constexpr float kLaterStatementSeconds = 3.5f;

  CSMission() : MissionRunner(1, 30) {}

  std::vector<std::string> cars;  // template names of the cars to steal
  std::vector<platform::Handle<platform::Transform>> spawnPoint;  // one per car
  std::vector<std::string> parkingTemplate;                       // template names
  std::vector<platform::Handle<platform::Transform>> parkingSpawnPoint;
  bool doHaveGuards = false;
  std::vector<std::string> guards;                                 // template names (MEnemyAI)
  std::vector<platform::Handle<platform::Transform>> spawnPoints;  // one per guard
  std::vector<platform::Handle<ai::WaypointGroup>> guardsPath;     // one per guard

  void SpawnEnemies();
  // Places the parking point, once per start of the mission (a second entry into a marked car
  // places no second one).
  void SpawnParkPoint();
  platform::Transform* cameraTarget() const override;
  platform::GameObject* parkingPoint() const { return parking_.get(); }

 protected:
  void awake() override { firstDelay_ = delay; }
  // A mission entered again shows its first statement for the configured delay again.
  void setUp() override { delay = firstDelay_; }
  void place() override;
  void statementShown() override { delay = kLaterStatementSeconds; }
  std::string startLine() const override;

 private:
  int carParkedCount = 0;  // the parking entry used; nothing moves it past the first
  float firstDelay_ = 3;
  platform::Handle<platform::GameObject> parking_;
};

// Drive through the capture points.
class CStuntMission : public MissionRunner {
 public:
  CITYWIDE_FIELDS(CStuntMission);
  CStuntMission() : MissionRunner(1, 30) {}

  std::vector<std::string> capturePointTemplate;  // template names (StuntPoint)
  std::vector<platform::Handle<platform::Transform>> capturePointSpawnPoint;
  int totalPointsToCapture = 3;

  void SpawnCapturePoints();
  platform::Transform* cameraTarget() const override;

 protected:
  void setUp() override;
  void place() override { SpawnCapturePoints(); }
  std::string startLine() const override;
};

// What the car missions place removes itself when its mission ends by a dialog (failure or
// abandon) and, once its mission has passed, when the mission-passed panel shows: left in the
// world it would count for, or complete, the next mission of its kind.
class MissionObject : public platform::Component {
 public:
  platform::Handle<MissionRunner> mission;  // the runner that placed it
  void DestroyMe();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Subscription failed_ = 0, outOfTime_ = 0, restart_ = 0, passed_ = 0;
};

// The parking point: the car-stealing mission passes when the player drives into it.
class MParkingPoint : public MissionObject {
 public:
  CITYWIDE_FIELDS(MParkingPoint);

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

// A capture point of the stunt mission.
class StuntPoint : public MissionObject {
 public:
  CITYWIDE_FIELDS(StuntPoint);

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

// A generic objective: shown by an indicator while enabled; the scene's own event (a trigger,
// an animation) calls MissionDone.
class MMissionCompleteEvent : public platform::Component {
 public:
  CITYWIDE_FIELDS(MMissionCompleteEvent);
  platform::Handle<MissionRunner> mission;  // shows the mission-passed panel when set

  void MissionDone();
  void DestroyMe();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Subscription failed_ = 0, restart_ = 0;
};

// The stunt-mode offer: the game waits behind it; "Yes" lifts the player's selected car to
// the top of the lift and onto the course's start, "No" puts the offer away for 3 s.
class AskForStuntDialouge : public platform::Component {
 public:
  CITYWIDE_FIELDS(AskForStuntDialouge);
  static constexpr double kLiftSeconds = 3;      // the lift's climb
  static constexpr double kFadeAfter = 1.1;      // seconds from Yes to the fade
  static constexpr double kPlaceAfter = 3;       // seconds from the fade to the course's start
  static constexpr double kOfferAgainAfter = 3;  // seconds from No to the offer's return

  platform::Handle<platform::GameObject> AskTrigger, FadePanel, SpawnPoint, StuntLevels, Lift,
      LiftEnd;

  void Yes();
  void No();
  void AfterYes();
  void AfterYes2();
  void AfterYes3();
  void AfterNo();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::GameObject* selectedCar();
  platform::Handle<platform::GameObject> car_;
  bool missingLogged_ = false;
};

// The car missions' templates: the parking point and the capture point.
void registerCarMissionTemplates(platform::Runtime& rt);

}  // namespace citywide::missions
