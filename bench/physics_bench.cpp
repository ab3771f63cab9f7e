// Physics queries and steps through our layer, each beside the same work done with Bullet
// directly on an identical world, on a city-sized scene: 2,000 static boxes and 1,000
// spawn-point sphere triggers over 2 km × 2 km, plus a ground slab.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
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
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<btRigidBody*> bodies;
  bool sleeping = false;

  btCollisionObject& add(btCollisionShape* shape, const btTransform& t, bool trigger) {
    shapes.emplace_back(shape);
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape);
    o->setWorldTransform(t);
    if (trigger)
      o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    if (sleeping) o->setActivationState(ISLAND_SLEEPING);
    objects.push_back(std::move(o));
    return *objects.back();
  }
  // With `sleepingStatics`, the city's objects are asleep, as Bullet makes its own static
  // bodies; otherwise they are left active, as a plain collision object is.
  explicit RawWorld(bool sleepingStatics = false) : sleeping(sleepingStatics) {
    world.setForceUpdateAllAabbs(false);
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
  ~RawWorld() {
    removeBodies();
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  void addBodies(const std::vector<Vec3>& at) {
    shapes.emplace_back(new btSphereShape(0.5f));
    btCollisionShape* s = shapes.back().get();
    btVector3 inertia;
    s->calculateLocalInertia(1, inertia);
    for (const Vec3& p : at) {
      auto* rb = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, s, inertia));
      rb->setWorldTransform(btTransform(btQuaternion::getIdentity(), {p.x, p.y, p.z}));
      world.addRigidBody(rb);
      bodies.push_back(rb);
    }
  }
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
    shapes.emplace_back(
        new btCapsuleShape(kCharacterRadius, kCharacterHeight - 2 * kCharacterRadius));
    btCollisionShape* s = shapes.back().get();
    for (const Vec3& p : at) {
      auto* rb = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, s));
      rb->setCollisionFlags(rb->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      rb->setActivationState(DISABLE_DEACTIVATION);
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

OurWorld& ours() {
  static OurWorld* w = new OurWorld();  // lives for the process: one runtime at a time
  return *w;
}
RawWorld& raw() {
  static RawWorld* w = new RawWorld();
  return *w;
}
RawWorld& rawSleepingCity() {
  static RawWorld* w = new RawWorld(true);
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

// --- a crowd that walks and looks -------------------------------------------------------------
// What the load benchmark's armed characters ask of the physics, and nothing else: N kinematic
// capsules scattered within 120 m of the centre (the load benchmark's radius), half of them
// walking (3.5 m/s, each its own way, turning back every 4 s), one physics step, and one
// nearest-hit ray per hundred characters from a character's eyes to the centre. The second
// argument keeps only a part of it: 0 all, 1 the walk and the step, 2 the step and the rays
// (the whole crowd standing). Each row reports its p50 and the cost per character beyond the
// first (the row of one character is the base: with none, our step has nothing to do at
// all); the per-character cost at 1,000 over that at 100 is how fast the cost grows with the
// crowd, and Bullet's own row is the floor for a layer on it. Bullet's world here has its
// statics asleep, as Bullet's own static bodies are, so its step does not look at the city.

enum CrowdWork { kWalkAndLook = 0, kWalkOnly = 1, kLookOnly = 2 };

struct Crowd {
  std::vector<Vec3> at, way;
  explicit Crowd(int n) {
    std::mt19937 g(11);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < n; ++i) {
      const float r = 120 * std::sqrt(unit(g)), a = 6.2831853f * unit(g), h = 6.2831853f * unit(g);
      at.push_back({r * std::cos(a), 0, r * std::sin(a)});
      way.push_back({std::cos(h), 0, std::sin(h)});
    }
  }
  // Moves the walkers (every other character) by one step, calling place(i, position).
  template <class Place>
  void walk(int frame, Place&& place) {
    const float stride = 3.5f * 0.02f * ((frame / 200) % 2 == 0 ? 1.0f : -1.0f);
    for (size_t i = 0; i < at.size(); i += 2) {
      at[i] += way[i] * stride;
      place(i, at[i]);
    }
  }
  // The eyes of the frame's k-th looker.
  Vec3 eye(int frame, int k) const {
    const size_t i = static_cast<size_t>(frame * 37 + k * 101) % at.size();
    return at[i] + Vec3{0, 1.5f, 0};
  }
  int lookers() const { return std::max(1, static_cast<int>(at.size()) / 100); }
};

// Times `frame(f)` over the benchmark's iterations into p50 and per-unit counters; `base` is
// the p50 of the same work for one character (measured first, with n = 1).
template <class Frame>
double timeCrowd(benchmark::State& state, int n, double base, Frame&& frame) {
  std::vector<double> us;
  us.reserve(1024);
  int f = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame(f++);
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2];
  state.counters["p50_us"] = p50;
  if (n > 1) state.counters["per_unit_ns"] = (p50 - base) * 1000 / (n - 1);
  return p50;
}

void BM_MovingCrowd_Ours(benchmark::State& state) {
  static double base[3] = {-1, -1, -1};
  const int n = static_cast<int>(state.range(0));
  const auto work = static_cast<CrowdWork>(state.range(1));
  OurWorld& w = ours();
  Crowd crowd(n);
  w.addCrowd(crowd.at);
  w.physics->afterFixedStep(0.02);
  const double p50 = timeCrowd(state, n, base[work], [&](int f) {
    if (work != kLookOnly)
      crowd.walk(f, [&](size_t i, const Vec3& p) { w.bodies[i]->transform().setPosition(p); });
    w.physics->afterFixedStep(0.02);
    if (work == kWalkOnly) return;
    for (int k = 0; k < crowd.lookers(); ++k) {
      const Vec3 eye = crowd.eye(f, k), to{0, 1.5f, 0};
      const auto hit = w.physics->raycast(eye, to - eye, glm::length(to - eye));
      benchmark::DoNotOptimize(hit);
    }
  });
  if (n == 1) base[work] = p50;
  w.removeBodies();
  w.rt.step();  // the destroyed crowd leaves the world
}

void BM_MovingCrowd_RawBullet(benchmark::State& state) {
  static double base[3] = {-1, -1, -1};
  const int n = static_cast<int>(state.range(0));
  const auto work = static_cast<CrowdWork>(state.range(1));
  RawWorld& w = rawSleepingCity();
  Crowd crowd(n);
  w.addCrowd(crowd.at);
  w.world.stepSimulation(0.02f, 0);
  const double p50 = timeCrowd(state, n, base[work], [&](int f) {
    if (work != kLookOnly)
      crowd.walk(f, [&](size_t i, const Vec3& p) {
        w.bodies[i]->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), {p.x, kCharacterHeight / 2, p.z}));
      });
    w.world.stepSimulation(0.02f, 0);
    if (work == kWalkOnly) return;
    for (int k = 0; k < crowd.lookers(); ++k) {
      const Vec3 eye = crowd.eye(f, k);
      const btVector3 from(eye.x, eye.y, eye.z), to(0, 1.5f, 0);
      btCollisionWorld::ClosestRayResultCallback cb(from, to);
      w.world.rayTest(from, to, cb);
      benchmark::DoNotOptimize(cb.m_closestHitFraction);
    }
  });
  if (n == 1) base[work] = p50;
  w.removeBodies();
}

void crowdRows(benchmark::internal::Benchmark* b) {
  for (int work : {kWalkAndLook, kWalkOnly, kLookOnly})
    for (int n : {1, 100, 1000}) b->Args({n, work});
  b->Iterations(600)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_MovingCrowd_Ours)->Apply(crowdRows);
BENCHMARK(BM_MovingCrowd_RawBullet)->Apply(crowdRows);

}  // namespace
