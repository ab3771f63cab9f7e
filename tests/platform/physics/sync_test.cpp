// Transform sync visits only what moved: a thousand standing colliders cost nothing, a moved
// one (or one whose parent moved) is found at its new place, a destroyed one is skipped.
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

}  // namespace
}  // namespace citywide::testing
