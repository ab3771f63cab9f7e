#pragma once
// The asset files the scenes read, parsed and checked before anything is built.
#include <map>
#include <string>
#include <vector>

#include "platform/math.hpp"
#include "scenes/city.hpp"

namespace citywide::scenes {

struct AudioAssets {
  std::map<std::string, double> clips;  // every loadable clip: name -> length in seconds
  std::vector<std::string> songs;
  std::vector<std::string> menDie, womenDie, explosion, doorOpen, doorClose, horn;
  std::string missionComplete, exitCarFriction, objectCollect, beep, ringing;
  int positionedSources = 3;
};

struct OpenWorldAssets {
  platform::Vec3 spawnPosition{0, 0, 0};
  float spawnYaw = 0;  // degrees
  platform::Vec3 trafficSpawnerPosition{0, 0, 0};
  float fieldOfView = 60, targetFOV = 75, targetFOV2 = 60, fovSpeed = 5;
  std::string gameplayAdSeconds = "45";
  CityConfig city;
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
