#pragma once
// Small hand-made road networks and helpers for the traffic tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/traffic/traffic_car_ai.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {

// Points from a to b no more than `spacing` apart, both ends included.
inline std::vector<LanePoint> pointsBetween(Vec3 a, Vec3 b, float spacing = 5) {
  std::vector<LanePoint> out;
  const int n = std::max(1, static_cast<int>(std::ceil(glm::distance(a, b) / spacing - 1e-4f)));
  for (int i = 0; i <= n; ++i) out.push_back({glm::mix(a, b, static_cast<float>(i) / n), 0});
  return out;
}

inline int addLane(RoadNetwork& net, Vec3 a, Vec3 b, bool junction = false, bool sidewalk = false,
                   float speedLimit = 13.9f) {
  Lane l;
  l.id = static_cast<int>(net.lanes.size());
  l.points = pointsBetween(a, b);
  l.isJunction = junction;
  l.isSidewalk = sidewalk;
  l.speedLimit = sidewalk ? 1.5f : speedLimit;
  net.lanes.push_back(std::move(l));
  return net.lanes.back().id;
}

// Two cars' bodies (length along their heading, `width` across) overlap, in x and z.
inline bool bodiesOverlap(const TrafficCarAI& a, const TrafficCarAI& b, float width = 1.8f) {
  struct Box {
    Vec2 c, u, v;  // centre, half axes
  };
  auto box = [&](const TrafficCarAI& ai) {
    const Vec3 f = ai.frontPosition(), r = ai.rearPosition();
    Vec2 dir(f.x - r.x, f.z - r.z);
    const float len = glm::length(dir);
    dir = len > 1e-4f ? dir / len : Vec2(1, 0);
    const Vec2 c((f.x + r.x) / 2, (f.z + r.z) / 2);
    const float half = std::max(len, ai.length * 0.99f) / 2;
    return Box{c, dir * half, Vec2(-dir.y, dir.x) * (width / 2)};
  };
  const Box p = box(a), q = box(b);
  const Vec2 d = q.c - p.c;
  for (Vec2 axis : {p.u, p.v, q.u, q.v}) {
    const float l = glm::length(axis);
    if (l < 1e-6f) continue;
    const Vec2 n = axis / l;
    const float rp = std::abs(glm::dot(p.u, n)) + std::abs(glm::dot(p.v, n));
    const float rq = std::abs(glm::dot(q.u, n)) + std::abs(glm::dot(q.v, n));
    // A hair of slack: bumpers that touch exactly are not an overlap.
    if (std::abs(glm::dot(d, n)) >= rp + rq - 0.05f) return false;
  }
  return true;
}

class TrafficTest : public RuntimeTest {
 protected:
  RoadNetwork& network() {
    if (!net_) net_ = &make("Roads").addComponent<RoadNetwork>();
    return *net_;
  }
  // An AI the test steps itself (as the worker would), on `lane` from `point` with a run of
  // `distance` metres.
  TrafficCarAI& car(int lane, int point, VehicleType type = VehicleType::Car, float length = 4.5f,
                    float distance = -1) {
    GameObject& o = make("Car" + std::to_string(++made_));
    auto& ai = o.addComponent<TrafficCarAI>();
    ai.vehicleType = type;
    ai.length = length;
    ai.driving = DrivingParameters::forType(type);
    ai.multithreading = true;
    ai.setLanes(&network());
    std::vector<int> run;
    EXPECT_TRUE(
        network().reserve(ai.id(), lane, point, distance < 0 ? 1.5f * length : distance, run))
        << "lane " << lane << " point " << point;
    ai.setReservedPoints(lane, run);
    ai.initializeWaypoint(lane, point + static_cast<int>(run.size()) - 1, point, point, false);
    ai.enableAI();
    cars_.push_back(&ai);
    return ai;
  }
  // One fixed step of every car, in the order they were made, then their poses.
  void step(float dt = 0.02f) {
    for (TrafficCarAI* c : cars_) c->fixedStepUpdate(dt);
    for (TrafficCarAI* c : cars_) c->applyPose();
  }

  std::vector<TrafficCarAI*> cars_;

 private:
  RoadNetwork* net_ = nullptr;
  int made_ = 0;
};

}  // namespace citywide::testing
