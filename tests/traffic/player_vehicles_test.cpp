// Player vehicles in the open world: the player-car spawner's spawn points and counts, the stunt
// showroom's turn of cars, and the stolen car of the car-stealing mission.
#include "traffic/player_vehicles.hpp"

#include <string>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "scenes/city.hpp"
#include "support/game.hpp"
#include "traffic/drive_sources.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using traffic::MPlayerCarSpawner;
using traffic::SpawnPointReservation;

// Each test gets a fresh open world with its player-car spawner looked up. The helpers read the
// spawner's state from outside: a car is out when its handle is set and the object active, and a
// point is taken when its collider is disabled.
class PlayerVehiclesTest : public GameTest {
 protected:
  PlayerVehiclesTest() {
    gc = &load("OpenWorld");
    spawner = MPlayerCarSpawner::inst(*rt);
    // GoogleTest's fatal ASSERT macros cannot be used in a constructor, so a missing spawner ends
    // the test by exception instead of as a null dereference later.
    if (!spawner) throw std::runtime_error("no player-car spawner in the open world");
  }
  // Spawn points as the city makes them, `n` of them 10 m apart, 200 m east of the player.
  std::vector<SphereCollider*> points(int n) {
    std::vector<SphereCollider*> out;
    // Read before the player is moved below, since the points are laid out from the old position.
    const Vec3 from = gc->player->position() + Vec3(200, 0, 0);
    for (int i = 0; i < n; ++i) {
      GameObject& o = rt->activeScene()->createObject("TestPoint" + std::to_string(i));
      // The spawner finds points by this layer, so a sphere left on another layer would never be
      // offered a car.
      o.setLayer(scenes::layers::PlayerVehicleSpawnPoint);
      o.transform().setPosition(from + Vec3(0, 0, 10.0f * i));
      auto& sphere = o.addComponent<SphereCollider>();
      sphere.setRadius(scenes::kSpawnPointRadius);
      sphere.setTrigger(true);
      out.push_back(&sphere);
    }
    // The player ends up on the first point, so point i is 10 * i m away: with n = 5 the distances
    // run from 0 to 40 m.
    gc->player->setPosition(from);
    return out;
  }
  // Counted by hand because the list's size can be larger: a switched-off car keeps its entry
  // until checkFar() drops it.
  int out() {
    int n = 0;
    for (const auto& c : spawner->playerSpawnedCars) n += c && c->activeSelf();
    return n;
  }
  int taken(const std::vector<SphereCollider*>& ps) {
    int n = 0;
    for (SphereCollider* p : ps) n += !p->enabled();
    return n;
  }

  MGameController* gc = nullptr;
  MPlayerCarSpawner* spawner = nullptr;
};

TEST_F(PlayerVehiclesTest, AtMostFourCarsAreOutAndATakenPointIsHiddenUntilItsCarGoes) {
  // The city's layer, which the spawner's mask names on its own.
  ASSERT_EQ(traffic::kPlayerVehicleSpawnPointLayer, scenes::layers::PlayerVehicleSpawnPoint);
  ASSERT_EQ(gc->playerCarPool->children().size(), 6u);
  // One point more than the limit of four, so that the counter and not a lack of points is what
  // stops the fifth car.
  const auto ps = points(5);
  spawner->findSpawnPoints();
  EXPECT_EQ(out(), 4);
  EXPECT_EQ(gc->spawnedPlayerCars, 4);
  EXPECT_EQ(taken(ps), 4);
  EXPECT_EQ(gc->playerCarPool->children().size(), 2u);
  GameObject& first = *spawner->playerSpawnedCars[0];
  // The car itself carries the link to its point, which is how the point can be given back when
  // the car goes.
  Collider* held = first.getComponent<SpawnPointReservation>()->reserved();
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->enabled());
  EXPECT_EQ(first.transform().position(), held->transform().position());
  EXPECT_FALSE(first.transform().parent());
  EXPECT_TRUE(first.getComponent<Rigidbody>()->isKinematic());  // parked until driven

  // The counter stands at 4: no fifth car, though a point is free.
  spawner->findSpawnPoints();
  EXPECT_EQ(out(), 4);

  // A car switched off gives its point back and lowers the count (its pool component).
  first.setActive(false);
  EXPECT_EQ(gc->spawnedPlayerCars, 3);
  EXPECT_EQ(taken(ps), 3);
  // With the count at 3 there is room for one more car, and two of the five points are free to
  // take it.
  spawner->findSpawnPoints();
  EXPECT_EQ(gc->spawnedPlayerCars, 4);
  EXPECT_EQ(taken(ps), 4);
  EXPECT_EQ(spawner->playerSpawnedCars.size(), 5u);  // the switched-off one until the next look
  spawner->checkFar();
  // Four old entries plus the new car made five; dropping the switched-off one leaves four.
  EXPECT_EQ(spawner->playerSpawnedCars.size(), 4u);
}

TEST_F(PlayerVehiclesTest, CarsFarFromThePlayerGoBackToTheEndOfThePoolAndComeOutAgain) {
  const auto ps = points(2);
  spawner->findSpawnPoints();
  ASSERT_EQ(out(), 2);
  // Finds a car by the point it holds, so the test does not depend on the order in which the
  // points were filled.
  auto on = [&](SphereCollider* p) {
    for (const auto& c : spawner->playerSpawnedCars)
      if (c->getComponent<SpawnPointReservation>()->reserved() == p) return c.get();
    // The cast gives both returns the same type; a bare nullptr would make the lambda's return
    // type deduction fail.
    return static_cast<GameObject*>(nullptr);
  };
  GameObject* a = on(ps[0]);
  GameObject* b = on(ps[1]);
  ASSERT_TRUE(a && b);

  // Just within radius of the first point (the second is 10 m further): one kept, one back.
  gc->player->setPosition(ps[0]->transform().position() - Vec3(0, 0, spawner->radius - 1));
  // The player now stands on the side away from the second point, so the cars are radius - 1 and
  // radius + 9 m off.
  spawner->checkFar();
  EXPECT_EQ(out(), 1);
  EXPECT_TRUE(a->activeSelf());
  EXPECT_FALSE(b->activeSelf());
  EXPECT_EQ(b->transform().parent(), gc->playerCarPool.get());
  // Last in the pool means behind the four cars that never left it, so those four are handed out
  // before this one is used again.
  EXPECT_EQ(gc->playerCarPool->children().back(), &b->transform());
  EXPECT_EQ(gc->spawnedPlayerCars, 1);
  EXPECT_EQ(taken(ps), 1);

  gc->player->setPosition(ps[0]->transform().position());
  for (int i = 0; i < 4; ++i) spawner->findSpawnPoints();  // the other four pool cars first
  // The first car still holds its point, so only the second is free and repeated looks cannot
  // bring the total above two.
  EXPECT_EQ(out(), 2);
}

TEST_F(PlayerVehiclesTest, TheShowroomShowsTheStuntCarsInTurnAndHandsTheChosenOneToTheCourse) {
  Scene& s = *rt->activeScene();
  GameObject& room = s.createObject("Showroom");
  // Inactive while its two transforms are assigned. Activating it afterwards brings out the first
  // car, which the loop finds at i = 0 without calling Next().
  room.setActive(false);
  auto& show = room.addComponent<traffic::SelectionManager>();
  GameObject& stand = s.createObject("Stand");
  stand.transform().setPosition({0, 0, 300});
  GameObject& start = s.createObject("CourseStart");
  start.transform().setPosition({50, 2, 300});
  GameObject& seat = s.createObject("PlayerSpot", &start.transform());
  // Local to the course start, so in the world it is (50 + 3, 2, 300), the position the last check
  // expects.
  seat.transform().setLocalPosition({3, 0, 0});
  show.carspawnPosition = &stand.transform();
  show.Spawnpoint = &start.transform();
  room.setActive(true);

  std::vector<std::string> shown;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) show.Next();
    ASSERT_TRUE(show.CarForBuy);
    shown.push_back(show.CarForBuy->name());
    EXPECT_EQ(show.CarForBuy->transform().position(), Vec3(0, 0, 300));
    // The pool stays at two on every turn: the car shown before is back in it by the time the next
    // one stands there.
    EXPECT_EQ(gc->stuntcarpool->children().size(), 2u);
  }
  // Three cars in all, so the fourth showing wraps round to the first.
  EXPECT_EQ(shown, (std::vector<std::string>{"StuntCar0", "StuntCar1", "StuntCar2", "StuntCar0"}));

  show.Select();
  // The choice takes effect a frame after Select(), so the stunt car is still unset here and is
  // read only after frames(1).
  EXPECT_FALSE(traffic::SelectionManager::StuntPlayer(*rt));
  frames(1);
  GameObject* chosen = traffic::SelectionManager::StuntPlayer(*rt).get();
  ASSERT_EQ(chosen, show.CarForBuy.get());
  EXPECT_EQ(chosen->transform().position(), Vec3(50, 2, 300));
  EXPECT_EQ(chosen->getComponent<traffic::CarHealth>()->spawnPoint.get(), &start.transform());
  EXPECT_EQ(gc->p->transform().position(), Vec3(53, 2, 300));
}

// The marked car of the car-stealing mission, as the mission places it.
class StolenCarTest : public GameTest {
 protected:
  StolenCarTest() { gc = &load("OpenWorld"); }
  MGameController* gc = nullptr;
};

// A dealer that counts the thefts reported to it.
class TheftCounter : public Component, public core::CarStealingDealer {
 public:
  CITYWIDE_FIELDS(TheftCounter);
  int reports = 0;
  void UpdateMissionProgress() override { ++reports; }

 protected:
  // Registers this component as the linked dealer, so the theft report reaches the counter through
  // the interface.
  void awake() override { core::Link<core::CarStealingDealer>::set(*this); }
};

// The table is empty, so `reports` is not listed as a field; it is built once, on the first call.
const Fields<TheftCounter>& TheftCounter::fields() {
  static const auto table = Fields<TheftCounter>();
  return table;
}

TEST_F(StolenCarTest, GettingInReportsTheTheftOnceAndTheEndOfTheMissionTakesTheCarAway) {
  auto& dealer = rt->activeScene()->createObject("Dealer").addComponent<TheftCounter>();
  auto* ability = gc->player->gameObject().getComponent<DriveAbility>();
  struct Case {
    const char* end;
    bool driving;
    platform::Event<>& (*event)(Runtime&);
  };
  const Case cases[] = {{"death dialog, driving", true,
                         [](Runtime& r) -> platform::Event<>& {
                           return core::MissionEndEvents::of(r).deadDialogClosed;
                         }},
                        {"pause dialog, on foot", false,
                         [](Runtime& r) -> platform::Event<>& {
                           return core::MissionEndEvents::of(r).pauseDialogClosed;
                         }},
                        {"out-of-time dialog, on foot", false,
                         [](Runtime& r) -> platform::Event<>& {
                           return core::MissionEndEvents::of(r).outOfTimeDialogClosed;
                         }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    dealer.reports = 0;
    // On the plaza by the spawn, as a script's teleport puts the player.
    gc->player->gameObject().getComponent<Locomotion>()->stop();
    gc->player->setPosition({0, 0, 0});
    if (auto* agent = gc->player->gameObject().getComponent<NavMeshAgent>()) agent->warp({0, 0, 0});
    const Vec3 at(3, 0, 0);
    GameObject* car = rt->instantiate(traffic::kStolenCarTemplate, at);
    ASSERT_TRUE(car);
    Handle<GameObject> ref(car);
    ASSERT_TRUE(car->transform().find(traffic::kStolenCarMarker));
    auto* source = car->getComponent<traffic::CarDriveSource>();
    gc->currentActiveMisson = core::CarStealingDealer::kMissionName;
    ASSERT_TRUE(ability->enter(*source));
    seconds(4);
    ASSERT_TRUE(gc->isPlayerInCar);
    // Seated, the car stands on its wheels where it was put: the driver's capsule, kept clear
    // of the car, does not shove it.
    EXPECT_LT(distance(car->transform().position(), at), 1.0f);
    EXPECT_EQ(dealer.reports, 1);
    EXPECT_FALSE(car->transform().find(traffic::kStolenCarMarker));
    if (!c.driving) {
      ASSERT_TRUE(ability->exit());
      seconds(2);
      ASSERT_TRUE(ref) << "the car went when the player got out";
      ASSERT_TRUE(ability->enter(*source));
      seconds(4);
      EXPECT_EQ(dealer.reports, 1);  // once per car
      ASSERT_TRUE(ability->exit());
      seconds(2);
      ASSERT_TRUE(ref) << "the car went when the player got out";
    }
    c.event(*rt).raise();
    frames(1);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(gc->isPlayerInCar);
    // Put out of the car that went, the player is no part of its destruction, and is on foot
    // at once: the car heard of his exit while it was still there.
    EXPECT_FALSE(gc->player->gameObject().destroying());
    EXPECT_EQ(ability->state(), DriveAbility::State::Idle);
    EXPECT_EQ(gc->player->gameObject().tag(), core::tags::Player);
    // The player's in-car double rode in it: it stays, put away, for the next car.
    ASSERT_TRUE(gc->CarDrive);
    EXPECT_FALSE(gc->CarDrive->activeSelf());
  }
}

// The counterpart of the test above: the same car and the same entry under another mission, so the
// mission's name alone decides whether the theft counts and the marker goes.
TEST_F(StolenCarTest, OutsideTheCarMissionGettingInReportsNothing) {
  auto& dealer = rt->activeScene()->createObject("Dealer").addComponent<TheftCounter>();
  GameObject* car =
      rt->instantiate(traffic::kStolenCarTemplate, gc->player->position() + Vec3(3, 0, 0));
  auto* ability = gc->player->gameObject().getComponent<DriveAbility>();
  gc->currentActiveMisson = "MOfficersDealer";
  ASSERT_TRUE(ability->enter(*car->getComponent<traffic::CarDriveSource>()));
  seconds(4);
  ASSERT_TRUE(gc->isPlayerInCar);
  EXPECT_EQ(dealer.reports, 0);
  EXPECT_TRUE(car->transform().find(traffic::kStolenCarMarker));
}

}  // namespace
}  // namespace citywide::testing
