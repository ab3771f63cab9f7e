#pragma once
// The missions' part of a gameplay scene: the quest sequence (its quests from the
// configuration's "missions" section, the call dialog on the HUD), the death, out-of-time,
// pause and mission-passed dialogs, the dealers with their missions, the shooting range and
// the stunt offer panel.
#include <string>
#include <vector>

#include "core/gameplay_build.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"

namespace citywide::missions {

// One quest of the sequence: a walk to its checkpoint.
struct QuestConfig {
  CITYWIDE_STRUCT_FIELDS(QuestConfig);
  std::string Mission = "Robbery";
  std::string MissionDetails;
  platform::Vec3 checkpoint{0, 0, 0};  // world position, metres
  float radius = 3;                    // metres
};

// One gangster of a squad mission: where it stands and the route it patrols (two or more
// points; none: it stands).
struct GangsterConfig {
  CITYWIDE_STRUCT_FIELDS(GangsterConfig);
  platform::Vec3 position{0, 0, 0};
  std::vector<platform::Vec3> route;
};

// One mission of the officer dealer: kill the squad.
struct SquadMissionConfig {
  CITYWIDE_STRUCT_FIELDS(SquadMissionConfig);
  std::vector<std::string> missionStatment;
  std::vector<platform::Vec3> cameraPath;  // the objective camera's fly-over, world points
  float delay = 3;                         // seconds each statement stays
  int reward = 1000;
  int minutes = 3, seconds = 30;
  std::vector<GangsterConfig> gangsters;
};

// The officer dealer: where it stands and its missions in order.
struct OfficersDealerConfig {
  CITYWIDE_STRUCT_FIELDS(OfficersDealerConfig);
  platform::Vec3 position{0, 0, 0};
  std::vector<SquadMissionConfig> missions;
};

// A place and a heading on the ground.
struct PlacedConfig {
  CITYWIDE_STRUCT_FIELDS(PlacedConfig);
  platform::Vec3 position{0, 0, 0};
  float yaw = 0;  // degrees
};

// One mission of the car-stealing dealer: steal one of the marked cars, park it at the point.
struct CarStealingMissionConfig {
  CITYWIDE_STRUCT_FIELDS(CarStealingMissionConfig);
  std::vector<std::string> missionStatment;
  std::vector<platform::Vec3> cameraPath;
  float delay = 3;
  int reward = 1000;
  int minutes = 1, seconds = 30;
  std::vector<PlacedConfig> cars;  // at least one
  platform::Vec3 parking{0, 0, 0};
  std::vector<GangsterConfig> guards;
};

// One mission of the car-stunt dealer: drive through totalPointsToCapture of the points.
struct StuntMissionConfig {
  CITYWIDE_STRUCT_FIELDS(StuntMissionConfig);
  std::vector<std::string> missionStatment;
  std::vector<platform::Vec3> cameraPath;
  float delay = 3;
  int reward = 1000;
  int minutes = 1, seconds = 30;
  std::vector<platform::Vec3> capturePoints;
  int totalPointsToCapture = 3;  // 1 .. the number of capture points
};

struct CarStealingDealerConfig {
  CITYWIDE_STRUCT_FIELDS(CarStealingDealerConfig);
  platform::Vec3 position{0, 0, 0};
  std::vector<CarStealingMissionConfig> missions;
};

struct CarStuntsDealerConfig {
  CITYWIDE_STRUCT_FIELDS(CarStuntsDealerConfig);
  platform::Vec3 position{0, 0, 0};
  std::vector<StuntMissionConfig> missions;
};

// A shooting range: one ShootTargets task whose targets stand at these places.
struct ShootingRangeConfig {
  CITYWIDE_STRUCT_FIELDS(ShootingRangeConfig);
  std::string taskUID = "ShootingRange";
  std::vector<platform::Vec3> targets;  // none: no range
  float introSeconds = 2, outroSeconds = 2;
};

// The configuration's "missions" section.
struct MissionsConfig {
  CITYWIDE_STRUCT_FIELDS(MissionsConfig);
  float QuestCalledAfter = 30;  // game seconds from the scene's start (or a completion) to a call
  std::vector<QuestConfig> quests;
  OfficersDealerConfig officersDealer;  // no missions: no dealer
  CarStealingDealerConfig carStealingDealer;
  CarStuntsDealerConfig carStuntsDealer;
  ShootingRangeConfig shootingRange;
};

// Checks the "missions" section (absent is fine: defaults, no quests).
bool checkConfig(const platform::ConfigSection& top, std::string& error);

void install(core::GameplayBuild& b);

}  // namespace citywide::missions
