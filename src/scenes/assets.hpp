#pragma once
// The asset files the scenes read, parsed and checked before anything is built.
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/math.hpp"
#include "scenes/city.hpp"

namespace citywide::scenes {

struct AudioAssets {
  std::map<std::string, double> clips;  // every loadable clip: name -> length in seconds
  std::vector<std::string> songs;
  std::vector<std::string> menDie, womenDie, explosion, doorOpen, doorClose, horn;
  std::string missionComplete, exitCarFriction, objectCollect, beep, ringing;
  int positionedSources = 3;
};

// The police templates the scenes register; a wanted band may send only these.
inline constexpr const char* kPoliceOfficerTemplate = "PoliceOfficer";
inline constexpr const char* kPoliceCarTemplate = "PoliceCar";
inline constexpr const char* kPoliceHelicopterTemplate = "PoliceHelicopter";

// One star band of the wanted bar, as configured (its edges are its place in the list).
struct WantedBandAssets {
  platform::Color colorRange{1, 0, 0, 1};
  int invokedFrequency = 1;
  float invokedChance = 0.5f;
  float minPerUnitsToInvoke = 0.3f;
  std::vector<std::string> npcTypes{kPoliceOfficerTemplate};
  int minQuantity = 1, maxQuantity = 2;
  std::vector<std::string> policeCars{kPoliceCarTemplate};
  int minCarsQuantity = 0;
  std::vector<std::string> choppers{kPoliceHelicopterTemplate};
  int minChopperQuantity = 0;
};

// The "wanted" object of openworld.json: the wanted level controller's configuration.
struct WantedAssets {
  float fleeTime = 3, fleeRadius = 20, minimumdistanceFromPlayer = 20;
  int maxAllowedPoliceAgents = 3, maxAllowedPoliceCars = 3, maxAllowedPoliceHelis = 3;
  float progressBarReductionSpeed = 0.01f;
  std::vector<int> layersToDetectPoints{20};  // the police spawn points
  // Progress per kill, by victim kind: PoliceMan, Civilian, PoliceCar, Chopper.
  float progressionAmounts[4] = {0.1f, 0.05f, 0.15f, 0.2f};
  std::vector<WantedBandAssets> progressConfigurations = std::vector<WantedBandAssets>(5);
};

struct OpenWorldAssets {
  platform::Vec3 spawnPosition{0, 0, 0};
  float spawnYaw = 0;  // degrees
  platform::Vec3 trafficSpawnerPosition{0, 0, 0};
  float fieldOfView = 60, targetFOV = 75, targetFOV2 = 60, fovSpeed = 5;
  std::string gameplayAdSeconds = "45";
  CityConfig city;
  WantedAssets wanted;
};

struct GameAssets {
  AudioAssets audio;
  OpenWorldAssets openWorld;
};

// Reads dir/audio.json and the open world's file (dir/openworld.json when `openWorldPath` is
// empty). On failure returns false with one message
// "<file>:<line>: <key>: <reason>" (the line where the key first appears, or of the syntax
// error); unknown keys, wrong types and out-of-range values are failures.
bool loadAssets(const std::string& dir, GameAssets& out, std::string& error,
                const std::string& openWorldPath = "");

}  // namespace citywide::scenes
