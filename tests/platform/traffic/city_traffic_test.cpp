#include <gtest/gtest.h>

#include "platform/runtime/random.hpp"
#include "scenes/city.hpp"
#include "traffic_fixture.hpp"

namespace citywide::testing {
namespace {

// The default city's own road network, driven by a hundred cars and walked by fifty
// pedestrians for a minute of game time.
TEST_F(TrafficTest, TheDefaultCityDrivesForAMinuteWithoutTouchingOrJamming) {
  RoadNetwork& net = network();
  net.lanes = scenes::planCity(scenes::CityConfig{}, 1).lanes;
  net.indexPoints();
  ASSERT_GT(net.zoneCount(), 0u);
  // Placed as the spawner places them: a random point of a random lane of their kind, with a
  // run of 1.5 × (length + 3) m reserved from it.
  Random random(7);
  auto place = [&](VehicleType type, float length, size_t count) {
    size_t placed = 0;
    while (placed < count) {
      const int lane = random.range(0, static_cast<int>(net.lanes.size()));
      const Lane& l = net.lanes[lane];
      if (!l.accepts(type) || l.isJunction || l.points.size() < 4) continue;
      const int point = random.range(0, static_cast<int>(l.points.size()) - 3);
      GameObject& o = make("Traffic" + std::to_string(cars_.size()));
      auto& ai = o.addComponent<TrafficCarAI>();
      ai.vehicleType = type;
      ai.length = length;
      ai.driving = DrivingParameters::forType(type);
      ai.multithreading = true;
      ai.setLanes(&net);
      ai.setRandom(random);
      std::vector<int> run;
      if (!net.reserve(ai.id(), lane, point, 1.5f * (length + 3), run)) continue;
      ai.setReservedPoints(lane, run);
      ai.initializeWaypoint(lane, point + static_cast<int>(run.size()) - 1, point, point, false);
      ai.enableAI();
      cars_.push_back(&ai);
      ++placed;
    }
  };
  place(VehicleType::Car, 4.5f, 100);
  place(VehicleType::Pedestrian, 0.6f, 50);
  const size_t n = cars_.size();
  std::vector<float> travelled(n, 0), stoppedFor(n, 0), longestStop(n, 0);
  std::vector<Vec3> last(n);
  for (size_t k = 0; k < n; ++k) last[k] = cars_[k]->posePosition();
  size_t crossings = 0;
  const float dt = 0.02f;
  for (int i = 0; i < 50 * 60; ++i) {
    step(dt);
    for (size_t k = 0; k < n; ++k) {
      const TrafficCarAI& c = *cars_[k];
      const Vec3 p = c.posePosition();
      travelled[k] += glm::distance(p, last[k]);
      last[k] = p;
      stoppedFor[k] = c.speed() == 0 ? stoppedFor[k] + dt : 0;
      longestStop[k] = std::max(longestStop[k], stoppedFor[k]);
      const Lane& on = net.lanes[c.lane()];
      ASSERT_EQ(on.isSidewalk, c.vehicleType == VehicleType::Pedestrian) << "step " << i;
      // What keeps junctions from locking up: a car stands waiting for one short of every
      // conflict zone (once it has left the place it was put down on).
      if (c.waitingFor() == TrafficWait::Junction && c.speed() == 0 && travelled[k] > 20) {
        auto [lane, point] = c.firstReserved();
        for (; lane >= 0 && point < static_cast<int>(net.lanes[lane].points.size()); ++point)
          if (net.lanes[lane].points[point].reservationId == c.id()) {
            ASSERT_FALSE(net.inZone(lane, point))
                << "step " << i << ": " << c.id() << " lane " << lane << " point " << point;
          }
      }
      if (c.vehicleType == VehicleType::Pedestrian) {
        ASSERT_LE(c.speed(), 1.5f);
        crossings += on.isJunction;
      }
    }
    if (i % 5) continue;
    // Cars never overlap each other or a pedestrian (pedestrians may pass through each
    // other, as on a crowded pavement).
    for (size_t x = 0; x < n; ++x)
      for (size_t y = x + 1; y < n; ++y) {
        const TrafficCarAI& a = *cars_[x];
        const TrafficCarAI& b = *cars_[y];
        if (a.vehicleType == VehicleType::Pedestrian && b.vehicleType == VehicleType::Pedestrian)
          continue;
        if (glm::distance(a.posePosition(), b.posePosition()) > 6) continue;
        ASSERT_FALSE(bodiesOverlap(a, b, a.vehicleType == b.vehicleType ? 1.8f : 1.2f))
            << "step " << i << ": " << a.id() << " and " << b.id() << " at " << a.posePosition().x
            << ", " << a.posePosition().z;
      }
  }
  EXPECT_GT(crossings, 0u) << "pedestrians used the crossings";
  for (size_t k = 0; k < n; ++k) {
    const bool walker = cars_[k]->vehicleType == VehicleType::Pedestrian;
    EXPECT_GT(travelled[k], walker ? 40 : 100)
        << cars_[k]->id() << " waits for " << trafficWaitName(cars_[k]->waitingFor());
    EXPECT_LT(longestStop[k], 30) << cars_[k]->id();
  }
}

}  // namespace
}  // namespace citywide::testing
