// Physics: queries with masks and triggers, transform sync, trigger and contact callbacks,
// rigid bodies.
#include "platform/physics/physics.hpp"

#include <LinearMath/btAlignedAllocator.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/block_pools.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// Writes every physics callback its object receives as "enter:Other", "exit:Other",
// "hit:Other", "unhit:Other".
class Recorder : public Component {
 public:
  std::vector<std::string> events;
  std::vector<Collision> hits;
  std::function<void(Collider&)> onEnter;  // runs inside the enter callback

 protected:
  void onTriggerEntered(Collider& other) override {
    events.push_back("enter:" + other.gameObject().name());
    if (onEnter) onEnter(other);
  }
  void onTriggerExited(Collider& other) override {
    events.push_back("exit:" + other.gameObject().name());
  }
  void onCollisionEntered(const Collision& c) override {
    events.push_back("hit:" + c.gameObject().name());
    hits.push_back(c);
  }
  void onCollisionExited(const Collision& c) override {
    events.push_back("unhit:" + c.gameObject().name());
  }
};

class PhysicsTest : public RuntimeTest {
 protected:
  PhysicsWorld& world() { return rt->system<PhysicsWorld>(); }

  BoxCollider& box(const std::string& name, const Vec3& pos, const Vec3& size = {1, 1, 1},
                   int layer = 0, bool trigger = false) {
    GameObject& o = make(name);
    o.setLayer(layer);
    o.transform().setPosition(pos);
    auto& c = o.addComponent<BoxCollider>();
    c.setSize(size);
    c.setTrigger(trigger);
    return c;
  }
  // A body with a sphere collider.
  Rigidbody& ball(const std::string& name, const Vec3& pos, float radius = 0.5f,
                  bool kinematic = false) {
    GameObject& o = make(name);
    o.transform().setPosition(pos);
    o.addComponent<SphereCollider>().setRadius(radius);
    auto& rb = o.addComponent<Rigidbody>();
    rb.setKinematic(kinematic);
    return rb;
  }
  static std::vector<std::string> names(const std::vector<Collider*>& cs) {
    std::vector<std::string> out;
    for (Collider* c : cs) out.push_back(c->gameObject().name());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// --- queries ------------------------------------------------------------------------------

// Along +z: a trigger at 3 (layer 0), a wall at 5 (layer 0), a wall at 10 (layer 8).
class QueryTest : public PhysicsTest {
 protected:
  QueryTest() {
    box("Trigger", {0, 0, 3}, {2, 2, 1}, 0, true);
    box("Near", {0, 0, 5}, {2, 2, 1}, 0);
    box("Far", {0, 0, 10}, {2, 2, 1}, 8);
  }
};

TEST_F(QueryTest, RaycastHonoursLayerMaskAndTriggers) {
  struct Case {
    uint32_t mask;
    QueryTriggers triggers;
    const char* hit;  // null: nothing
    float distance;
  };
  const Case cases[] = {
      {kAllLayers, QueryTriggers::Collide, "Trigger", 2.5f},
      {kAllLayers, QueryTriggers::Ignore, "Near", 4.5f},
      {1u << 8, QueryTriggers::Collide, "Far", 9.5f},
      {~((1u << 0) | (1u << 8)), QueryTriggers::Collide, nullptr, 0},
      {0, QueryTriggers::Collide, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << c.mask);
    auto hit = world().raycast({0, 0, 0}, {0, 0, 1}, 100, c.mask, c.triggers);
    if (!c.hit) {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->gameObject().name(), c.hit);
    EXPECT_NEAR(hit->distance, c.distance, 1e-3);
    EXPECT_NEAR(hit->point.z, c.distance, 1e-3);
    EXPECT_NEAR(hit->normal.z, -1, 1e-3);
  }
  // A layer change applies to the next query.
  scene().find("Far")->setLayer(9);
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, 1}, 100, 1u << 8));
  EXPECT_TRUE(world().raycast({0, 0, 0}, {0, 0, 1}, 100, 1u << 9));
}

TEST_F(QueryTest, NearestHitVersusAllHits) {
  const auto all = world().raycastAll({0, 0, 0}, {0, 0, 2}, 100);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].collider->gameObject().name(), "Trigger");
  EXPECT_EQ(all[1].collider->gameObject().name(), "Near");
  EXPECT_EQ(all[2].collider->gameObject().name(), "Far");
  EXPECT_NEAR(all[2].distance, 9.5f, 1e-3);  // the direction's length does not scale distances

  EXPECT_EQ(world().raycastAll({0, 0, 0}, {0, 0, 1}, 100, kAllLayers, QueryTriggers::Ignore).size(),
            2u);
  EXPECT_EQ(world().raycastAll({0, 0, 0}, {0, 0, 1}, 6).size(), 2u);  // max distance
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, 1}, 2));             // short of the trigger
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, 0}, 100));           // no direction
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, -1}, 100));          // behind

  // Linecast: the first collider between two points, nothing when it stops short.
  auto line = world().linecast({0, 0, 0}, {0, 0, 20}, kAllLayers, QueryTriggers::Ignore);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->collider->gameObject().name(), "Near");
  EXPECT_FALSE(world().linecast({0, 0, 0}, {0, 0, 4}, kAllLayers, QueryTriggers::Ignore));

  // Sphere-cast: a 0.5 m sphere meets the wall face at 4.5 after 4 m.
  auto sweep =
      world().sphereCast({0, 0, 0}, 0.5f, {0, 0, 1}, 100, kAllLayers, QueryTriggers::Ignore);
  ASSERT_TRUE(sweep);
  EXPECT_EQ(sweep->collider->gameObject().name(), "Near");
  EXPECT_NEAR(sweep->distance, 4.0f, 0.05f);
  EXPECT_NEAR(sweep->point.z, 4.5f, 0.05f);
  EXPECT_NEAR(sweep->normal.z, -1, 1e-2);
  // A sphere passing beside the wall's edge touches it; a ray there does not.
  EXPECT_TRUE(
      world().sphereCast({1.3f, 0, 0}, 0.5f, {0, 0, 1}, 100, 1u << 0, QueryTriggers::Ignore));
  EXPECT_FALSE(world().raycast({1.3f, 0, 0}, {0, 0, 1}, 100, 1u << 0, QueryTriggers::Ignore));
}

TEST_F(QueryTest, OverlapSphereReturnsEachTouchingColliderOnce) {
  struct Case {
    Vec3 center;
    float radius;
    uint32_t mask;
    QueryTriggers triggers;
    std::vector<std::string> found;  // sorted: the query's own order is not promised
  };
  const Case cases[] = {
      {{0, 0, 4}, 1.0f, kAllLayers, QueryTriggers::Collide, {"Near", "Trigger"}},
      {{0, 0, 4}, 1.0f, kAllLayers, QueryTriggers::Ignore, {"Near"}},
      {{0, 0, 4}, 0.4f, kAllLayers, QueryTriggers::Collide, {}},  // between the two
      {{0, 0, 6}, 10.0f, kAllLayers, QueryTriggers::Collide, {"Far", "Near", "Trigger"}},
      {{0, 0, 6}, 10.0f, 1u << 8, QueryTriggers::Collide, {"Far"}},
      {{0, 2.4f, 5}, 1.0f, kAllLayers, QueryTriggers::Collide, {}},  // above the top face
      {{0, 1.9f, 5}, 1.0f, kAllLayers, QueryTriggers::Collide, {"Near"}},
  };
  std::vector<Collider*> out{nullptr, nullptr};  // filled, not appended to
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " at z " << c.center.z);
    world().overlapSphere(c.center, c.radius, out, c.mask, c.triggers);
    EXPECT_EQ(names(out), c.found);
    EXPECT_EQ(names(world().overlapSphere(c.center, c.radius, c.mask, c.triggers)), c.found);
  }
}

TEST_F(QueryTest, RaycastIgnoringPassesThroughOnesOwnBodyOnly) {
  // A character at z = 1 with a body and a raised rifle on a child, both in the ray's way.
  GameObject& me = make("Me");
  me.transform().setPosition({0, 0, 1});
  me.addComponent<BoxCollider>().setSize({1, 1, 1});
  GameObject& rifle = make("Rifle", &me.transform());
  rifle.transform().setLocalPosition({0, 0, 1.2f});
  rifle.addComponent<BoxCollider>().setSize({0.2f, 0.2f, 1});
  const auto past = world().raycastIgnoring(me.transform(), {0, 0, 0}, {0, 0, 1}, 100, kAllLayers,
                                            QueryTriggers::Ignore);
  ASSERT_TRUE(past);
  EXPECT_EQ(past->collider->gameObject().name(), "Near");
  EXPECT_NEAR(past->distance, 4.5f, 1e-3f);  // from the ray's origin, not from past the body
  // Ignoring someone else stops at me.
  const auto mine =
      world().raycastIgnoring(scene().find("Far")->transform(), {0, 0, 0}, {0, 0, 1}, 100);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->collider->gameObject().name(), "Me");
}

// The nearest hit is found through a crowd whose broadphase bounds, stretched ahead of each
// unit as it moves, lie across the ray: beside it, beyond the hit, a body falling onto it.
TEST_F(PhysicsTest, TheNearestHitIsFoundThroughACrowdAlongTheRay) {
  std::vector<Rigidbody*> crowd;
  for (int i = 0; i < 40; ++i) {
    crowd.push_back(&ball("Crowd", {static_cast<float>(i), 0, 3}, 0.4f, true));
  }
  for (int step = 0; step < 5; ++step) {  // each closes on the ray by 0.5 m a step
    for (Rigidbody* b : crowd) b->transform().translate({0, 0, -0.5f});
    rt->step(0.02);
  }
  for (Rigidbody* b : crowd) b->transform().translate({0, 0, 0.45f});  // back off: z = 0.95
  box("Near", {30, 0, 0});
  box("Far", {38, 0, 0});
  struct Case {
    Vec3 from;
    const char* name;
    float distance;
  };
  const Case cases[] = {
      {{-1, 0, 0}, "Near", 30.5f},  // past the crowd, 0.55 m beside the ray
      {{-1, 0, 0.555f}, "Crowd", 1 - std::sqrt(0.4f * 0.4f - 0.395f * 0.395f)},  // grazing
      {{-1, 0, 0.3f}, "Near", 30.5f},  // through the crowd's stretched bounds
  };
  for (const Case& k : cases) {
    const auto hit = world().raycast(k.from, {1, 0, 0}, 100);
    ASSERT_TRUE(hit) << k.name;
    EXPECT_EQ(hit->collider->gameObject().name(), k.name);
    EXPECT_NEAR(hit->distance, k.distance, 0.01f) << k.name;
  }
  scene().find("Near")->transform().setPosition({30, 5, 0});
  const auto far = world().raycast({-1, 0, 0}, {1, 0, 0}, 100);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->collider->gameObject().name(), "Far");

  // A ball falling fast: the step has moved it since the broadphase last took its bounds.
  Rigidbody& falling = ball("Falling", {34, 30, 0});
  falling.setVelocity({0, -20, 0});
  for (int i = 0; i < 10; ++i) rt->step(0.02);
  const Vec3 c = falling.transform().position();
  const auto low = world().raycast({c.x - 5, c.y - 0.45f, 0}, {1, 0, 0}, 100);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->collider->gameObject().name(), "Falling");
}

// Bodies' capsule parts, one on a raised child, one lying turned: rays that graze them hit where
// the surface is, rays a few centimetres clear pass on to the wall behind.
TEST_F(PhysicsTest, RaysGrazeOrPassBodiesCapsulePartsWhereTheyStand) {
  GameObject& upright = make("Upright");
  upright.transform().setPosition({0, 0, 5});
  GameObject& part = make("UprightPart", &upright.transform());
  part.transform().setLocalPosition({0, 0.9f, 0});
  auto& tall = part.addComponent<CapsuleCollider>();
  tall.setRadius(0.4f);
  tall.setHeight(1.8f);  // its axis from y 0.5 to 1.3
  upright.addComponent<Rigidbody>().setKinematic(true);
  GameObject& lying = make("Lying");
  lying.transform().setPosition({0, 0, 10});
  lying.transform().setRotation(euler({0, 90, 0}));
  auto& flat = lying.addComponent<CapsuleCollider>();
  flat.setDirection(CapsuleCollider::Z);  // turned onto x: its axis from x -1.2 to 1.2
  flat.setRadius(0.3f);
  flat.setHeight(3);
  lying.addComponent<Rigidbody>().setKinematic(true);
  box("Back", {0, 0, 20}, {10, 10, 1});
  rt->step(0.02);
  struct Case {
    Vec3 from;
    const char* name;
    float distance;
  };
  const Case cases[] = {
      {{0.39f, 1, 0}, "UprightPart", 5 - std::sqrt(0.4f * 0.4f - 0.39f * 0.39f)},
      {{0.42f, 1, 0}, "Back", 19.5f},
      {{0.5f, 0.29f, 0}, "Lying", 10 - std::sqrt(0.3f * 0.3f - 0.29f * 0.29f)},
      {{0.5f, 0.32f, 0}, "Back", 19.5f},
      {{1.3f, 0.2f, 0}, "Lying", 10 - std::sqrt(0.09f - 0.05f)},  // the end's cap
      {{1.4f, 0.29f, 0}, "Back", 19.5f},                          // beyond it
      // Starting inside a part (a shooter's eyes inside a neighbour in a crowd), deep or just
      // within its surface: it is not hit, what lies beyond is.
      {{0, 0.2f, 5}, "Lying", 5 - std::sqrt(0.09f - 0.04f)},
      {{0.385f, 1, 5}, "Back", 14.5f},
      {{0.395f, 1, 5}, "Back", 14.5f},
      {{0, 0, 10}, "Back", 9.5f},
      {{0, 0.295f, 10}, "Back", 9.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "from x " << k.from.x << " y " << k.from.y);
    const auto hit = world().raycast(k.from, {0, 0, 1}, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->gameObject().name(), k.name);
    EXPECT_NEAR(hit->distance, k.distance, 0.02f);
  }
}

TEST_F(PhysicsTest, OverlapHitsCarryTheCentreOfEachShape) {
  // A box with its centre offset in a turned object, and a body of two parts (the second on a
  // child, offset again): each hit is where its own shape is, once per collider.
  BoxCollider& offset = box("Offset", {10, 0, 0});
  offset.setCenter({0, 0, 2});
  offset.transform().setEulerAngles({0, 90, 0});  // the centre's +z turns to +x
  Rigidbody& body = ball("Body", {0, 0, 10}, 0.5f, true);
  GameObject& part = make("Part", &body.transform());
  part.transform().setLocalPosition({0, 0, 2});
  part.addComponent<SphereCollider>().setCenter({1, 0, 0});

  std::vector<OverlapHit> hits;
  world().overlapSphere({5, 0, 5}, 20, hits);
  std::vector<Collider*> colliders;
  world().overlapSphere({5, 0, 5}, 20, colliders);
  ASSERT_EQ(hits.size(), 3u);
  ASSERT_EQ(colliders.size(), 3u);
  for (const OverlapHit& h : hits) {
    SCOPED_TRACE(h.collider->gameObject().name());
    EXPECT_NE(std::find(colliders.begin(), colliders.end(), h.collider), colliders.end());
    const Vec3 want = h.collider->transform().transformPoint(h.collider->center());
    EXPECT_NEAR(glm::distance(h.position, want), 0, 1e-4f);
  }
  EXPECT_NEAR(glm::distance(offset.transform().transformPoint(offset.center()), {12, 0, 0}), 0,
              1e-4f);
}

TEST_F(PhysicsTest, QueriesSeeTransformsMovedByGameCode) {
  BoxCollider& wall = box("Wall", {0, 0, 5});
  ASSERT_TRUE(world().raycast({0, 0, 0}, {0, 0, 1}));
  wall.transform().setPosition({0, 0, -5});  // no step in between
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, 1}));
  EXPECT_TRUE(world().raycast({0, 0, 0}, {0, 0, -1}));

  // Parents, scale, centre and size changes apply too.
  GameObject& holder = make("Holder");
  wall.transform().setParent(&holder.transform(), false);
  wall.transform().setLocalPosition({0, 0, 0});
  holder.transform().setPosition({0, 0, 20});
  auto hit = world().raycast({0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 19.5f, 1e-3);
  holder.transform().setLocalScale({1, 1, 4});
  EXPECT_NEAR(world().raycast({0, 0, 0}, {0, 0, 1})->distance, 18.0f, 1e-3);
  wall.setCenter({0, 0, -1});  // local units: 4 m at this scale
  EXPECT_NEAR(world().raycast({0, 0, 0}, {0, 0, 1})->distance, 14.0f, 1e-3);
  wall.setSize({1, 1, 2});
  EXPECT_NEAR(world().raycast({0, 0, 0}, {0, 0, 1})->distance, 12.0f, 1e-3);
  const Bounds b = wall.bounds();
  EXPECT_NEAR(b.center.z, 16.0f, 1e-3);
  EXPECT_NEAR(b.extents.z, 4.0f, 1e-3);

  // Out of the world while disabled or inactive.
  wall.setEnabled(false);
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, 1}));
  wall.setEnabled(true);
  holder.setActive(false);
  EXPECT_FALSE(world().raycast({0, 0, 0}, {0, 0, 1}));
  holder.setActive(true);
  EXPECT_TRUE(world().raycast({0, 0, 0}, {0, 0, 1}));
}

TEST_F(PhysicsTest, ShapesAnswerQueriesByTheirOwnGeometry) {
  // A ray along x at height y meets each shape at the listed distance from x = -10.
  GameObject& cap = make("Capsule");
  auto& capsule = cap.addComponent<CapsuleCollider>();
  capsule.setRadius(0.5f);
  capsule.setHeight(3);  // y from -1.5 to 1.5
  GameObject& hullObject = make("Hull");
  hullObject.transform().setPosition({0, 0, 10});
  hullObject.addComponent<MeshCollider>().setConvexHull(
      {{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}, {0, 2, 0}});  // a tetrahedron, apex at y 2
  GameObject& sph = make("Sphere");
  sph.transform().setPosition({0, 0, 20});
  sph.transform().setLocalScale({2, 1, 1});  // the largest axis scales the radius
  sph.addComponent<SphereCollider>().setRadius(1);
  struct Case {
    Vec3 origin;
    const char* hit;
    float distance;
  };
  const Case cases[] = {
      {{-10, 1.2f, 0}, "Capsule", 10 - std::sqrt(0.25f - 0.04f)},  // through the upper cap
      {{-10, 1.6f, 0}, nullptr, 0},
      {{-10, 0.0f, 0}, "Capsule", 9.5f},
      {{-10, 1.0f, 10}, "Hull", 9.75f},  // half way up, the section is half as wide
      {{-10, 2.1f, 10}, nullptr, 0},
      {{-10, 1.9f, 20}, "Sphere", 10 - std::sqrt(4 - 1.9f * 1.9f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "origin y " << c.origin.y << " z " << c.origin.z);
    auto hit = world().raycast(c.origin, {1, 0, 0}, 20);
    if (!c.hit) {
      EXPECT_FALSE(hit);
      continue;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider->gameObject().name(), c.hit);
    EXPECT_NEAR(hit->distance, c.distance, 0.03f);
  }
}

// Short rays that start just above a face of a very large box (the city's ground, a kilometre
// wide) hit it exactly where it is; Bullet's own iterative ray test of a convex shape missed most
// of them and put others tens of centimetres off. A turned box and a ray from inside are checked
// too.
TEST_F(PhysicsTest, RaysMeetLargeAndTurnedBoxesWhereTheyAre) {
  box("Ground", {0, -0.5f, 0}, {2000, 1, 2000});
  BoxCollider& turned = box("Turned", {0, 5, 1500}, {4, 4, 4});
  turned.transform().setEulerAngles({0, 45, 0});
  int misses = 0;
  float worst = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3 from{-990.0f + 4.9f * (i % 20) * 20, 0.05f + 0.03f * (i % 7),
                    -990.0f + 4.9f * (i / 20) * 20};
    auto hit = world().raycast(from, {0, -1, 0}, 0.7f);
    if (!hit) {
      ++misses;
      continue;
    }
    worst = std::max(worst, std::abs(hit->point.y));
    EXPECT_NEAR(hit->normal.y, 1, 1e-5f);
  }
  EXPECT_EQ(misses, 0);
  EXPECT_LT(worst, 1e-3f);

  // The turned box's corner faces -z: a ray along +z meets it 2·sqrt(2) before its centre.
  auto corner = world().raycast({0, 5, 1490}, {0, 0, 1}, 20);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->collider, &turned);
  EXPECT_NEAR(corner->distance, 10 - 2 * std::sqrt(2.0f), 1e-3f);
  // A ray along a face's diagonal normal comes back along it.
  auto face = world().raycast({-10, 5, 1490}, glm::normalize(Vec3{1, 0, 1}), 30);
  ASSERT_TRUE(face);
  EXPECT_NEAR(face->normal.x, -std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(face->normal.z, -std::sqrt(0.5f), 1e-4f);
  // From inside, as with every convex shape, nothing is hit.
  EXPECT_FALSE(world().raycast({0, 5, 1500}, {0, 0, 1}, 1));
}

// A batch of rays finds, ray by ray, what raycastIgnoring finds: boxes (a large one too),
// spheres, a body's parts, triggers when asked, and nothing of the ignored object.
TEST_F(PhysicsTest, BatchedRaysFindWhatEachRayFindsAlone) {
  box("Ground", {0, -0.5f, 0}, {1000, 1, 1000});
  box("Block", {1, 0.5f, 0}, {1, 1, 1});
  box("Zone", {-1, 0.5f, 1}, {1, 1, 1}, 0, true);
  box("Other", {0, 0.5f, -1}, {1, 1, 1}, 4);
  Rigidbody& cart = ball("Cart", {0, 0.5f, 1.5f}, 0.4f, true);
  GameObject& self = make("Self");
  self.transform().setPosition({0, 1, 0});
  self.addComponent<BoxCollider>().setSize({1.5f, 0.5f, 1.5f});
  self.addComponent<Rigidbody>().setKinematic(true);
  GameObject& seat = make("Seat", &self.transform());
  seat.addComponent<SphereCollider>().setRadius(0.2f);
  frames(1);
  (void)cart;
  std::vector<RaySegment> rays;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      rays.push_back({{-2 + 0.5f * i, 1.2f, -2 + 0.5f * j},
                      glm::normalize(Vec3{0.1f * (i - 4), -1, 0.05f}),
                      1.6f});
  rays.push_back({{0, 1, 0}, {0, -1, 0}, 0});  // no length: nothing
  for (uint32_t mask : {kAllLayers, ~(1u << 4)})
    for (QueryTriggers triggers : {QueryTriggers::Ignore, QueryTriggers::Collide}) {
      std::vector<std::optional<RaycastHit>> batch(rays.size() + 1);
      RaycastHit marker;
      batch.back() = marker;  // beyond the rays: left alone
      world().raycastsIgnoring(self.transform(), rays, std::span(batch.data(), rays.size()), mask,
                               triggers);
      ASSERT_TRUE(batch.back().has_value());
      int hits = 0;
      for (size_t k = 0; k < rays.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "ray " << k);
        const auto alone = world().raycastIgnoring(
            self.transform(), rays[k].origin, rays[k].direction, rays[k].length, mask, triggers);
        ASSERT_EQ(batch[k].has_value(), alone.has_value());
        if (!alone) continue;
        ++hits;
        EXPECT_EQ(batch[k]->collider, alone->collider);
        EXPECT_FLOAT_EQ(batch[k]->distance, alone->distance);
        EXPECT_NE(&batch[k]->collider->gameObject(), &self);
        EXPECT_NE(&batch[k]->collider->gameObject(), &seat);
      }
      EXPECT_GT(hits, 60);
    }
}

// --- triggers -----------------------------------------------------------------------------

class TriggerTest : public PhysicsTest {
 protected:
  TriggerTest()
      : zone(box("Zone", {0, 0, 0}, {2, 2, 2}, 0, true)),
        zoneLog(zone.gameObject().addComponent<Recorder>()),
        mover(ball("Mover", {-5, 0, 0}, 0.5f, true)),
        moverLog(mover.gameObject().addComponent<Recorder>()) {}
  void moveTo(float x) {
    mover.transform().setPosition({x, 0, 0});
    frames(2);  // at least one fixed step
  }

 public:  // the case tables below reach them from lambdas
  BoxCollider& zone;
  Recorder& zoneLog;
  Rigidbody& mover;
  Recorder& moverLog;
};

TEST_F(TriggerTest, ABodyMovedThroughATriggerEntersOnceAndExitsOnce) {
  moveTo(-5);
  EXPECT_TRUE(zoneLog.events.empty());
  moveTo(-1.4f);  // sphere's edge 0.1 m inside the box
  moveTo(0);
  moveTo(1);
  EXPECT_EQ(zoneLog.events, (std::vector<std::string>{"enter:Mover"}));
  EXPECT_EQ(moverLog.events, (std::vector<std::string>{"enter:Zone"}));
  moveTo(5);
  moveTo(6);
  EXPECT_EQ(zoneLog.events, (std::vector<std::string>{"enter:Mover", "exit:Mover"}));
  EXPECT_EQ(moverLog.events, (std::vector<std::string>{"enter:Zone", "exit:Zone"}));
}

TEST_F(TriggerTest, LeavingTheWorldInsideATriggerExitsOnceAtOnce) {
  struct Case {
    const char* what;
    std::function<void(TriggerTest&)> leave, back;
    std::vector<std::string> zoneEvents, moverEvents;
  };
  const std::vector<Case> cases = {
      {"mover deactivated",
       [](TriggerTest& t) { t.mover.gameObject().setActive(false); },
       [](TriggerTest& t) { t.mover.gameObject().setActive(true); },
       {"enter:Mover", "exit:Mover", "enter:Mover"},
       {"enter:Zone", "enter:Zone"}},  // an inactive object hears nothing
      {"zone deactivated",
       [](TriggerTest& t) { t.zone.gameObject().setActive(false); },
       [](TriggerTest& t) { t.zone.gameObject().setActive(true); },
       {"enter:Mover", "enter:Mover"},
       {"enter:Zone", "exit:Zone", "enter:Zone"}},
      {"zone collider disabled",
       [](TriggerTest& t) { t.zone.setEnabled(false); },
       [](TriggerTest& t) { t.zone.setEnabled(true); },
       {"enter:Mover", "exit:Mover", "enter:Mover"},  // its object is still active
       {"enter:Zone", "exit:Zone", "enter:Zone"}},
      {"mover turned solid, then back",
       [](TriggerTest& t) { t.mover.gameObject().getComponent<Collider>()->setTrigger(true); },
       [](TriggerTest&) {},
       {"enter:Mover", "exit:Mover", "enter:Mover"},
       {"enter:Zone", "exit:Zone", "enter:Zone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zoneLog.events.clear();
    moverLog.events.clear();
    moveTo(0);
    c.leave(*this);
    frames(3);  // no second exit from the steps
    c.back(*this);
    frames(3);
    EXPECT_EQ(zoneLog.events, c.zoneEvents);
    EXPECT_EQ(moverLog.events, c.moverEvents);
    mover.gameObject().getComponent<Collider>()->setTrigger(false);
    moveTo(-5);
  }
}

TEST_F(TriggerTest, DestroyingInsideATriggerExitsOnceAndCallbacksMayDestroy) {
  moveTo(0);
  ASSERT_EQ(zoneLog.events.size(), 1u);
  rt->destroy(mover.gameObject());  // between frames: at once
  EXPECT_EQ(zoneLog.events, (std::vector<std::string>{"enter:Mover", "exit:Mover"}));
  frames(3);
  EXPECT_EQ(zoneLog.events.size(), 2u);

  // An enter callback that destroys the other object: it goes at the end of the frame and
  // the zone hears its exit then, once.
  Rigidbody& second = ball("Second", {-5, 0, 0}, 0.5f, true);
  zoneLog.onEnter = [this](Collider& other) { rt->destroy(other.gameObject()); };
  const Handle<GameObject> h(&second.gameObject());
  second.transform().setPosition({0, 0, 0});
  frames(3);
  EXPECT_FALSE(h);
  EXPECT_EQ(zoneLog.events,
            (std::vector<std::string>{"enter:Mover", "exit:Mover", "enter:Second", "exit:Second"}));
}

TEST_F(TriggerTest, StaticCollidersNeverMeetAndABodysPartsReachItsObject) {
  // A static solid in the zone: no body, so no event.
  box("Crate", {0, 0, 0}, {0.5f, 0.5f, 0.5f});
  frames(3);
  EXPECT_TRUE(zoneLog.events.empty());

  // A child collider of the body reports to its own object and to the body's object.
  GameObject& part = make("Part", &mover.transform());
  part.transform().setLocalPosition({0, 3, 0});
  part.addComponent<BoxCollider>();
  Recorder& partLog = part.addComponent<Recorder>();
  mover.transform().setPosition({0, -3, 0});  // the part is at the zone, the sphere below it
  frames(2);
  EXPECT_EQ(zoneLog.events, (std::vector<std::string>{"enter:Part"}));
  EXPECT_EQ(partLog.events, (std::vector<std::string>{"enter:Zone"}));
  EXPECT_EQ(moverLog.events, (std::vector<std::string>{"enter:Zone"}));
  ASSERT_EQ(part.getComponent<Collider>()->attachedRigidbody(), &mover);
  auto hit = world().raycast({0, 0, -10}, {0, 0, 1}, 20, kAllLayers, QueryTriggers::Ignore);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->gameObject().name(), "Part");  // the body's part, not the body
  EXPECT_EQ(hit->rigidbody(), &mover);
}

// --- contacts -----------------------------------------------------------------------------

TEST_F(PhysicsTest, AContactReportsTheRelativeVelocityToBothSides) {
  BoxCollider& ground = box("Ground", {0, -0.5f, 0}, {20, 1, 20});
  Recorder& groundLog = ground.gameObject().addComponent<Recorder>();
  Rigidbody& body = ball("Ball", {0, 5, 0});
  Recorder& ballLog = body.gameObject().addComponent<Recorder>();
  seconds(2);
  ASSERT_EQ(ballLog.events, (std::vector<std::string>{"hit:Ground"}));
  ASSERT_EQ(groundLog.events, (std::vector<std::string>{"hit:Ball"}));
  // Dropped from 4.5 m above the surface: about sqrt(2 g h) = 9.4 m/s at impact.
  const Collision& onBall = ballLog.hits[0];
  const Collision& onGround = groundLog.hits[0];
  EXPECT_NEAR(onBall.relativeVelocity.y, 9.4f, 0.3f);
  EXPECT_NEAR(onBall.relativeVelocity.x, 0, 1e-4);
  EXPECT_EQ(onGround.relativeVelocity, -onBall.relativeVelocity);
  EXPECT_NEAR(onBall.normal.y, 1, 1e-3);  // from the ground towards the ball
  EXPECT_NEAR(onGround.normal.y, -1, 1e-3);
  EXPECT_NEAR(onBall.point.y, 0, 0.2f);  // within one step's travel of the surface
  EXPECT_NEAR(body.transform().position().y, 0.5f, 0.05f);  // resting on the ground

  // Lifted off: one exit each.
  body.setKinematic(true);
  body.transform().setPosition({0, 3, 0});
  frames(3);
  EXPECT_EQ(ballLog.events, (std::vector<std::string>{"hit:Ground", "unhit:Ground"}));
  EXPECT_EQ(groundLog.events, (std::vector<std::string>{"hit:Ball", "unhit:Ball"}));
}

TEST_F(PhysicsTest, IgnoredPairsAndLayersPassThrough) {
  struct Case {
    const char* what;
    bool ignorePair;
    bool ignoreLayers;
  };
  const Case cases[] = {{"ignored pair", true, false}, {"ignored layers", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoxCollider& ground = box("Ground", {0, -0.5f, 0}, {20, 1, 20}, 3);
    BoxCollider& other = box("Other", {0, -10.5f, 0}, {20, 1, 20}, 0);  // a floor below
    Rigidbody& body = ball("Ball", {0, 2, 0});
    body.gameObject().setLayer(4);
    Recorder& log = body.gameObject().addComponent<Recorder>();
    Collider& ballCollider = *body.gameObject().getComponent<Collider>();
    if (c.ignorePair) world().ignoreCollision(ballCollider, ground);
    if (c.ignoreLayers) world().setLayerCollision(3, 4, false);
    EXPECT_EQ(world().isIgnoringCollision(ballCollider, ground), c.ignorePair);
    EXPECT_EQ(world().layersCollide(4, 3), !c.ignoreLayers);
    seconds(3);
    EXPECT_EQ(log.events, (std::vector<std::string>{"hit:Other"}));
    EXPECT_NEAR(body.transform().position().y, -9.5f, 0.05f);

    // Undone: the next fall lands on the ground.
    world().ignoreCollision(ballCollider, ground, false);
    world().setLayerCollision(3, 4, true);
    body.transform().setPosition({0, 2, 0});
    body.setVelocity({0, 0, 0});
    seconds(2);
    EXPECT_NEAR(body.transform().position().y, 0.5f, 0.05f);
    for (GameObject* o : {&ground.gameObject(), &other.gameObject(), &body.gameObject()})
      rt->destroy(*o);
    frames(1);
  }
}

// --- which pairs meet -----------------------------------------------------------------------

enum class Kind { StaticSolid, StaticTrigger, KinematicSolid, KinematicTrigger, DynamicSolid };
const char* const kKindNames[] = {"static solid", "static trigger", "kinematic solid",
                                  "kinematic trigger", "dynamic solid"};

class PairKindTest : public PhysicsTest {
 protected:
  // A 1 m box of the given kind; bodies float (no gravity) so that only the moves count.
  GameObject& part(const std::string& name, Kind kind, const Vec3& pos) {
    const bool trigger = kind == Kind::StaticTrigger || kind == Kind::KinematicTrigger;
    GameObject& o = box(name, pos, {1, 1, 1}, 0, trigger).gameObject();
    if (kind != Kind::StaticSolid && kind != Kind::StaticTrigger) {
      auto& rb = o.addComponent<Rigidbody>();
      rb.setKinematic(kind != Kind::DynamicSolid);
      rb.setUseGravity(false);
    }
    o.addComponent<Recorder>();
    return o;
  }
  static std::vector<std::string>& events(GameObject& o) {
    return o.getComponent<Recorder>()->events;
  }
  void step() { rt->step(rt->fixedDeltaTime()); }  // exactly one fixed step
};

TEST_F(PairKindTest, OnlyPairsThatCanTouchOrTriggerReachTheNarrowphase) {
  enum class Meets { Nothing, Contact, Trigger };
  using K = Kind;
  struct Case {
    Kind mover, other;
    Meets meets;
  };
  const Case cases[] = {
      {K::KinematicSolid, K::KinematicSolid, Meets::Nothing},
      {K::KinematicSolid, K::StaticSolid, Meets::Nothing},
      {K::StaticTrigger, K::StaticSolid, Meets::Nothing},
      {K::StaticTrigger, K::StaticTrigger, Meets::Nothing},
      {K::DynamicSolid, K::KinematicSolid, Meets::Contact},
      {K::KinematicSolid, K::DynamicSolid, Meets::Contact},
      {K::DynamicSolid, K::StaticSolid, Meets::Contact},
      {K::DynamicSolid, K::DynamicSolid, Meets::Contact},
      {K::KinematicSolid, K::StaticTrigger, Meets::Trigger},
      {K::KinematicSolid, K::KinematicTrigger, Meets::Trigger},
      {K::KinematicTrigger, K::StaticSolid, Meets::Trigger},
      {K::KinematicTrigger, K::KinematicSolid, Meets::Trigger},
      {K::KinematicTrigger, K::StaticTrigger, Meets::Trigger},
      {K::KinematicTrigger, K::KinematicTrigger, Meets::Trigger},
      {K::DynamicSolid, K::StaticTrigger, Meets::Trigger},
      {K::DynamicSolid, K::KinematicTrigger, Meets::Trigger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kKindNames[static_cast<int>(c.mover)]) + " into " +
                 kKindNames[static_cast<int>(c.other)]);
    GameObject& mover = part("Mover", c.mover, {-5, 0, 0});
    GameObject& other = part("Other", c.other, {0, 0, 0});
    step();
    EXPECT_EQ(world().narrowphasePairCount(), 0u);  // apart
    mover.transform().setPosition({-0.95f, 0, 0});  // 5 cm into the other box
    step();
    // What a side hears of the other, once they met and once they parted.
    auto heard = [&c](const std::string& other, bool parted) {
      std::vector<std::string> v;
      if (c.meets == Meets::Nothing) return v;
      const bool contact = c.meets == Meets::Contact;
      v.push_back((contact ? "hit:" : "enter:") + other);
      if (parted) v.push_back((contact ? "unhit:" : "exit:") + other);
      return v;
    };
    EXPECT_EQ(events(mover), heard("Other", false));
    EXPECT_EQ(events(other), heard("Mover", false));
    // Pairs that can give nothing cost no shape test.
    EXPECT_EQ(world().narrowphasePairCount() > 0, c.meets != Meets::Nothing);

    mover.transform().setPosition({-5, 0, 0});
    step();
    EXPECT_EQ(events(mover), heard("Other", true));
    EXPECT_EQ(events(other), heard("Mover", true));
    rt->destroy(mover);
    rt->destroy(other);
  }
}

TEST_F(PairKindTest, ChangingKindOrTriggerFlagPairsAnew) {
  // Two kinematic solids overlapping: nothing, until one is simulated or turns into a trigger.
  GameObject& a = part("A", Kind::KinematicSolid, {0, 0, 0});
  GameObject& b = part("B", Kind::KinematicSolid, {0.95f, 0, 0});
  Rigidbody& body = *a.getComponent<Rigidbody>();
  step();
  EXPECT_TRUE(events(a).empty());
  EXPECT_EQ(world().narrowphasePairCount(), 0u);

  body.setKinematic(false);
  step();
  EXPECT_EQ(events(a), (std::vector<std::string>{"hit:B"}));
  body.setKinematic(true);
  step();
  EXPECT_EQ(events(a), (std::vector<std::string>{"hit:B", "unhit:B"}));
  EXPECT_EQ(world().narrowphasePairCount(), 0u);

  a.transform().setPosition({0, 0, 0});  // the simulated step may have pushed it
  b.getComponent<Collider>()->setTrigger(true);
  step();
  EXPECT_EQ(events(a), (std::vector<std::string>{"hit:B", "unhit:B", "enter:B"}));
  EXPECT_EQ(events(b), (std::vector<std::string>{"hit:A", "unhit:A", "enter:A"}));
}

// --- rigid bodies -------------------------------------------------------------------------

TEST_F(PhysicsTest, ForceModesChangeVelocityAsTheirUnitsSay) {
  struct Case {
    ForceMode mode;
    float expected;  // velocity along x after one fixed step, mass 2, push of 10
  };
  const Case cases[] = {
      {ForceMode::Force, 10.0f / 2 * 0.02f},
      {ForceMode::Acceleration, 10.0f * 0.02f},
      {ForceMode::Impulse, 10.0f / 2},
      {ForceMode::VelocityChange, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Rigidbody& body = ball("Body", {0, 0, 0});
    body.setMass(2);
    body.setUseGravity(false);
    frames(2);
    body.addForce({10, 0, 0}, c.mode);
    rt->step(0.02);
    EXPECT_NEAR(body.velocity().x, c.expected, 1e-4);
    rt->destroy(body.gameObject());
  }
}

TEST_F(PhysicsTest, GravityConstraintsKinematicAndSleep) {
  Rigidbody& falling = ball("Falling", {0, 100, 0});
  Rigidbody& frozen = ball("Frozen", {10, 100, 0});
  frozen.setConstraints(kFreezePositionY | kFreezeRotation);
  Rigidbody& still = ball("Still", {20, 100, 0}, 0.5f, true);
  Rigidbody& floating = ball("Floating", {30, 100, 0});
  floating.setUseGravity(false);
  for (int i = 0; i < 50; ++i) rt->step(0.02);  // one second
  // Bullet's integrator moves by v after updating v: 0.5 g t² plus half a step's worth.
  EXPECT_NEAR(falling.transform().position().y, 100 - 0.5f * 9.81f * (1 + 0.02f), 1e-3);
  EXPECT_NEAR(falling.velocity().y, -9.81f, 1e-3);
  EXPECT_FLOAT_EQ(frozen.transform().position().y, 100);
  EXPECT_FLOAT_EQ(still.transform().position().y, 100);
  EXPECT_FLOAT_EQ(floating.transform().position().y, 100);

  // A kinematic body reports the speed of its moves, back to zero once it stops, and again when
  // it moves after a rest, or after it was out of the world.
  still.transform().setPosition({20, 100, 1});
  rt->step(0.02);
  EXPECT_NEAR(still.velocity().z, 50, 1e-2);
  rt->step(0.02);
  EXPECT_EQ(still.velocity(), Vec3(0, 0, 0));
  rt->step(0.02);
  still.transform().setPosition({20, 100, 0});
  rt->step(0.02);
  EXPECT_NEAR(still.velocity().z, -50, 1e-2);
  still.setEnabled(false);
  still.setEnabled(true);
  rt->step(0.02);
  still.transform().setPosition({20, 100, 2});
  rt->step(0.02);
  EXPECT_NEAR(still.velocity().z, 100, 1e-2);

  // Turned simulated it falls and its transform follows; kinematic again, it stays where put.
  // A body leaving the world changes no other's kind.
  still.setKinematic(false);
  rt->step(0.02);
  EXPECT_LT(still.transform().position().y, 100);
  rt->destroy(floating.gameObject());
  const float fallingY = falling.transform().position().y;
  rt->step(0.02);
  EXPECT_LT(falling.transform().position().y, fallingY);
  const float fell = still.transform().position().y;
  still.setKinematic(true);
  rt->step(0.02);
  rt->step(0.02);
  EXPECT_FLOAT_EQ(still.transform().position().y, fell);

  // A body at rest falls asleep, wakes on a push, and can be sent to sleep.
  box("Ground", {0, -0.5f, 0}, {100, 1, 100});
  Rigidbody& resting = ball("Resting", {40, 0.5f, 0});
  seconds(4);
  EXPECT_TRUE(resting.isSleeping());
  resting.addForce({0, 0, 1}, ForceMode::VelocityChange);
  EXPECT_FALSE(resting.isSleeping());
  resting.sleep();
  EXPECT_TRUE(resting.isSleeping());
  EXPECT_EQ(resting.velocity(), Vec3(0, 0, 0));
  resting.wakeUp();
  EXPECT_FALSE(resting.isSleeping());
}

TEST_F(PhysicsTest, ExplosionForceFallsOffWithDistance) {
  struct Case {
    float x;
    float speed;  // after an impulse of 10 on mass 1 from the origin, radius 10
  };
  const Case cases[] = {{2, 8}, {5, 5}, {9, 1}, {11, 0}};
  for (const Case& c : cases) {
    Rigidbody& body = ball("Body", {c.x, 0, 0});
    body.setUseGravity(false);
    frames(1);
    body.addExplosionForce(10, {0, 0, 0}, 10, 0, ForceMode::Impulse);
    EXPECT_NEAR(body.velocity().x, c.speed, 1e-4) << "at " << c.x;
    EXPECT_NEAR(body.velocity().y, 0, 1e-5);
    rt->destroy(body.gameObject());
  }
  // An upwards modifier lifts as well as pushes.
  Rigidbody& body = ball("Lifted", {3, 0, 0});
  body.setUseGravity(false);
  body.addExplosionForce(10, {0, 0, 0}, 0, 4, ForceMode::VelocityChange);
  EXPECT_NEAR(body.velocity().x, 6, 1e-4);
  EXPECT_NEAR(body.velocity().y, 8, 1e-4);
}

// Same inputs, same results: a small pile stepped twice in fresh runtimes.
TEST(PhysicsDeterminism, TheSameSceneGivesTheSamePoses) {
  auto run = [] {
    Runtime rt;
    rt.registerScene("Pile", [](Scene& s) {
      GameObject& ground = s.createObject("Ground");
      ground.transform().setPosition({0, -0.5f, 0});
      ground.addComponent<BoxCollider>().setSize({20, 1, 20});
      for (int i = 0; i < 8; ++i) {
        GameObject& o = s.createObject("Box" + std::to_string(i));
        o.transform().setPosition({0.3f * (i % 3), 1.0f + 1.1f * i, 0.2f * (i % 2)});
        o.transform().setEulerAngles({0, 17.0f * i, 0});
        o.addComponent<BoxCollider>();
        o.addComponent<Rigidbody>();
      }
    });
    rt.loadScene("Pile");
    rt.runFor(3);
    std::vector<float> poses;
    for (GameObject* o : rt.activeScene()->rootObjects()) {
      const Vec3 p = o->transform().position();
      const Quat q = o->transform().rotation();
      poses.insert(poses.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
    }
    return poses;
  };
  const auto first = run();
  EXPECT_EQ(first, run());
}

// Once a world exists, Bullet's blocks come from pools: each aligned as Bullet asks, a small one
// within one cache line, a freed one handed out again; big ones, and blocks made before, go back
// to the heap they came from.
TEST_F(PhysicsTest, BulletsBlocksComeAlignedFromPoolsAndReturnToWhereTheyCameFrom) {
  void* early = btAlignedAlloc(48, 16);  // the fixture's world may not have been made yet
  (void)world();
  constexpr bool kPooled = kBlockPools;  // sanitizer builds keep the heap's own blocks
  struct Case {
    size_t size;
    bool pooled;
  };
  for (const Case c : {Case{1, true}, Case{16, true}, Case{17, true}, Case{56, true},
                       Case{64, true}, Case{65, true}, Case{744, true}, Case{1024, true},
                       Case{1025, false}, Case{70000, false}}) {
    SCOPED_TRACE(c.size);
    void* a = btAlignedAlloc(c.size, 16);
    ASSERT_NE(a, nullptr);
    const auto at = reinterpret_cast<uintptr_t>(a);
    EXPECT_EQ(at % 16, 0u);
    if (kPooled && c.pooled) {
      if (c.size <= 64) {
        EXPECT_LE(at % 64 + c.size, 64u);
      } else {
        EXPECT_EQ(at % 64, 0u);
      }
    }
    std::memset(a, 0xab, c.size);  // the whole block is ours (the sanitizer build checks it)
    void* b = btAlignedAlloc(c.size, 16);
    EXPECT_NE(a, b);
    btAlignedFree(a);
    void* again = btAlignedAlloc(c.size, 16);
    if (kPooled && c.pooled) {
      EXPECT_EQ(again, a);
    }
    btAlignedFree(again);
    btAlignedFree(b);
  }
  btAlignedFree(early);
}

}  // namespace
}  // namespace citywide::testing
