// The police car and the officer on a flat ground with a navigation mesh: a game controller
// whose player is a capsule tagged "Player" with health, a police car built from the vehicle
// package's car with MPoliceCar's parts, and officers on foot. The open world's own police car
// template (the real drive source, its seated officer) is the last test's.
#include "police/police_units.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/fixture.hpp"
#include "police/install.hpp"
#include "police/wanted_level.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using police::MPoliceCar;
using police::MPoliceMan;
using State = MPoliceCar::State;
using platform::ConfigFile;
using platform::ConfigSection;

// Stands in for the car's drive source: MPoliceCar only switches it on and off.
class DriveSourceStub : public Component {};

// Every car and officer here comes from the two builders below, which the tests then move on with
// seconds(). The player is repositioned by hand and never walks, so his distance at any check is
// the one the test chose.
class PoliceUnitsTest : public VehicleTest {
 protected:
  PoliceUnitsTest() {
    GameObject& mesh = make("Walkable");
    // The box is 0.2 m thick and centred at -0.1, which puts its top at y = 0, the height at which
    // the player and the officers are placed.
    mesh.transform().setPosition({0, -0.1f, 0});
    mesh.addComponent<NavMeshSurface>().size = {200, 0.2f, 200};
    gc = &make("GameController").addComponent<MGameController>();
    GameObject& p = make("Player");
    p.setTag(core::tags::Player);
    p.transform().setPosition({0, 0, 0});
    playerHealth = &p.addComponent<Health>();
    playerHealth->maxHealth = 1000;  // outlives the tests' shots, not a car's death
    // The refill has to come after maxHealth is raised: later checks expect current health to be
    // exactly maxHealth less the hits.
    playerHealth->ResetMe();
    auto& capsule = p.addComponent<CapsuleCollider>();
    capsule.setRadius(0.4f);
    capsule.setHeight(1.8f);
    // With a height of 1.8 the centre at 0.9 puts the capsule's foot at the object's own position,
    // so placing the player at y = 0 stands him on the ground.
    capsule.setCenter({0, 0.9f, 0});
    // Kinematic, so neither gravity nor a push moves the player away from where a test puts him.
    p.addComponent<Rigidbody>().setKinematic(true);
    player = &p.transform();
    gc->player = player;
    // The controller gets its first step before the log is cleared, so what it reports on starting
    // does not carry over into the test.
    steps(1);
    logs.clear();
  }

  // An officer built as the templates build one; seated ones ride in `seat`.
  MPoliceMan& officer(const Vec3& at, Transform* seat = nullptr) {
    Runtime::BuildScope scope(*rt);  // built whole before it wakes, as templates are
    GameObject& o = make("Officer", seat);
    if (seat)
      o.transform().setLocalPosition({0, 0, 0});
    else
      o.transform().setPosition(at);
    o.addComponent<Health>();
    auto& capsule = o.addComponent<CapsuleCollider>();
    capsule.setRadius(0.4f);
    capsule.setHeight(1.8f);
    capsule.setCenter({0, 0.9f, 0});
    o.addComponent<Rigidbody>().setKinematic(true);
    // A seated officer starts with his MPoliceMan disabled and is switched on when he leaves the
    // car; one on foot is enabled from the start.
    MPoliceMan& man = police::addPoliceManParts(o, seat != nullptr);
    // Without scatter every shot flies straight at the player, which lets tests demand that hits
    // equal shots in the open. The template tests below keep the scatter.
    man.spreadFactor = 0;
    return man;
  }
  // A police car at `at` facing +z, with or without its officer in the seat.
  MPoliceCar& car(const Vec3& at, bool withDriver = true) {
    // The scope lasts until the return, so the seated officer and MPoliceCar's parts are all in
    // place before the car wakes.
    Runtime::BuildScope scope(*rt);
    GameObject& root = place("PoliceCar", at, 0);
    root.addComponent<Rigidbody>().setKinematic(true);
    root.addComponent<Animator>();
    // The obstacle starts off and comes on during a stop, by the time the officer is out.
    root.addComponent<NavMeshObstacle>().setEnabled(false);
    makeCar(root);
    auto& source = root.addComponent<DriveSourceStub>();
    GameObject& seat = make("Seat", &root.transform());
    seat.transform().setLocalPosition({-0.4f, 0.5f, 0.2f});
    // The position is left empty because officer() ignores it when given a seat and puts him at
    // the seat's local origin.
    GameObject* driver = withDriver ? &officer({}, &seat.transform()).gameObject() : nullptr;
    MPoliceCar& c = police::addPoliceCarParts(root, &source, driver);
    // The counter is shared by all cars a test builds, so an exact count only means something in a
    // test with a single car.
    c.onCarStopped.subscribe([this] { ++stops; });
    return c;
  }
  void putPlayer(const Vec3& at) { player->setPosition(at); }
  // The player `metres` from the car, ahead of it along +z.
  void playerAhead(const MPoliceCar& c, float metres) {
    // The distance is taken from where the car is now, not where it was built, since it may have
    // rolled. The offset runs along world +z, so it is ahead only while the car still faces that
    // way.
    const Vec3 at = c.transform().position();
    putPlayer({at.x, 0, at.z + metres});
  }

  MGameController* gc = nullptr;
  Transform* player = nullptr;
  Health* playerHealth = nullptr;
  int stops = 0;
};

TEST_F(PoliceUnitsTest, ACreatedCarPursuesHalfASecondLaterWithItsLightsOn) {
  // At 150 m the player is well outside the stopping distance, so nothing interrupts the pursuit
  // during the test.
  putPlayer({0, 0, 150});
  MPoliceCar& c = car({0, 0.6f, 0});
  // 0.48 s and then 0.54 s in total bracket the half second from both sides, so a start that came
  // early would fail as well as a late one.
  seconds(0.48);
  EXPECT_EQ(c.state(), State::Inactive);
  EXPECT_FALSE(c.isActivated);
  seconds(0.06);
  EXPECT_EQ(c.state(), State::Pursuing);
  EXPECT_TRUE(c.isActivated);
  EXPECT_EQ(c.gameObject().layer(), core::layers::kPursuingPolice);
  EXPECT_FALSE(c.gameObject().getComponent<Rigidbody>()->isKinematic());
  EXPECT_FALSE(c.driveSource->enabled());
  EXPECT_TRUE(c.carController->externalController);
  EXPECT_TRUE(c.aiDriver->enabled());
  EXPECT_EQ(c.aiDriver->target.get(), player);
  EXPECT_TRUE(c.policeObjects->activeSelf());
  seconds(4);
  EXPECT_GT(c.transform().position().z, 5) << "the AI driver drives it at the player";
}

// Who stops a pursuing car: the player on foot nearer than stoppingDistance, checked every
// 0.25 s; in a car, on a bike or flying he may come as close as he likes.
TEST_F(PoliceUnitsTest, OnlyThePlayerOnFootWithinTheStoppingDistanceStopsIt) {
  struct Case {
    const char* name;
    float metres;
    // A pointer to member lets one loop set whichever travel flag the case names.
    bool MGameController::*mode;  // null: on foot
    bool stops;
  };
  const Case cases[] = {
      {"on foot at 19.9", 19.9f, nullptr, true},
      {"on foot at 20.5", 20.5f, nullptr, false},
      {"in a car at 4", 4, &MGameController::isPlayerInCar, false},
      {"on a bike at 4", 4, &MGameController::isPlayerOnBike, false},
      {"flying at 4", 4, &MGameController::isPlayerFlying, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The controller outlives each pass, so a flag set by one case would otherwise excuse the
    // player in the next.
    gc->isPlayerInCar = gc->isPlayerOnBike = gc->isPlayerFlying = false;
    // He starts far off so that the car is already pursuing when the case's distance takes effect.
    putPlayer({0, 0, 300});
    MPoliceCar& c = car({0, 0.6f, 0});
    c.aiDriver.get()->maxSpeed = 0.01f;  // it keeps its place, so the distance is the case's
    seconds(1);
    ASSERT_EQ(c.state(), State::Pursuing);
    // The flag goes up before the player is brought near; the other way round, a check could find
    // him close and on foot.
    if (k.mode) gc->*k.mode = true;
    playerAhead(c, k.metres);
    // 0.26 s is just enough for one check to stop the car. The cases that must not stop it wait 3
    // s, about twelve checks.
    seconds(k.stops ? 0.26 : 3);
    EXPECT_EQ(c.state(), k.stops ? State::Stopped : State::Pursuing);
    EXPECT_EQ(c.isActivated, !k.stops);
    // The car goes before the next is built on the same spot, and the step lets the removal take
    // effect.
    rt->destroy(c.gameObject());
    steps(1);
  }
}

TEST_F(PoliceUnitsTest, AStoppedCarOpensLetsItsOfficerOutAndParksThreeSecondsLater) {
  putPlayer({0, 0, 300});
  MPoliceCar& c = car({0, 0.6f, 0});
  c.aiDriver.get()->maxSpeed = 0.01f;
  // The officer is remembered here because the car drops its driver reference when he gets out.
  GameObject* officerObject = c.driver.get();
  ASSERT_NE(officerObject, nullptr);
  auto* man = officerObject->getComponent<MPoliceMan>();
  seconds(1);
  EXPECT_NE(officerObject->transform().parent(), nullptr) << "seated while the car pursues";
  EXPECT_FALSE(man->enabled());
  playerAhead(c, 15);
  // Counted from the player's approach, the waits add up to 0.26, 1.16, 2.16 and 3.16 s. Each
  // group of checks thus looks at the car after a different stage: stopped, officer released,
  // controller off, parked.
  seconds(0.26);
  ASSERT_EQ(c.state(), State::Stopped);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(c.driveSource->enabled()) << "the car can be taken";
  EXPECT_FALSE(c.policeObjects->activeSelf());
  EXPECT_TRUE(c.anim->isTriggerSet(police::unit_texts::PoliceOpen));
  EXPECT_FALSE(c.aiDriver->enabled());
  EXPECT_FALSE(c.carController->engineRunning());
  EXPECT_EQ(c.carController->externalInputs.brake, 1) << "held until the controller goes off";
  EXPECT_TRUE(c.carController->enabled());

  seconds(0.9);  // 1.15 s after the stop's check
  EXPECT_EQ(c.driver.get(), nullptr) << "the driver reference is cleared 1 s after the stop";
  EXPECT_TRUE(man->enabled());
  EXPECT_TRUE(man->exiting());
  EXPECT_EQ(man->transform().parent(), nullptr);
  EXPECT_TRUE(c.gameObject().getComponent<NavMeshObstacle>()->enabled());
  seconds(1);
  EXPECT_FALSE(c.carController->enabled()) << "2 s after the stop";
  EXPECT_FALSE(c.carController->externalController);
  EXPECT_FALSE(man->exiting());
  EXPECT_LT(distance(man->transform().position(), c.transform().position()), 3)
      << "put down beside the car";
  EXPECT_EQ(c.state(), State::Stopped);
  EXPECT_TRUE(c.enabled());
  seconds(1);
  EXPECT_EQ(c.state(), State::Parked);
  EXPECT_EQ(c.gameObject().layer(), core::layers::kUndrivenVehicle);
  EXPECT_FALSE(c.enabled());
  // Parking does not raise the stop event a second time.
  EXPECT_EQ(stops, 1);
}

// A car switched off in the middle of its stop (a pool takes it back, the player dies) keeps
// its officer in the seat.
TEST_F(PoliceUnitsTest, ACarSwitchedOffWhileStoppingKeepsItsOfficerSeated) {
  putPlayer({0, 0, 300});
  MPoliceCar& c = car({0, 0.6f, 0});
  c.aiDriver.get()->maxSpeed = 0.01f;
  GameObject* officerObject = c.driver.get();
  seconds(1);
  // The broadcast acts at once: the state is already Stopped with no frame run in between,
  // whatever the player's distance.
  MGameController::onPoliceDActivate(*rt).raise();
  ASSERT_EQ(c.state(), State::Stopped);
  c.gameObject().setActive(false);
  // Three seconds outlast the release due at 1 s, so a stop routine that survived the switching
  // off would have let the officer out by now.
  seconds(3);
  EXPECT_NE(officerObject->transform().parent(), nullptr);
  EXPECT_FALSE(officerObject->getComponent<MPoliceMan>()->enabled());
  EXPECT_EQ(c.driver.get(), officerObject);
}

TEST_F(PoliceUnitsTest, ACarWithoutADriverStillParksAndTheBroadcastsStopAndRestartIt) {
  putPlayer({0, 0, 300});
  MPoliceCar& c = car({0, 0.6f, 0}, false);
  c.aiDriver.get()->maxSpeed = 0.01f;
  seconds(1);
  MGameController::onPoliceDActivate(*rt).raise();
  EXPECT_EQ(c.state(), State::Stopped);
  seconds(3.05);
  EXPECT_EQ(c.state(), State::Parked);
  EXPECT_FALSE(c.enabled());

  // A pursuit called while a stop is under way cancels its parking.
  MPoliceCar& again = car({20, 0.6f, 0}, false);
  again.aiDriver.get()->maxSpeed = 0.01f;
  seconds(1);
  MGameController::onPoliceDActivate(*rt).raise();
  // 1.5 s falls after the officer's release at 1 s but before the controller goes off at 2 s and
  // the car parks at 3 s.
  seconds(1.5);
  MGameController::onPoliceActivate(*rt).raise();
  EXPECT_EQ(again.state(), State::Pursuing);
  // This runs to 5.5 s after the stop, past both remaining stages, so either one left pending
  // would show in the checks below.
  seconds(4);
  EXPECT_EQ(again.state(), State::Pursuing);
  EXPECT_TRUE(again.enabled());
  EXPECT_TRUE(again.carController->enabled());
}

TEST_F(PoliceUnitsTest, TheDoorSwingsOpenAfterAPauseAndCloses) {
  putPlayer({0, 0, 300});
  MPoliceCar& c = car({0, 0.6f, 0}, false);
  int opened = 0, closed = 0;
  c.onDoorOpen.subscribe([&] { ++opened; });
  c.onDoorClose.subscribe([&] { ++closed; });
  Transform& door = *c.doorObject;
  const auto yaw = [&] { return eulerAngles(door.localRotation()).y; };
  c.OpenDoor();
  // Both door events are raised within the call itself, before the door has moved.
  EXPECT_EQ(opened, 1);
  // The door is still shut at 0.7 s and fully open at 1.1 s, so the pause and the swing both fit
  // between those samples. Closing is done within 0.6 s.
  seconds(0.7);
  EXPECT_NEAR(yaw(), 0, 0.01);
  seconds(0.4);
  EXPECT_NEAR(yaw(), 70, 0.5);
  c.CloseDoor();
  EXPECT_EQ(closed, 1);
  seconds(0.6);
  EXPECT_NEAR(yaw(), 0, 0.5);
}

TEST_F(PoliceUnitsTest, TheCarsDeathKillsThePlayerSittingInItOnly) {
  struct Case {
    const char* name;
    bool inCar, inThisCar;
    bool dies;
  };
  const Case cases[] = {
      {"in this car", true, true, true},
      {"in another car", true, false, false},
      {"on foot", false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The first case kills the player, so he must be revived before the others can show that he
    // survives.
    playerHealth->ResetMe();
    MPoliceCar& c = car({0, 0.6f, 0}, false);
    GameObject& other = make("OtherCar");
    gc->isPlayerInCar = k.inCar;
    // The parent tells which car he sits in. The second case has the in-car flag set but another
    // parent, proving that the flag alone does not kill him.
    player->setParent(k.inThisCar ? &c.transform() : k.inCar ? &other.transform() : nullptr);
    c.OnThisCarDie();
    EXPECT_EQ(playerHealth->isDead(), k.dies);
    if (k.inThisCar) {
      EXPECT_EQ(player->parent(), nullptr);
    }
    // He is unparented before the cars are destroyed, as destroying a parent takes its children
    // with it.
    player->setParent(nullptr);
    gc->isPlayerInCar = false;
    rt->destroy(c.gameObject());
    rt->destroy(other);
    steps(1);
  }
}

TEST_F(PoliceUnitsTest, AnOfficerWalksUpToThirtyMetresThenStandsAndFires) {
  putPlayer({0, 0, 0});
  MPoliceMan& man = officer({0, 0, 60});
  seconds(0.5);
  EXPECT_TRUE(man.anim->getBool(police::unit_texts::Walk));
  EXPECT_FALSE(man.anim->getBool(police::unit_texts::Shoot));
  EXPECT_EQ(man.shotsFired, 0);
  seconds(15);
  const float d = distance(man.transform().position(), player->position());
  EXPECT_LE(d, police::kShootRange);
  // The officer starts 60 m away; with a range of 30 m he must end between 27 and 30 m from the
  // player.
  EXPECT_GT(d, police::kShootRange - 3) << "it stops walking once in range";
  EXPECT_GT(man.shotsFired, 0);
  EXPECT_TRUE(man.anim->getBool(police::unit_texts::Shoot));
  EXPECT_GT(man.hits, 0);
  // Each hit costs 3 health: five hits would leave 985 of the 1000.
  EXPECT_FLOAT_EQ(playerHealth->currentHealth(), playerHealth->maxHealth - 3.0f * man.hits);
}

TEST_F(PoliceUnitsTest, AMagazineOfThirtyShotsShootDelayApartThenTheReload) {
  putPlayer({0, 0, 0});
  MPoliceMan& man = officer({0, 0, 10});
  man.shootDelay = 0.2f;
  man.reloadTime = 1;
  std::vector<double> times;
  int last = 0;
  // The cap of 600 frames keeps a silent officer from hanging the test. The 31 shots span about 7
  // s: 29 gaps of 0.2 s, then 1.2 s.
  for (int i = 0; i < 60 * 10 && times.size() < 31; ++i) {
    // Single frames time each shot to within one frame. Shots lie 0.2 s apart, so no two share a
    // frame.
    rt->runFrames(1, kFrame);
    if (man.shotsFired != last) {
      last = man.shotsFired;
      times.push_back(rt->time());
    }
  }
  // This must stop the test on failure, since the lines below index up to times[30].
  ASSERT_GE(times.size(), 31u);
  for (size_t i = 1; i < 30; ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.2, kFrame + 1e-6) << i;
  // The 31st waits for the reload, then the delay again.
  EXPECT_NEAR(times[30] - times[29], 1.0 + 0.2, 2 * kFrame + 1e-6);
  // A full magazine of 30 less the 31st shot.
  EXPECT_EQ(man.bulletCount, 29);
  EXPECT_FALSE(man.isReloading);
}

TEST_F(PoliceUnitsTest, AWallBeforeThePlayerTakesTheShot) {
  for (bool wall : {false, true}) {
    SCOPED_TRACE(wall ? "behind a wall" : "in the open");
    playerHealth->ResetMe();
    putPlayer({0, 0, 0});
    MPoliceMan& man = officer({0, 0, 10});
    GameObject* w = nullptr;
    if (wall) {
      w = &make("Wall");
      w->transform().setPosition({0, 1, 5});
      // Half a metre thick and centred at z = 5, the wall has its near face, seen from the officer
      // at z = 10, at z = 5.25, where the shown shot must end.
      w->addComponent<BoxCollider>().setSize({4, 4, 0.5f});
    }
    seconds(3);
    // Several shots must have been fired, or no hits behind the wall would prove nothing.
    ASSERT_GT(man.shotsFired, 1);
    EXPECT_EQ(man.hits, wall ? 0 : man.shotsFired);
    EXPECT_FLOAT_EQ(playerHealth->currentHealth(),
                    playerHealth->maxHealth - (wall ? 0.0f : 3.0f * man.shotsFired));
    Vec3 from, to;
    if (man.shownShot(from, to) && wall) {
      EXPECT_NEAR(to.z, 5.25f, 0.05f);
    }
    // An officer left from the first pass would go on shooting at the player and spoil the second
    // pass's health count.
    rt->destroy(man.gameObject());
    if (w) rt->destroy(*w);
    steps(1);
  }
}

// The open world's template: the car pursues, stops by the player on foot, its officer gets out,
// and shoots the player.
class PoliceCarTemplateTest : public GameTest {};

TEST_F(PoliceCarTemplateTest, TheOfficerOfAStoppedCarGetsOutAndShootsThePlayer) {
  MGameController& gc = load(core::scenes::Tutorial);
  Transform& player = *gc.player;
  const Vec3 at = player.position();
  // The tutorial's ground is walkable only; the car needs something to stand on.
  GameObject& ground = rt->activeScene()->createObject("Road");
  // The box is 1 m high and centred 0.5 m below the player, so its top is level with his position.
  // It reaches 60 m each way, enough to hold the car placed 40 m off.
  ground.transform().setPosition(at - Vec3{0, 0.5f, 0});
  ground.addComponent<BoxCollider>().setSize({120, 1, 120});
  GameObject* carObject = rt->instantiate(police::kPoliceCarTemplate, at + Vec3{0, 0.6f, 40});
  ASSERT_NE(carObject, nullptr);
  auto* car = carObject->getComponent<MPoliceCar>();
  ASSERT_NE(car, nullptr);
  GameObject* officer = car->driver.get();
  ASSERT_NE(officer, nullptr);
  auto* man = officer->getComponent<MPoliceMan>();
  Health* health = player.gameObject().getComponent<Health>();
  const float before = health->currentHealth();
  seconds(0.6);
  EXPECT_EQ(car->state(), State::Pursuing);
  seconds(12);
  // Either Stopped or Parked will do, as the moment of arrival depends on the drive.
  EXPECT_NE(car->state(), State::Pursuing) << "the player on foot stops it";
  EXPECT_EQ(car->driver.get(), nullptr);
  EXPECT_TRUE(man->enabled());
  EXPECT_EQ(officer->transform().parent(), nullptr);
  EXPECT_TRUE(officer->getComponent<MapKind>()->enabled()) << "drawn once out";
  EXPECT_GT(man->shotsFired, 0);
  EXPECT_LT(health->currentHealth(), before);
}

TEST_F(PoliceCarTemplateTest, AnOfficerOnFootWalksUpAndShoots) {
  MGameController& gc = load(core::scenes::Tutorial);
  Transform& player = *gc.player;
  // 45 m is 15 m outside the shooting range, so he has to walk before he can fire.
  GameObject* o = rt->instantiate(police::kPoliceManTemplate, player.position() + Vec3{0, 0, 45});
  ASSERT_NE(o, nullptr);
  auto* man = o->getComponent<MPoliceMan>();
  ASSERT_NE(man, nullptr);
  EXPECT_TRUE(man->enabled());
  EXPECT_TRUE(o->getComponent<MapKind>()->enabled());
  seconds(30);
  EXPECT_LE(distance(o->transform().position(), player.position()), police::kShootRange);
  EXPECT_GE(man->shotsFired, 20);
  // Scattered by about 3 degrees, a shot from 30 m strikes a man now and then.
  EXPECT_GT(man->hits, 0);
  EXPECT_LT(man->hits, man->shotsFired);
  EXPECT_LT(player.gameObject().getComponent<Health>()->currentHealth(), 100);
}

// The "police" section of the open world's configuration: the values it sets, and each fault
// named by file, line and key.
TEST(PoliceUnitsConfig, TheSectionSetsTheTemplatesValuesAndNamesItsFaults) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"police": {"car": {"stoppingDistance": 25}, "officer": {"magazineSize": 12}}})", ""},
      {"{\"police\": {\n\"helicopter\": {}}}", "world.json:2: police.helicopter: unknown key"},
      {R"({"police": {"officer": {"magazineSize": 0}}})",
       "world.json:1: police.officer.magazineSize: 0 is outside 1..10000"},
      {R"({"police": {"officer": {"magazineSize": 2.5}}})",
       "world.json:1: police.officer.magazineSize: 2.5 is not a whole number"},
      {R"({"police": {"car": {"maxSpeed": "fast"}}})",
       "world.json:1: police.car.maxSpeed: expected a number"},
      {R"({"police": 3})", "world.json:1: police: expected an object"},
  };
  for (const Case& c : cases) {
    ConfigFile file("world.json");
    std::string error;
    // Every text is well-formed JSON, so parsing leaves the error empty and whatever is compared
    // below comes from the check of the section.
    ASSERT_TRUE(file.parseText(c.text, error)) << error;
    police::checkConfig(ConfigSection{file, file.root(), ""}, error);
    EXPECT_EQ(error, c.error) << c.text;
  }

  ConfigFile file("world.json");
  std::string error;
  ASSERT_TRUE(file.parseText(cases[0].text, error));
  police::PoliceUnitSettings values;
  // Reading fills a struct that already holds the defaults, so a key the section omits leaves its
  // value alone.
  ASSERT_TRUE(police::readPoliceUnits(ConfigSection{file, file.root(), ""}, values, error));
  EXPECT_EQ(values.car.stoppingDistance, 25);
  EXPECT_EQ(values.car.maxSpeed, 100) << "what the section leaves out keeps its default";
  EXPECT_EQ(values.officer.magazineSize, 12);
}

}  // namespace
}  // namespace citywide::testing
