/*
 * Drives traffic AIs over small hand-made road networks and checks that they reserve their way,
 * keep apart and stop where they should. Lanes are added and linked first, then indexPoints() is
 * called, and only then are cars placed, since reservations and junction zones work on the indexed
 * points. A car moves on points it holds in the shared network, so one car's reservation is what
 * makes another wait. Most tests advance the cars themselves with step(), at 0.02 s a time, so 50
 * steps make a second. The later tests cover stepping on another thread, self-driven cars, lane
 * choice and recovery from bad states.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/physics/physics.hpp"
#include "platform/runtime/random.hpp"
#include "platform/traffic/traffic_volume.hpp"
#include "traffic_fixture.hpp"

namespace citywide::testing {
namespace {

// A straight dead-end lane of 21 points, 5 m apart, along x.
class Straight : public TrafficTest {
 protected:
  // The 100 m are cut into 20 gaps of 5 m, so point p lies at x = 5p and the last one, 20, at x =
  // 100. The positions and point numbers in the tests below rest on this.
  void SetUp() override {
    lane = addLane(network(), {0, 0, 0}, {100, 0, 0});
    network().indexPoints();
  }
  int lane = 0;
};

TEST_F(Straight, ReservationsTakeTheRunThatCoversTheDistanceOrNothing) {
  RoadNetwork& net = network();
  std::vector<int> held;
  // A distance of 0 takes just the start point, which makes it a handy way to put an obstacle on
  // the road without a car.
  ASSERT_TRUE(net.reserve(9, lane, 10, 0, held));  // another car holds point 10
  struct Case {
    const char* what;
    int car, start;
    float distance;
    bool ok;
    std::vector<int> points;
  };
  // The rows run in order on one network and keep what they took, so later rows depend on earlier
  // ones. Distance is measured from the start point: 10 m from point 2 ends exactly on 4, while
  // 5.01 m from 12 passes 13 and needs 14. Car 3's 15 m from 7 would end on 10, which car 9 holds.
  // From 18 only 10 m of lane remain, too little for 20.
  const Case cases[] = {
      {"zero distance takes the start point", 1, 0, 0, true, {0}},
      {"exactly to a point", 1, 2, 10, true, {2, 3, 4}},
      {"just past a point takes the next", 2, 12, 5.01f, true, {12, 13, 14}},
      {"a run onto another car's point", 3, 7, 15, false, {}},
      {"starting on another car's point", 3, 10, 0, false, {}},
      {"the lane ends first", 3, 18, 20, false, {}},
      {"a run over points of its own", 1, 1, 10, true, {1, 2, 3}},
      {"the other car's own point again", 9, 10, 5, true, {10, 11}},
      {"no such point", 3, 21, 0, false, {}},
      {"no such lane", 3, 0, 0, false, {}},
      {"car id 0 is nobody", 0, 16, 0, false, {}},
  };
  for (const Case& c : cases) {
    // The marker shows whether a refused call wrote to the output list.
    std::vector<int> out{-7};
    const int laneOf = std::string(c.what) == "no such lane" ? 5 : lane;
    EXPECT_EQ(net.reserve(c.car, laneOf, c.start, c.distance, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, c.points) << c.what;
    } else {
      EXPECT_EQ(out, std::vector<int>{-7}) << c.what << ": a refusal changes nothing";
    }
  }
  // Refusals left no point held by car 3; releases free only the car's own points.
  EXPECT_EQ(net.heldCount(3), 0u);
  net.release(1, lane, 10);  // car 9's
  EXPECT_EQ(net.lanes[lane].points[10].reservationId, 9);
  net.release(1, lane, 2);
  EXPECT_EQ(net.lanes[lane].points[2].reservationId, 0);
  // Car 1 took 0, then 2 to 4, then 1 to 3, which makes five different points; points taken twice
  // count once. Releasing 2 leaves four.
  EXPECT_EQ(net.heldCount(1), 4u);  // 0, 1, 3, 4
  net.releaseAll(1);
  EXPECT_EQ(net.heldCount(1), 0u);
  for (int p : {0, 1, 3, 4}) EXPECT_EQ(net.lanes[lane].points[p].reservationId, 0);
  // Releasing one car's points leaves those of car 2 alone.
  EXPECT_EQ(net.lanes[lane].points[12].reservationId, 2);
}

TEST_F(Straight, ACarDrivesToTheDeadEndAndStopsThere) {
  TrafficCarAI& c = car(lane, 0);
  float fastest = 0;
  // Forty seconds, enough to speed up, brake and stand still before the checks.
  for (int i = 0; i < 50 * 40; ++i) {
    step();
    fastest = std::max(fastest, c.speed());
  }
  // Towards the lane's limit, then braking in time for the end of the road.
  EXPECT_GT(fastest, 9);
  EXPECT_LE(fastest, 13.9f);
  EXPECT_EQ(c.speed(), 0);
  EXPECT_EQ(c.waitingFor(), TrafficWait::LaneEnd);
  EXPECT_GT(c.frontPosition().x, 99);
  EXPECT_LE(c.frontPosition().x, 100.001f);
  // The object is where the AI is: its middle, facing along the lane.
  EXPECT_NEAR(c.transform().position().x, c.frontPosition().x - 2.25f, 0.01f);
  EXPECT_NEAR(c.transform().forward().x, 1, 1e-4f);
  // It holds only the points under it: those its rear has passed are free again.
  const float rear = c.rearPosition().x;
  // Points are 5 m apart and the car is 4.5 m long. With its front between 99 and 100 its rear is
  // past 94.5, so only the points at 95 and 100 can still be its own. Counting by position and by
  // heldCount() must give the same number.
  size_t held = 0;
  for (const LanePoint& p : network().lanes[lane].points)
    if (p.reservationId == c.id()) {
      ++held;
      EXPECT_GE(p.position.x, rear - 1e-3f);
    }
  EXPECT_EQ(held, network().heldCount(c.id()));
  EXPECT_LE(held, 2u);
}

TEST_F(Straight, AFollowerNeverOverlapsItsLeaderAndStopsBehindIt) {
  // Made first, so the leader is stepped first and the follower reacts to where it is in the same
  // step.
  TrafficCarAI& leader = car(lane, 12);
  TrafficCarAI& follower = car(lane, 0);
  leader.driving.maxSpeed = 3;  // slow, then stopped at the dead end
  float closest = 1e9f;
  bool sawLeader = false;
  for (int i = 0; i < 50 * 60; ++i) {
    step();
    const float gap = leader.rearPosition().x - follower.frontPosition().x;
    closest = std::min(closest, gap);
    // The three conditions must hold in the same step: the follower names this leader as its
    // reason to wait and also measures a gap to it that is not negative.
    sawLeader |= follower.waitingFor() == TrafficWait::Car &&
                 follower.waitingForCar() == leader.id() && follower.gapTo(leader) >= 0;
    ASSERT_GT(gap, 0) << "step " << i;
  }
  EXPECT_TRUE(sawLeader);
  EXPECT_EQ(leader.speed(), 0);
  EXPECT_EQ(follower.speed(), 0);
  // Two different bounds: the smallest gap seen at any time shows that the follower brakes early
  // enough, while the final gap shows that it closes up again.
  EXPECT_GT(closest, 0.3f);
  // Stopped close behind, not somewhere back down the lane.
  EXPECT_LT(leader.rearPosition().x - follower.frontPosition().x, 7);
}

TEST_F(Straight, ADumpShowsWhereACarIsAndWhatItWaitsFor) {
  std::vector<int> block;
  ASSERT_TRUE(network().reserve(99, lane, 10, 0, block));
  TrafficCarAI& c = car(lane, 0);
  for (int i = 0; i < 50 * 20; ++i) step();
  nlohmann::json out;
  c.describe(out);
  EXPECT_EQ(out["kind"], "Car");
  EXPECT_EQ(out["lane"], lane);
  // Point 10 is held by id 99, so the car's way ends on 9. It is both the point it is driving to
  // and the last one reserved.
  EXPECT_EQ(out["point"], 9);
  EXPECT_EQ(out["speed"], 0);
  EXPECT_EQ(out["reservedLast"], nlohmann::json::array({lane, 9}));
  EXPECT_EQ(out["reservedFirst"][0], lane);
  EXPECT_EQ(out["waitingFor"], "car");
  EXPECT_EQ(out["waitingForCar"], 99);
  EXPECT_EQ(out["enabledAI"], true);
  // Written as 1.2f because the JSON value is a widened float, which is not equal to the double
  // 1.2.
  EXPECT_EQ(out["driving"]["timeHeadway"], 1.2f);
}

TEST_F(Straight, ACarPutDownElsewhereGivesUpItsOldWay) {
  TrafficCarAI& c = car(lane, 0);
  for (int i = 0; i < 50; ++i) step();
  std::vector<int> run;
  // The new run is taken while the car still holds its old one. 6.75 m from point 14 goes past 15
  // and ends on 16, so the run is 14, 15, 16. That is why 16 is passed as the target below and why
  // the middle lies at point 15, x = 75.
  ASSERT_TRUE(network().reserve(c.id(), lane, 14, 6.75f, run));
  c.setReservedPoints(lane, run);
  c.initializeWaypoint(lane, 16, 14, 14, false);
  for (int p = 0; p < 14; ++p) EXPECT_EQ(network().lanes[lane].points[p].reservationId, 0) << p;
  // Exactly the new run remains: the old points are gone and none of the new ones was lost with
  // them.
  EXPECT_EQ(network().heldCount(c.id()), run.size());
  EXPECT_NEAR(c.posePosition().x, 75, 1e-3f);  // its middle on the run's middle point
}

TEST_F(Straight, ACarStopsAtTheEndOfItsRunAndGoesOnWhenTheWayFrees) {
  std::vector<int> block;
  ASSERT_TRUE(network().reserve(99, lane, 10, 0, block));  // something stands at x = 50
  TrafficCarAI& c = car(lane, 0);
  for (int i = 0; i < 50 * 20; ++i) step();
  EXPECT_EQ(c.speed(), 0);
  EXPECT_EQ(c.waitingFor(), TrafficWait::Car);
  EXPECT_EQ(c.waitingForCar(), 99);
  EXPECT_LE(c.frontPosition().x, 45.001f);
  EXPECT_GT(c.frontPosition().x, 43);
  // The reservation reaches the last free point and no further, which is why the front stops by x
  // = 45, 5 m short of the obstacle.
  EXPECT_EQ(c.lastReserved(), std::make_pair(lane, 9));
  network().release(99, lane, 10);
  for (int i = 0; i < 50 * 5; ++i) step();
  EXPECT_GT(c.frontPosition().x, 55);
  EXPECT_EQ(c.waitingFor(), TrafficWait::None);
}

TEST_F(Straight, CarsAreInTheVolumesTheyDriveInAndDisablingFreesEverything) {
  GameObject& box = make("Volume");
  box.transform().setPosition({10, 0, 0});
  auto& volume = box.addComponent<TrafficVolume>();
  volume.size = {40, 10, 10};
  // One car fills the volume, so adding c is enough to turn spawning off. The box is centred on x
  // = 10 and 40 m long, so it ends at x = 30.
  volume.maxCars = 1;
  TrafficCarAI& c = car(lane, 0);
  volume.add(&c);
  EXPECT_FALSE(volume.allowsSpawning());
  EXPECT_EQ(c.volume(), &volume);
  for (int i = 0; i < 50 * 3; ++i) step();
  EXPECT_EQ(volume.cars.size(), 1u);  // still inside (x < 30)
  while (c.posePosition().x < 31) step();
  step();
  EXPECT_TRUE(volume.cars.empty()) << "drove out of the box at x = " << c.posePosition().x;
  // Into another box down the road: on its list until it drives out of that one too.
  GameObject& further = make("Further");
  further.transform().setPosition({60, 0, 0});
  auto& next = further.addComponent<TrafficVolume>();
  // This box covers x = 55 to 65. The loops below run to 56 and 66, one metre past each edge, so
  // the car's middle is clearly in or out.
  next.size = {10, 10, 10};
  while (c.posePosition().x < 56) step();
  step();
  EXPECT_EQ(c.volume(), &next);
  EXPECT_EQ(next.cars.size(), 1u);
  while (c.posePosition().x < 66) step();
  EXPECT_TRUE(next.cars.empty());
  // Put back on a list by hand, although the car is far from that box, so that disabling has both
  // a volume entry and reserved points to clear.
  volume.add(&c);
  EXPECT_GT(network().heldCount(c.id()), 0u);
  c.disableAI(true, true);
  EXPECT_EQ(network().heldCount(c.id()), 0u);
  EXPECT_TRUE(volume.cars.empty());
  EXPECT_FALSE(c.gameObject().activeSelf());
  // Enabling switches the game object back on as well; the points given up when it was disabled
  // are not checked here.
  c.enableAI();
  EXPECT_TRUE(c.gameObject().activeSelf());
  EXPECT_TRUE(c.enabledAI);
}

// Two approaches crossing in a junction: west to east and south to north, each through a
// junction lane over the square |x|, |z| < 10, on to an exit lane.
class Crossroads : public TrafficTest {
 protected:
  // Each approach ends where its junction lane begins, and next links them in driving order.
  // indexPoints() comes last because the crossing can only be found once both junction lanes
  // exist. A junction lane is 20 m long and has five points, at -10, -5, 0, 5 and 10.
  void SetUp() override {
    RoadNetwork& net = network();
    west = addLane(net, {-60, 0, 0}, {-10, 0, 0});
    south = addLane(net, {0, 0, -60}, {0, 0, -10});
    eastward = addLane(net, {-10, 0, 0}, {10, 0, 0}, true);
    northward = addLane(net, {0, 0, -10}, {0, 0, 10}, true);
    east = addLane(net, {10, 0, 0}, {200, 0, 0});
    north = addLane(net, {0, 0, 10}, {0, 0, 200});
    net.lanes[west].next = {eastward};
    net.lanes[south].next = {northward};
    net.lanes[eastward].next = {east};
    net.lanes[northward].next = {north};
    net.indexPoints();
  }
  static bool inside(const TrafficCarAI& c) {
    // The limit is 9, not 10, so a car waiting with its front at the edge of the square does not
    // count as inside.
    auto in = [](Vec3 p) { return std::abs(p.x) < 9 && std::abs(p.z) < 9; };
    return in(c.frontPosition()) || in(c.rearPosition()) || in(c.posePosition());
  }
  int west = 0, south = 0, eastward = 0, northward = 0, east = 0, north = 0;
};

TEST_F(Crossroads, CrossingLanesShareAZoneThatRefusesTheOtherCar) {
  RoadNetwork& net = network();
  // The zone is the points of each junction lane near the crossing (x, z within 5 m of 0),
  // not their far ends.
  ASSERT_EQ(net.zoneCount(), 1u);
  // The zones of a point come as a first and an end index, like iterators: here they are one
  // apart, and for a point in no zone they are equal.
  auto [z, end] = net.zonesOf(eastward, 2);  // x = 0
  ASSERT_EQ(end - z, 1);
  EXPECT_EQ(net.zonesOf(eastward, 0).first, net.zonesOf(eastward, 0).second);
  std::vector<int> run;
  // Holding one point inside the zone claims the zone as a whole, though car 1 has only x = 5 and
  // the lanes meet at 0.
  ASSERT_TRUE(net.reserve(1, eastward, 3, 0, run));  // x = 5, in the zone
  EXPECT_EQ(net.zoneHolder(0), 1);
  EXPECT_FALSE(net.reserve(2, northward, 0, 10, run)) << "over the crossing";
  // Point 2 of the other lane is not reserved by anybody itself; the blocker is found through the
  // zone it lies in.
  EXPECT_EQ(net.blockerOf(2, northward, 2), 1);
  EXPECT_TRUE(net.reserve(2, northward, 0, 0, run)) << "its first point is clear of it";
  EXPECT_TRUE(net.reserve(1, eastward, 2, 0, run)) << "the holder takes more of it";
  // The zone goes free only with its holder's last point in it. Car 1 has two there, so the first
  // release changes nothing and the second sets the holder to 0, meaning nobody.
  net.release(1, eastward, 3);
  EXPECT_EQ(net.zoneHolder(0), 1) << "still holds x = 0";
  net.release(1, eastward, 2);
  EXPECT_EQ(net.zoneHolder(0), 0);
  EXPECT_TRUE(net.reserve(2, northward, 0, 10, run));
}

TEST_F(Crossroads, TwoCarsNeverCrossTogetherAndBothGetThrough) {
  // Both reach the junction at about the same moment.
  TrafficCarAI& a = car(west, 0);
  // One point, or 5 m, further on than the other car, so the two arrive close together without
  // being exactly level.
  TrafficCarAI& b = car(south, 1);
  int together = 0, sawWaiting = 0;
  for (int i = 0; i < 50 * 30; ++i) {
    step();
    together += inside(a) && inside(b);
    sawWaiting +=
        a.waitingFor() == TrafficWait::Junction || b.waitingFor() == TrafficWait::Junction;
    // A car inside holds its whole junction lane.
    for (TrafficCarAI* c : {&a, &b})
      if (inside(*c)) {
        // The product is positive for points ahead of the rear bumper; those behind it may already
        // be released. With the rear at x = -0.5 and the front at 4, the points at 0, 5 and 10
        // must be held, while -10 and -5 need not be.
        const int j = c == &a ? eastward : northward;
        for (const LanePoint& p : network().lanes[j].points)
          if (glm::dot(p.position - c->rearPosition(), c->frontPosition() - c->rearPosition()) >
              0) {
            ASSERT_EQ(p.reservationId, c->id()) << "step " << i;
          }
      }
  }
  EXPECT_EQ(together, 0);
  // Guards against an empty success: had the cars merely arrived at different times, the count of
  // shared steps would be 0 as well.
  EXPECT_GT(sawWaiting, 0) << "one had to wait for the other";
  EXPECT_GT(a.frontPosition().x, 100);
  EXPECT_GT(b.frontPosition().z, 100);
  // Everything behind them is free again.
  for (int lane : {west, south, eastward, northward})
    for (const LanePoint& p : network().lanes[lane].points) EXPECT_EQ(p.reservationId, 0);
}

TEST_F(Crossroads, ACarWaitsWhileItsWayOutOfTheJunctionIsFull) {
  std::vector<int> run;
  // Only the first point of the exit is taken; the crossing itself is free. The car still has to
  // wait, because it may enter only if it can also leave.
  ASSERT_TRUE(network().reserve(77, east, 0, 0, run));  // a car standing just past the junction
  TrafficCarAI& c = car(west, 0);
  for (int i = 0; i < 50 * 20; ++i) step();
  EXPECT_EQ(c.waitingFor(), TrafficWait::Junction);
  // The reason is the junction, but the car named is the one blocking the exit beyond it.
  EXPECT_EQ(c.waitingForCar(), 77);
  EXPECT_FALSE(inside(c)) << "it does not stand in the junction";
  network().releaseAll(77);
  for (int i = 0; i < 50 * 10; ++i) step();
  EXPECT_GT(c.frontPosition().x, 20);
}

// Two lanes merging into one: their ends share a zone, so the cars take turns.
TEST_F(TrafficTest, CarsFromMergingLanesTakeTurnsWithoutTouching) {
  RoadNetwork& net = network();
  const int left = addLane(net, {-80, 0, -20}, {0, 0, 0});
  const int right = addLane(net, {-80, 0, 20}, {0, 0, 0});
  const int out = addLane(net, {0, 0, 0}, {300, 0, 0});
  net.lanes[left].next = {out};
  net.lanes[right].next = {out};
  net.indexPoints();
  ASSERT_GE(net.zoneCount(), 1u);
  std::vector<TrafficCarAI*> cs;
  // The cars start on points 0, 4 and 8 of each lane, side by side in pairs, so every pair
  // competes for the merge.
  for (int k = 0; k < 3; ++k) {
    cs.push_back(&car(left, 4 * k));
    cs.push_back(&car(right, 4 * k));
  }
  for (int i = 0; i < 50 * 40; ++i) {
    step();
    for (size_t x = 0; x < cs.size(); ++x)
      for (size_t y = x + 1; y < cs.size(); ++y)
        ASSERT_FALSE(bodiesOverlap(*cs[x], *cs[y])) << "step " << i << " cars " << x << ", " << y;
  }
  // The lanes meet at x = 0, so 20 m beyond it a car has cleared the merge and nobody was left
  // waiting for good.
  for (TrafficCarAI* c : cs) EXPECT_GT(c->frontPosition().x, 20) << "every car got through";
}

// A ring of four lanes round a square: cars follow each other round and round.
TEST_F(TrafficTest, CarsCircleARingKeepingTheirDistance) {
  RoadNetwork& net = network();
  const Vec3 c[4] = {{0, 0, 0}, {60, 0, 0}, {60, 0, 60}, {0, 0, 60}};
  for (int k = 0; k < 4; ++k) addLane(net, c[k], c[(k + 1) % 4]);
  // The modulo links lane 3 back to lane 0 and closes the ring, so no car comes to a lane end.
  for (int k = 0; k < 4; ++k) net.lanes[k].next = {(k + 1) % 4};
  net.indexPoints();
  std::vector<TrafficCarAI*> cs;
  for (int k = 0; k < 4; ++k)
    for (int p : {0, 6}) cs.push_back(&car(k, p));
  // The ring turns left at every corner: the commands steer left there, never right.
  float left = 0, right = 0;
  // Negative steering is left. Only the extremes for the first car are kept, as the corners are a
  // small part of the drive.
  cs[0]->onAIUpdate = [&](float steering, float, float, bool) {
    left = std::min(left, steering);
    right = std::max(right, steering);
  };
  std::vector<float> travelled(cs.size(), 0);
  for (int i = 0; i < 50 * 60; ++i) {
    // The path is summed step by step, because on a ring the distance from the start says nothing
    // about how far a car has gone. Once round is 4 × 60 = 240 m.
    std::vector<Vec3> before;
    for (auto* x : cs) before.push_back(x->posePosition());
    step();
    for (size_t k = 0; k < cs.size(); ++k)
      travelled[k] += glm::distance(before[k], cs[k]->posePosition());
    for (size_t x = 0; x < cs.size(); ++x)
      for (size_t y = x + 1; y < cs.size(); ++y)
        ASSERT_FALSE(bodiesOverlap(*cs[x], *cs[y])) << "step " << i;
  }
  for (float t : travelled) EXPECT_GT(t, 240) << "at least once round";
  EXPECT_LT(left, -0.5f);
  EXPECT_LT(right, 0.05f);
}

TEST_F(TrafficTest, ACarFacesAlongItsLaneWhicheverWayItRuns) {
  const Vec3 directions[] = {{1, 0, 0},  {-1, 0, 0}, {0, 0, 1},    {0, 0, -1},
                             {3, 0, -4}, {-2, 1, 5}, {-1, -1, -1}, {0.2f, 0.3f, -3}};
  for (const Vec3& d : directions) {
    const Vec3 u = glm::normalize(d);
    // Each lane runs outwards from 10 m to 110 m from the origin, so lanes in different directions
    // do not start on top of each other. The network grows in the loop and has to be indexed again
    // each time.
    const int lane = addLane(network(), u * 10.0f, u * 110.0f);
    network().indexPoints();
    TrafficCarAI& c = car(lane, 0);
    for (int i = 0; i < 20; ++i) c.fixedStepUpdate(0.02f), c.applyPose();
    // The whole direction is compared, height included, so a car on a slope must pitch with its
    // lane. The next check then rules out leaning sideways.
    EXPECT_LT(glm::distance(c.transform().forward(), u), 1e-3f) << d.x << " " << d.y << " " << d.z;
    EXPECT_LT(std::abs(c.transform().right().y), 1e-3f) << "no roll";
    c.disableAI(true, true);
  }
}

// The worker's window: every car's step on another thread while the game thread runs its
// frames (physics included), then the poses on the game thread. The drive is the same as with
// everything on one thread, and (under the thread sanitizer) the step touches nothing the
// game thread writes.
TEST_F(TrafficTest, StepsOnAWorkerWhileFramesRunGiveTheSameDrive) {
  RoadNetwork& net = network();
  const Vec3 c[4] = {{0, 0, 0}, {60, 0, 0}, {60, 0, 60}, {0, 0, 60}};
  for (int k = 0; k < 4; ++k) addLane(net, c[k], c[(k + 1) % 4]);
  for (int k = 0; k < 4; ++k) net.lanes[k].next = {(k + 1) % 4};
  const int exit = addLane(net, c[0], {-100, 0, 0});
  // Lane 3 can now lead on round the ring or out along the exit.
  net.lanes[3].next.push_back(exit);  // a choice at one corner: lane choices are drawn too
  net.indexPoints();
  auto drive = [&](bool worker) {
    // Clears away the previous drive's cars and their reservations; otherwise the second drive
    // would not start on the same empty road.
    for (TrafficCarAI* x : cars_) x->disableAI(true, true);
    cars_.clear();
    // Both drives start from the same seed. The cars also have to be stepped in the same order, or
    // the draws would fall to different cars and the results would differ for no real reason.
    Random random(5);
    for (int k = 0; k < 4; ++k)
      for (int p : {0, 6}) {
        TrafficCarAI& x = car(k, p);
        x.setRandom(random);
        auto& body = x.gameObject().addComponent<Rigidbody>();
        // Kinematic, so the physics step does not move the car by forces; its place comes from the
        // AI alone.
        body.setKinematic(true);
        x.gameObject().addComponent<BoxCollider>().setSize({1.8f, 1.4f, 4.5f});
      }
    for (int frame = 0; frame < 120; ++frame) {
      auto steps = [&] {
        for (int s = 0; s < 2; ++s)
          for (TrafficCarAI* x : cars_) x->fixedStepUpdate(0.02f);
      };
      if (worker) {
        // The join comes before the poses are applied, so the transforms are written only when the
        // worker has finished with the cars. Applying poses earlier would let both threads touch
        // the same state.
        std::thread t(steps);
        rt->step(kFrame);  // the game thread's frame, meanwhile
        t.join();
      } else {
        steps();
        rt->step(kFrame);
      }
      for (TrafficCarAI* x : cars_) x->applyPose();
    }
    std::vector<Vec3> out;
    for (TrafficCarAI* x : cars_) out.push_back(x->transform().position());
    return out;
  };
  const std::vector<Vec3> alone = drive(false);
  const std::vector<Vec3> together = drive(true);
  ASSERT_EQ(alone.size(), together.size());
  // Compared exactly, without a tolerance: the thread a step runs on must not change even the last
  // digit.
  for (size_t k = 0; k < alone.size(); ++k) EXPECT_EQ(alone[k], together[k]) << "car " << k;
  // Two drives in which nothing moved would be equal too, so this makes sure there was a drive to
  // compare.
  EXPECT_GT(glm::distance(alone[0], c[0]), 5) << "they drove";
}

TEST_F(TrafficTest, LanesAcceptTheirKindsOfTraffic) {
  // Only the sidewalk flag separates walkers from vehicles; the junction flag makes no difference
  // to either.
  Lane road, junction, walk, crossing;
  junction.isJunction = true;
  walk.isSidewalk = true;
  crossing.isSidewalk = crossing.isJunction = true;
  const struct {
    const Lane* lane;
    bool car, bike, pedestrian;
  } cases[] = {{&road, true, true, false},
               {&junction, true, true, false},
               {&walk, false, false, true},
               {&crossing, false, false, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.lane->accepts(VehicleType::Car), c.car);
    EXPECT_EQ(c.lane->accepts(VehicleType::Bike), c.bike);
    EXPECT_EQ(c.lane->accepts(VehicleType::Pedestrian), c.pedestrian);
  }
}

TEST_F(TrafficTest, PedestriansWalkTheSidewalksOnlyAtAWalk) {
  RoadNetwork& net = network();
  const int walk = addLane(net, {0, 0, 0}, {40, 0, 0}, false, true);
  const int road = addLane(net, {40, 0, 0}, {200, 0, 0});
  const int onward = addLane(net, {40, 0, 0}, {40, 0, 200}, false, true);
  // The road is offered first on purpose: the walkers have to pass over a link that is there but
  // is not for them.
  net.lanes[walk].next = {road, onward};
  const int carLane = addLane(net, {0, 0, -10}, {200, 0, -10});
  net.lanes[carLane].next = {};
  net.indexPoints();
  std::vector<TrafficCarAI*> walkers;
  float steering = 0, throttle = 0;
  for (int k = 0; k < 4; ++k) {
    walkers.push_back(&car(walk, 2 * k, VehicleType::Pedestrian, 0.6f));
    // The four walkers write to the same two variables, so after a step these hold the values of
    // the last one that reported.
    walkers.back()->onAIUpdate = [&](float s, float, float t, bool) { steering = s, throttle = t; };
  }
  TrafficCarAI& bike = car(carLane, 0, VehicleType::Bike, 2);
  float fastest = 0;
  for (int i = 0; i < 50 * 40; ++i) {
    step();
    for (auto* w : walkers) {
      fastest = std::max(fastest, w->speed());
      ASSERT_TRUE(net.lanes[w->lane()].isSidewalk);
    }
  }
  EXPECT_LE(fastest, 1.4f + 1e-4f);
  EXPECT_GT(fastest, 1.3f);
  EXPECT_GT(throttle, 0.9f);  // walking at its pace: the animation's full walk
  // In 40 s at 1.4 m/s a walker covers 56 m. The hindmost needs about 40 m to reach the corner and
  // so gets roughly 16 m up the second sidewalk, which leaves some room above the limit of 10.
  for (auto* w : walkers) EXPECT_GT(w->posePosition().z, 10) << "went on along the sidewalk";
  EXPECT_GT(bike.frontPosition().x, 150);  // bikes use the road lanes at road speed
  (void)steering;
}

TEST_F(TrafficTest, LaneChoicesComeFromTheGeneratorTheAIIsGiven) {
  RoadNetwork& net = network();
  const int in = addLane(net, {0, 0, 0}, {20, 0, 0});
  const int a = addLane(net, {20, 0, 0}, {200, 0, 30});
  const int b = addLane(net, {20, 0, 0}, {200, 0, -30});
  net.lanes[in].next = {a, b};
  net.indexPoints();
  auto ride = [&](uint64_t seed) {
    Random random(seed);
    TrafficCarAI& c = car(in, 0);
    c.setRandom(random);
    // Six seconds take the car over the 20 m approach and onto one of the two branches, so lane()
    // reports the choice and not the approach.
    for (int i = 0; i < 50 * 6; ++i) step();
    const int lane = c.lane();
    c.disableAI(false, true);
    // The retired car must leave the list, or step() would go on driving it during the next ride.
    cars_.clear();
    return lane;
  };
  std::set<int> taken;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    // Riding twice with one seed shows that the choice repeats; the set over 12 seeds shows that
    // it is a real choice and not a fixed branch.
    const int first = ride(seed);
    EXPECT_EQ(ride(seed), first) << "seed " << seed;
    taken.insert(first);
  }
  EXPECT_EQ(taken, (std::set<int>{a, b}));
}

TEST_F(Straight, AnUpsideDownCarIsPutBackUprightAfterItsTime) {
  TrafficCarAI& c = car(lane, 0);
  c.initializeWaypoint(lane, 2, 0, 0, true);
  c.respawnUpSideDownTime = 1;
  step();
  // Turned over through its transform after a normal step, so the AI has to notice it from the
  // object and not from its own pose.
  c.transform().setRotation(euler(0, 0, 180));
  // 40 steps are 0.8 s, short of the 1 s set above; the 15 that follow bring it to 1.1 s, just
  // past it.
  for (int i = 0; i < 40; ++i) step();
  EXPECT_TRUE(c.upSideDown());
  EXPECT_EQ(c.speed(), 0);
  for (int i = 0; i < 15; ++i) step();
  EXPECT_FALSE(c.upSideDown());
  EXPECT_GT(c.transform().up().y, 0.99f);
  for (int i = 0; i < 50; ++i) step();
  EXPECT_GT(c.speed(), 0);
}

TEST_F(Straight, AFaultyConfigurationIsSaidOnceAndDrivenWithDefaults) {
  TrafficCarAI& c = car(lane, 0);
  c.length = -1;
  c.driving.maxAcceleration = 0;
  // Called twice with the faults set just before; both warnings must still be counted once. The
  // bad length is replaced in the field itself, so later code reads 4.5 and not -1.
  c.enableAI();
  c.enableAI();
  EXPECT_EQ(logs.countContaining("length: -1", log::Level::Warning), 1);
  EXPECT_EQ(logs.countContaining("driving.maxAcceleration: 0", log::Level::Warning), 1);
  EXPECT_EQ(c.length, 4.5f);
  for (int i = 0; i < 100; ++i) step();
  EXPECT_GT(c.speed(), 0);
}

TEST_F(Straight, WithoutAWorkerTheAIDrivesItselfOnItsKinematicBody) {
  TrafficCarAI& c = car(lane, 0);
  auto& body = c.gameObject().addComponent<Rigidbody>();
  body.setKinematic(true);
  c.gameObject().addComponent<BoxCollider>().setSize({1.8f, 1.4f, 4.5f});
  // With this off, the AI steps itself during the runtime's frames. The car is also taken off the
  // test's list, or it would be driven twice.
  c.multithreading = false;
  cars_.clear();  // the test no longer steps it
  seconds(5);
  EXPECT_GT(c.transform().position().x, 10);
  EXPECT_NEAR(c.transform().position().x, c.posePosition().x, 1e-4f);
  // The body has to report the motion as velocity, not just turn up in new places.
  EXPECT_GT(body.velocity().x, 1);
}

TEST_F(TrafficTest, EventTriggersHoldTheirCar) {
  const int lane = addLane(network(), {0, 0, 0}, {100, 0, 0});
  network().indexPoints();
  auto& trigger = make("Event").addComponent<EventTrigger>();
  trigger.initialize();
  EXPECT_TRUE(trigger.initialized());
  TrafficCarAI& a = car(lane, 0);
  TrafficCarAI& b = car(lane, 10);
  trigger.setCar(&a);
  EXPECT_TRUE(a.reservedForEventTrigger);
  // Giving the trigger another car lets go of the first, so the mark is on one car at a time.
  trigger.setCar(&b);
  EXPECT_FALSE(a.reservedForEventTrigger);
  EXPECT_TRUE(b.reservedForEventTrigger);
  EXPECT_EQ(trigger.car(), &b);
}

}  // namespace
}  // namespace citywide::testing
