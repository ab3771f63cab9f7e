/*
 * Loads the sound catalogue from JSON into a local AudioAssets and hands it over only when every
 * check has passed. The clips table is read first, because each later clip name is looked up in
 * it. The first failure stops the load and leaves its message in error.
 */
#include "core/audio_assets.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/runtime/config_file.hpp"
#include "platform/runtime/fields.hpp"

namespace citywide::core {

using nlohmann::json;

bool loadAudioAssets(const std::string& path, AudioAssets& result, std::string& error) {
  platform::ConfigFile f(path);
  if (!f.parse(error)) return false;
  const json& j = f.root();
  const platform::ConfigSection top{f, j, ""};
  // Filled in place of result, so a failed load leaves the caller's catalogue as it was.
  AudioAssets a;
  if (!top.onlyKeys({"clips", "songs", "menDie", "womenDie", "explosion", "doorOpen", "doorClose",
                     "horn", "missionComplete", "exitCarFriction", "objectCollect", "beep",
                     "ringing", "positionedSources"},
                    error))
    return false;
  // This key is required; the others may be absent and then keep their defaults.
  const auto clips = j.find("clips");
  if (clips == j.end() || !clips->is_object()) {
    error = f.fail("clips", "expected an object of clip name to length in seconds");
    return false;
  }
  for (auto it = clips->begin(); it != clips->end(); ++it) {
    if (!it->is_number() || it->get<double>() <= 0) {
      error = f.fail("clips." + it.key(), "expected a length in seconds above 0");
      return false;
    }
    a.clips[it.key()] = it->get<double>();
  }
  // Accepts only names already in a.clips. The key is passed in for the message, so a bad second
  // song is reported as "songs[1]".
  auto clipName = [&](const json& v, const std::string& key, std::string& out) {
    if (!v.is_string()) {
      error = f.fail(key, "expected a clip name");
      return false;
    }
    out = v.get<std::string>();
    if (!a.clips.contains(out)) {
      error = f.fail(key, fmt::format("unknown clip '{}'", out));
      return false;
    }
    return true;
  };
  // An absent key or an empty array succeeds with an empty list. Order and repeats are kept, so a
  // clip listed twice takes two places.
  auto list = [&](const char* key, std::vector<std::string>& out) {
    const auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_array()) {
      error = f.fail(key, "expected a list of clip names");
      return false;
    }
    for (size_t i = 0; i < it->size(); ++i) {
      std::string name;
      if (!clipName((*it)[i], fmt::format("{}[{}]", key, i), name)) return false;
      out.push_back(std::move(name));
    }
    return true;
  };
  auto single = [&](const char* key, std::string& out) {
    const auto it = j.find(key);
    return it == j.end() || clipName(*it, key, out);
  };
  // The && chain stops at the first failure, so later checks cannot overwrite error. Keys are
  // checked in this order, not in the file's order.
  const bool ok = list("songs", a.songs) && list("menDie", a.menDie) &&
                  list("womenDie", a.womenDie) && list("explosion", a.explosion) &&
                  list("doorOpen", a.doorOpen) && list("doorClose", a.doorClose) &&
                  list("horn", a.horn) && single("missionComplete", a.missionComplete) &&
                  single("exitCarFriction", a.exitCarFriction) &&
                  single("objectCollect", a.objectCollect) && single("beep", a.beep) &&
                  single("ringing", a.ringing) &&
                  (!j.contains("positionedSources") ||
                   platform::readValue(a.positionedSources, j["positionedSources"], top,
                                       "positionedSources", {.min = 1, .max = 64}, error));
  if (ok) result = std::move(a);
  return ok;
}

}  // namespace citywide::core
