#include "platform/runtime/map_kind.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {

// Per runtime, so that each test's runtime starts with none.
class MapKinds : public FrameSystem {
 public:
  explicit MapKinds(Runtime&) {}
  std::vector<MapKind*> live;
};

}  // namespace

const std::vector<MapKind*>& MapKind::live() {
  return Runtime::current().system<MapKinds>().live;
}

void MapKind::onEnable() {
  Runtime::current().system<MapKinds>().live.push_back(this);
}

void MapKind::onDisable() {
  auto& live = Runtime::current().system<MapKinds>().live;
  // Kept in order: replays number objects by when they were first seen.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void MapKind::describe(nlohmann::json& out) const {
  out["kind"] = kind;
}

}  // namespace citywide::platform
