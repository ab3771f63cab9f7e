#include "traffic/install.hpp"

#include <map>
#include <memory>
#include <set>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/traffic/traffic_car_ai.hpp"
#include "platform/traffic/traffic_volume.hpp"
#include "platform/vehicles/tuning.hpp"
#include "traffic/car_entry.hpp"
#include "traffic/gameplay_performance.hpp"
#include "traffic/npc_activator.hpp"
#include "traffic/pedestrian_controller.hpp"
#include "traffic/player_vehicles.hpp"
#include "traffic/traffic_spawner.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::traffic {

using namespace platform;

namespace {
constexpr const char* kStartSection = "trafficSpawner";
constexpr const char* kSection = "traffic";

// One line of the pool: a traffic template and how many of it the pool holds.
struct PoolEntry {
  CITYWIDE_STRUCT_FIELDS(PoolEntry);
  std::string templateName;
  int count = 0;
};

// The car-following parameters of each kind of traffic.
struct DrivingByType {
  CITYWIDE_STRUCT_FIELDS(DrivingByType);
  DrivingParameters car = DrivingParameters::forType(VehicleType::Car);
  DrivingParameters bike = DrivingParameters::forType(VehicleType::Bike);
  DrivingParameters pedestrian = DrivingParameters::forType(VehicleType::Pedestrian);
};

// A traffic volume of the configuration: a box at `position` with its cap.
struct VolumeEntry {
  CITYWIDE_STRUCT_FIELDS(VolumeEntry);
  Vec3 position{0, 0, 0};
  Vec3 size{20, 10, 20};
  int maxCars = 10;
};

// What the "traffic" section holds besides the spawner's own fields.
struct TrafficConfig {
  CITYWIDE_STRUCT_FIELDS(TrafficConfig);
  std::vector<PoolEntry> pool;
  DrivingByType driving;
  std::vector<VolumeEntry> volumes;
};

const std::set<std::string, std::less<>> kTemplates = {
    kCarTemplate, kBikeTemplate, kPedestrianTemplate, kFemalePedestrianTemplate};

const Fields<PoolEntry>& PoolEntry::fields() {
  static const auto table =
      Fields<PoolEntry>()
          .field("template", &PoolEntry::templateName, {.config = true})
          .field("count", &PoolEntry::count, {.min = 0, .max = 2000, .config = true})
          .check([](const PoolEntry& e) -> std::optional<FieldFault> {
            if (kTemplates.contains(e.templateName)) return std::nullopt;
            std::string known;
            for (const auto& t : kTemplates) known += (known.empty() ? "" : ", ") + t;
            return FieldFault{"template", fmt::format("'{}' is not a traffic template ({})",
                                                      e.templateName, known)};
          });
  return table;
}

const Fields<DrivingByType>& DrivingByType::fields() {
  static const auto table = Fields<DrivingByType>()
                                .field("car", &DrivingByType::car, {.config = true})
                                .field("bike", &DrivingByType::bike, {.config = true})
                                .field("pedestrian", &DrivingByType::pedestrian, {.config = true});
  return table;
}

const Fields<VolumeEntry>& VolumeEntry::fields() {
  static const auto table =
      Fields<VolumeEntry>()
          .field("position", &VolumeEntry::position, {.unit = "m", .config = true})
          .field("size", &VolumeEntry::size, {.unit = "m", .min = 0, .max = 100000, .config = true})
          .field("maxCars", &VolumeEntry::maxCars, {.min = 0, .max = 100000, .config = true});
  return table;
}

const Fields<TrafficConfig>& TrafficConfig::fields() {
  static const auto table = Fields<TrafficConfig>()
                                .field("pool", &TrafficConfig::pool, {.config = true})
                                .field("driving", &TrafficConfig::driving, {.config = true})
                                .field("volumes", &TrafficConfig::volumes, {.config = true});
  return table;
}

// The open world's traffic when the file says nothing: about a hundred agents that look alive
// around the player.
TrafficConfig defaults() {
  TrafficConfig c;
  c.pool = {{kCarTemplate, 45},
            {kBikeTemplate, 15},
            {kPedestrianTemplate, 20},
            {kFemalePedestrianTemplate, 20}};
  return c;
}

// Where the spawner stands at the start: the "position" of its section.
bool readStart(const ConfigSection& top, Vec3& position, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kStartSection, section, error)) return false;
  if (!section) return true;
  const ConfigSection at = top.child(kStartSection, *section);
  if (!at.onlyKeys({"position"}, error)) return false;
  const auto it = section->find("position");
  return it == section->end() || readValue(position, *it, at, "position", {}, error);
}

// "playerVehicles" is read by the player-car spawner (player_vehicles.hpp).
const std::set<std::string, std::less<>> kOwnKeys = {"pool", "driving", "volumes",
                                                     kPlayerVehiclesKey};

// Reads the "traffic" section into the spawner's fields and the rest; all or nothing.
bool readTraffic(const ConfigSection& top, MTSTrafficSpawner& spawner, TrafficConfig& config,
                 std::string& error) {
  config = defaults();
  const nlohmann::json* section = nullptr;
  if (!top.object(kSection, section, error)) return false;
  if (!section) return true;
  const ConfigSection at = top.child(kSection, *section);
  // The spawner's own keys go to its table, the pool, the driving and the volumes to ours.
  std::set<std::string, std::less<>> spawnerKeys;
  for (const auto& k : MTSTrafficSpawner::fields().configKeys()) spawnerKeys.insert(k);
  spawnerKeys.insert(kPlayerVehiclesKey);
  TrafficConfig read = config;
  if (!TrafficConfig::fields().read(read, at, error, spawnerKeys)) return false;
  if (!MTSTrafficSpawner::fields().read(spawner, at, error, kOwnKeys)) return false;
  config = std::move(read);
  return true;
}

// A car or a bike: a kinematic body with a box collider, moved by its traffic AI.
void buildVehicle(GameObject& root, VehicleType type, const DrivingParameters& driving,
                  const char* kind, Vec3 size) {
  root.addComponent<MapKind>(kind);
  auto& body = root.addComponent<BoxCollider>();
  body.setSize(size);
  body.setCenter({0, size.y / 2, 0});
  root.addComponent<Rigidbody>().setKinematic(true);
  auto& ai = root.addComponent<TrafficCarAI>();
  ai.vehicleType = type;
  ai.length = size.z;
  ai.driving = driving;
}

// A pedestrian: tagged, killable, animated, walked along the sidewalks by its traffic AI.
void buildPedestrian(GameObject& root, const char* tag, const DrivingParameters& driving) {
  root.setTag(tag);
  root.addComponent<MapKind>(core::kinds::pedestrian);
  root.addComponent<Health>();
  root.addComponent<Animator>();
  auto& body = root.addComponent<CapsuleCollider>();
  body.setRadius(0.3f);
  body.setHeight(1.8f);
  body.setCenter({0, 0.9f, 0});
  root.addComponent<Rigidbody>().setKinematic(true);
  auto& ai = root.addComponent<TrafficCarAI>();
  ai.vehicleType = VehicleType::Pedestrian;
  ai.length = 0.6f;
  ai.driving = driving;
  root.addComponent<PedestrianController>();
  core::child(root, "Model");
}

}  // namespace

bool checkConfig(const ConfigSection& top, std::string& error) {
  Vec3 position{0, 0, 0};
  if (!readStart(top, position, error)) return false;
  MTSTrafficSpawner scratch;
  TrafficConfig config;
  VehicleTunings tunings;
  return readTraffic(top, scratch, config, error) && readVehicleTunings(top, tunings, error) &&
         checkPlayerVehiclesConfig(top, error);
}

void registerTemplates(Runtime& rt, const ConfigSection& top) {
  MTSTrafficSpawner scratch;
  TrafficConfig config;
  std::string error;
  if (!readTraffic(top, scratch, config, error)) {
    log::error("{}", error);
    config = defaults();
  }
  VehicleTunings tunings;
  if (!readVehicleTunings(top, tunings, error)) {
    log::error("{}", error);
    tunings = {};
  }
  const DrivingByType d = config.driving;
  rt.registerTemplate(kCarTemplate, [d, t = tunings.car](GameObject& root) {
    buildVehicle(root, VehicleType::Car, d.car, core::kinds::car, {1.9f, 1.5f, 4.5f});
    addCarPlayerForm(root, t, 1.5f);
    installVehicleHealth(root);
  });
  rt.registerTemplate(kBikeTemplate, [d, t = tunings.motorcycle](GameObject& root) {
    buildVehicle(root, VehicleType::Bike, d.bike, core::kinds::bike, {0.8f, 1.4f, 2.1f});
    addBikePlayerForm(root, t, 1.4f);
  });
  registerDriverTemplates(rt);
  registerPlayerVehicleTemplates(rt, tunings.car);
  rt.registerTemplate(kPedestrianTemplate, [d](GameObject& root) {
    buildPedestrian(root, core::tags::Pedestrain, d.pedestrian);
  });
  rt.registerTemplate(kFemalePedestrianTemplate, [d](GameObject& root) {
    buildPedestrian(root, core::tags::FemalePedestrain, d.pedestrian);
  });
}

void install(core::GameplayBuild& b) {
  if (!b.openWorld) return;
  Vec3 position{0, 0, 0};
  std::string error;
  if (!readStart(b.config, position, error)) log::error("{}", error);
  GameObject& traffic = b.scene.createObject("TrafficSpawner");
  traffic.transform().setPosition(position);
  auto& spawner = traffic.addComponent<MTSTrafficSpawner>();
  // Checked up front (checkConfig), so this read succeeds; should it not, the spawner keeps
  // its defaults rather than half a configuration.
  TrafficConfig config;
  MTSTrafficSpawner scratch;
  if (readTraffic(b.config, scratch, config, error)) {
    readTraffic(b.config, spawner, config, error);
  } else {
    log::error("{}", error);
    config = defaults();
  }
  spawner.cars.clear();
  int total = 0;
  for (const PoolEntry& e : config.pool) {
    if (e.count <= 0) continue;
    spawner.cars.push_back({e.templateName, {}, e.count});
    total += e.count;
  }
  spawner.totalAmountOfCars = total;
  spawner.setMaxDistance(spawner.maxDistance);
  for (size_t i = 0; i < config.volumes.size(); ++i) {
    GameObject& v = b.scene.createObject(fmt::format("TrafficVolume{}", i));
    v.transform().setPosition(config.volumes[i].position);
    auto& volume = v.addComponent<TrafficVolume>();
    volume.size = config.volumes[i].size;
    volume.maxCars = config.volumes[i].maxCars;
  }
  b.controller->trafficSpawner = &spawner;
  installPlayerVehicles(b);
  // The figures seated in traffic vehicles (until the driver pools hold released ones).
  b.controller->drivers = {kDriverTemplate};
  b.controller->bikeDrivers = {kBikeDriverTemplate};
  // The disguise's search for hunters near the player (call HuntDiactivator DiActivator).
  b.scene.createObject("HuntDiactivator").addComponent<HuntDiactivator>();
  // The HUD's action button (shown while the player drives) gets the player out.
  if (GameObject* action = b.controller->ActionButton.get())
    if (auto* button = action->getComponent<Button>()) {
      Handle<core::MGameController> gc(b.controller);
      button->onClick.subscribe([gc] {
        core::MGameController* g = gc.get();
        GameObject* player = g && g->player ? &g->player->gameObject() : nullptr;
        if (auto* ability = player ? player->getComponent<DriveAbility>() : nullptr)
          ability->exit();
      });
    }

  // The frame-rate guard, over every camera of the scene (the on-foot, vehicle and flight ones).
  auto& guard = b.scene.createObject("GameplayPerformance").addComponent<GameplayPerformance>();
  for (GameObject* root : b.scene.rootObjects())
    for (Camera* c : root->getComponentsInChildren<Camera>(true)) guard.allCamera.emplace_back(c);
  guard.trafficSpawner = Handle<MTSTrafficSpawner>(&spawner);
}

}  // namespace citywide::traffic
