// Pedestrians: the AI's commands become a walking speed and a turn, a hit makes them run for
// 10 s, and the walking animation's parameters follow with their damping.
#include <gtest/gtest.h>

#include "spawner_fixture.hpp"

namespace citywide::testing {
namespace {

struct Walker {
  std::unique_ptr<Runtime> rt = std::make_unique<Runtime>();
  GameObject* o = nullptr;
  traffic::PedestrianController* p = nullptr;
  Animator* animator = nullptr;
  TrafficCarAI* ai = nullptr;
  Walker() {
    registerTrafficTemplates(*rt);
    rt->registerScene("Test", [](Scene&) {});
    rt->loadScene("Test");
    o = rt->instantiate("Walker");
    p = o->getComponent<traffic::PedestrianController>();
    animator = o->getComponent<Animator>();
    ai = o->getComponent<TrafficCarAI>();
    rt->step(kFrame);  // start: the callbacks are installed
  }
};

TEST(Pedestrian, CommandsBecomeSpeedAndDirection) {
  struct Case {
    float steering, brake, throttle;
    float speed;
  };
  for (const Case c : {Case{0, 0, 1, 1.5f}, Case{0, 0.5f, 0.3f, 0}, Case{-1, 0, 0.5f, 0.75f}}) {
    Walker w;
    ASSERT_TRUE(w.ai->onAIUpdate) << "installed at start";
    w.ai->onAIUpdate(c.steering, c.brake, c.throttle, false);
    EXPECT_FLOAT_EQ(w.p->speed, c.speed);
    EXPECT_FLOAT_EQ(w.p->direction, c.steering);
  }
}

TEST(Pedestrian, AHitMakesItRunForTenSecondsThenWalkAgain) {
  Walker w;
  w.p->IAmHit();
  w.rt->runFor(5, kFrame);
  w.p->IAmHit();  // does not extend the run
  w.ai->onAIUpdate(0, 0, 0.2f, false);
  EXPECT_FLOAT_EQ(w.p->speed, 5);
  w.rt->runFor(5.1, kFrame);
  EXPECT_FALSE(w.p->isHit);
  w.ai->onAIUpdate(0, 0, 0.2f, false);
  EXPECT_FLOAT_EQ(w.p->speed, 0.2f * 1.5f);
  // Enabled again, it walks and its health is whole.
  w.p->IAmHit();
  w.o->getComponent<Health>()->ResetMe();
  w.o->setActive(false);
  w.o->setActive(true);
  EXPECT_FALSE(w.p->isHit);
  EXPECT_FLOAT_EQ(w.p->speed, 1);
}

TEST(Pedestrian, FullSteeringTurnsFortyFiveDegreesAtTwoHundredTwentyFivePerSecond) {
  Walker w;
  w.ai->onAIUpdate(1, 0, 1, false);
  w.rt->step(kFrame);
  EXPECT_FLOAT_EQ(w.animator->getFloat("Direction"), 45);
  EXPECT_FLOAT_EQ(w.animator->getFloat("AngularSpeed"), 225);
  // Speed is damped over 0.1 s: part of the way after one frame, nearly there after a second.
  const float first = w.animator->getFloat("Speed");
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 1.5f);
  w.rt->runFor(1, kFrame);
  w.ai->onAIUpdate(1, 0, 1, false);
  EXPECT_NEAR(w.animator->getFloat("Speed"), 1.5f, 0.01f);
  // The body may not tip over.
  EXPECT_EQ(w.o->getComponent<Rigidbody>()->constraints(), kFreezeRotation);
}

TEST(Pedestrian, DampingHoldsMovesPartWayOrJumps) {
  EXPECT_FLOAT_EQ(traffic::dampedParameter(0, 10, 0, 0.1f), 10);
  EXPECT_FLOAT_EQ(traffic::dampedParameter(3, 10, 1000000, 0.1f), 3);
  const float part = traffic::dampedParameter(0, 10, 0.1f, 0.1f);
  EXPECT_NEAR(part, 10 * (1 - std::exp(-1.0f)), 1e-4f);
}

}  // namespace
}  // namespace citywide::testing
