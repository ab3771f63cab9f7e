// The figures in vehicles: a traffic driver thrown out runs off on the navigation mesh and is
// back in its pool for the next vehicle; the in-car double works the door.
#include <gtest/gtest.h>

#include <string>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/tuning.hpp"
#include "support/fixtures.hpp"
#include "traffic/car_entry.hpp"
#include "traffic/drive_sources.hpp"
#include "traffic/driver_figures.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using traffic::TrafficDriverFigure;
using traffic::VehicleDriveSource;

// A square of walkable ground, 200 m a side around the origin, a game controller with both
// driver pools, the audio manager's cries and doors, and a car and a bike of the traffic's
// build (their drive sources seat figures from the pools).
class DriverWorld : public RuntimeTest {
 protected:
  DriverWorld() {
    GameObject& ground = make("Ground");
    ground.transform().setPosition({0, -0.1f, 0});
    ground.addComponent<NavMeshSurface>().size = {200, 0.2f, 200};

    GameObject& audio = make("Audio");
    auto& am = audio.addComponent<core::MAudioManager>();
    am.audioSource = &audio.addComponent<AudioSource>();
    am.hitAudioSource = &audio.addComponent<AudioSource>();
    AudioClips& clips = rt->system<AudioClips>();
    for (const char* name : {"men_die", "women_die", "door_open", "door_close"})
      clips.registerClip(name, 1);
    am.menDieClips = {clips.load("men_die")};
    am.womenDieClips = {clips.load("women_die")};
    am.doorCarOpenClips = {clips.load("door_open")};
    am.doorCarCloseClips = {clips.load("door_close")};

    player = &make("Player");
    gc = &make("GameController").addComponent<MGameController>();
    gc->player = &player->transform();
    gc->trafficDriverPool = &make("TrafficDriverPool").transform();
    gc->bikeTrafficDriverPool = &make("BikeTrafficDriverPool").transform();
    gc->drivers = {traffic::kDriverTemplate};
    gc->bikeDrivers = {traffic::kBikeDriverTemplate};

    traffic::registerDriverTemplates(*rt);
    rt->registerTemplate("Car", [](GameObject& root) {
      root.addComponent<BoxCollider>().setSize({1.9f, 1.5f, 4.5f});
      root.addComponent<Rigidbody>().setKinematic(true);
      traffic::addCarPlayerForm(root, VehicleTuning::car(), 1.5f);
    });
    rt->registerTemplate("Bike", [](GameObject& root) {
      root.addComponent<BoxCollider>().setSize({0.8f, 1.4f, 2.1f});
      root.addComponent<Rigidbody>().setKinematic(true);
      traffic::addBikePlayerForm(root, VehicleTuning::motorcycle(), 1.4f);
    });
  }

  // A vehicle of `kind` on the road at the origin, facing +z, with its driver seated.
  VehicleDriveSource& vehicle(const std::string& kind) {
    GameObject* v = rt->instantiate(kind, {0, 0, 0});
    return *v->getComponent<VehicleDriveSource>();
  }
  const std::vector<std::string>& cries() {
    return core::MAudioManager::Instance(*rt)->hitAudioSource->history();
  }

  GameObject* player = nullptr;
  MGameController* gc = nullptr;
};

TEST_F(DriverWorld, AThrownOutDriverRunsOffAndIsBackInItsPoolForTheNextVehicle) {
  struct Case {
    const char* vehicle;
    double returnSeconds;
    float speed;  // m/s of the run
    float destX;  // the mesh point nearest the run's target, to the figure's left (-x)
  };
  // The car's driver looks 50 m to the left (on the ground); the bike's 350 m, and finds the
  // ground's edge 100 m out, the nearest mesh within that reach.
  const Case cases[] = {{"Car", 13, 1, -50.4f}, {"Bike", 10, 5, -100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vehicle);
    const bool car = std::string(c.vehicle) == "Car";
    Transform& pool = car ? *gc->trafficDriverPool : *gc->bikeTrafficDriverPool;
    VehicleDriveSource& first = vehicle(c.vehicle);
    GameObject* driver = first.driver();
    ASSERT_NE(driver, nullptr);
    auto* figure = driver->getComponent<TrafficDriverFigure>();
    ASSERT_NE(figure, nullptr);
    EXPECT_FALSE(figure->enabled()) << "seated with its driver component off";
    EXPECT_FALSE(driver->getComponent<MapKind>()->enabled());
    const size_t criesBefore = cries().size();

    first.EnterVehicle(*player);  // the player at the door
    const double released = rt->time();
    EXPECT_TRUE(figure->released());
    EXPECT_EQ(first.driver(), nullptr);
    EXPECT_FALSE(driver->transform().isChildOf(first.transform()));
    EXPECT_TRUE(driver->getComponent<MapKind>()->enabled()) << "on the map while it runs";
    EXPECT_EQ(driver->getComponent<Animator>()->triggerCount(traffic::kExitTrigger), 1);
    auto* agent = driver->getComponent<NavMeshAgent>();
    if (car) {
      // Out of the seat: a second to scream, two more to stand before running.
      seconds(0.9);
      EXPECT_EQ(cries().size(), criesBefore);
      EXPECT_FALSE(agent->enabled());
      seconds(0.2);
      ASSERT_EQ(cries().size(), criesBefore + 1);
      EXPECT_EQ(cries().back(), "men_die");
      EXPECT_TRUE(agent->enabled());
      EXPECT_EQ(driver->getComponent<Rigidbody>(), nullptr);
      seconds(2);
    } else {
      frames(2);  // a bike's rider runs at once
    }
    auto* body = driver->getComponent<Rigidbody>();
    ASSERT_NE(body, nullptr) << "a body for the run";
    EXPECT_TRUE(body->isKinematic());
    EXPECT_TRUE(driver->getComponent<CapsuleCollider>()->enabled());
    EXPECT_FLOAT_EQ(agent->speed, c.speed);
    EXPECT_NEAR(figure->dest.x, c.destX, 1.0f);
    EXPECT_NEAR(figure->dest.z, 0.2f, 1.0f);

    const Vec3 start = driver->transform().position();
    seconds(released + c.returnSeconds - 0.1 - rt->time());
    EXPECT_TRUE(driver->activeSelf()) << "still running";
    EXPECT_GT(distance(driver->transform().position(), start), c.speed * 5);
    seconds(0.2);
    EXPECT_FALSE(driver->activeSelf());
    EXPECT_TRUE(driver->transform().isChildOf(pool));
    EXPECT_FALSE(figure->enabled());
    EXPECT_FALSE(figure->released());
    EXPECT_FALSE(agent->enabled());
    EXPECT_FALSE(driver->getComponent<CapsuleCollider>()->enabled());
    EXPECT_EQ(driver->getComponent<Rigidbody>(), nullptr);
    EXPECT_FALSE(driver->getComponent<MapKind>()->enabled());
    EXPECT_EQ(driver->getComponent<Animator>()->triggerCount(traffic::kDriverTrigger), 1);

    // The next vehicle placed without a driver seats this one.
    VehicleDriveSource& next = vehicle(c.vehicle);
    EXPECT_EQ(next.driver(), driver);
    EXPECT_TRUE(driver->activeSelf());
    EXPECT_TRUE(driver->transform().isChildOf(next.transform()));
    EXPECT_FALSE(figure->enabled());
    rt->destroy(first.gameObject());
    rt->destroy(next.gameObject());
    frames(1);
  }
}

TEST_F(DriverWorld, RunOffTargetIsTheNearestMeshPointOrTheOrigin) {
  struct Case {
    Vec3 at;  // the figure, facing +z (its left is -x)
    float radius;
    Vec3 expected;
  };
  const Case cases[] = {
      {{0, 0, 0}, 10, {-10, 0, 0}},       // on the ground
      {{-80, 0, 30}, 50, {-100, 0, 30}},  // past the edge, the edge within reach
      {{-120, 0, 0}, 5, {0, 0, 0}},       // nothing within reach: the world origin
  };
  GameObject& o = make("Figure");
  auto& figure = o.addComponent<traffic::MTrafficDriver>();
  for (const Case& c : cases) {
    o.transform().setPosition(c.at);
    const Vec3 p = figure.RandomNavmeshLocation(c.radius);
    EXPECT_NEAR(p.x, c.expected.x, 1.0f) << c.radius;
    EXPECT_NEAR(p.z, c.expected.z, 1.0f) << c.radius;
  }
}

// The return does not depend on the run: a figure goes back to the pool it was drawn for (a
// police car's own, say), also when the run is cut short, and one with no pool to go back to
// is removed rather than left at the scene's root for ever, reported once.
TEST_F(DriverWorld, AReleasedFigureAlwaysComesBackToItsPool) {
  struct Case {
    const char* name;
    bool ownPool;    // the seat set a pool of its own on the figure
    bool interrupt;  // the figure is switched off during its run
    bool noPool;     // the game controller has no traffic driver pool
  };
  const Case cases[] = {{"the controller's pool", false, false, false},
                        {"its own pool", true, false, false},
                        {"run cut short", false, true, false},
                        {"no pool", false, false, true}};
  Transform& policePool = make("PoliceDriverPool").transform();
  Transform* trafficPool = gc->trafficDriverPool.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    gc->trafficDriverPool = c.noPool ? nullptr : trafficPool;
    for (int round = 0; round < 2; ++round) {
      VehicleDriveSource& car = vehicle("Car");
      Handle<GameObject> driver(car.driver());
      ASSERT_TRUE(driver);
      auto* figure = driver->getComponent<TrafficDriverFigure>();
      if (c.ownPool) figure->pool = &policePool;
      car.EnterVehicle(*player);
      seconds(2);
      if (c.interrupt) driver->setActive(false);
      seconds(11.2);
      rt->destroy(car.gameObject());
      frames(1);
      if (c.noPool) {
        EXPECT_FALSE(driver) << "removed";
        continue;
      }
      EXPECT_FALSE(driver->activeSelf());
      EXPECT_TRUE(driver->transform().isChildOf(c.ownPool ? policePool : *trafficPool));
      driver->transform().setParent(nullptr);
      rt->destroy(*driver);  // each round seats a fresh copy
      frames(1);
    }
    EXPECT_EQ(
        logs.countContaining("MGameController.trafficDriverPool is not set", log::Level::Error),
        c.noPool ? 1 : 0);
  }
  gc->trafficDriverPool = trafficPool;
}

TEST_F(DriverWorld, TheInCarDoubleOpensTheDoorAndClosesItASecondLater) {
  GameObject& car = make("Car");
  auto& carAnim = car.addComponent<Animator>();
  GameObject& carDrive = make("CarDrive");
  carDrive.setActive(false);
  auto& anim = carDrive.addComponent<Animator>();
  carDrive.addComponent<traffic::CarDriver>();
  const auto& doors = core::MAudioManager::Instance(*rt)->audioSource->history();

  carDrive.transform().setParent(&car.transform(), false);
  carDrive.setActive(true);  // seated, as the drive source does
  EXPECT_EQ(doors, std::vector<std::string>{"door_open"});
  EXPECT_EQ(carAnim.triggerCount("OpenCloseDoor"), 1);
  seconds(0.9);
  EXPECT_EQ(carAnim.triggerCount("OpenCloseDoor"), 1);
  seconds(0.2);
  EXPECT_EQ(doors, (std::vector<std::string>{"door_open", "door_close"}));
  EXPECT_EQ(carAnim.triggerCount("OpenCloseDoor"), 2);
  EXPECT_EQ(anim.triggerCount("CarExit"), 0);
  carDrive.setActive(false);  // the player gets out
  EXPECT_EQ(anim.triggerCount("CarExit"), 1);
}

}  // namespace
}  // namespace citywide::testing
