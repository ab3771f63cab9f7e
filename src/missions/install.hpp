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

// The configuration's "missions" section.
struct MissionsConfig {
  CITYWIDE_STRUCT_FIELDS(MissionsConfig);
  float QuestCalledAfter = 30;  // game seconds from the scene's start (or a completion) to a call
  std::vector<QuestConfig> quests;
};

// Checks the "missions" section (absent is fine: defaults, no quests).
bool checkConfig(const platform::ConfigSection& top, std::string& error);

void install(core::GameplayBuild& b);

}  // namespace citywide::missions
