#include <gtest/gtest.h>

#include "platform/traffic/traffic_volume.hpp"
#include "traffic_fixture.hpp"

namespace citywide::testing {
namespace {

class Straight : public TrafficTest {
 protected:
  void SetUp() override {
    lane = addLane(network(), {0, 0, 0}, {100, 0, 0});  // 21 points, 5 m apart, a dead end
    network().indexPoints();
  }
  int lane = 0;
};

TEST_F(Straight, ACarDrivesAlongItsLaneAndStopsAtTheDeadEnd) {
  TrafficCarAI& c = car(lane, 0);
  for (int i = 0; i < 50 * 30; ++i) step();
  EXPECT_EQ(c.speed(), 0);
  EXPECT_EQ(c.waitingFor(), TrafficWait::LaneEnd);
  EXPECT_GT(c.frontPosition().x, 99);
  EXPECT_LE(c.frontPosition().x, 100.001f);
  EXPECT_NEAR(c.transform().position().x, c.frontPosition().x - 2.25f, 0.01f);
}

}  // namespace
}  // namespace citywide::testing
