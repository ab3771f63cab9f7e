// Transform sync visits only what moved: a thousand standing colliders cost nothing, a moved
// one (or one whose parent moved) is found at its new place, a destroyed one is skipped; a
// standing kinematic body is seen as it is after every kind of change.
#include <gtest/gtest.h>

#include "platform/physics/physics.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

class PhysicsSync : public RuntimeTest {
 protected:
  PhysicsWorld& world() { return rt->system<PhysicsWorld>(); }
  GameObject& box(const Vec3& at, Transform* parent = nullptr) {
    GameObject& o = make("Box", parent);
    o.transform().setPosition(at);
    o.addComponent<BoxCollider>().setSize({1, 1, 1});
    return o;
  }
  bool hitAt(const Vec3& at) {
    const auto hit = world().raycast(at + Vec3{0, 10, 0}, {0, -1, 0}, 20);
    return hit && glm::distance(hit->point, at + Vec3{0, 0.5f, 0}) < 0.01f;
  }
};

TEST_F(PhysicsSync, OnlyMovedTransformsAreVisitedAndFoundWhereTheyMoved) {
  for (int i = 0; i < 1000; ++i)
    box({static_cast<float>(i % 40) * 3, 0, static_cast<float>(i / 40) * 3});
  frames(1);
  world().raycast({0, 10, 0}, {0, -1, 0}, 20);
  EXPECT_EQ(world().lastSyncCount(), 0u) << "nothing moved since the build";

  GameObject& parent = make("Parent");
  GameObject& child = box({500, 0, 0}, &parent.transform());
  GameObject& lone = box({600, 0, 0});
  frames(1);
  parent.transform().setPosition({0, 0, 500});  // the child moves with it
  lone.transform().setPosition({700, 0, 0});
  lone.transform().setPosition({710, 0, 0});  // twice: visited once
  EXPECT_TRUE(hitAt({500, 0, 500}));
  EXPECT_EQ(world().lastSyncCount(), 2u);
  EXPECT_TRUE(hitAt({710, 0, 0}));
  EXPECT_FALSE(hitAt({600, 0, 0}));

  // Moved, then destroyed before any sync: the queued entry is skipped.
  child.transform().setPosition({900, 0, 900});
  rt->destroy(child);
  EXPECT_FALSE(hitAt({900, 0, 900}));
  EXPECT_FALSE(hitAt({500, 0, 500}));
}

// A kinematic body's bounds and speeds are worked out again only after it moves; each kind of
// change, made between steps with no query in between, must still reach the next step.
TEST_F(PhysicsSync, AStandingKinematicBodyIsSeenAsItIsAfterEachKindOfChange) {
  GameObject& mover = make("Mover");
  auto& body = mover.addComponent<Rigidbody>();
  body.setKinematic(true);
  GameObject& part = box({0, 0, 0}, &mover.transform());
  auto step = [&] { rt->step(0.02); };
  for (int i = 0; i < 3; ++i) step();

  mover.transform().setPosition({0, 0, 1});
  step();
  EXPECT_NEAR(body.velocity().z, 50, 1e-2) << "the speed of the move";
  step();
  EXPECT_EQ(body.velocity(), Vec3(0, 0, 0)) << "standing again";
  mover.transform().setPosition({0, 0, 1});  // set where it stands: no move
  step();
  EXPECT_EQ(body.velocity(), Vec3(0, 0, 0));
  mover.transform().setPosition({0, 0, 3});
  step();
  EXPECT_NEAR(body.velocity().z, 100, 1e-2) << "moving after standing";
  step();
  EXPECT_TRUE(hitAt({0, 0, 3}));

  // The part moves within the standing body, then grows; a step passes before each query.
  part.transform().setLocalPosition({5, 0, 0});
  step();
  EXPECT_TRUE(hitAt({5, 0, 3}));
  EXPECT_FALSE(hitAt({0, 0, 3}));
  part.getComponent<BoxCollider>()->setSize({1, 3, 1});
  step();
  const auto top = world().raycast({5, 10, 3}, {0, -1, 0}, 20);
  ASSERT_TRUE(top);
  EXPECT_NEAR(top->point.y, 1.5f, 1e-3);

  // A ball dropped on it after it has stood for a while lands on its new shape.
  for (int i = 0; i < 10; ++i) step();
  GameObject& ball = make("Ball");
  ball.transform().setPosition({5, 4, 3});
  ball.addComponent<SphereCollider>().setRadius(0.5f);
  ball.addComponent<Rigidbody>();
  for (int i = 0; i < 100; ++i) step();
  EXPECT_NEAR(ball.transform().position().y, 2, 0.05) << "resting on top, 1.5 + its radius";
}

}  // namespace
}  // namespace citywide::testing
