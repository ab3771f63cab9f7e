// Rockets: one that hits nothing goes back to its pool after 1.5 s, one that hits something at
// once, leaving its hit effect, killing what its tag marks and pushing the bodies around; the
// launcher's aim assist locks below 30 degrees only and then fires past the crosshair; the tank
// cannon aims at its four target tags only.
#include "powers/rockets.hpp"

#include <gtest/gtest.h>

#include "platform/runtime/map_kind.hpp"
#include "powers/gadgets_fixture.hpp"

namespace citywide::testing {
namespace {

class RocketsTest : public GadgetTest {
 protected:
  // Up in the air above the spawn square, clear of everything.
  Vec3 sky() const { return playerAt() + Vec3(0, 30, 0); }
  // A flying rocket is an active root object, while a pooled one hangs under its pool and is not
  // found here, so nullptr means none is in flight. With several in flight the first root found
  // wins.
  GameObject* rocketInFlight() {
    for (GameObject* root : rt->activeScene()->rootObjects())
      if (root->name() == std::string(powers::kRocketTemplate) + "(Clone)" &&
          root->activeInHierarchy())
        return root;
    return nullptr;
  }
  // No rigidbody is added, so the box stays where it is put unless the caller adds one. The
  // default layer 0 keeps it out of the aim-assist masks, which take layer 28 only.
  GameObject& box(const char* name, const Vec3& at, const Vec3& size, int layer = 0) {
    GameObject& o = rt->activeScene()->createObject(name);
    o.setLayer(layer);
    o.transform().setPosition(at);
    o.addComponent<BoxCollider>().setSize(size);
    return o;
  }
};

TEST_F(RocketsTest, ARocketThatHitsNothingIsBackInItsPoolAfterItsTime) {
  powers::launchRocket(*rt, sky(), lookRotation(kUp), nullptr);
  frames(1);
  GameObject* rocket = rocketInFlight();
  ASSERT_NE(rocket, nullptr);
  EXPECT_EQ(rocket->getComponent<MapKind>()->kind, core::kinds::rocket);
  EXPECT_EQ(gc->muzzleEffectObjectPool->childCount(), 0u);
  seconds(0.25);
  EXPECT_EQ(gc->muzzleEffectObjectPool->childCount(), 1u) << "the flash goes back after 0.2 s";
  // 0.25 s and 1.1 s make 1.35 s in flight, about 135 m at 100 m/s, so the 120 m asked for below
  // leaves slack for frame timing.
  seconds(1.1);
  EXPECT_EQ(rocketInFlight(), rocket) << "still flying at 1.35 s";
  EXPECT_GT(rocket->transform().position().y, sky().y + 120);
  seconds(0.2);
  EXPECT_EQ(rocketInFlight(), nullptr);
  EXPECT_EQ(rocket->transform().parent(), gc->redRocketObjectPool.get());
  EXPECT_EQ(gc->hitEffectObjectPool->childCount(), 0u) << "no hit, no hit effect";

  // The next launch takes it from the pool rather than making another.
  powers::launchRocket(*rt, sky(), lookRotation(kUp), nullptr);
  frames(1);
  EXPECT_EQ(rocketInFlight(), rocket);
  EXPECT_EQ(gc->redRocketObjectPool->childCount(), 0u);
}

// What a rocket does to what it hits, by its tag.
struct TargetCase {
  const char* tag;
  bool killed;
};

class RocketTargetTest : public RocketsTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(RocketTargetTest, HitReturnsAtOnceWithAHitEffectAndKillsByTag) {
  const Vec3 from = sky();
  // The centre is 10 m ahead and the box 0.3 m deep, so the rocket meets its near face at 9.85 m,
  // where the hit effect is expected below.
  GameObject& target = box("Target", from + Vec3(0, 0, 10), {2, 2, 0.3f});
  target.setTag(GetParam().tag);
  Health& health = target.addComponent<Health>();
  // A loose crate beside the target, inside the blast.
  GameObject& crate = box("Crate", from + Vec3(2.5f, 0, 9), {0.5f, 0.5f, 0.5f});
  Rigidbody& crateBody = crate.addComponent<Rigidbody>();
  // Without gravity the crate hangs beside the target until the blast. It sits 2.5 m towards +x,
  // so a push away from the hit gives it a positive x velocity.
  crateBody.setUseGravity(false);
  crateBody.setMass(20);
  powers::launchRocket(*rt, from, identityRotation(), nullptr);
  seconds(0.15);  // 10 m at 100 m/s
  EXPECT_EQ(rocketInFlight(), nullptr) << "spent on the hit, not flown on";
  ASSERT_EQ(gc->redRocketObjectPool->childCount(), 1u);
  GameObject* effect = nullptr;
  for (GameObject* root : rt->activeScene()->rootObjects())
    if (root->name() == std::string(powers::kRocketHitTemplate) + "(Clone)") effect = root;
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->activeSelf());
  EXPECT_EQ(effect->getComponent<MapKind>()->kind, core::kinds::explosion);
  EXPECT_NEAR(effect->transform().position().z, from.z + 10 - 0.15f, 0.4f);
  // The tag decides the death alone: untagged and prop targets get the same rocket return, effect
  // and blast.
  EXPECT_EQ(health.isDead(), GetParam().killed);
  EXPECT_GT(crateBody.velocity().x, 1) << "the blast pushes the crate away";
  seconds(1.1);
  EXPECT_FALSE(effect->activeSelf());
  EXPECT_EQ(effect->transform().parent(), gc->hitEffectObjectPool.get());
}

// The tag also becomes the test's name, so a new one must be unique in the list and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tags, RocketTargetTest,
    ::testing::Values(TargetCase{"Pedestrain", true}, TargetCase{"FemalePedestrain", true},
                      TargetCase{"Enemy", true}, TargetCase{"TrafficCar", true},
                      TargetCase{"Player", true}, TargetCase{"Untagged", false},
                      TargetCase{"prop", false}),
    [](const auto& info) { return std::string(info.param.tag); });

// A launcher of its own, aiming from `origin` along +z; targets on layer 28 only.
class AimAssistTest : public RocketsTest {
 protected:
  static constexpr int kTargetLayer = 28;
  // The first frame runs once origin, fire point, crosshair and mask are set and before a target
  // exists, so each test begins unlocked.
  AimAssistTest() {
    GameObject& o = rt->activeScene()->createObject("Launcher");
    o.transform().setPosition(sky());
    origin = &child(o, "Origin");
    fire = &child(o, "FirePoint");
    gc->firePoint = fire;
    launcher = &o.addComponent<powers::FireRocket>();
    launcher->orgionalFireRotation = origin;
    launcher->crossHair = gc->crossHair;
    launcher->ignoreMask = 1u << kTargetLayer;
    marker = &gc->enemyIdicator->gameObject();
    frames(1);
  }
  Transform& child(GameObject& parent, const char* name) {
    return rt->activeScene()->createObject(name, &parent.transform()).transform();
  }
  // A 3 m wide target 5 m ahead whose centre is `degrees` off the aim: the sweep meets it
  // either side of 30 degrees.
  GameObject& targetAt(float degrees) {
    // At 31 degrees the centre is 3.00 m aside and the box spans 1.50 to 4.50 m; at 29 degrees it
    // is 2.77 m and 1.27 to 4.27 m. The two boxes overlap widely, so it is the angle to the centre
    // that crosses the limit.
    const float rad = glm::radians(degrees);
    const Vec3 at = origin->position() + Vec3(5 * std::tan(rad), 0, 5);
    if (!target) target = &box("Enemy", at, {3, 1, 1}, kTargetLayer);
    target->transform().setPosition(at);
    return *target;
  }
  float aimError() const {  // degrees between the fire point's aim and the raised target
    // The launcher aims above the target's centre by gc->threshold, so measuring against the bare
    // centre would show an error even on a good lock.
    const Vec3 want = target->transform().position() + kUp * gc->threshold - fire->position();
    return angle(fire->forward(), want);
  }
  Transform* origin = nullptr;
  Transform* fire = nullptr;
  powers::FireRocket* launcher = nullptr;
  GameObject* marker = nullptr;
  GameObject* target = nullptr;
};

TEST_F(AimAssistTest, LocksBelowThirtyDegreesAndKeepsTheLastStateAbove) {
  // With no lock yet, 31 degrees must not create one; the same angle after the lock at 29 must not
  // drop it. The test depends on this order of steps.
  targetAt(31);
  frames(1);
  EXPECT_FALSE(launcher->locked());
  EXPECT_FALSE(marker->activeSelf());
  EXPECT_NEAR(angle(fire->forward(), kForward), 0, 1e-3f) << "not turned";
  targetAt(29);
  frames(1);
  EXPECT_TRUE(launcher->locked());
  EXPECT_TRUE(marker->activeSelf());
  EXPECT_LT(aimError(), 0.1f);
  const Quat lockedAim = fire->rotation();
  targetAt(31);
  frames(1);
  EXPECT_TRUE(launcher->locked()) << "at 31 degrees the lock stays as it was";
  EXPECT_TRUE(marker->activeSelf());
  // Exact equality holds because the fire point is not touched at all, neither turned to the
  // target's new place nor reset.
  EXPECT_EQ(fire->rotation(), lockedAim);
  // Behind the origin the sweep finds nothing, and that, unlike too wide an angle, ends the lock.
  target->transform().setPosition(origin->position() + Vec3(0, 0, -20));  // nothing ahead
  frames(1);
  EXPECT_FALSE(launcher->locked());
  EXPECT_FALSE(marker->activeSelf());
}

TEST_F(AimAssistTest, FireWithALockGoesAlongTheLockNotTheCrosshair) {
  targetAt(20);
  frames(1);
  ASSERT_TRUE(launcher->locked());
  const Vec3 aim = fire->forward();
  launcher->Fire();
  frames(1);
  GameObject* rocket = rocketInFlight();
  ASSERT_NE(rocket, nullptr);
  EXPECT_LT(angle(rocket->transform().forward(), aim), 0.01f);
}

struct TankCase {
  const char* tag;
  bool aims;
};

class TankTest : public AimAssistTest, public ::testing::WithParamInterface<TankCase> {};

TEST_P(TankTest, AimsAtItsFourTargetTagsOnly) {
  GameObject& o = rt->activeScene()->createObject("Tank");
  o.transform().setPosition(sky());
  Transform& aimFrom = child(o, "Origin");
  Transform& turret = child(o, "FireRotation");
  // The launcher has its origin set on the component, but the cannon takes origin and turret from
  // the game controller, so both are in place before it is added.
  gc->orgionalFireRotation = &aimFrom;
  gc->fireRotation = &turret;
  // Turned 45 degrees off first, so that the tags it ignores show a turret brought back to forward
  // and not one that was left alone.
  turret.setRotation(euler(0, 45, 0));
  auto& tank = o.addComponent<powers::FireTankRocket>();
  tank.ignoreMask = 1u << kTargetLayer;
  // The angle is the same for each tag, 10 degrees or 0.88 m aside, so the tag alone decides the
  // outcome.
  targetAt(10).setTag(GetParam().tag);
  frames(1);
  const Vec3 want =
      target->transform().position() + kUp * powers::kTankAimRaise - turret.position();
  if (GetParam().aims) {
    EXPECT_LT(angle(turret.forward(), want), 0.1f);
    EXPECT_TRUE(marker->activeSelf());
  } else {
    EXPECT_LT(angle(turret.forward(), kForward), 1e-3f) << "back to the cannon's own aim";
    EXPECT_FALSE(marker->activeSelf());
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, TankTest,
                         ::testing::Values(TankCase{"TrafficCar", true},
                                           TankCase{"Pedestrain", true},
                                           TankCase{"FemalePedestrain", true},
                                           TankCase{"Enemy", true}, TankCase{"Untagged", false},
                                           TankCase{"Player", false}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST_F(RocketsTest, SniperRifleHidesBelowTwentyFiveDegreesOfView) {
  // The character package's camera controller and its camera.
  GameObject& camObject = rt->activeScene()->createObject("CameraController");
  Camera* cam = &camObject.addComponent<Camera>();
  camObject.addComponent<CameraController>();
  GameObject& rifle = rt->activeScene()->createObject("Rifle");
  GameObject& mesh = rt->activeScene()->createObject("Mesh", &rifle.transform());
  auto& scope = rifle.addComponent<powers::MSniperRifle>();
  scope.sniperRenderer = &mesh;
  EXPECT_TRUE(CameraController::isSniperActive(*rt));
  EXPECT_EQ(logs.countContaining("Sniper Active", log::Level::Info), 1);
  cam->fieldOfView = 20;
  frames(1);
  EXPECT_FALSE(mesh.activeSelf());
  // Coming from 20 the mesh is already hidden, so this shows that reaching the limit does not
  // bring it back; 60 then does.
  cam->fieldOfView = 25;
  frames(1);
  EXPECT_FALSE(mesh.activeSelf()) << "at 25 exactly it stays as it is";
  cam->fieldOfView = 60;
  frames(1);
  EXPECT_TRUE(mesh.activeSelf());
  // Disabling the rifle must clear the flag its creation set, or the camera controller would go on
  // reporting a sniper rifle.
  rifle.setActive(false);
  EXPECT_FALSE(CameraController::isSniperActive(*rt));
}

}  // namespace
}  // namespace citywide::testing
