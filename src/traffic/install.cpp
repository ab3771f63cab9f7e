#include "traffic/install.hpp"

#include "core/game_controller.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "traffic/traffic_spawner.hpp"

namespace citywide::traffic {

using namespace platform;

namespace {
constexpr const char* kSection = "trafficSpawner";

// Where the spawner stands at the start: the "position" of its section.
bool readStart(const ConfigSection& top, Vec3& position, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kSection, section, error)) return false;
  if (!section) return true;
  const ConfigSection at = top.child(kSection, *section);
  if (!at.onlyKeys({"position"}, error)) return false;
  const auto it = section->find("position");
  return it == section->end() || readValue(position, *it, at, "position", {}, error);
}
}  // namespace

bool checkConfig(const ConfigSection& top, std::string& error) {
  Vec3 position{0, 0, 0};
  return readStart(top, position, error);
}

void install(core::GameplayBuild& b) {
  if (!b.openWorld) return;
  Vec3 position{0, 0, 0};
  std::string error;
  if (!readStart(b.config, position, error)) log::error("{}", error);
  GameObject& traffic = b.scene.createObject("TrafficSpawner");
  traffic.transform().setPosition(position);
  b.controller->trafficSpawner = &traffic.addComponent<MTSTrafficSpawner>();
}

}  // namespace citywide::traffic
