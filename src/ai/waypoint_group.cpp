#include "ai/waypoint_group.hpp"

#include <nlohmann/json.hpp>

#include "platform/runtime/describe.hpp"

namespace citywide::ai {

using namespace platform;

void WaypointGroup::awake() {
  wayPoints.clear();
  for (Transform* child : transform().children()) wayPoints.emplace_back(child);
}

Transform* WaypointGroup::at(int index) const {
  if (index < 0 || index >= static_cast<int>(wayPoints.size())) return nullptr;
  return wayPoints[static_cast<size_t>(index)].get();
}

int WaypointGroup::indexOf(const Transform* waypoint) const {
  if (!waypoint) return -1;
  for (size_t i = 0; i < wayPoints.size(); ++i)
    if (wayPoints[i].get() == waypoint) return static_cast<int>(i);
  return -1;
}

void WaypointGroup::describe(nlohmann::json& out) const {
  Component::describe(out);
  nlohmann::json& points = out["wayPoints"] = nlohmann::json::array();
  for (const auto& p : wayPoints) points.push_back(pathOf(p));
  out["drawWaypoints"] = drawWaypoints;
}

}  // namespace citywide::ai
