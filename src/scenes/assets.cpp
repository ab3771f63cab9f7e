#include "scenes/assets.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace citywide::scenes {

namespace {

using nlohmann::json;

// One configuration file being read: remembers its text so errors can name a line.
class FileReader {
 public:
  FileReader(std::string path) : path_(std::move(path)) {}

  bool parse(json& out, std::string& error) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
      error = fmt::format("{}: cannot be read", path_);
      return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text_ = ss.str();
    try {
      out = json::parse(text_);
    } catch (const json::parse_error& e) {
      error = fmt::format("{}:{}: syntax error: {}", path_, lineOfOffset(e.byte), e.what());
      return false;
    }
    if (!out.is_object()) {
      error = fmt::format("{}:1: the file must hold one JSON object", path_);
      return false;
    }
    return true;
  }

  std::string fail(const std::string& key, const std::string& reason) const {
    return fmt::format("{}:{}: {}: {}", path_, lineOfKey(key), key, reason);
  }

  // Fails on any key of `obj` not in `allowed`.
  bool onlyKeys(const json& obj, const std::set<std::string>& allowed, const std::string& where,
                std::string& error) const {
    for (auto it = obj.begin(); it != obj.end(); ++it)
      if (!allowed.contains(it.key())) {
        error = fail(where.empty() ? it.key() : where + "." + it.key(), "unknown key");
        return false;
      }
    return true;
  }

 private:
  size_t lineOfOffset(size_t byte) const {
    size_t line = 1;
    for (size_t i = 0; i < text_.size() && i + 1 < byte; ++i) line += text_[i] == '\n';
    return line;
  }
  size_t lineOfKey(const std::string& dotted) const {
    const std::string last =
        dotted.substr(dotted.rfind('.') == std::string::npos ? 0 : dotted.rfind('.') + 1);
    const std::string bare = last.substr(0, last.find('['));
    const size_t at = text_.find("\"" + bare + "\"");
    return at == std::string::npos ? 1 : lineOfOffset(at + 1);
  }

  std::string path_;
  std::string text_;
};

bool readNumber(const FileReader& f, const json& obj, const std::string& key,
                const std::string& where, double lo, double hi, double& out, std::string& error) {
  const auto it = obj.find(key);
  if (it == obj.end()) return true;  // keeps the default
  const std::string name = where.empty() ? key : where + "." + key;
  if (!it->is_number()) {
    error = f.fail(name, "expected a number");
    return false;
  }
  const double v = it->get<double>();
  if (!std::isfinite(v) || v < lo || v > hi) {
    error = f.fail(name, fmt::format("{} is outside {}..{}", v, lo, hi));
    return false;
  }
  out = v;
  return true;
}

bool readVec3(const FileReader& f, const json& obj, const std::string& key,
              const std::string& where, platform::Vec3& out, std::string& error) {
  const auto it = obj.find(key);
  if (it == obj.end()) return true;
  const std::string name = where.empty() ? key : where + "." + key;
  if (!it->is_array() || it->size() != 3 ||
      !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_number(); })) {
    error = f.fail(name, "expected three numbers [x, y, z]");
    return false;
  }
  out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
  return true;
}

bool readObject(const FileReader& f, const json& obj, const std::string& key, const json*& out,
                std::string& error) {
  out = nullptr;
  const auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_object()) {
    error = f.fail(key, "expected an object");
    return false;
  }
  out = &*it;
  return true;
}

bool loadAudio(const std::string& path, AudioAssets& a, std::string& error) {
  FileReader f(path);
  json j;
  if (!f.parse(j, error)) return false;
  if (!f.onlyKeys(j,
                  {"clips", "songs", "menDie", "womenDie", "explosion", "doorOpen", "doorClose",
                   "horn", "missionComplete", "exitCarFriction", "objectCollect", "beep", "ringing",
                   "positionedSources"},
                  "", error))
    return false;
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
  double sources = a.positionedSources;
  return list("songs", a.songs) && list("menDie", a.menDie) && list("womenDie", a.womenDie) &&
         list("explosion", a.explosion) && list("doorOpen", a.doorOpen) &&
         list("doorClose", a.doorClose) && list("horn", a.horn) &&
         single("missionComplete", a.missionComplete) &&
         single("exitCarFriction", a.exitCarFriction) && single("objectCollect", a.objectCollect) &&
         single("beep", a.beep) && single("ringing", a.ringing) &&
         readNumber(f, j, "positionedSources", "", 1, 64, sources, error) &&
         (a.positionedSources = static_cast<int>(sources), true);
}

// A whole number within lo..hi.
bool readCount(const FileReader& f, const json& obj, const std::string& key,
               const std::string& where, int lo, int hi, int& out, std::string& error) {
  double v = out;
  if (!readNumber(f, obj, key, where, lo, hi, v, error)) return false;
  if (v != std::floor(v)) {
    error = f.fail(where + "." + key, fmt::format("{} is not a whole number", v));
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

bool readMetres(const FileReader& f, const json& obj, const std::string& key,
                const std::string& where, double lo, double hi, float& out, std::string& error) {
  double v = out;
  if (!readNumber(f, obj, key, where, lo, hi, v, error)) return false;
  out = static_cast<float>(v);
  return true;
}

bool loadCity(const FileReader& f, const json& j, CityConfig& c, std::string& error) {
  const std::string w = "city";
  if (!f.onlyKeys(j,
                  {"citySize", "blockSize", "laneWidth", "sidewalkWidth", "avenueEvery",
                   "lanePointSpacing", "buildingMinHeight", "buildingMaxHeight", "plazaCount",
                   "spawnPoints", "streetSpeedLimit", "avenueSpeedLimit", "seed"},
                  w, error))
    return false;
  if (!readMetres(f, j, "citySize", w, 50, 10000, c.citySize, error) ||
      !readMetres(f, j, "blockSize", w, 10, 1000, c.blockSize, error) ||
      !readMetres(f, j, "laneWidth", w, 2, 10, c.laneWidth, error) ||
      !readMetres(f, j, "sidewalkWidth", w, 1, 20, c.sidewalkWidth, error) ||
      !readCount(f, j, "avenueEvery", w, 0, 1000, c.avenueEvery, error) ||
      !readMetres(f, j, "lanePointSpacing", w, 0.5, 100, c.lanePointSpacing, error) ||
      !readMetres(f, j, "buildingMinHeight", w, 1, 1000, c.buildingMinHeight, error) ||
      !readMetres(f, j, "buildingMaxHeight", w, 1, 1000, c.buildingMaxHeight, error) ||
      !readCount(f, j, "plazaCount", w, 1, 10000, c.plazaCount, error) ||
      !readMetres(f, j, "streetSpeedLimit", w, 0.1, 100, c.streetSpeedLimit, error) ||
      !readMetres(f, j, "avenueSpeedLimit", w, 0.1, 100, c.avenueSpeedLimit, error))
    return false;
  if (const auto it = j.find("seed"); it != j.end()) {
    if (!it->is_number_unsigned()) {
      error = f.fail("city.seed", "expected a whole number from 0 to 18446744073709551615");
      return false;
    }
    c.seed = it->get<uint64_t>();
  }
  const json* spawn = nullptr;
  if (const auto it = j.find("spawnPoints"); it != j.end()) {
    if (!it->is_object()) {
      error = f.fail("city.spawnPoints", "expected an object");
      return false;
    }
    spawn = &*it;
  }
  const std::string ws = "city.spawnPoints";
  if (spawn &&
      (!f.onlyKeys(*spawn, {"police", "playerVehicle", "jetPack", "heli"}, ws, error) ||
       !readCount(f, *spawn, "police", ws, 0, 10000, c.policeSpawnPoints, error) ||
       !readCount(f, *spawn, "playerVehicle", ws, 0, 10000, c.playerVehicleSpawnPoints, error) ||
       !readCount(f, *spawn, "jetPack", ws, 0, 10000, c.jetPackSpawnPoints, error) ||
       !readCount(f, *spawn, "heli", ws, 0, 10000, c.heliSpawnPoints, error)))
    return false;
  if (const auto fault = checkCityConfig(c)) {
    error = f.fail(fault->key, fault->reason);
    return false;
  }
  return true;
}

// A list of template names, each one the scenes register in `allowed`.
bool readTemplates(const FileReader& f, const json& obj, const std::string& key,
                   const std::string& where, const std::set<std::string>& allowed,
                   std::vector<std::string>& out, std::string& error) {
  const auto it = obj.find(key);
  if (it == obj.end()) return true;
  const std::string name = where + "." + key;
  if (!it->is_array()) {
    error = f.fail(name, "expected a list of template names");
    return false;
  }
  std::vector<std::string> names;
  for (const json& v : *it) {
    if (!v.is_string() || !allowed.contains(v.get<std::string>())) {
      std::string known;
      for (const std::string& a : allowed) known += (known.empty() ? "" : ", ") + a;
      error = f.fail(name, fmt::format("{} is not a police template ({})", v.dump(), known));
      return false;
    }
    names.push_back(v.get<std::string>());
  }
  out = std::move(names);
  return true;
}

bool readColor(const FileReader& f, const json& obj, const std::string& key,
               const std::string& where, platform::Color& out, std::string& error) {
  const auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_array() || it->size() != 4 || !std::all_of(it->begin(), it->end(), [](const json& v) {
        return v.is_number() && v >= 0 && v <= 1;
      })) {
    error = f.fail(where + "." + key, "expected four numbers 0..1 [r, g, b, a]");
    return false;
  }
  out = {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(),
         (*it)[3].get<float>()};
  return true;
}

bool loadWanted(const FileReader& f, const json& j, WantedAssets& w, std::string& error) {
  const std::string at = "wanted";
  if (!f.onlyKeys(j,
                  {"fleeTime", "fleeRadius", "minimumdistanceFromPlayer", "maxAllowedPoliceAgents",
                   "maxAllowedPoliceCars", "maxAllowedPoliceHelis", "progressBarReductionSpeed",
                   "layersToDetectPoints", "progressionDistribution", "progressConfigurations"},
                  at, error))
    return false;
  if (!readMetres(f, j, "fleeTime", at, 0.01, 3600, w.fleeTime, error) ||
      !readMetres(f, j, "fleeRadius", at, 0, 10000, w.fleeRadius, error) ||
      !readMetres(f, j, "minimumdistanceFromPlayer", at, 0, 10000, w.minimumdistanceFromPlayer,
                  error) ||
      !readCount(f, j, "maxAllowedPoliceAgents", at, 0, 1000, w.maxAllowedPoliceAgents, error) ||
      !readCount(f, j, "maxAllowedPoliceCars", at, 0, 1000, w.maxAllowedPoliceCars, error) ||
      !readCount(f, j, "maxAllowedPoliceHelis", at, 0, 1000, w.maxAllowedPoliceHelis, error) ||
      !readMetres(f, j, "progressBarReductionSpeed", at, 0, 100, w.progressBarReductionSpeed,
                  error))
    return false;
  if (const auto it = j.find("layersToDetectPoints"); it != j.end()) {
    if (!it->is_array() || it->empty() || !std::all_of(it->begin(), it->end(), [](const json& v) {
          return v.is_number_unsigned() && v.get<unsigned>() < 32;
        })) {
      error = f.fail("wanted.layersToDetectPoints", "expected a list of layers 0..31");
      return false;
    }
    w.layersToDetectPoints = it->get<std::vector<int>>();
  }
  if (const auto it = j.find("progressionDistribution"); it != j.end()) {
    const std::string d = "wanted.progressionDistribution";
    if (!it->is_object()) {
      error = f.fail(d, "expected an object of victim kind to progress per kill");
      return false;
    }
    static const char* const kinds[] = {"PoliceMan", "Civilian", "PoliceCar", "Chopper"};
    if (!f.onlyKeys(*it, {kinds[0], kinds[1], kinds[2], kinds[3]}, d, error)) return false;
    for (int k = 0; k < 4; ++k)
      if (!readMetres(f, *it, kinds[k], d, 0, 1, w.progressionAmounts[k], error)) return false;
  }
  if (const auto it = j.find("progressConfigurations"); it != j.end()) {
    const std::string b = "wanted.progressConfigurations";
    if (!it->is_array() || it->empty()) {
      error = f.fail(b, "expected a list of star bands, lowest first");
      return false;
    }
    const std::set<std::string> officers{kPoliceOfficerTemplate}, cars{kPoliceCarTemplate},
        helis{kPoliceHelicopterTemplate};
    std::vector<WantedBandAssets> bands(it->size());
    for (size_t i = 0; i < it->size(); ++i) {
      const json& band = (*it)[i];
      const std::string w1 = fmt::format("{}[{}]", b, i);
      WantedBandAssets& out = bands[i];
      if (!band.is_object()) {
        error = f.fail(w1, "expected an object");
        return false;
      }
      if (!f.onlyKeys(band,
                      {"colorRange", "invokedFrequency", "invokedChance", "minPerUnitsToInvoke",
                       "npcTypes", "minQuantity", "maxQuantity", "policeCars", "minCarsQuantity",
                       "choppers", "minChopperQuantity"},
                      w1, error) ||
          !readColor(f, band, "colorRange", w1, out.colorRange, error) ||
          !readCount(f, band, "invokedFrequency", w1, 0, 1000, out.invokedFrequency, error) ||
          !readMetres(f, band, "invokedChance", w1, 0, 1, out.invokedChance, error) ||
          !readMetres(f, band, "minPerUnitsToInvoke", w1, 0, 1, out.minPerUnitsToInvoke, error) ||
          !readTemplates(f, band, "npcTypes", w1, officers, out.npcTypes, error) ||
          !readCount(f, band, "minQuantity", w1, 0, 100, out.minQuantity, error) ||
          !readCount(f, band, "maxQuantity", w1, 0, 100, out.maxQuantity, error) ||
          !readTemplates(f, band, "policeCars", w1, cars, out.policeCars, error) ||
          !readCount(f, band, "minCarsQuantity", w1, 0, 100, out.minCarsQuantity, error) ||
          !readTemplates(f, band, "choppers", w1, helis, out.choppers, error) ||
          !readCount(f, band, "minChopperQuantity", w1, 0, 100, out.minChopperQuantity, error))
        return false;
      if (out.maxQuantity < out.minQuantity) {
        error = f.fail(w1 + ".maxQuantity",
                       fmt::format("{} is below minQuantity {}", out.maxQuantity, out.minQuantity));
        return false;
      }
    }
    w.progressConfigurations = std::move(bands);
  }
  return true;
}

bool loadOpenWorld(const std::string& path, OpenWorldAssets& w, std::string& error) {
  FileReader f(path);
  json j;
  if (!f.parse(j, error)) return false;
  if (!f.onlyKeys(
          j, {"playerSpawn", "trafficSpawner", "camera", "gameplayAdSeconds", "city", "wanted"}, "",
          error))
    return false;
  const json* wanted = nullptr;
  if (!readObject(f, j, "wanted", wanted, error) ||
      (wanted && !loadWanted(f, *wanted, w.wanted, error)))
    return false;
  const json* spawn = nullptr;
  const json* traffic = nullptr;
  const json* camera = nullptr;
  const json* city = nullptr;
  if (!readObject(f, j, "city", city, error) || (city && !loadCity(f, *city, w.city, error)))
    return false;
  if (!readObject(f, j, "playerSpawn", spawn, error) ||
      !readObject(f, j, "trafficSpawner", traffic, error) ||
      !readObject(f, j, "camera", camera, error))
    return false;
  if (spawn) {
    double yaw = w.spawnYaw;
    if (!f.onlyKeys(*spawn, {"position", "yaw"}, "playerSpawn", error) ||
        !readVec3(f, *spawn, "position", "playerSpawn", w.spawnPosition, error) ||
        !readNumber(f, *spawn, "yaw", "playerSpawn", -360, 360, yaw, error))
      return false;
    w.spawnYaw = static_cast<float>(yaw);
  }
  if (traffic &&
      (!f.onlyKeys(*traffic, {"position"}, "trafficSpawner", error) ||
       !readVec3(f, *traffic, "position", "trafficSpawner", w.trafficSpawnerPosition, error)))
    return false;
  if (camera) {
    double fov = w.fieldOfView, t1 = w.targetFOV, t2 = w.targetFOV2, sp = w.fovSpeed;
    if (!f.onlyKeys(*camera, {"fieldOfView", "targetFOV", "targetFOV2", "fovSpeed"}, "camera",
                    error) ||
        !readNumber(f, *camera, "fieldOfView", "camera", 1, 179, fov, error) ||
        !readNumber(f, *camera, "targetFOV", "camera", 1, 179, t1, error) ||
        !readNumber(f, *camera, "targetFOV2", "camera", 1, 179, t2, error) ||
        !readNumber(f, *camera, "fovSpeed", "camera", 0, 1000, sp, error))
      return false;
    w.fieldOfView = static_cast<float>(fov);
    w.targetFOV = static_cast<float>(t1);
    w.targetFOV2 = static_cast<float>(t2);
    w.fovSpeed = static_cast<float>(sp);
  }
  if (const auto it = j.find("gameplayAdSeconds"); it != j.end()) {
    if (!it->is_string()) {
      error = f.fail("gameplayAdSeconds", "expected a decimal number as text, e.g. \"45\"");
      return false;
    }
    w.gameplayAdSeconds = it->get<std::string>();
  }
  return true;
}

}  // namespace

bool loadAssets(const std::string& dir, GameAssets& out, std::string& error,
                const std::string& openWorldPath) {
  GameAssets a;
  if (!loadAudio(dir + "/audio.json", a.audio, error)) return false;
  if (!loadOpenWorld(openWorldPath.empty() ? dir + "/openworld.json" : openWorldPath, a.openWorld,
                     error))
    return false;
  out = std::move(a);
  return true;
}

}  // namespace citywide::scenes
