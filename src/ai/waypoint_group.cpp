/*
 * Turns the group's children into a numbered route on awake, then answers lookups both ways, from
 * index to waypoint and from waypoint to index.
 */
#include "ai/waypoint_group.hpp"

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
  // Without this check null would match the first slot whose waypoint is gone, since such a handle
  // also reads as null.
  if (!waypoint) return -1;
  for (size_t i = 0; i < wayPoints.size(); ++i)
    if (wayPoints[i].get() == waypoint) return static_cast<int>(i);
  return -1;
}

const Fields<WaypointGroup>& WaypointGroup::fields() {
  using C = WaypointGroup;
  static const auto table =
      Fields<C>().field("wayPoints", &C::wayPoints).field("drawWaypoints", &C::drawWaypoints);
  return table;
}

}  // namespace citywide::ai
