/*
 * Checks small scene behaviours (looking, spinning, bobbing, pulsing, following) against a live
 * runtime. Each test builds its objects, lets frames or seconds of simulated time pass, and then
 * compares the resulting rotation, position, scale, alpha or parent with hand-computed values.
 * Objects whose settings must be in place at enabling are built inactive and switched on
 * afterwards. Tolerances absorb the length of the last frame.
 */
#include "camera/helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/tween.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using namespace camera;

float yaw(const Transform& t) {
  const Vec3 f = t.forward();
  return std::atan2(f.x, f.z) * 180 / 3.14159265f;
}

class HelpersTest : public RuntimeTest {};

TEST_F(HelpersTest, LookersFaceTheirTargetAndTheBillboardOnlyTurnsAboutTheVertical) {
  GameObject& target = make("Target");
  target.transform().setPosition({10, 5, 0});
  GameObject& look = make("Look");
  look.addComponent<LookAt>().target = &target.transform();
  GameObject& board = make("Board");
  board.addComponent<BilboardLook>();
  frames(1);
  board.getComponent<BilboardLook>()->target = &target.transform();
  frames(1);
  // Comparing unit vectors covers pitch as well as heading: the looker tilts up to the target's
  // height of 5, while the billboard must keep forward().y at zero.
  EXPECT_NEAR(glm::length(look.transform().forward() - glm::normalize(Vec3(10, 5, 0))), 0, 1e-4);
  EXPECT_NEAR(yaw(board.transform()), 90, 1e-3);
  EXPECT_NEAR(board.transform().forward().y, 0, 1e-5);
  // Straight above: nothing to face, the rotation stays.
  target.transform().setPosition({0, 9, 0});
  frames(1);
  EXPECT_NEAR(yaw(board.transform()), 90, 1e-3);
}

TEST_F(HelpersTest, TheSmoothLookerTurnsGraduallyAndStopsForGoodOnceSwitchedOff) {
  GameObject& target = make("Target");
  target.transform().setPosition({10, 0, 0});
  GameObject& o = make("Look");
  auto& look = o.addComponent<LookAtSmoth>();
  frames(1);
  look.lookTarget = &target.transform();
  frames(1);
  const float early = yaw(o.transform());
  // One frame must cover part of the 90 degree turn but less than half of it, which rules out
  // snapping.
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 45);
  seconds(2);
  EXPECT_NEAR(yaw(o.transform()), 90, 1);
  o.setActive(false);
  frames(2);
  o.setActive(true);
  // The target jumps to the opposite side, where a looker that was still working would end near
  // -90. Staying at 90 shows that switching the object back on does not resume the turning.
  target.transform().setPosition({-10, 0, 0});
  seconds(2);
  EXPECT_TRUE(look.stopped());
  EXPECT_NEAR(yaw(o.transform()), 90, 1);
}

TEST_F(HelpersTest, SpinnersTurnAtTheirSpeed) {
  GameObject& a = make("Rotate");
  a.addComponent<Rotate>().speed = 30;
  GameObject& b = make("Wheel");
  b.addComponent<rotationobject>();
  seconds(1);
  EXPECT_NEAR(a.transform().localEulerAngles().y, 30, 0.6);
  // Euler angles may be reported as 340 instead of -20, so remainder folds the value into -180 to
  // 180 first.
  EXPECT_NEAR(std::remainder(b.transform().localEulerAngles().z, 360.0f), -20, 0.6);
}

TEST_F(HelpersTest, LoopingTweensRestartFromWhereTheyAreAndTheScalerSnapsBack) {
  GameObject& bob = make("Bob");
  bob.setActive(false);  // configured before it is enabled, as a scene is
  auto& up = bob.addComponent<MUpDownAnimation>();
  up.yValue = 2;
  up.tTime = 1;
  bob.setActive(true);
  GameObject& pulse = make("Pulse");
  pulse.addComponent<ScaleAnimation>();
  seconds(0.5);
  const float y = bob.transform().localPosition().y;
  // Half of the one second climb to 2 gives about 1.
  EXPECT_NEAR(y, 1, 0.1);
  EXPECT_GT(pulse.transform().localScale().x, 1);
  bob.setActive(false);
  pulse.setActive(false);
  // No frame runs after the switch-off, so the scale must be reset by the disabling itself.
  EXPECT_EQ(pulse.transform().localScale(), Vec3(1));
  seconds(1);
  EXPECT_EQ(bob.transform().localPosition().y, y);  // cancelled
  bob.setActive(true);
  seconds(0.25);
  EXPECT_GT(bob.transform().localPosition().y, y);
  EXPECT_LT(bob.transform().localPosition().y, 2);
  // Ping-pong: back down after reaching the top.
  seconds(1.5);
  EXPECT_LT(bob.transform().localPosition().y, 2);
}

TEST_F(HelpersTest, TheAlphaPulsesAndRootMotionIsOffOnlyInItsState) {
  GameObject& panel = make("Panel");
  panel.addComponent<RectTransform>();
  auto& group = panel.addComponent<CanvasGroup>();
  group.setAlpha(0);
  GameObject& o = make("Fader");
  o.setActive(false);
  o.addComponent<MAlphaAnimation>().rect = panel.getComponent<RectTransform>();
  o.setActive(true);
  seconds(0.5);
  EXPECT_NEAR(group.alpha(), 0.5, 0.05);
  seconds(0.5);
  EXPECT_NEAR(group.alpha(), 1, 0.05);
  // The fade takes one second each way, so 1.5 seconds in it is halfway back down.
  seconds(0.5);
  EXPECT_NEAR(group.alpha(), 0.5, 0.05);

  GameObject& c = make("Character");
  auto& animator = c.addComponent<Animator>();
  animator.applyRootMotion = true;
  auto& hook = c.addComponent<RootMotionOff>();
  hook.OnStateEnter(animator);
  EXPECT_FALSE(animator.applyRootMotion);
  hook.OnStateExit(animator);
  EXPECT_TRUE(animator.applyRootMotion);
}

TEST_F(HelpersTest, FollowPlayerJoinsThePlayersParentTwoSecondsAfterItIsEnabled) {
  GameObject& rig = make("Rig");
  rig.transform().setPosition({5, 0, 5});
  GameObject& player = make("Hero", &rig.transform());
  player.transform().setLocalPosition({1, 0, 0});
  GameObject& o = make("Follower");
  o.transform().setPosition({-3, 2, 7});
  auto& f = o.addComponent<FollowPlayer>();
  f.playerObjectName = "Rig/Hero";
  // 1.9 and 2.1 seconds bracket the two second delay.
  seconds(1.9);
  EXPECT_EQ(o.transform().parent(), nullptr);
  seconds(0.2);
  EXPECT_EQ(o.transform().parent(), &rig.transform());
  // The follower lands on the rig's origin, not on the hero's local offset of (1, 0, 0).
  EXPECT_EQ(o.transform().localPosition(), Vec3(0));
  EXPECT_EQ(f.Player.get(), &player);
}

}  // namespace
}  // namespace citywide::testing
