#pragma once
// The asset files the scenes read, parsed and checked before anything is built. Each game folder
// checks its own sections of the open world's configuration; the scenes keep the file so that
// the folders read their sections again when a scene is built.
#include <memory>
#include <string>

#include "ads/ads_config.hpp"
#include "core/audio_assets.hpp"
#include "frontend/frontend_config.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/math.hpp"
#include "scenes/city.hpp"

namespace citywide::scenes {

struct OpenWorldAssets {
  std::shared_ptr<const platform::ConfigFile> file;  // openworld.json, checked
  platform::Vec3 spawnPosition{0, 0, 0};  // the tutorial's; the open world's is the city's plaza
  float spawnYaw = 0;                     // degrees
  CityConfig city;
};

struct GameAssets {
  core::AudioAssets audio;
  OpenWorldAssets openWorld;
  ads::AdsAssets ads;  // ads.json: the advertising networks, identifiers, remote values
  frontend::FrontendConfig frontend;  // frontend.json: roster, store addresses, daily rewards
};

// Reads dir/audio.json, dir/ads.json, dir/frontend.json and the open world's file
// (dir/openworld.json when `openWorldPath` is empty). On failure returns false with one message
// "<file>:<line>: <key>: <reason>" (the line where the key first appears, or of the syntax
// error); unknown keys, wrong types and out-of-range values are failures.
bool loadAssets(const std::string& dir, GameAssets& out, std::string& error,
                const std::string& openWorldPath = "");

// Checks an open world's configuration already parsed: every folder's section, the city and
// the spawn; fills `w` but for its file.
bool checkOpenWorld(const platform::ConfigFile& file, OpenWorldAssets& w, std::string& error);

}  // namespace citywide::scenes
