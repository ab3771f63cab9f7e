#pragma once
// Stunt mode's part of the open world (the stunt-mode area, the stunt manager with its panels,
// the showroom and the courses of the ladder) and the stand-alone "StuntMode"
// scene, both from the configuration's "stunts" section.
#include <string>
#include <vector>

#include "core/gameplay_build.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"
#include "traffic/player_vehicles.hpp"

namespace citywide::stunts {

// The stunt car's template, the one the stunt-car pool is filled from.
inline constexpr const char* kStuntCarTemplate = traffic::kStuntCarTemplate;

// One zone of a course: a trigger the stunt car reacts to by its tag ("Crash", "SavePoint",
// "SloMo", "finish"), or a solid "BreakAble" prop that breaks when the car hits it.
struct ZoneConfig {
  CITYWIDE_STRUCT_FIELDS(ZoneConfig);
  std::string tag;
  platform::Vec3 position{0, 0, 0};  // world position of its centre, metres
  platform::Vec3 size{6, 4, 2};      // metres
};

// One course: its zones. A course has a finish, or it could never be won.
struct CourseConfig {
  CITYWIDE_STRUCT_FIELDS(CourseConfig);
  platform::Vec3 start{0, 0.6f, 0};  // where the car starts (the stand-alone scene's courses)
  float yaw = 0;                     // degrees, of the start
  std::vector<ZoneConfig> zones;
};

// The stand-alone scene: its ground and its seven-course ladder.
struct StandAloneConfig {
  CITYWIDE_STRUCT_FIELDS(StandAloneConfig);
  float groundSize = 400;  // metres, a square around the origin
  std::vector<CourseConfig> levels;
};

// The configuration's "stunts" section. Absent: no stunt mode in the open world, and the
// stand-alone scene has no courses.
struct StuntsConfig {
  CITYWIDE_STRUCT_FIELDS(StuntsConfig);
  platform::Vec3 area{0, 0, 0};           // the stunt-mode area's centre, metres
  platform::Vec3 areaSize{4, 3, 4};       // metres
  platform::Vec3 spawnPoint{0, 0.6f, 0};  // every open-world course starts here
  float spawnYaw = 0;                     // degrees
  platform::Vec3 cutscenePoint{0, 0.6f, 0};
  float cutsceneSeconds = 3;  // game seconds of the win cutscene before the next course
  std::vector<CourseConfig> levels;
  StandAloneConfig standAlone;
};

// Checks the "stunts" section (absent is fine).
bool checkConfig(const platform::ConfigSection& top, std::string& error);

// The stunt car: a drivable car with its vehicle health, drawn as a stunt car.
void buildStuntCar(platform::GameObject& root);
void registerTemplates(platform::Runtime& rt);

void install(core::GameplayBuild& b);

// The stand-alone stunt scene.
void buildStuntMode(platform::Scene& scene, const platform::ConfigSection& top);

}  // namespace citywide::stunts
