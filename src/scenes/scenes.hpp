#pragma once
// The game's scenes and templates, registered with a runtime by name.
#include <array>
#include <string>

#include "core/names.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::scenes {

// Where the scenes read their configuration (song list, tunables).
struct Assets {
  std::string dir;  // the assets/ folder
  // The open world's configuration (spawn, camera, city); dir/openworld.json when empty.
  std::string openWorldConfig;
};

// The scenes registerAll registers, in the order of their build indices.
// The start scene and the advert test scenes come last, so the game's scenes keep their indices;
// "MainMenu", the name the out-of-time dialog's home button loads, is the main menu again.
// "StuntMode", the stand-alone stunt scene the stunt manager restarts into, came later.
inline constexpr const char* kStartScene = "AdsStart";
inline constexpr std::array<const char*, 8> kSceneNames{
    core::scenes::NewNewMenu, core::scenes::OpenWorld,
    core::scenes::Tutorial,   kStartScene,
    core::scenes::AdsTesting, core::scenes::gpscene,
    core::scenes::MainMenu,   core::scenes::StuntMode};

// Registers every scene (kSceneNames) and every template of the game. Reads the asset files first;
// on a missing or malformed file returns false and sets `error` to one message naming the file,
// line and key. Nothing is registered then.
bool registerAll(platform::Runtime& rt, const Assets& assets, std::string& error);

// The player character of the running gameplay scene, or null.
platform::GameObject* player(platform::Runtime& rt);

}  // namespace citywide::scenes
