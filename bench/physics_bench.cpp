// Physics queries and steps through our layer, each beside the same work done with Bullet
// directly on an identical world, on a city-sized scene: 2,000 static boxes and 1,000
// spawn-point sphere triggers over 2 km × 2 km, plus a ground slab.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"

namespace {

using namespace citywide::platform;

constexpr int kBoxes = 2000;
constexpr int kTriggers = 1000;
constexpr float kHalfCity = 1000;  // metres
// Probe centres stay within 600 m of the middle on each axis, so a sphere of this radius reaches
// at most 600 + 400 = 1,000 m, the edge of the city. Change it together with the 0.6 factor in
// City.
constexpr float kOverlapRadius = 400;
constexpr int kBodies = 200;
// The game's characters: a kinematic body with a capsule collider, in metres.
constexpr float kCharacterRadius = 0.4f;
constexpr float kCharacterHeight = 1.8f;

struct BoxSpec {
  Vec3 pos, size;
  float yaw;
};

// Input shared by both worlds, so that they hold identical scenes. All draws come from one
// generator with a fixed seed, so adding, removing or reordering a draw changes everything
// generated after it.
struct City {
  std::vector<BoxSpec> boxes;
  std::vector<Vec3> triggers;
  std::vector<Vec3> probes;                 // overlap centres
  std::vector<std::pair<Vec3, Vec3>> rays;  // origin, direction
  City() {
    std::mt19937 g(7);
    std::uniform_real_distribution<float> xz(-kHalfCity, kHalfCity), sz(5, 30), h(5, 60),
        yaw(0, 360), dir(-1, 1);
    for (int i = 0; i < kBoxes; ++i) {
      // Drawn ahead of the braces because it is used twice: a height of 40 puts the centre at y =
      // 20, so the box spans 0 to 40 and stands on the slab.
      const float height = h(g);
      boxes.push_back({{xz(g), height / 2, xz(g)}, {sz(g), height, sz(g)}, yaw(g)});
    }
    for (int i = 0; i < kTriggers; ++i) triggers.push_back({xz(g), 1, xz(g)});
    for (int i = 0; i < 64; ++i) probes.push_back({xz(g) * 0.6f, 1, xz(g) * 0.6f});
    for (int i = 0; i < 64; ++i) {
      // The small y factor keeps rays close to horizontal. From 2 m up, a direction of (1, -0.05,
      // 0) meets the ground after 40 m, while a level or rising one can only end at an obstacle or
      // at full length.
      Vec3 d{dir(g), dir(g) * 0.05f, dir(g)};
      rays.push_back({{xz(g), 2, xz(g)}, glm::normalize(d)});
    }
  }
};

// Built on the first call and constant afterwards, so whichever world is created first, both read
// the same vectors.
const City& city() {
  static City c;
  return c;
}

// The same world in Bullet alone.
struct RawWorld {
  // Declaration order matters: the dispatcher points to the configuration, and the world points to
  // all four members above it. Members are destroyed in reverse, so the world goes before what it
  // uses, but the vectors below it go before the world.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<btRigidBody*> bodies;

  // Takes ownership of the shape, which must come from new. Objects hold only raw pointers to
  // their shapes, and the world only raw pointers to the objects, so both are kept here for the
  // world's lifetime.
  btCollisionObject& add(btCollisionShape* shape, const btTransform& t, bool trigger) {
    shapes.emplace_back(shape);
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape);
    o->setWorldTransform(t);
    if (trigger)
      o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Static group with a mask of everything but static: the slab, boxes and triggers never pair
    // with each other, yet still pair with dynamic bodies and answer queries.
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    objects.push_back(std::move(o));
    return *objects.back();
  }
  RawWorld() {
    // With the forced refresh off, a step recomputes bounding boxes only for objects Bullet counts
    // as active, not for every object in the world.
    world.setForceUpdateAllAabbs(false);
    // btBoxShape takes half extents, so this slab is 2,000 x 1 x 2,000 m. Its centre at y = -0.5
    // puts the top face at y = 0.
    add(new btBoxShape({kHalfCity, 0.5f, kHalfCity}),
        btTransform(btQuaternion::getIdentity(), {0, -0.5f, 0}), false);
    for (const BoxSpec& b : city().boxes)
      add(new btBoxShape({b.size.x / 2, b.size.y / 2, b.size.z / 2}),
          btTransform(btQuaternion(btVector3(0, 1, 0), glm::radians(b.yaw)),
                      {b.pos.x, b.pos.y, b.pos.z}),
          false);
    for (const Vec3& p : city().triggers)
      add(new btSphereShape(2), btTransform(btQuaternion::getIdentity(), {p.x, p.y, p.z}), true);
  }
  // Everything must leave the world here, since the vectors that own the objects and shapes are
  // destroyed before the world itself.
  ~RawWorld() {
    removeBodies();
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  // One sphere shape serves the whole batch. It stays in shapes after removeBodies, so bodies can
  // be deleted without regard to who else uses it.
  void addBodies(const std::vector<Vec3>& at) {
    shapes.emplace_back(new btSphereShape(0.5f));
    btCollisionShape* s = shapes.back().get();
    btVector3 inertia;
    // For mass 1 and radius 0.5 this gives 0.4 * 1 * 0.25 = 0.1 about each axis. Left at zero,
    // Bullet would treat the bodies as unable to turn, and they would not roll.
    s->calculateLocalInertia(1, inertia);
    for (const Vec3& p : at) {
      auto* rb = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, s, inertia));
      // Placed before being added, because the world computes the body's first bounding box from
      // this transform.
      rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), {p.x, p.y, p.z}));
      world.addRigidBody(rb);
      bodies.push_back(rb);
    }
  }
  // Each body leaves the world before it is deleted, as the world keeps raw pointers. Clearing the
  // list makes a second call, such as the destructor's, do nothing.
  void removeBodies() {
    for (btRigidBody* rb : bodies) {
      world.removeRigidBody(rb);
      delete rb;
    }
    bodies.clear();
  }
  // Kinematic capsules as the game's characters are, standing on the ground. Bullet's own
  // default filter already keeps kinematic bodies from pairing with each other and with statics.
  void addCrowd(const std::vector<Vec3>& at) {
    // Bullet's capsule height covers only the stretch between the two cap centres: 1.8 - 2 * 0.4 =
    // 1.0 m, which with the caps comes to 1.8 m in total.
    shapes.emplace_back(
        new btCapsuleShape(kCharacterRadius, kCharacterHeight - 2 * kCharacterRadius));
    btCollisionShape* s = shapes.back().get();
    for (const Vec3& p : at) {
      auto* rb = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, s));
      rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      // Keeps the capsules active although they never move, so each step still visits them. Set
      // before addRigidBody, because setActivationState does not override this state once it is in
      // place.
      rb->setActivationState(DISABLE_DEACTIVATION);
      // The given positions are at the feet, while Bullet places a capsule by its middle, hence
      // the lift of 0.9 m.
      rb->setWorldTransform(
          btTransform(btQuaternion::getIdentity(), {p.x, p.y + kCharacterHeight / 2, p.z}));
      world.addRigidBody(rb);
      bodies.push_back(rb);
    }
  }
};

// Our runtime with the same scene.
struct OurWorld {
  Runtime rt;
  PhysicsWorld* physics = nullptr;
  std::vector<GameObject*> bodies;
  OurWorld() {
    rt.registerScene("City", [](Scene& s) {
      GameObject& ground = s.createObject("Ground");
      ground.transform().setPosition({0, -0.5f, 0});
      // Sizes are passed whole here and yaw in degrees, where RawWorld passes halves and radians.
      // A change to the scene must be made in both constructors or the comparison no longer holds.
      ground.addComponent<BoxCollider>().setSize({2 * kHalfCity, 1, 2 * kHalfCity});
      for (const BoxSpec& b : city().boxes) {
        GameObject& o = s.createObject("Building");
        o.transform().setPosition(b.pos);
        o.transform().setEulerAngles({0, b.yaw, 0});
        o.addComponent<BoxCollider>().setSize(b.size);
      }
      for (const Vec3& p : city().triggers) {
        GameObject& o = s.createObject("SpawnPoint");
        o.transform().setPosition(p);
        auto& c = o.addComponent<SphereCollider>();
        c.setRadius(2);
        c.setTrigger(true);
      }
    });
    rt.loadScene("City");
    physics = &rt.system<PhysicsWorld>();
  }
  void addBodies(const std::vector<Vec3>& at) {
    for (const Vec3& p : at) {
      GameObject& o = rt.activeScene()->createObject("Body");
      o.transform().setPosition(p);
      o.addComponent<SphereCollider>().setRadius(0.5f);
      o.addComponent<Rigidbody>();
      bodies.push_back(&o);
    }
  }
  void removeBodies() {
    for (GameObject* o : bodies) rt.destroy(*o);
    bodies.clear();
  }
  void addCrowd(const std::vector<Vec3>& at) {
    for (const Vec3& p : at) {
      GameObject& o = rt.activeScene()->createObject("Officer");
      o.transform().setPosition(p);
      auto& c = o.addComponent<CapsuleCollider>();
      c.setRadius(kCharacterRadius);
      c.setHeight(kCharacterHeight);
      // The object's origin is at the feet, so the collider is raised by half its height to cover
      // the same space as the capsule in RawWorld.
      c.setCenter({0, kCharacterHeight / 2, 0});
      o.addComponent<Rigidbody>().setKinematic(true);
      bodies.push_back(&o);
    }
  }
};

// Benchmarks share this world, so one that adds bodies must remove them before it returns, or
// later ones would measure them too. Callers fetch it ahead of their timed loop, which keeps the
// scene's construction out of the results.
OurWorld& ours() {
  static OurWorld* w = new OurWorld();  // lives for the process: one runtime at a time
  return *w;
}
RawWorld& raw() {
  static RawWorld* w = new RawWorld();
  return *w;
}

// Bodies dropped over the city centre, among the buildings.
std::vector<Vec3> bodyStarts() {
  // The fixed seed gives both step benchmarks, and each restarted batch, the same drop.
  std::vector<Vec3> out;
  std::mt19937 g(3);
  std::uniform_real_distribution<float> xz(-150, 150), y(2, 40);
  for (int i = 0; i < kBodies; ++i) out.push_back({xz(g), y(g), xz(g)});
  return out;
}

// A crowd standing on the ground around the city centre, on a square grid 0.7 m apart: each
// capsule (0.8 m across) overlaps its neighbours.
std::vector<Vec3> crowdPositions(int n) {
  std::vector<Vec3> out;
  // Rounded up so that every index fits the square: 100 gives 10 full rows of 10, while 1,000
  // gives a side of 32, with 31 full rows and 8 left for the last.
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  for (int i = 0; i < n; ++i)
    out.push_back({0.7f * static_cast<float>(i % side), 0, 0.7f * static_cast<float>(i / side)});
  return out;
}

// --- sphere overlap of 400 m plus sort by distance ------------------------------------------

void BM_OverlapSphereSorted_Ours(benchmark::State& state) {
  PhysicsWorld& w = *ours().physics;
  std::vector<OverlapHit> found;
  std::vector<std::pair<float, Collider*>> sorted;
  size_t i = 0, total = 0;
  for (auto _ : state) {
    // Cycles through the 64 probes, so the result averages over dense and sparse places instead of
    // resting on one.
    const Vec3 c = city().probes[i++ % city().probes.size()];
    w.overlapSphere(c, kOverlapRadius, found);
    sorted.clear();
    for (const OverlapHit& hit : found) {
      // Squared distance sorts in the same order as distance and saves a square root per hit.
      const Vec3 d = hit.position - c;
      sorted.push_back({glm::dot(d, d), hit.collider});
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    total += sorted.size();
    benchmark::DoNotOptimize(sorted.data());
  }
  // Mean number of hits per query. Compare it with the other variant's: the times are only
  // comparable if both find about the same amount.
  state.counters["found"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlapSphereSorted_Ours)->Unit(benchmark::kMicrosecond);

// Gathers each object touching the probe once. It holds a reference to the caller's vector, which
// must outlive it and be empty at the start of a query.
struct RawOverlap : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* probe;
  std::vector<const btCollisionObject*>& out;
  RawOverlap(const btCollisionObject* p, std::vector<const btCollisionObject*>& o)
      : probe(p), out(o) {}
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper* w1, int, int) override {
    // A positive distance means the shapes are near but still apart, so it is not an overlap.
    if (cp.getDistance() > 0) return 0;
    // Bullet may pass the probe on either side, so the other object is picked by comparison.
    const btCollisionObject* o =
        w0->getCollisionObject() == probe ? w1->getCollisionObject() : w0->getCollisionObject();
    // contactTest finishes one object before the next, so several contact points on the same
    // object arrive in a row and checking the last entry is enough.
    if (out.empty() || out.back() != o) out.push_back(o);
    return 0;
  }
};

void BM_OverlapSphereSorted_RawBullet(benchmark::State& state) {
  RawWorld& w = raw();
  std::vector<const btCollisionObject*> found;
  std::vector<std::pair<float, const btCollisionObject*>> sorted;
  size_t i = 0, total = 0;
  for (auto _ : state) {
    const Vec3 c = city().probes[i++ % city().probes.size()];
    btSphereShape sphere(kOverlapRadius);
    // The probe is never added to the world; contactTest only tests it against what is there.
    // Building it is part of the timed query.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), {c.x, c.y, c.z}));
    found.clear();
    RawOverlap cb(&probe, found);
    w.world.contactTest(&probe, cb);
    sorted.clear();
    const btVector3 bc(c.x, c.y, c.z);
    for (const btCollisionObject* o : found)
      sorted.push_back({(o->getWorldTransform().getOrigin() - bc).length2(), o});
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    total += sorted.size();
    benchmark::DoNotOptimize(sorted.data());
  }
  state.counters["found"] = static_cast<double>(total) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlapSphereSorted_RawBullet)->Unit(benchmark::kMicrosecond);

// --- nearest ray hit, 500 m -------------------------------------------------------------------

void BM_RaycastNearest_Ours(benchmark::State& state) {
  PhysicsWorld& w = *ours().physics;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& [o, d] = city().rays[i++ % city().rays.size()];
    auto hit = w.raycast(o, d, 500);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastNearest_Ours);

void BM_RaycastNearest_RawBullet(benchmark::State& state) {
  RawWorld& w = raw();
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& [o, d] = city().rays[i++ % city().rays.size()];
    const btVector3 from(o.x, o.y, o.z);
    // Bullet wants an end point, not a length. The direction has unit length, so this lies 500 m
    // away, the same reach as in the other variant.
    const btVector3 to = from + btVector3(d.x, d.y, d.z) * 500;
    // Made anew for each ray because it remembers the closest hit so far; reused, it would ignore
    // anything farther than an earlier ray's hit.
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    w.world.rayTest(from, to, cb);
    hits += cb.hasHit();
    benchmark::DoNotOptimize(cb.m_hitPointWorld);
  }
  state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastNearest_RawBullet);

// --- one physics step with 200 simulated bodies among the statics ----------------------------
// Each batch of 150 steps (3 s: falling, landing, coming to rest) starts from the same drop.

void BM_PhysicsStep200Bodies_Ours(benchmark::State& state) {
  OurWorld& w = ours();
  const auto starts = bodyStarts();
  w.addBodies(starts);
  int n = 0;
  for (auto _ : state) {
    // The reset comes before the step, so the first batch has 149 steps and later ones 150. The
    // timer is paused so that rebuilding the bodies does not count.
    if (++n % 150 == 0) {
      state.PauseTiming();
      w.removeBodies();
      w.addBodies(starts);
      state.ResumeTiming();
    }
    // Called directly instead of through a whole runtime frame, so only the physics work is timed.
    w.physics->afterFixedStep(0.02);
  }
  // The library may call this function several times while it settles on an iteration count, so
  // each call has to leave the shared world as it found it.
  w.removeBodies();
}
BENCHMARK(BM_PhysicsStep200Bodies_Ours)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStep200Bodies_RawBullet(benchmark::State& state) {
  RawWorld& w = raw();
  const auto starts = bodyStarts();
  w.addBodies(starts);
  int n = 0;
  for (auto _ : state) {
    if (++n % 150 == 0) {
      state.PauseTiming();
      w.removeBodies();
      w.addBodies(starts);
      state.ResumeTiming();
    }
    // Zero substeps makes Bullet take exactly one step of 0.02 s. Otherwise it would save up time
    // and cut it into its default steps of 1/60 s, which does not match one fixed step on our
    // side.
    w.world.stepSimulation(0.02f, 0);
  }
  w.removeBodies();
}
BENCHMARK(BM_PhysicsStep200Bodies_RawBullet)->Unit(benchmark::kMicrosecond);

// --- one physics step with N standing kinematic characters packed close together -----------
// Nothing moves: the step should cost little more than the broadphase's look at the crowd.

void BM_PhysicsStepStandingCrowd_Ours(benchmark::State& state) {
  OurWorld& w = ours();
  w.addCrowd(crowdPositions(static_cast<int>(state.range(0))));
  w.physics->afterFixedStep(0.02);  // the broadphase pairs them once
  for (auto _ : state) w.physics->afterFixedStep(0.02);
  // Read before removeBodies, while the crowd is still in the world.
  state.counters["narrowphase_pairs"] = static_cast<double>(w.physics->narrowphasePairCount());
  w.removeBodies();
}
BENCHMARK(BM_PhysicsStepStandingCrowd_Ours)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_PhysicsStepStandingCrowd_RawBullet(benchmark::State& state) {
  RawWorld& w = raw();
  w.addCrowd(crowdPositions(static_cast<int>(state.range(0))));
  // An untimed first step, as in the other variant, so that taking in the new crowd is not
  // measured.
  w.world.stepSimulation(0.02f, 0);
  for (auto _ : state) w.world.stepSimulation(0.02f, 0);
  w.removeBodies();
}
BENCHMARK(BM_PhysicsStepStandingCrowd_RawBullet)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
