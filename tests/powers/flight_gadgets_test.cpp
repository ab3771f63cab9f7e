// Jet packs and rideable helicopters: the spawners stand at most four on the points near the
// player and take back those left behind; riding one flies it and flags the player as flying;
// getting off (or the gadget switched off) puts the player down on the ground; an abandoned one
// goes home; a ridden helicopter dies by how fast it meets something.
#include <gtest/gtest.h>

#include "core/pooler.hpp"
#include "platform/media/animator.hpp"
#include "powers/gadgets_fixture.hpp"
#include "scenes/city.hpp"

namespace citywide::testing {
namespace {

using powers::JetPackDriveSource;

class FlightGadgetsTest : public GadgetTest {
 protected:
  static int activeIn(const std::vector<Handle<GameObject>>& placed) {
    int n = 0;
    for (const auto& h : placed) n += h && h->activeInHierarchy();
    return n;
  }
};

// Both spawners share their placing and take-back rules; each its pool, counter and period.
struct SpawnerCase {
  const char* name;
  bool heli;
  int points, pooled;
  double period;    // seconds between placing passes
  int placedFirst;  // after the first pass
  int placedLater;  // after several more
};

class SpawnerTest : public FlightGadgetsTest, public ::testing::WithParamInterface<SpawnerCase> {};

TEST_P(SpawnerTest, PlacesOnePerFreePointUpToFourAndTakesBackThoseLeftBehind) {
  const SpawnerCase& c = GetParam();
  Transform& pool = c.heli ? *gc->heliPool : *gc->jetPackCarPool;
  for (int i = 0; i < c.pooled; ++i)
    pooled(c.heli ? powers::kRideableHeliTemplate : powers::kJetPackTemplate, pool);
  std::vector<Transform*> points;
  for (int i = 0; i < c.points; ++i) points.push_back(&point(playerAt() + Vec3(4.0f * i, 0, 8)));
  GameObject& o = rt->activeScene()->createObject("TestSpawner");
  std::vector<Handle<GameObject>>* placed = nullptr;
  if (c.heli) {
    auto& s = o.addComponent<powers::MHeliSpawner>();
    s.radius = 40;
    s.ignoreMask = 1u << kTestPointLayer;
    placed = &s.heliSpawned;
  } else {
    auto& s = o.addComponent<powers::JetPackSpawner>();
    s.radius = 40;
    s.ignoreMask = 1u << kTestPointLayer;
    placed = &s.jetSpawned;
  }
  int& count = c.heli ? gc->spawnedHeliCount : gc->spawnedJetPacks;
  seconds(c.period - 0.1);
  EXPECT_EQ(placed->size(), 0u) << "nothing before the first pass";
  seconds(0.2);
  EXPECT_EQ(activeIn(*placed), c.placedFirst);
  EXPECT_EQ(count, c.placedFirst);
  EXPECT_EQ(pool.childCount(), static_cast<size_t>(c.pooled - c.placedFirst));
  for (const auto& h : *placed) {
    auto* entry = h->getComponent<JetPackDriveSource>();
    ASSERT_NE(entry->reserved(), nullptr);
    EXPECT_FALSE(entry->reserved()->gameObject().getComponent<SphereCollider>()->enabled())
        << "a held point is taken out of the search";
    EXPECT_EQ(h->transform().position(), entry->reserved()->position());
  }
  seconds(4 * c.period);
  EXPECT_EQ(activeIn(*placed), c.placedLater);
  if (c.placedLater == 0) return;

  // Left behind: back in the pool within the 2 s of a take-back pass, the points free again.
  teleport(playerAt() + Vec3(300, 0, 0));
  seconds(2.05);
  EXPECT_TRUE(placed->empty());
  EXPECT_EQ(pool.childCount(), static_cast<size_t>(c.pooled));
  for (Transform* p : points)
    EXPECT_TRUE(p->gameObject().getComponent<SphereCollider>()->enabled());
  // A helicopter's pool component counts it out; jet packs are never counted out, so no more
  // than four are ever placed in a scene.
  EXPECT_EQ(count, c.heli ? 0 : c.placedLater);
}

INSTANTIATE_TEST_SUITE_P(
    Spawners, SpawnerTest,
    ::testing::Values(
        // Five free points and six jet packs: four, and never more.
        SpawnerCase{"FivePointsSixJetPacks", false, 5, 6, 3, 4, 4},
        SpawnerCase{"TwoPointsJetPacks", false, 2, 6, 3, 2, 2},
        SpawnerCase{"NoPointInRangeJetPacks", false, 0, 6, 3, 0, 0},
        SpawnerCase{"EmptyPoolJetPacks", false, 3, 0, 3, 0, 0},
        // Two points hold two helicopters; the held points are not offered again.
        SpawnerCase{"TwoPointsHelicopters", true, 2, 4, 4, 2, 2},
        SpawnerCase{"SixPointsHelicopters", true, 6, 4, 4, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlightGadgetsTest, RidingAJetPackFliesItAndGettingOffInTheAirPutsThePlayerDown) {
  JetPackDriveSource& jet = standing(powers::kJetPackTemplate, playerAt() + Vec3(0, 0, 5));
  ride(jet);
  EXPECT_TRUE(gc->isPlayerFlying);
  EXPECT_EQ(gc->player->gameObject().tag(), core::tags::CarPlayer);
  EXPECT_TRUE(gc->ActionButton->activeSelf());
  EXPECT_TRUE(gc->droneControls->activeSelf()) << "the flight HUD shows while flying";
  EXPECT_EQ(logs.countContaining("is going for jetpack1", log::Level::Info), 1);
  EXPECT_EQ(logs.countContaining("isJetPack1", log::Level::Error), 1);
  ASSERT_NE(jet.riderDouble(), nullptr);
  EXPECT_EQ(jet.riderDouble()->name(), "FireManNew1JetDriver(Clone)");
  EXPECT_TRUE(gc->droneCamera->gameObject().activeSelf());

  flight().lift = 1;
  seconds(4);
  flight().lift = 0;
  const float high = jet.transform().position().y;
  EXPECT_GT(high, 9);
  EXPECT_GT(gc->player->position().y, 9) << "the player rides along";

  // Off, high above the street: he stands on it, not in the air.
  ASSERT_TRUE(ability().exit());
  seconds(1.2);
  EXPECT_EQ(ability().state(), DriveAbility::State::Idle);
  EXPECT_NEAR(gc->player->position().y, 0, 0.1f);
  EXPECT_FALSE(gc->isPlayerFlying);
  EXPECT_EQ(gc->player->gameObject().tag(), core::tags::Player);
  EXPECT_FALSE(gc->droneControls->activeSelf());
  EXPECT_FALSE(jet.riderDouble()->activeSelf());
  seconds(3);
  EXPECT_LT(jet.transform().position().y, 0.5f) << "left alone, the jet pack falls";

  // On again: the same rider double, shown.
  ride(jet);
  EXPECT_EQ(logs.countContaining("isJetPack2", log::Level::Error), 1);
  EXPECT_TRUE(jet.riderDouble()->activeSelf());
}

TEST_F(FlightGadgetsTest, AGadgetSwitchedOffInTheAirPutsItsRiderDown) {
  JetPackDriveSource& jet = standing(powers::kJetPackTemplate, playerAt() + Vec3(0, 0, 5));
  ride(jet);
  flight().lift = 1;
  seconds(4);
  flight().lift = 0;
  jet.gameObject().setActive(false);
  frames(1);
  EXPECT_NEAR(gc->player->position().y, 0, 0.1f);
  EXPECT_TRUE(gc->player->gameObject().activeInHierarchy());
  EXPECT_FALSE(gc->isPlayerFlying);
  seconds(1.2);
  EXPECT_EQ(ability().state(), DriveAbility::State::Idle);
  EXPECT_NEAR(gc->player->position().y, 0, 0.1f);
}

TEST_F(FlightGadgetsTest, AbandonedGadgetsGoHomeOnceThePlayerIsFarAway) {
  const Vec3 home = playerAt() + Vec3(0, 0, 5);
  JetPackDriveSource& jet = standing(powers::kJetPackTemplate, home);
  ride(jet);
  flight().lift = 1;
  seconds(1);
  flight() = {0, 1, 0};
  seconds(2);
  flight().forward = 0;
  seconds(4);  // drag all but stops it
  ASSERT_TRUE(ability().exit());
  seconds(5);
  EXPECT_EQ(logs.countContaining("Far Dist", log::Level::Info), 0) << "the player is near";
  const Vec3 left = jet.transform().position();
  ASSERT_GT(distance(left, home), 20);
  teleport(left + Vec3(60, 0, 0));
  seconds(2.1);
  EXPECT_EQ(logs.countContaining("Far Dist", log::Level::Info), 1);
  EXPECT_NEAR(distance(jet.transform().position(), home), 0, 1e-3f) << "back where it first stood";
  EXPECT_TRUE(jet.rigid->isKinematic());

  // A helicopter goes back to the helicopter pool, counted out.
  JetPackDriveSource& heli = standing(powers::kRideableHeliTemplate, playerAt() + Vec3(20, 0, 0));
  gc->spawnedHeliCount = 1;
  ride(heli);
  ASSERT_TRUE(ability().exit());
  seconds(1.2);
  teleport(playerAt() + Vec3(-80, 0, 0));
  seconds(2.1);
  EXPECT_FALSE(heli.gameObject().activeSelf());
  EXPECT_EQ(heli.transform().parent(), gc->heliPool.get());
  EXPECT_EQ(gc->spawnedHeliCount, 0);
}

TEST_F(FlightGadgetsTest, GettingBackOnStopsTheLookForAnAbandonedGadget) {
  const Vec3 home = playerAt() + Vec3(0, 0, 5);
  JetPackDriveSource& jet = standing(powers::kJetPackTemplate, home);
  ride(jet);
  ASSERT_TRUE(ability().exit());
  seconds(1.2);
  ride(jet);  // within the 2 s of the look
  // Far beyond 50 m of where it was left, the player on it.
  jet.transform().setPosition(home + Vec3(0, 20, 80));
  seconds(4);
  EXPECT_EQ(logs.countContaining("Far Dist", log::Level::Info), 0);
  EXPECT_GT(distance(jet.transform().position(), home), 60);
}

// A ridden helicopter meets a wall at a speed: above 12 m/s it and its rider die, above 7 m/s
// it alone, below nothing.
struct CrashCase {
  float speed;
  bool heliDies, riderDies;
};

class HeliCrashTest : public FlightGadgetsTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(HeliCrashTest, ContactSpeedDecidesWhoDies) {
  const CrashCase& c = GetParam();
  JetPackDriveSource& heli = standing(powers::kRideableHeliTemplate, playerAt() + Vec3(0, 0, 10));
  ride(heli);
  flight().lift = 1;
  seconds(2);
  flight().lift = 0;
  // A wall across the helicopter's path, just ahead of its nose.
  const Vec3 at = heli.transform().position();
  GameObject& wall = rt->activeScene()->createObject("Wall");
  wall.transform().setPosition(at + Vec3(0, 1, 5 + 0.25f + 0.05f));
  wall.addComponent<BoxCollider>().setSize({20, 10, 0.5f});
  heli.rigid->setVelocity({0, 0, c.speed});
  frames(10);
  ASSERT_LT(heli.rigid->velocity().z, c.speed / 2) << "it met the wall";
  Health& rider = *gc->player->gameObject().getComponent<Health>();
  EXPECT_EQ(heli.health->isDead(), c.heliDies) << c.speed;
  EXPECT_EQ(rider.isDead(), c.riderDies) << c.speed;
}

INSTANTIATE_TEST_SUITE_P(Speeds, HeliCrashTest,
                         ::testing::Values(CrashCase{13, true, true}, CrashCase{10, true, false},
                                           CrashCase{6, false, false}));

TEST_F(FlightGadgetsTest, AnEmptyHelicopterHitByThePlayerSurvives) {
  // Clear of the ground, which it would otherwise scrape at 9 m/s.
  JetPackDriveSource& heli =
      standing(powers::kRideableHeliTemplate, playerAt() + Vec3(0, 0.5f, 10));
  heli.rigid->setKinematic(false);
  heli.rigid->setUseGravity(false);
  // The player's capsule, straight ahead, met at 9 m/s: not a crash.
  teleport(playerAt() + Vec3(0, 0, 15.6f));
  heli.rigid->setVelocity({0, 0, 9});
  frames(10);
  EXPECT_FALSE(heli.health->isDead());
}

TEST_F(FlightGadgetsTest, RocketsLeaveFromTheGadgetRiddenEvenAfterAnAttemptGivenUp) {
  JetPackDriveSource& first = standing(powers::kJetPackTemplate, playerAt() + Vec3(0, 0, 5));
  JetPackDriveSource& second = standing(powers::kJetPackTemplate, playerAt() + Vec3(8, 0, 5));
  ride(first);
  EXPECT_EQ(gc->firePoint.get(), first.firePoint.get());
  ASSERT_TRUE(ability().exit());
  seconds(1.2);
  // Going for the second one and turning away before its seat: the ready flag is spent.
  ASSERT_TRUE(ability().enter(second));
  ability().stopAbility();
  EXPECT_FALSE(powers::JetPackAbility::readyFlag(*rt));
  ride(second);
  EXPECT_EQ(gc->firePoint.get(), second.firePoint.get());
}

// The spawners look on the layers the city puts its points on.
static_assert(powers::kJetPackPointLayer == scenes::layers::JetPackSpawnPoint);
static_assert(powers::kHeliPointLayer == scenes::layers::HeliSpawnPoint);

TEST_F(FlightGadgetsTest, TheOpenWorldsSpawnersStandGadgetsOnTheCitysPoints) {
  // The scene's own spawners and pools, as the open world has them.
  GameTest::rt->loadScene("OpenWorld");
  frames(1);
  gc = core::MGameController::Instance(*rt);
  ASSERT_EQ(gc->jetPackCarPool->childCount(), static_cast<size_t>(powers::kPooledJetPacks));
  GameObject* point = find("JetPackSpawnPoints/JetPackSpawnPoint4");
  ASSERT_NE(point, nullptr);
  teleport(point->transform().position() + Vec3(0, 0, 6));
  seconds(3.1);
  EXPECT_EQ(gc->spawnedJetPacks, 1);
  EXPECT_FALSE(point->getComponent<SphereCollider>()->enabled());
  // The helicopter pad 24 m west of the spawn is within 150 m: its helicopter by the first pass.
  seconds(1);
  EXPECT_EQ(gc->spawnedHeliCount, 1);
  EXPECT_FALSE(find("HeliSpawnPoints/HeliSpawnPoint3")->getComponent<SphereCollider>()->enabled());
}

TEST_F(FlightGadgetsTest, ALiftIsMarkedOnTheHudWhileSwitchedOn) {
  const size_t before = gc->indicatorHolder.size();
  GameObject& lift = rt->activeScene()->createObject("Lift");
  lift.addComponent<powers::MLift>();
  EXPECT_EQ(gc->indicatorHolder.size(), before + 1);
  lift.setActive(false);
  lift.setActive(true);
  EXPECT_EQ(gc->indicatorHolder.size(), before + 2) << "each time it is switched on";
}

TEST_F(FlightGadgetsTest, TheParagliderRisesAboveFiveMetresASecond) {
  GameObject& glider = rt->activeScene()->createObject("Paraglider");
  glider.transform().setPosition(playerAt() + Vec3(0, 50, 0));
  glider.addComponent<SphereCollider>();
  Rigidbody& body = glider.addComponent<Rigidbody>();
  body.setUseGravity(false);
  Animator& wing = glider.addComponent<Animator>();
  glider.addComponent<powers::Paraglider>().paraglider = &wing;
  for (float speed : {4.0f, 5.0f, 5.5f, 12.0f, 3.0f}) {
    body.setVelocity({speed, 0, 0});
    frames(1);
    EXPECT_EQ(wing.getBool("Rise"), speed > 5) << speed;
  }
}

}  // namespace
}  // namespace citywide::testing
