#include "powers/power_effects.hpp"

#include <string>

#include "core/game_controller.hpp"
#include "core/powers_handler.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/camera.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "powers/menu_animation_events.hpp"
#include "powers/power_templates.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using powers::PowerEffectSettings;
namespace templates = powers::templates;

constexpr int kTargetLayer = 8;  // what the effects kill and explode on
constexpr int kOtherLayer = 9;

PowerEffectSettings testSettings() {
  PowerEffectSettings s;
  s.killLayers = 1u << kTargetLayer;
  s.explodeLayers = 1u << kTargetLayer;
  s.fireBallSpeed = 10;
  s.fireBallDelay = 0.5f;
  s.fireBallRadius = 3;
  s.spiritBallSpeed = 10;
  s.spiritBallDelay = 0.5f;
  s.spiritBallRadius = 0.5f;
  return s;
}

// Bare scenes with the effect templates and killable targets.
class PowerEffectsTest : public RuntimeTest {
 protected:
  PowerEffectsTest() { powers::registerPowerTemplates(*rt, testSettings()); }

  // A character stand-in: health and a 1 m box, on `layer`.
  Health& target(const std::string& name, const Vec3& at, int layer = kTargetLayer) {
    GameObject& o = make(name);
    o.setLayer(layer);
    o.transform().setPosition(at);
    o.addComponent<BoxCollider>();
    return o.addComponent<Health>();
  }
  GameObject& wall(const Vec3& at, int layer) {
    GameObject& o = make("Wall");
    o.setLayer(layer);
    o.transform().setPosition(at);
    o.addComponent<BoxCollider>().setSize({4, 4, 0.2f});
    return o;
  }
  GameObject* clone(const std::string& name) { return scene().find(name + "(Clone)"); }
  PhysicsWorld& physics() { return rt->system<PhysicsWorld>(); }
};

// --- fire balls ---------------------------------------------------------------------------

TEST_F(PowerEffectsTest, FireBallWaitsFliesAndExplodesOnItsTimerOrOnItsFirstExplodeLayerContact) {
  struct Case {
    const char* what;
    int wallLayer;  // -1: nothing in the way
    bool explodesOnWall;
  };
  for (const Case c :
       {Case{"nothing in the way", -1, false}, Case{"a wall on another layer", kOtherLayer, false},
        Case{"a wall on an explode layer", kTargetLayer, true}}) {
    SCOPED_TRACE(c.what);
    rt->loadScene("Test");
    // Flying at 10 m/s from 0.5 s, the ball is 1.5 m on, at z = 1, when its timer bursts it;
    // the wall is touched after 0.06 s of flight. The kill reaches 3 m (to the boxes' faces).
    if (c.wallLayer >= 0) wall({0, 0, 0.5f}, c.wallLayer);
    Health& nearTimedBurst = target("NearBurst", {0, 0, 4.3f});  // 2.8 m from the burst
    Health& nearWall = target("NearWall", {-2.5f, 0, -2});       // 2.8 m from the wall
    Health& bystander = target("Bystander", {0, 0, 1.5f}, kOtherLayer);
    Health& farAway = target("FarAway", {0, 0, 9});
    GameObject* ball = rt->instantiate(templates::FireBall, {0, 0, -0.5f});
    ASSERT_TRUE(ball);
    auto* handler = ball->getComponent<powers::FireBallHandler>();
    Handle<GameObject> ballRef(ball);

    seconds(0.45);
    EXPECT_FALSE(handler->flying());
    EXPECT_LT(distance(ball->transform().position(), {0, 0, -0.5f}), 1e-4f);
    seconds(0.07);
    ASSERT_TRUE(ballRef);
    EXPECT_TRUE(handler->flying());
    EXPECT_GT(ball->transform().position().z, -0.5f);
    seconds(0.25);

    if (c.explodesOnWall) {
      EXPECT_FALSE(ballRef);  // gone at its contact, before its timer
      EXPECT_FALSE(clone(templates::Explosion));
      EXPECT_TRUE(nearWall.isDead());  // the kill is around what it touched
      EXPECT_FALSE(nearTimedBurst.isDead());
    } else {
      ASSERT_TRUE(ballRef);
      EXPECT_FALSE(nearWall.isDead());
      EXPECT_TRUE(nearTimedBurst.isDead());
      GameObject* boom = handler->explosion();
      ASSERT_TRUE(boom);
      EXPECT_EQ(boom, clone(templates::Explosion));
      EXPECT_NEAR(boom->transform().position().z, 1.0f, 0.2f);  // where the ball was
      EXPECT_LT(angle(boom->transform().rotation(), identityRotation()), 1e-3f);
      seconds(1.2);
      EXPECT_FALSE(ballRef);  // 2 s after it was created
      EXPECT_TRUE(clone(templates::Explosion));
      seconds(1.0);
      EXPECT_FALSE(clone(templates::Explosion));  // 2 s after the burst
    }
    EXPECT_FALSE(bystander.isDead());
    EXPECT_FALSE(farAway.isDead());
  }
}

// --- spirit ball --------------------------------------------------------------------------

TEST_F(PowerEffectsTest, SpiritBallKillsEveryTargetLayerObjectItFliesThroughAndFliesOn) {
  // Already inside the ball when it appears: touched before it flies, so spared.
  Health& atStart = target("AtStart", {0, 0, 0.5f});
  Health& first = target("First", {0, 0, 3});
  Health& second = target("Second", {0, 0, 6});
  Health& otherLayer = target("OtherLayer", {0, 0, 9}, kOtherLayer);
  Health& aside = target("Aside", {3, 0, 6});
  GameObject* ball = rt->instantiate(templates::SpiritBall, {0, 0, 0}, identityRotation());
  ASSERT_TRUE(ball);
  Handle<GameObject> ballRef(ball);
  auto* handler = ball->getComponent<powers::SpiritBombHandler>();

  seconds(0.45);
  EXPECT_FALSE(handler->flying());
  seconds(1.5);  // 0.5 s wait, then 10 m/s: past z = 9 by now
  EXPECT_TRUE(handler->flying());
  EXPECT_GT(ball->transform().position().z, 10.0f);
  EXPECT_TRUE(first.isDead());
  EXPECT_TRUE(second.isDead());
  EXPECT_FALSE(atStart.isDead());
  EXPECT_FALSE(otherLayer.isDead());
  EXPECT_FALSE(aside.isDead());
  seconds(1.1);
  EXPECT_FALSE(ballRef);  // 3 s after it was created
}

// --- the controller's effect operations ---------------------------------------------------

// A controller in a bare scene with the player, its seven doubles set up, its effects driver,
// and a main camera.
class ControllerEffectsTest : public PowerEffectsTest {
 protected:
  ControllerEffectsTest() {
    GameObject& camera = make("Main Camera");
    camera.setTag("MainCamera");
    camera.addComponent<Camera>();
    camera.transform().setRotation(euler(-10, 40, 0));
    GameObject& gcObject = make("GameController");
    gcObject.transform().setPositionAndRotation({5, 0, 5}, euler(0, 90, 0));
    gc = &gcObject.addComponent<MGameController>();
    GameObject& player = make("Player");
    player.transform().setPosition({1, 0, 2});
    gc->player = &player.transform();
    gc->p = &player;
    for (int i = 0; i < 7; ++i) {
      GameObject& d = make("Double" + std::to_string(i));
      d.setActive(false);
      gc->abilityholder.emplace_back(&d);
    }
    powers::setUpPowerDoubles(*gc, testSettings());
    driver = &powers::addPowerEffects(*gc);
    gc->abilityPlayerNo = 0;
  }
  GameObject& powerDouble() { return *gc->abilityholder[0]; }
  core::PowersHandler& record() { return *powerDouble().getComponent<core::PowersHandler>(); }

  MGameController* gc = nullptr;
  powers::PowerEffectsDriver* driver = nullptr;
};

TEST_F(ControllerEffectsTest,
       BurstKillsWithinFortyMetresOfWhereThePlayerStoodEvenIfTheDoubleMoved) {
  Health& inside = target("Inside", {1, 0, 41});       // 39 m from where the player stood
  Health& outside = target("Outside", {1, 0, 43.5f});  // 41.5 m
  Health& otherLayer = target("OtherLayer", {1, 0, 3}, kOtherLayer);
  gc->perform(0, 2.5f);
  GameObject* start = clone(templates::SuperPower1Start);
  ASSERT_TRUE(start);
  EXPECT_LT(distance(start->transform().position(), {1, 0, 2}), 1e-4f);
  EXPECT_TRUE(record().SuperPower1Hand->gameObject().activeSelf());
  // The double walks off towards the far target; the kill stays where the power began.
  powerDouble().transform().setPosition({1, 0, 30});

  seconds(1.85);
  EXPECT_FALSE(clone(templates::SuperPower1End));
  EXPECT_FALSE(inside.isDead());
  seconds(0.1);
  GameObject* end = clone(templates::SuperPower1End);
  ASSERT_TRUE(end);
  EXPECT_EQ(gc->temp.get(), &end->transform());
  EXPECT_LT(distance(end->transform().position(), {1, 0, 30}), 1e-4f);  // at the double
  EXPECT_FALSE(record().SuperPower1Hand->gameObject().activeSelf());
  EXPECT_TRUE(inside.isDead());
  EXPECT_FALSE(outside.isDead());
  EXPECT_FALSE(otherLayer.isDead());
  seconds(1.1);
  EXPECT_FALSE(clone(templates::SuperPower1Start));  // 3 s after the start
  EXPECT_TRUE(clone(templates::SuperPower1End));
  seconds(2.0);
  EXPECT_FALSE(clone(templates::SuperPower1End));
}

TEST_F(ControllerEffectsTest, BurstSparesThePlayerWhoFiredIt) {
  // The player is back, visible and on the kill layers when the burst comes (its hold of 0.5 s
  // is shorter than the burst's 1.9 s): it must not die of its own power.
  GameObject& player = gc->player->gameObject();
  player.setLayer(kTargetLayer);
  player.addComponent<BoxCollider>();
  Health& own = player.addComponent<Health>();
  GameObject& body = make("Body", &player.transform());
  body.setLayer(kTargetLayer);
  body.addComponent<BoxCollider>();
  Health& beside = target("Beside", {2, 0, 2});
  gc->perform(0, 0.5f);
  seconds(2.0);
  EXPECT_TRUE(beside.isDead());
  EXPECT_FALSE(own.isDead());
}

TEST_F(ControllerEffectsTest, SpiritBallLeavesTheSpawnPointAlongTheCameraAfterATenthOfASecond) {
  gc->perform(1, 2.5f);
  EXPECT_FALSE(clone(templates::SpiritBall));
  seconds(0.12);
  GameObject* aura = clone(templates::SpiritBallAura);
  GameObject* ball = clone(templates::SpiritBall);
  ASSERT_TRUE(aura);
  ASSERT_TRUE(ball);
  const Transform& from = *record().SuperPower3SpawnPoint;
  EXPECT_LT(distance(aura->transform().position(), from.position()), 1e-4f);
  EXPECT_LT(angle(aura->transform().rotation(), from.rotation()), 0.01f);
  EXPECT_LT(distance(ball->transform().position(), from.position()), 0.01f);
  EXPECT_LT(angle(ball->transform().rotation(), euler(-10, 40, 0)), 0.01f);
  EXPECT_TRUE(ball->getComponent<powers::SpiritBombHandler>());
  seconds(3.0);
  EXPECT_FALSE(clone(templates::SpiritBallAura));
  EXPECT_FALSE(clone(templates::SpiritBall));
}

TEST_F(ControllerEffectsTest, UltimatesClipThrowsBothFireBallsAndTheBigBangThroughItsHandler) {
  core::PowersHandler& p = record();
  p.shootAngleLow = -20;
  p.shootAngleHigh = 20;
  gc->perform(2, 2.5f);
  seconds(0.3);  // the clip's power-up
  EXPECT_TRUE(p.EffectHandLeft->gameObject().activeSelf());
  EXPECT_TRUE(p.EffectHandRight->gameObject().activeSelf());
  GameObject* powerUp = clone(templates::PowerUp);
  ASSERT_TRUE(powerUp);
  EXPECT_LT(distance(powerUp->transform().position(), {5, 0, 5}), 1e-4f);  // the controller
  EXPECT_LT(angle(powerUp->transform().rotation(), euler(0, 90, 0)), 0.01f);
  EXPECT_FALSE(clone(templates::FireBall));
  seconds(1.2);  // the clip's throws
  EXPECT_TRUE(clone(templates::FireBall));
  EXPECT_TRUE(clone(templates::BigBang));

  // Each throw from its point; the fire balls fly, so they are read as they appear.
  struct Case {
    const char* event;
    const char* name;
    const core::PowersHandler::TransformRef* from;
  };
  for (const Case c : {Case{"SpawnLeftHandFireBall", templates::FireBall, &p.HandLeft},
                       Case{"SpawnRightHandFireBall", templates::FireBall, &p.HandRight},
                       Case{"SpawnBigBang", templates::BigBang, &p.BigBangSpawnPoint}}) {
    SCOPED_TRACE(c.event);
    for (GameObject* old = clone(c.name); old; old = clone(c.name)) old->setName("Old");
    ASSERT_TRUE(powerDouble().sendMessage(c.event));  // as the clip's event does
    GameObject* shot = clone(c.name);
    ASSERT_TRUE(shot);
    EXPECT_LT(distance(shot->transform().position(), (*c.from)->position()), 1e-4f);
    const Vec3 e = eulerAngles(shot->transform().rotation());
    const float pitch = e.x > 180 ? e.x - 360 : e.x;
    EXPECT_GE(pitch, -20.01f);
    EXPECT_LE(pitch, 20.01f);
    EXPECT_NEAR(e.y, 90.0f, 0.01f);  // the controller's heading
    EXPECT_NEAR(e.z, 0.0f, 0.01f);
  }
}

TEST_F(ControllerEffectsTest, WithoutTheEffectsDriverThePowerPlaysAloneAndTheFaultIsReportedOnce) {
  Health& inside = target("Inside", {1, 0, 10});
  rt->destroy(driver->gameObject());
  frames(1);
  const size_t objects = scene().objectCount();
  for (int round = 0; round < 2; ++round) {
    gc->perform(0, 0.1f);
    EXPECT_TRUE(powerDouble().activeSelf());  // the double still stands in
    gc->SuperPowerEnd1();
    gc->CallExplosion();
    gc->UltiStartEffect();
    gc->UltiEndEffect();
    gc->SpawnLeftHandFireBall();
    gc->SpawnRightHandFireBall();
    gc->SpawnBigBang();
    seconds(2.0);  // past the burst's end, had there been one
    EXPECT_TRUE(gc->p->activeSelf());
  }
  EXPECT_EQ(scene().objectCount(), objects);
  EXPECT_FALSE(inside.isDead());
  EXPECT_FALSE(record().EffectHandLeft->gameObject().activeSelf());
  EXPECT_EQ(logs.countContaining("MGameController.PowerEffectsDriver instance is not set",
                                 log::Level::Error),
            1);
}

// --- main menu characters -----------------------------------------------------------------

TEST_F(PowerEffectsTest, MenuOrbIsThrownFromTheHandAndBackInItASecondLater) {
  physics().setGravity({0, 0, 0});
  GameObject& figure = make("Figure");
  auto& events = figure.addComponent<powers::MenuPlayerAnimationEvent>();
  GameObject& hand = make("Hand", &figure.transform());
  hand.transform().setLocalPosition({0.3f, 1.2f, 0.2f});
  GameObject& orb = make("Orb");
  orb.transform().setPosition(hand.transform().position());
  orb.addComponent<SphereCollider>().setRadius(0.1f);
  auto& body = orb.addComponent<Rigidbody>();
  body.setKinematic(true);
  orb.setActive(false);
  events.HandPos = &hand.transform();
  events.FireOrbe = &orb;
  events.zSpeed = 500;  // newtons over one 0.02 s step: 10 m/s for 1 kg

  ASSERT_TRUE(figure.sendMessage("OnOrbe"));
  EXPECT_TRUE(orb.activeSelf());
  ASSERT_TRUE(figure.sendMessage("ShootOrbe"));
  EXPECT_FALSE(body.isKinematic());
  seconds(0.5);
  EXPECT_GT(orb.transform().position().z, hand.transform().position().z + 1);  // thrown ahead
  seconds(0.55);
  EXPECT_FALSE(orb.activeSelf());
  EXPECT_TRUE(body.isKinematic());
  EXPECT_LT(distance(orb.transform().position(), hand.transform().position()), 1e-4f);
}

TEST_F(PowerEffectsTest, MenuOrbBurstsIntoItsAfterEffectForASecond) {
  GameObject& figure = make("Figure");
  auto& events = figure.addComponent<powers::MenuPlayerAnimationEventOther>();
  GameObject& orb = make("Orb");
  GameObject& after = make("After");
  orb.setActive(false);
  after.setActive(false);
  events.FireOrbe = &orb;
  events.FireAfterEfx = &after;
  figure.sendMessage("OnOrbe");
  EXPECT_TRUE(orb.activeSelf());
  figure.sendMessage("FireAfter");
  EXPECT_FALSE(orb.activeSelf());
  EXPECT_TRUE(after.activeSelf());
  seconds(1.05);
  EXPECT_FALSE(orb.activeSelf());
  EXPECT_FALSE(after.activeSelf());
}

}  // namespace
}  // namespace citywide::testing
