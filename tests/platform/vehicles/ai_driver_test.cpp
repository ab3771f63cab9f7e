// The AI car driver after a moving target: round a ring road by its lanes, across open ground by
// the navigation mesh (round a wall), stopping short of the target and setting off again.
#include "platform/vehicles/ai_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/navigation/navigation.hpp"
#include "platform/vehicles/fixture.hpp"

namespace citywide::testing {
namespace {

constexpr float kRing = 60;  // the ring road's half side, metres
constexpr float kPerimeter = 8 * kRing;

// A one-way ring road round the square of half side kRing (x = -60 northwards first, then
// east along z = 60, ...), points 5 m apart, on walkable ground.
class AIDriverTest : public VehicleTest {
 protected:
  AIDriverTest() {
    GameObject& road = make("Roads");
    auto& net = road.addComponent<RoadNetwork>();
    const Vec3 corners[] = {
        {-kRing, 0, -kRing}, {-kRing, 0, kRing}, {kRing, 0, kRing}, {kRing, 0, -kRing}};
    for (int i = 0; i < 4; ++i) {
      Lane lane;
      lane.id = i;
      const Vec3 a = corners[i], b = corners[(i + 1) % 4];
      for (int k = 0; k <= 24; ++k) lane.points.push_back({a + (b - a) * (k / 24.0f)});
      lane.next = {(i + 1) % 4};
      net.lanes.push_back(lane);
    }
    net.indexPoints();
    NavMesh& nav = rt->system<NavMesh>();
    nav.settings.cellSize = 0.5f;
    GameObject& ground = make("Walkable");
    ground.transform().setPosition({0, -0.1f, 0});
    ground.addComponent<NavMeshSurface>().size = {170, 0.2f, 170};
    target = &make("Target").transform();
  }
  // A point of the ring, `s` metres along it from its south-west corner.
  static Vec3 onRing(float s) {
    s = std::fmod(s, kPerimeter);
    const float side = 2 * kRing;
    const int edge = static_cast<int>(s / side);
    const float t = s - edge * side;
    switch (edge) {
      case 0:
        return {-kRing, 0, -kRing + t};
      case 1:
        return {-kRing + t, 0, kRing};
      case 2:
        return {kRing, 0, kRing - t};
      default:
        return {kRing - t, 0, -kRing + t * 0};
    }
  }
  CarAIDriver& policeCar(const Vec3& at) {
    CarController& car = makeCar(place("Police", at, 0));
    car.externalController = true;
    car.startEngine();
    auto& driver = car.gameObject().addComponent<CarAIDriver>();
    driver.target = target;
    driver.maxSpeed = 60;
    return driver;
  }
  float distanceToTarget(const CarAIDriver& d) const {
    const Vec3 a = d.transform().position(), b = target->position();
    return glm::length(Vec2(a.x - b.x, a.z - b.z));
  }
  Transform* target = nullptr;
};

TEST_F(AIDriverTest, FollowsTheLanesRoundTheRingToAMovingTargetAndStopsShortOfIt) {
  CarAIDriver& driver = policeCar({-kRing, 0.6f, -kRing + 5});
  CarController& car = *driver.gameObject().getComponent<CarController>();
  float s = kPerimeter / 2;  // the target starts on the far side and walks on round the ring
  float worstOffRoad = 0;
  bool byRoad = false;
  for (int i = 0; i < 1500; ++i) {
    if (i < 1000) s += 4 * 0.02f;  // 4 m/s for 20 s, then it stands
    target->setPosition(onRing(s));
    steps(1);
    if (driver.mode() == CarAIDriver::Mode::Road) {
      byRoad = true;
      const Vec3 p = car.transform().position();
      worstOffRoad =
          std::max(worstOffRoad, std::abs(std::max(std::abs(p.x), std::abs(p.z)) - kRing));
    }
  }
  EXPECT_TRUE(byRoad);
  EXPECT_LT(worstOffRoad, 6);  // corners are cut a little, never the square
  EXPECT_EQ(driver.mode(), CarAIDriver::Mode::Stopped);
  EXPECT_LE(distanceToTarget(driver), driver.stopDistance + 1.5f);
  EXPECT_GT(distanceToTarget(driver), 2);  // short of it, not on it
  EXPECT_LT(car.speed(), 1);
  EXPECT_EQ(groundedWheels(car), 4);

  // The target walks off: the car sets off after it again.
  s += 30;
  target->setPosition(onRing(s));
  seconds(1);
  EXPECT_NE(driver.mode(), CarAIDriver::Mode::Stopped);
  EXPECT_GT(car.speed(), 5);
  seconds(10);
  EXPECT_LE(distanceToTarget(driver), driver.stopDistance + 1.5f);
}

// A target just behind the car on the one-way ring is nearly a whole lap away by road: beyond
// maxDetour times the straight way the car cuts across by the mesh instead.
TEST_F(AIDriverTest, ARoadRouteFarLongerThanTheStraightWayGoesByTheMesh) {
  const struct {
    float maxDetour;
    CarAIDriver::Mode mode;
  } cases[] = {{3, CarAIDriver::Mode::Mesh}, {1000, CarAIDriver::Mode::Road}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxDetour);
    CarAIDriver& driver = policeCar({-kRing, 0.6f, -kRing + 5});
    driver.maxDetour = c.maxDetour;
    target->setPosition(onRing(kPerimeter - 35));  // 35 m back along the ring, behind the car
    steps(5);
    EXPECT_EQ(driver.mode(), c.mode);
    rt->destroy(driver.gameObject());
    steps(1);
  }
}

TEST_F(AIDriverTest, CrossesOpenGroundByTheNavigationMeshRoundAWall) {
  // A wall across the straight line from the car to the middle of the square.
  GameObject& wall = place("Wall", {-30, 2, 0}, 0);
  wall.addComponent<BoxCollider>().setSize({2, 4, 40});
  wall.addComponent<NavMeshObstacle>().size = {2, 4, 40};
  CarAIDriver& driver = policeCar({-kRing, 0.6f, 0});
  driver.transform().setEulerAngles({0, 90, 0});  // facing the wall
  CarController& car = *driver.gameObject().getComponent<CarController>();
  target->setPosition({10, 0, 0});
  bool byMesh = false;
  for (int i = 0; i < 1500 && driver.mode() != CarAIDriver::Mode::Stopped; ++i) {
    target->setPosition({10, 0, 5 * std::sin(i * 0.005f)});  // drifting about
    steps(1);
    byMesh = byMesh || driver.mode() == CarAIDriver::Mode::Mesh;
  }
  EXPECT_TRUE(byMesh);
  EXPECT_EQ(driver.mode(), CarAIDriver::Mode::Stopped);
  EXPECT_LE(distanceToTarget(driver), driver.stopDistance + 1.5f);
  EXPECT_GT(car.transform().position().x, -25);  // past the wall
}

// Open ground, the target straight behind the car or behind to one side: it turns round to it.
TEST_F(AIDriverTest, TurnsRoundToATargetBehindIt) {
  for (float x : {0.0f, -6.0f, 6.0f}) {
    SCOPED_TRACE(x);
    CarAIDriver& driver = policeCar({0, 0.6f, 30});  // facing +z, away from the target
    target->setPosition({x, 0, 0});
    for (int i = 0; i < 1500 && driver.mode() != CarAIDriver::Mode::Stopped; ++i) steps(1);
    EXPECT_EQ(driver.mode(), CarAIDriver::Mode::Stopped);
    EXPECT_LE(distanceToTarget(driver), driver.stopDistance + 1.5f);
    rt->destroy(driver.gameObject());
    steps(1);
  }
}

// A two-way street: the car stands nearer the facing lane but sets off along its own way, and
// keeps to it through its re-plans, never turning about.
TEST_F(AIDriverTest, TakesTheLaneRunningItsWayAndKeepsItThroughItsPlans) {
  RoadNetwork& net = *scene().find("Roads")->getComponent<RoadNetwork>();
  net.lanes.clear();
  const Vec3 southEnd{0, 0, -300}, northEnd{0, 0, 300}, east{1.75f, 0, 0};
  auto lane = [&](int id, Vec3 a, Vec3 b, int next) {
    Lane l;
    l.id = id;
    for (int k = 0; k <= 60; ++k) l.points.push_back({a + (b - a) * (k / 60.0f)});
    l.next = {next};
    net.lanes.push_back(l);
  };
  lane(0, southEnd + east, northEnd + east, 1);  // northbound, on the right
  lane(1, northEnd - east, southEnd - east, 0);  // southbound (its end turns back north)
  net.lanes[1].points.back().position = net.lanes[0].points.front().position;
  net.lanes[0].points.back().position = net.lanes[1].points.front().position;
  net.indexPoints();
  CarAIDriver& driver = policeCar({-0.6f, 0.6f, -200});  // nearer the southbound lane, facing north
  driver.roadSearchRadius = 10;
  CarController& car = *driver.gameObject().getComponent<CarController>();
  float z = -50;
  float worstTurn = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i < 600) z += 5 * 0.02f;  // 5 m/s for 12 s, then it stands
    target->setPosition({1.75f, 0, z});
    steps(1);
    worstTurn = std::max(worstTurn, std::abs(yaw(car.transform())));
  }
  EXPECT_LT(worstTurn, 30);  // never turned about
  EXPECT_EQ(driver.mode(), CarAIDriver::Mode::Stopped);
  EXPECT_LE(distanceToTarget(driver), driver.stopDistance + 1.5f);
}

TEST_F(AIDriverTest, WithoutATargetItBrakesAndSwitchedOffItLetsGo) {
  CarAIDriver& driver = policeCar({-kRing, 0.6f, -kRing + 5});
  CarController& car = *driver.gameObject().getComponent<CarController>();
  target->setPosition(onRing(100));
  seconds(3);
  ASSERT_GT(car.speed(), 20);
  driver.target = nullptr;
  seconds(3);
  EXPECT_EQ(driver.mode(), CarAIDriver::Mode::Idle);
  EXPECT_LT(car.speed(), 1);
  driver.target = target;
  seconds(1);
  driver.setEnabled(false);
  EXPECT_EQ(car.externalInputs.throttle, 0);
  EXPECT_EQ(car.externalInputs.steer, 0);
}

}  // namespace
}  // namespace citywide::testing
