#pragma once
// A route of waypoints: the group's child transforms, in child order. Armed characters patrol
// it back and forth; mission enemies walk it too.
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::ai {

class WaypointGroup : public platform::Component {
 public:
  CITYWIDE_FIELDS(WaypointGroup);
  // Filled when the group is created, from the children it has then; a waypoint destroyed
  // later reads as absent.
  std::vector<platform::Handle<platform::Transform>> wayPoints;
  bool drawWaypoints = false;  // only meaningful to a scene editor; kept for the configuration

  // The waypoint at `index`, or null when the index is outside the route or the waypoint gone.
  platform::Transform* at(int index) const;
  // The index of `waypoint` in the route; -1 when it is not on it.
  int indexOf(const platform::Transform* waypoint) const;

 protected:
  void awake() override;
};

}  // namespace citywide::ai
