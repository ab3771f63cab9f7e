/*
 * Keeps a list, held as a service of the runtime, of the MapKind components now switched on. Each
 * adds itself on enable and removes itself on disable.
 */
#include "platform/runtime/map_kind.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {

struct MapKinds {
  std::vector<MapKind*> live;
};

}  // namespace

const std::vector<MapKind*>& MapKind::live(Runtime& rt) {
  // This is the list itself, so switching a kind on or off while iterating over it invalidates the
  // iteration.
  return rt.service<MapKinds>().live;
}

void MapKind::onEnable() {
  runtime().service<MapKinds>().live.push_back(this);
}

void MapKind::onDisable() {
  auto& live = runtime().service<MapKinds>().live;
  // Kept in order: replays number objects by when they were first seen.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

const Fields<MapKind>& MapKind::fields() {
  static const auto table = Fields<MapKind>().field("kind", &MapKind::kind);
  return table;
}

void MapKind::describe(nlohmann::json& out) const {
  fields().describe(*this, out);
}

}  // namespace citywide::platform
