/*
 * Loads the game's four configuration files into one GameAssets, stopping at the first fault.
 * loadAssets calls the audio, ads and frontend loaders, then loadOpenWorld, which parses the open
 * world's file and passes it to checkOpenWorld. That hands one view of the file's root to the
 * folders' checkers in turn. Only the city and the spawn end up as values in OpenWorldAssets; the
 * other sections stay in the kept file.
 */
#include "scenes/assets.hpp"

#include <nlohmann/json.hpp>

#include "ads/install.hpp"
#include "core/install.hpp"
#include "missions/install.hpp"
#include "platform/runtime/fields.hpp"
#include "police/install.hpp"
#include "stunts/install.hpp"
#include "traffic/install.hpp"

namespace citywide::scenes {

namespace {

using nlohmann::json;
using platform::ConfigFile;
using platform::ConfigSection;

// The player's spawn of the tutorial's square: "playerSpawn": {"position", "yaw"}.
bool readSpawn(const ConfigSection& top, OpenWorldAssets& w, std::string& error) {
  const json* spawn = nullptr;
  if (!top.object("playerSpawn", spawn, error)) return false;
  // A missing section is no error: the spawn keeps its defaults, the origin and yaw 0.
  if (!spawn) return true;
  const ConfigSection at = top.child("playerSpawn", *spawn);
  if (!at.onlyKeys({"position", "yaw"}, error)) return false;
  if (const auto it = spawn->find("position");
      it != spawn->end() && !platform::readValue(w.spawnPosition, *it, at, "position", {}, error))
    return false;
  // Either key may be left out. A yaw of -90 passes, 400 is refused.
  if (const auto it = spawn->find("yaw");
      it != spawn->end() && !platform::readValue(w.spawnYaw, *it, at, "yaw",
                                                 {.unit = "deg", .min = -360, .max = 360}, error))
    return false;
  return true;
}

}  // namespace

bool checkOpenWorld(const ConfigFile& file, OpenWorldAssets& w, std::string& error) {
  const ConfigSection top{file, file.root(), ""};
  // A new top-level section must be added here too, or its file is refused before any folder's
  // checker sees it.
  if (!top.onlyKeys({"playerSpawn", "trafficSpawner", "traffic", "vehicles", "camera",
                     "gameplayAdSeconds", "city", "wanted", "police", "helicopter", "missions",
                     "fights", "stunts"},
                    error))
    return false;
  // Each folder checks its own sections; the city and the spawn are the scenes' own.
  if (!police::checkConfig(top, error)) return false;
  const json* city = nullptr;
  // The null test guards the dereference; without the section, w.city keeps its defaults.
  if (!top.object("city", city, error) ||
      (city && !CityConfig::fields().read(w.city, top.child("city", *city), error)))
    return false;
  return readSpawn(top, w, error) && traffic::checkConfig(top, error) &&
         core::checkConfig(top, error) && ads::checkConfig(top, error) &&
         missions::checkConfig(top, error) && stunts::checkConfig(top, error);
}

namespace {

bool loadOpenWorld(const std::string& path, OpenWorldAssets& w, std::string& error) {
  auto file = std::make_shared<ConfigFile>(path);
  if (!file->parse(error) || !checkOpenWorld(*file, w, error)) return false;
  // Stored only after both steps succeed, so a file held here has passed its checks.
  w.file = std::move(file);
  return true;
}

}  // namespace

bool loadAssets(const std::string& dir, GameAssets& out, std::string& error,
                const std::string& openWorldPath) {
  // Filled locally and moved out at the end, so a failure leaves the caller's `out` untouched.
  GameAssets a;
  if (!core::loadAudioAssets(dir + "/audio.json", a.audio, error)) return false;
  if (!ads::loadAdsAssets(dir + "/ads.json", a.ads, error)) return false;
  if (!frontend::loadFrontendConfig(dir + "/frontend.json", a.frontend, error)) return false;
  if (!loadOpenWorld(openWorldPath.empty() ? dir + "/openworld.json" : openWorldPath, a.openWorld,
                     error))
    return false;
  out = std::move(a);
  return true;
}

}  // namespace citywide::scenes
