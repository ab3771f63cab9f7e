// The figures in vehicles and the NPC activator: a traffic driver thrown out runs off on the
// navigation mesh and is back in its pool for the next vehicle; the in-car double works the
// door; an NPC stays passive until activated, at once or after leaving a car, and a hunt
// deactivator switches off exactly the NPCs within its radius.
#include <gtest/gtest.h>

#include <string>

#include "ai/ai_player_motor.hpp"
#include "ai/ai_weapons.hpp"
#include "ai/character_damage.hpp"
#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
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
#include "traffic/npc_activator.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using traffic::HuntDiactivator;
using traffic::NpcActivator;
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
  // Out of the seat, the figure stands 1.5 m to its left. The car's driver looks 50 m further
  // left (on the ground); the bike's 350 m, and finds the ground's edge 100 m out, the nearest
  // mesh within that reach.
  const Case cases[] = {{"Car", 13, 1, -51.9f}, {"Bike", 10, 5, -100}};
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
    const Vec3 seat = first.trafficDriverLocation->position();
    EXPECT_NEAR(driver->transform().position().x, seat.x - traffic::kDriverExitSide, 1e-4f)
        << "beside the seat, clear of the body";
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

// --- the NPC activator --------------------------------------------------------------------

// An armed NPC as the police officers are built: the activator before the agent, the motor,
// its rifle and its death handler, on a kinematic body.
class ActivatorTest : public DriverWorld {
 protected:
  NpcActivator& npc(const std::string& name, const Vec3& at, bool activateOnStart = false,
                    Transform* parent = nullptr) {
    Runtime::BuildScope scope(*rt);
    GameObject& o = make(name, parent);
    o.transform().setPosition(at);
    o.addComponent<Health>();
    o.addComponent<Rigidbody>().setKinematic(true);
    o.addComponent<Animator>();
    auto& activator = o.addComponent<NpcActivator>();
    activator.activateOnStart = activateOnStart;
    auto& capsule = o.addComponent<CapsuleCollider>();
    capsule.setHeight(1.8f);
    capsule.setCenter({0, 0.9f, 0});
    o.addComponent<NavMeshAgent>();
    o.addComponent<ai::AIPlayerMotor>().huntPlayer = true;
    o.addComponent<ai::AIFireBrain>();
    o.addComponent<ai::CharacterDamage>();
    return activator;
  }
  // The behaviour components all on (combat) or all off (passive); anything between fails.
  static void expectState(const NpcActivator& n, bool combat) {
    const GameObject& o = n.gameObject();
    EXPECT_EQ(n.inCombat(), combat);
    EXPECT_EQ(o.getComponent<ai::AIPlayerMotor>()->enabled(), combat);
    EXPECT_EQ(o.getComponent<ai::AIFireBrain>()->enabled(), combat);
    EXPECT_EQ(o.getComponent<ai::CharacterDamage>()->enabled(), combat);
    EXPECT_EQ(o.getComponent<NavMeshAgent>()->enabled(), combat);
    EXPECT_FLOAT_EQ(o.getComponent<Animator>()->getLayerWeight(n.disablingLayer), combat ? 0 : 1);
  }
};

TEST_F(ActivatorTest, ActivateOnStartFightsAtOnceOtherwiseItWaits) {
  struct Case {
    const char* name;
    bool flagAtCreation;
    bool flagAfterCreation;  // as the police patches set it on an officer just made
    bool combat;
  };
  const Case cases[] = {{"flag set in the template", true, false, true},
                        {"flag set after creation", false, true, true},
                        {"no flag", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NpcActivator& n = npc(c.name, {5, 0, 5}, c.flagAtCreation);
    int activations = 0;
    n.onEventsActivation.subscribe([&] { ++activations; });
    if (c.flagAfterCreation) n.setActivateOnStart(true);
    expectState(n, c.combat);
    if (c.flagAfterCreation) {
      EXPECT_EQ(activations, 1);
    }
    auto* motor = n.gameObject().getComponent<ai::AIPlayerMotor>();
    EXPECT_EQ(motor->possibleTarget.get(), c.combat ? player : nullptr);
    EXPECT_EQ(n.gameObject().getComponent<Rigidbody>()->isKinematic(), true);
    seconds(3);
    expectState(n, c.combat);  // a passive one waits for its activation
  }
}

TEST_F(ActivatorTest, OnCarExitBlendsOutOfTheSeatThenFights) {
  GameObject& car = make("PoliceCar");
  NpcActivator& n = npc("Driver", {0, 0.5f, 0}, false, &car.transform());
  auto* anim = n.gameObject().getComponent<Animator>();
  anim->setLayerWeight(NpcActivator::kSeatedLayer, 1);
  n.OnCarExit();
  EXPECT_TRUE(logs.contains("Exited From Car"));
  seconds(1);
  EXPECT_NEAR(anim->getLayerWeight(NpcActivator::kSeatedLayer), 0.5f, 0.05f);
  expectState(n, false);
  EXPECT_TRUE(n.transform().isChildOf(car.transform()));
  seconds(0.9);
  expectState(n, false);
  seconds(0.2);
  expectState(n, true);
  EXPECT_EQ(n.transform().parent(), nullptr) << "out of the car";
  EXPECT_FLOAT_EQ(anim->getLayerWeight(NpcActivator::kSeatedLayer), 0);
}

TEST_F(ActivatorTest, ActivateDriverNPCAndOnCloseDoorChangeNothing) {
  for (bool combat : {false, true}) {
    NpcActivator& n = npc(combat ? "Fighting" : "Waiting", {5, 0, 5}, combat);
    frames(2);
    const nlohmann::json before = n.gameObject().describe();
    for (const char* method : {"ActivateDriverNPC", "OnCloseDoor"}) EXPECT_TRUE(n.call(method));
    EXPECT_EQ(n.gameObject().describe(), before) << combat;
    frames(30);
    expectState(n, combat);
  }
}

TEST_F(ActivatorTest, DeactivationAndDisablingMakeItPassive) {
  NpcActivator& n = npc("Officer", {5, 0, 5}, true);
  GameObject& o = n.gameObject();
  int deactivated = 0, disabled = 0;
  n.onEventDeactivation.subscribe([&] { ++deactivated; });
  n.onDisableEvent.subscribe([&] { ++disabled; });
  o.getComponent<Health>()->damage(40);

  n.DeactivateNPCBehavior();
  expectState(n, false);
  EXPECT_FALSE(o.getComponent<Rigidbody>()->isKinematic()) << "a simulated body while passive";
  EXPECT_TRUE(o.getComponent<Animator>()->applyRootMotion);
  EXPECT_FLOAT_EQ(o.getComponent<Animator>()->getLayerWeight(NpcActivator::kUpperBodyLayer), 0);
  EXPECT_FLOAT_EQ(o.getComponent<Health>()->currentHealth(), 100) << "health reset";
  EXPECT_EQ(deactivated, 0) << "the event is for the disable and OnDeactivationBehaviors";

  n.ActivateNPCBehavior();
  expectState(n, true);
  EXPECT_TRUE(o.getComponent<Rigidbody>()->isKinematic());
  o.setActive(false);
  EXPECT_FALSE(n.inCombat());
  EXPECT_FALSE(o.getComponent<ai::AIPlayerMotor>()->enabled());
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(disabled, 1);
}

TEST_F(ActivatorTest, DiActivatorSwitchesOffExactlyTheNPCsWithinItsRadius) {
  player->transform().setPosition({20, 0, 20});
  NpcActivator& near = npc("Near", {25, 0, 20}, true);
  NpcActivator& middle = npc("Middle", {20, 0, 30}, true);
  NpcActivator& far = npc("Far", {40, 0, 20}, true);
  auto& hunt = make("HuntDiactivator").addComponent<HuntDiactivator>();
  EXPECT_EQ(HuntDiactivator::instance(*rt), &hunt);
  frames(1);
  hunt.DiActivator();
  expectState(near, false);
  expectState(middle, false);
  expectState(far, true);
  EXPECT_EQ(logs.count("Found object: Near"), 1);
  EXPECT_EQ(logs.count("Found object: Middle"), 1);
  EXPECT_EQ(logs.count("Found object: Far"), 0);
}

}  // namespace
}  // namespace citywide::testing
