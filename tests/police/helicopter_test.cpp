// The police helicopter on a bare scene: flat walkable ground 200 m across with a solid floor, a
// game controller and a player standing at the origin (tagged, solid, with health).
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "police/helicopter_ai.hpp"
#include "police/helicopter_gunner.hpp"
#include "police/helicopter_template.hpp"
#include "police/wanted_level.hpp"
#include "scenes/assets.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using police::HeliAIMotor;
using police::HeliManager;
using police::HeliShootController;
using police::HeliStates;
using police::particleHoming;

class HelicopterTest : public RuntimeTest {
 protected:
  HelicopterTest() {
    rt->registerTemplate(police::kPoliceHelicopterTemplate, police::buildPoliceHelicopter);
    rt->registerTemplate(police::kHeliMissileTemplate, police::buildHeliMissile);
    rt->registerTemplate(police::kHeliExplosionTemplate, police::buildHeliExplosion);
    GameObject& ground = make("Ground");
    ground.transform().setPosition({0, -0.1f, 0});
    ground.addComponent<NavMeshSurface>().size = {200, 0.2f, 200};
    ground.addComponent<BoxCollider>().setSize({200, 0.2f, 200});
    gc = &make("GameController").addComponent<MGameController>();
    GameObject& p = solid("Player", {0, 0, 0});
    p.setTag(core::tags::Player);
    player = &p;
    gc->player = &p.transform();
  }

  // A standing figure (or a car) with health that rays and blasts find.
  GameObject& solid(std::string name, Vec3 at) {
    GameObject& o = make(std::move(name));
    o.transform().setPosition(at);
    o.addComponent<Health>();
    auto& body = o.addComponent<CapsuleCollider>();
    body.setRadius(0.4f);
    body.setHeight(1.8f);
    body.setCenter({0, 0.9f, 0});
    o.addComponent<Rigidbody>().setKinematic(true);
    return o;
  }
  void wall(float x) {
    GameObject& w = make("Wall");
    w.transform().setPosition({x, 10, 0});
    w.addComponent<BoxCollider>().setSize({1, 20, 40});
  }
  GameObject& helicopter(Vec3 at) {
    GameObject* h = rt->instantiate(police::kPoliceHelicopterTemplate, at);
    return *h;
  }
  static HeliAIMotor& motor(GameObject& h) { return *h.getComponent<HeliAIMotor>(); }
  static HeliShootController& gun(GameObject& h) {
    return *h.getComponentInChildren<HeliShootController>();
  }

  MGameController* gc = nullptr;
  GameObject* player = nullptr;
};

// What the helicopter makes of a player at a distance (body to player), with or without a wall
// between them: its state once it has settled, whether it may shoot, and whether the gun fires.
TEST_F(HelicopterTest, RangeAndSightDecideTheStateAndWhetherTheGunFires) {
  struct Case {
    float x;  // the helicopter's root, metres along +x; its body flies 7 m above
    bool wallBetween;
    HeliStates settled;
    bool canShoot;
  } cases[] = {
      // 14.8 m and in sight: Idle at once turns into Strafe; in range to shoot.
      {13, false, HeliStates::Strafe, true},
      // 25.9 m: in attack range, out of shooting range: strafes, never shoots.
      {25, false, HeliStates::Strafe, false},
      // 14.8 m behind a wall: keeps chasing, does not shoot.
      {13, true, HeliStates::Chase, false},
      // 40.6 m: out of attack range: chases.
      {40, false, HeliStates::Chase, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.x << (c.wallBetween ? " behind a wall" : ""));
    if (c.wallBetween) wall(6);
    GameObject& h = helicopter({c.x, 0, 0});
    const float before = player->getComponent<Health>()->currentHealth();
    seconds(1.5);
    EXPECT_EQ(motor(h).currentState, c.settled);
    EXPECT_EQ(motor(h).canShoot, c.canShoot);
    EXPECT_EQ(motor(h).lineOfSightBlocked, c.wallBetween);
    seconds(4);
    EXPECT_EQ(gun(h).totalShots > 0, c.canShoot);
    EXPECT_EQ(player->getComponent<Health>()->currentHealth() < before, c.canShoot);
    if (!c.canShoot) {
      EXPECT_EQ(gun(h).missilesLaunched, 0);
    }
    rt->destroy(h);
    for (GameObject* root : scene().rootObjects())
      if (root->name() == "Wall") rt->destroy(*root);
    player->getComponent<Health>()->ResetMe();
    frames(1);
  }
}

TEST_F(HelicopterTest, AStrafingHelicopterChasesAgainOnceThePlayerLeavesItsRange) {
  GameObject& h = helicopter({25, 0, 0});
  seconds(1.5);
  ASSERT_EQ(motor(h).currentState, HeliStates::Strafe);
  player->transform().setPosition({-40, 0, 0});
  seconds(4);
  EXPECT_EQ(motor(h).currentState, HeliStates::Chase);
  EXPECT_FALSE(motor(h).targetInAttackRange);
  EXPECT_TRUE(motor(h).doMoveAgent);
  const Vec3 goal = h.getComponent<NavMeshAgent>()->destination();
  EXPECT_NEAR(goal.x, -40, 0.5);
}

TEST_F(HelicopterTest, TheBodyFliesAtItsOffsetAboveTheGroundAgent) {
  GameObject& h = helicopter({25, 0, 0});
  frames(1);
  const HeliAIMotor& m = motor(h);
  EXPECT_NEAR(m.flyingHeight(), 7, 0.01);
  EXPECT_NEAR(h.transform().position().y, 0, 0.2);
  // The player climbs 3 m: the body rises after him, by yMoveSpeed (0.1 m/s) times the frame
  // time at each tick, so never faster than 0.1 m/s.
  player->transform().setPosition({0, 3, 0});
  seconds(3);
  EXPECT_GT(m.flyingHeight(), 7.001f);
  EXPECT_LT(m.flyingHeight(), 7 + 0.1f * 3);
}

TEST_F(HelicopterTest, PushedOffTheMeshItSlidesBackTowardsIt) {
  GameObject& h = helicopter({25, 0, 0});
  seconds(0.5);
  h.getComponent<NavMeshAgent>()->setEnabled(false);
  h.transform().setPosition({110, 0, 0});  // 10 m past the ground's edge
  seconds(0.5);
  EXPECT_TRUE(motor(h).groundedPathBlocked);
  const float x = h.transform().position().x;
  seconds(2);
  EXPECT_LT(h.transform().position().x, x);
}

// The gun alone: a disabled flight AI whose canShoot the test sets, and a target 10 m ahead.
class HeliGunTest : public HelicopterTest {
 protected:
  HeliGunTest() {
    GameObject& root = make("Heli");
    root.transform().setPosition({0, 0, -10});
    motorRef = &root.addComponent<HeliAIMotor>();
    motorRef->setEnabled(false);
    motorRef->canShoot = true;
    GameObject& g = make("Gun", &root.transform());
    g.transform().setLocalPosition({0, 1, 0});
    gunRef = &g.addComponent<HeliShootController>();
    gunRef->burstShots = 5;
    gunRef->randomShots = 3;
    gunRef->delayShootTime = 0.1f;
    gunRef->shotDuration = 0.1f;
    gunRef->inaccuracy = 0;
    gunRef->mizzilesTemplate = police::kHeliMissileTemplate;
    gunRef->mizzilesLaunchPoint = {&make("Launch", &root.transform()).transform()};
    gunRef->mizzilesLaunchPoint[0]->setLocalPosition({0, 20, 0});
  }
  HeliAIMotor* motorRef = nullptr;
  HeliShootController* gunRef = nullptr;
};

TEST_F(HeliGunTest, ABurstIsBurstShotsPlusUpToRandomShotsLessOne) {
  std::set<int> sizes;
  int peak = 0;
  for (int i = 0; i < 60 * 30; ++i) {
    frames(1);
    if (gunRef->shotsFired > 0) peak = std::max(peak, gunRef->shotsFired);
    if (gunRef->shotsFired == 0 && peak > 0) {
      sizes.insert(peak);
      peak = 0;
    }
  }
  EXPECT_TRUE(std::includes(std::set<int>{5, 6, 7}.begin(), std::set<int>{5, 6, 7}.end(),
                            sizes.begin(), sizes.end()))
      << "a burst outside 5..7";
  EXPECT_GE(sizes.size(), 2u);
  EXPECT_LT(player->getComponent<Health>()->currentHealth(), 100);
}

TEST_F(HeliGunTest, NoShotAndNoSalvoWhileItCannotShoot) {
  motorRef->canShoot = false;
  gunRef->mizzileLaunchChance = 1;
  gunRef->mizzileBurst = 2;
  seconds(6);
  EXPECT_EQ(gunRef->totalShots, 0);
  EXPECT_EQ(gunRef->missilesLaunched, 0);
  EXPECT_FLOAT_EQ(player->getComponent<Health>()->currentHealth(), 100);
}

TEST_F(HeliGunTest, SalvosFollowTheChanceAndThePoolGrowsWhenEveryMissileFlies) {
  struct Case {
    float chance;
    int pool;
    int missiles;  // launched in the first salvo
    size_t poolAfter;
  } cases[] = {
      {0, 2, 0, 2},  // chance 0: never a missile
      {1, 1, 3, 3},  // one made in advance, three in flight at once: two more made
      {1, 4, 3, 4},  // enough in the pool: none made
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "chance " << c.chance << ", pool " << c.pool);
    GameObject& root = make("Heli");
    auto& m = root.addComponent<HeliAIMotor>();
    m.setEnabled(false);
    m.canShoot = true;
    GameObject& g = make("Gun", &root.transform());
    auto& gun = g.addComponent<HeliShootController>();
    gun.delayShootTime = 0.1f;
    gun.mizzileLaunchChance = c.chance;
    gun.mizzileBurst = 3;
    gun.fireRateMizziles = 0.1f;
    gun.mizzilesTemplate = police::kHeliMissileTemplate;
    gun.mizzlesPoolQuantity = c.pool;
    // Each missile stays active for its four seconds, spent or not: the salvo's three are all
    // out at once.
    gun.mizzilesLaunchPoint = {&make("Launch", &root.transform()).transform()};
    gun.mizzilesLaunchPoint[0]->setLocalPosition({0, 50, 0});
    frames(1);
    EXPECT_EQ(gun.mizzilesPools.size(), static_cast<size_t>(c.pool));
    for (int i = 0; i < 180 && gun.missilesLaunched < 3; ++i) frames(1);
    EXPECT_EQ(gun.missilesLaunched, c.missiles);
    EXPECT_EQ(gun.mizzilesPools.size(), c.poolAfter);
    rt->destroy(root);
    frames(1);
  }
}

// A missile falling between the player and a car: both within its blast take its damage, the
// car's through the health on its parent; a figure farther away takes none.
TEST_F(HelicopterTest, AMissileHurtsEveryColliderWithinItsBlast) {
  GameObject& car = make("Car");
  car.transform().setPosition({3, 0, 0});
  car.addComponent<Health>();
  car.addComponent<Rigidbody>().setKinematic(true);
  GameObject& carBody = make("Body", &car.transform());
  carBody.addComponent<BoxCollider>().setSize({1.9f, 1.5f, 4.5f});
  carBody.getComponent<BoxCollider>()->setCenter({0, 0.75f, 0});
  GameObject& far = solid("Far", {12, 0, 0});

  GameObject* missile = rt->instantiate(police::kHeliMissileTemplate, {1.5f, 15, 0});
  auto& homing = *missile->getComponent<particleHoming>();
  homing.targetPosition = {1.5f, 0, 0};
  missile->setActive(true);
  seconds(1);
  EXPECT_EQ(homing.explosions, 1);
  EXPECT_NEAR(homing.lastExplosion.y, 0, 0.5);
  EXPECT_FLOAT_EQ(player->getComponent<Health>()->currentHealth(), 100 - homing.damage);
  EXPECT_FLOAT_EQ(car.getComponent<Health>()->currentHealth(), 100 - homing.damage);
  EXPECT_FLOAT_EQ(far.getComponent<Health>()->currentHealth(), 100);
  // The explosion's copy is on the map for a moment, then gone; the spent missile is off it.
  EXPECT_NE(rt->find(std::string(police::kHeliExplosionTemplate) + "(Clone)"), nullptr);
  seconds(2);
  EXPECT_EQ(rt->find(std::string(police::kHeliExplosionTemplate) + "(Clone)"), nullptr);
  seconds(2);
  EXPECT_FALSE(missile->activeSelf());
}

// Stands in for the quest sequence's level-complete handler.
class TestLevelComplete : public Component, public core::LevelCompleteHandler {
 public:
  int calls = 0;
  void CallBackLevelComplete() override { ++calls; }

 protected:
  void awake() override { core::Link<core::LevelCompleteHandler>::set(*this); }
};

TEST_F(HelicopterTest, TheQuestTriggerCompletesTheLevelOnlyWhenThePlayerFliesIn) {
  auto& quest = make("Quest").addComponent<TestLevelComplete>();
  GameObject& trigger = make("HeliManager");
  trigger.transform().setPosition({0, 20, 30});
  auto& sphere = trigger.addComponent<SphereCollider>();
  sphere.setRadius(5);
  sphere.setTrigger(true);
  trigger.addComponent<HeliManager>();
  frames(2);

  player->transform().setPosition({0, 19, 30});  // walks (or is put) in: nothing
  frames(3);
  EXPECT_EQ(quest.calls, 0);
  EXPECT_TRUE(trigger.activeSelf());
  player->transform().setPosition({0, 0, 0});
  frames(3);

  gc->isPlayerFlying = true;
  player->transform().setPosition({0, 19, 30});
  frames(3);
  EXPECT_EQ(quest.calls, 1);
  EXPECT_FALSE(trigger.activeSelf());
}

TEST_F(HelicopterTest, DamageAtOrBelowTheLowHealthShareRaisesItsEvents) {
  GameObject& h = helicopter({25, 0, 0});
  frames(1);
  int raised = 0;
  motor(h).onLowHealthEvents.subscribe([&raised] { ++raised; });
  Health& health = *h.getComponent<Health>();
  health.damage(69);  // 31 left of 100: above the template's 0.3
  EXPECT_EQ(raised, 0);
  health.damage(1);  // 30: at it
  EXPECT_EQ(raised, 1);
  health.damage(10);
  EXPECT_EQ(raised, 2);
}

TEST_F(HelicopterTest, ItsDeathSlowsTheGameToATenthForTwoSeconds) {
  GameObject& h = helicopter({25, 0, 0});
  frames(1);
  h.getComponent<Health>()->instantKill();
  seconds(0.2);
  EXPECT_DOUBLE_EQ(rt->timeScale(), 1);
  seconds(0.1);
  EXPECT_DOUBLE_EQ(rt->timeScale(), 0.1);
  seconds(2);
  EXPECT_DOUBLE_EQ(rt->timeScale(), 1);
  EXPECT_NE(rt->find(std::string(police::kHeliExplosionTemplate) + "(Clone)"), nullptr);
}

TEST(HelicopterConfigFile, BadValuesNameTheFileTheKeyAndTheReason) {
  const struct {
    const char* section;  // the "helicopter" object's text
    const char* message;  // after "<file>:2: "
  } cases[] = {
      {R"({"rotor": 1})", "helicopter.rotor: unknown key"},
      {R"({"motor": {"strafeMode": "Zoom"}})",
       "helicopter.motor.strafeMode: expected one of Slow, Medium, Fast, Custom"},
      {R"({"motor": {"ignoreLayers": [40]}})",
       "helicopter.motor.ignoreLayers: expected a list of layers 0..31"},
      {R"({"motor": {"minStrafeWait": 1, "maxStrafeWait": 0.5}})",
       "helicopter.motor.minStrafeWait: must not exceed maxStrafeWait"},
      {R"({"gun": {"burstShots": 2.5}})", "helicopter.gun.burstShots: 2.5 is not a whole number"},
      {R"({"gun": {"mizzileLaunchChance": 2}})",
       "helicopter.gun.mizzileLaunchChance: 2 is outside 0..1"},
      {R"({"missile": {"damageRadius": -1}})",
       "helicopter.missile.damageRadius: -1 is outside 0..1000"},
      {R"({"health": 0})",
       "helicopter.health: expected a number of hit points above 0, at most 1000000"},
  };
  const std::string path = std::string(CITYWIDE_BINARY_DIR) + "/helicopter_test_config.json";
  for (const auto& [section, message] : cases) {
    std::ofstream(path) << "{\n  \"helicopter\": " << section << "\n}\n";
    scenes::GameAssets out;
    std::string error;
    EXPECT_FALSE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << section;
    EXPECT_EQ(error, path + ":2: " + message) << section;
  }
  // The shipped section tunes every copy of the template.
  scenes::GameAssets out;
  std::string error;
  ASSERT_TRUE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error)) << error;
  Runtime rt;
  rt.registerScene("Test", [](Scene&) {});
  rt.loadScene("Test");
  police::registerHelicopterTemplates(rt, out.openWorld.file);
  GameObject* h = rt.instantiate(police::kPoliceHelicopterTemplate);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getComponent<HeliAIMotor>()->strafeMode, police::StrafeMode::Medium);
  EXPECT_FLOAT_EQ(h->getComponent<HeliAIMotor>()->eyeHeight, 1);
  EXPECT_EQ(h->getComponentInChildren<HeliShootController>()->burstShots, 5);
  EXPECT_EQ(h->getComponentInChildren<HeliShootController>()->mizzlesPoolQuantity, 2);
  EXPECT_FLOAT_EQ(h->getComponent<Health>()->maxHealth, 100);
  GameObject* m = rt.instantiate(police::kHeliMissileTemplate);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->getComponent<particleHoming>()->damageRadius, 5);

  // Missiles are made by the hundred: the section is read once and every one takes its values,
  // the keys it leaves out at their defaults.
  std::ofstream(path) << R"({"helicopter": {"missile": {"damageRadius": 7, "particleSpeed": 12}}})";
  scenes::GameAssets tuned;
  ASSERT_TRUE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, tuned, error, path)) << error;
  Runtime rt2;
  rt2.registerScene("Test", [](Scene&) {});
  rt2.loadScene("Test");
  police::registerHelicopterTemplates(rt2, tuned.openWorld.file);
  for (int i = 0; i < 2; ++i) {
    GameObject* t = rt2.instantiate(police::kHeliMissileTemplate);
    ASSERT_NE(t, nullptr);
    const auto& missile = *t->getComponent<particleHoming>();
    EXPECT_FLOAT_EQ(missile.damageRadius, 7);
    EXPECT_FLOAT_EQ(missile.particleSpeed, 12);
    EXPECT_FLOAT_EQ(missile.particleRadius, particleHoming().particleRadius);
    EXPECT_EQ(missile.explosionEffect, police::kHeliExplosionTemplate);
  }
}

}  // namespace
}  // namespace citywide::testing
