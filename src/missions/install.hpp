#pragma once
// The missions' part of a gameplay scene: the quest sequence (its quests from the
// configuration's "missions" section, the call dialog on the HUD) and the death, out-of-time,
// pause and mission-passed dialogs.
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
  ShootingRangeConfig shootingRange;
};

// Checks the "missions" section (absent is fine: defaults, no quests).
bool checkConfig(const platform::ConfigSection& top, std::string& error);

void install(core::GameplayBuild& b);

}  // namespace citywide::missions
