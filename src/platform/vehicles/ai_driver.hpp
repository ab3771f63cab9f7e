#pragma once
// The AI car driver: drives a car after a moving target (a police car after the player).
//
// Every replanInterval it plans a route from the car to the target: along the road network's
// lanes when both are near a road lane (the car keeps to its side of the street and turns at
// junctions as the lanes allow), else along the navigation mesh, and straight at the target
// once it is within directDistance. It steers for a point a little ahead on the route (further
// ahead the faster it goes), slows for sharp turns and for the stop, stops within stopDistance
// of the target and sets off again once the target is further away than that (and a little).
// A car that pushes against something without moving backs off for a moment.
//
// The driver writes the car controller's externalInputs; whoever enables the driver also
// switches the controller to external control (and back). Switched off, it releases the
// controls.
#include <cstdint>
#include <vector>

#include "platform/navigation/navigation.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "platform/vehicles/vehicles.hpp"

namespace citywide::platform {

class CarAIDriver : public Component {
 public:
  CITYWIDE_FIELDS(CarAIDriver);

  Handle<Transform> target;       // what the car drives after; none: it stops
  float stopDistance = 8;         // metres from the target (across the ground) to stop within
  float maxSpeed = 100;           // km/h, the cap; the car's own top speed also holds
  float roadSearchRadius = 25;    // metres: car and target this near a road lane go by road
  float directDistance = 25;      // metres: nearer than this it heads straight for the target
  float maxDetour = 3;            // a road route longer than this times the straight way: by mesh
  float replanInterval = 0.5f;    // seconds of game time between routes
  float lookAhead = 5;            // metres ahead on the route it steers for, plus 0.5 s of travel
  float brakingDeceleration = 6;  // m/s² it plans its stops with
  // The lanes to drive on; the first road network of the loaded scenes when not set.
  Handle<RoadNetwork> roads;

  enum class Mode { Idle, Road, Mesh, Direct, Stopped };
  Mode mode() const { return mode_; }
  // The points the car is following (the last is where the target was at the last plan).
  const std::vector<Vec3>& route() const { return route_; }
  size_t nextPoint() const { return next_; }

 protected:
  void onEnable() override;
  void onDisable() override;
  void fixedUpdate() override;

 private:
  void plan(const Vec3& from, const Vec3& goal);
  bool planRoad(const Vec3& from, const Vec3& goal, const LanePointRef& resume);
  LanePointRef startPoint(const RoadNetwork& net, const Vec3& from) const;
  bool planMesh(const Vec3& from, const Vec3& goal);
  void follow(VehicleController& car, const Vec3& goal, float distance, float dt);

  Handle<VehicleController> car_;
  std::vector<Vec3> route_;
  struct RoutePoint {
    int lane, point;  // -1: not a lane point
  };
  std::vector<RoutePoint> routeLanes_;  // beside route_
  size_t next_ = 0;
  Mode mode_ = Mode::Idle;
  double plannedAt_ = 0;
  bool planned_ = false;
  float stuck_ = 0;      // seconds pushing without moving
  float reversing_ = 0;  // seconds of backing off left
  // Scratch of the lane search, kept to avoid allocating per plan.
  std::vector<float> cost_;
  std::vector<int> from_;
  std::vector<std::pair<float, int>> open_;
  std::vector<int> chain_;
  NavMeshPath path_;
  // The lanes' lengths, worked out once for the network planned on (a plan relaxes a lane
  // several times, and each length is a walk over its points); again when its points change.
  const std::vector<float>& laneLengths(const RoadNetwork& net);
  std::vector<float> laneLengths_;
  const RoadNetwork* lengthsOf_ = nullptr;
  size_t lengthsPoints_ = 0;
  // Start and goal lanes that no lane route joined, the latest few: a search that fails has
  // walked every lane it can reach, so it is not made again for them every plan.
  static constexpr size_t kFailedPairs = 8;
  std::pair<int, int> failed_[kFailedPairs]{};
  size_t failedCount_ = 0, failedNext_ = 0;
};

}  // namespace citywide::platform
