#pragma once
// A gameplay scene under construction. The scene builder makes one and hands it to each game
// folder's install() in the order of building (see src/scenes/scenes.cpp); each adds its
// objects, templates and wiring, and may use what the ones before it set up (the controller
// and the HUD, which core's install makes).
#include "core/audio_assets.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

class MGameController;

struct GameplayBuild {
  platform::Scene& scene;
  // The scene's configuration file (openworld.json), its top level, already checked: each
  // folder reads its own section of it.
  const platform::ConfigSection& config;
  const AudioAssets& audio;
  // The open world: the generated city, its traffic and the wanted level. False for the
  // tutorial's square of ground.
  bool openWorld = true;
  platform::Vec3 playerSpawn{0, 0, 0};
  float playerSpawnYaw = 0;  // degrees

  // Set by core::install.
  MGameController* controller = nullptr;
  platform::GameObject* hud = nullptr;

  platform::Runtime& runtime() const { return scene.runtime(); }
};

}  // namespace citywide::core
