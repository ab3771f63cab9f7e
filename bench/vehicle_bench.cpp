// Thirty raycast vehicles driving among the default city's statics (its ground, 200-odd
// buildings and 180 spawn-point triggers): one physics step of our runtime (the frame, the
// physics layer, the vehicle package with its engine, gearbox and wheel readings) beside the
// same scene stepped by Bullet alone (btRaycastVehicle with a ray callback that skips the car's
// own chassis and triggers, as a Bullet program writes it). Target: ours within 1.1x of raw.
//
// Bullet's own ray test against a box a kilometre wide misses most short rays that start just
// above it (our physics layer tests boxes itself), so the raw scene comes in two forms: the
// ground as a static plane, as a Bullet program puts it down, and the ground as the same box
// with the wheel rays testing boxes exactly, as our layer does. Everything else is the same
// shapes at the same places. Each run starts afresh and drives 60 s (3,000 steps). Each car follows
// the road lanes (the same small lane follower on both sides: steer for a lane point 8 m ahead,
// hold 40 km/h), through the junctions, for as long as the run lasts.
#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "scenes/city.hpp"

namespace {

using namespace citywide;
using namespace citywide::platform;

constexpr int kVehicles = 30;
constexpr double kStep = 0.02;

btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
btQuaternion bt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}

constexpr float kCruise = 40;  // km/h

// Follows lanes point by point, taking each lane's first next lane; the steering (-1..1) for a
// car at `position` heading `forward`.
struct LaneFollower {
  const RoadNetwork* roads = nullptr;
  int lane = 0, point = 1;
  float steer(const Vec3& position, const Vec3& forward) {
    for (int guard = 0; guard < 64; ++guard) {
      const Lane& l = roads->lanes[lane];
      const Vec3 p = l.points[point].position;
      if (glm::length(Vec2(p.x - position.x, p.z - position.z)) > 8) break;
      if (++point >= static_cast<int>(l.points.size())) {
        lane = l.next.empty() ? lane : l.next[0];
        point = 1;
      }
    }
    const Vec3 to = roads->lanes[lane].points[point].position - position;
    Vec3 f = forward;
    f.y = 0;
    f = glm::normalize(f);
    const Vec3 right = glm::cross(Vec3(0, 1, 0), f);
    return std::clamp(std::atan2(glm::dot(to, right), glm::dot(to, f)) * 2.0f, -1.0f, 1.0f);
  }
};

struct Start {
  Vec3 position;
  float yaw;
  LaneFollower follower;
};

// The cars' places: on road lanes spread over the city, along their lanes.
std::vector<Start> starts(const RoadNetwork& roads) {
  std::vector<int> streets;
  for (const Lane& lane : roads.lanes)
    if (!lane.isSidewalk && !lane.isJunction && lane.points.size() >= 3) streets.push_back(lane.id);
  std::vector<Start> out;
  for (int k = 0; k < kVehicles; ++k) {
    const Lane& lane = roads.lanes[streets[k * streets.size() / kVehicles]];
    const Vec3 a = lane.points[0].position, b = lane.points[1].position;
    const float yaw = glm::degrees(std::atan2(b.x - a.x, b.z - a.z));
    out.push_back({a + Vec3(0, 0.6f, 0), yaw, {&roads, lane.id, 1}});
  }
  return out;
}

// The default city in our runtime, and where the cars start.
struct CityScene {
  Runtime rt;
  std::vector<Start> at;
  CityScene() {
    // The cars do not use the navigation mesh: a coarse one builds in a moment.
    rt.system<NavMesh>().settings.cellSize = 2;
    rt.registerScene("City", [this](Scene& s) {
      scenes::BuiltCity built = scenes::buildCity(s, scenes::CityConfig{}, 1);
      at = starts(*built.roads);
    });
    rt.loadScene("City");
    rt.step(kStep);  // the navigation mesh is built here, once
  }
};

struct OurCity : CityScene {
  std::vector<CarController*> cars;
  OurCity() {
    Scene& s = *rt.activeScene();
    for (const Start& st : at) {
      GameObject& car = s.createObject("Car");
      car.transform().setPositionAndRotation(st.position, euler(0, st.yaw, 0));
      CarController& c = makeCar(car);
      c.externalController = true;
      c.startEngine();
      cars.push_back(&c);
    }
    for (int i = 0; i < 100; ++i) step();
  }
  void step() {
    for (size_t i = 0; i < cars.size(); ++i) {
      CarController& c = *cars[i];
      c.externalInputs.steer =
          at[i].follower.steer(c.transform().position(), c.transform().forward());
      c.externalInputs.throttle = c.speed() < kCruise ? 0.6f : 0;
    }
    rt.step(kStep);
  }
};

// Where a segment enters a box, exactly (as our physics layer tests boxes).
bool rayEntersBox(const btCollisionObject& o, const btBoxShape& box, const btVector3& from,
                  const btVector3& to, btScalar& fraction, btVector3& normal) {
  const btTransform& pose = o.getWorldTransform();
  const btVector3 a = pose.invXform(from), d = pose.invXform(to) - a;
  const btVector3 half = box.getHalfExtentsWithMargin();
  btScalar enter = 0, leave = 1;
  int axis = -1;
  btScalar side = 0;
  for (int i = 0; i < 3; ++i) {
    if (btFabs(d[i]) < SIMD_EPSILON) {
      if (a[i] < -half[i] || a[i] > half[i]) return false;
      continue;
    }
    btScalar t0 = (-half[i] - a[i]) / d[i], t1 = (half[i] - a[i]) / d[i], s = -1;
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    if (t0 > enter) {
      enter = t0;
      axis = i;
      side = s;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  if (axis < 0) return false;
  btVector3 local(0, 0, 0);
  local[axis] = side;
  fraction = enter;
  normal = pose.getBasis() * local;
  return true;
}

struct RawCity {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btVehicleRaycaster>> raycasters;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

  // The nearest hit that is neither the car itself nor a trigger.
  struct Raycaster final : btVehicleRaycaster {
    btDynamicsWorld* world;
    const btCollisionObject* self;
    bool exactBoxes = false;
    struct Closest : btCollisionWorld::ClosestRayResultCallback {
      const btCollisionObject* self;
      bool exactBoxes;
      Closest(const btVector3& a, const btVector3& b, const btCollisionObject* s, bool exact)
          : ClosestRayResultCallback(a, b), self(s), exactBoxes(exact) {}
      bool needsCollision(btBroadphaseProxy* p) const override {
        const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
        if (o == self || !o->hasContactResponse() || !ClosestRayResultCallback::needsCollision(p))
          return false;
        if (!exactBoxes || o->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE)
          return true;
        btScalar f;
        btVector3 n;
        if (rayEntersBox(*o, *static_cast<const btBoxShape*>(o->getCollisionShape()),
                         m_rayFromWorld, m_rayToWorld, f, n) &&
            f < m_closestHitFraction) {
          auto& self = const_cast<Closest&>(*this);
          self.m_closestHitFraction = f;
          self.m_collisionObject = o;
          self.m_hitNormalWorld = n;
          self.m_hitPointWorld.setInterpolate3(m_rayFromWorld, m_rayToWorld, f);
        }
        return false;
      }
    };
    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
      Closest cb(from, to, self, exactBoxes);
      world->rayTest(from, to, cb);
      if (!cb.hasHit()) return nullptr;
      result.m_hitPointInWorld = cb.m_hitPointWorld;
      result.m_hitNormalInWorld = cb.m_hitNormalWorld.normalized();
      result.m_distFraction = cb.m_closestHitFraction;
      return const_cast<btCollisionObject*>(cb.m_collisionObject);
    }
  };

  bool asleep = false;  // statics put to sleep, as our physics layer keeps them
  void addStatic(btCollisionShape* shape, const btTransform& pose, bool trigger) {
    shapes.emplace_back(shape);
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape);
    o->setWorldTransform(pose);
    if (trigger)
      o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    if (asleep) o->forceActivationState(ISLAND_SLEEPING);
    statics.push_back(std::move(o));
  }

  RawCity(CityScene& ours, bool planeGround, bool sleepingStatics) : asleep(sleepingStatics) {
    world.setForceUpdateAllAabbs(false);
    // Our city's statics as they stand, but the ground, which is a plane at street level.
    for (Scene* s : ours.rt.loadedScenes())
      for (GameObject* root : s->rootObjects())
        for (Collider* c : root->getComponentsInChildren<Collider>()) {
          if (c->attachedRigidbody()) continue;
          const Transform& t = c->transform();
          const btTransform pose(bt(t.rotation()), bt(t.position() + t.rotation() * c->center()));
          if (planeGround && c->gameObject().name() == "Ground") {
            addStatic(new btStaticPlaneShape({0, 1, 0}, 0), btTransform::getIdentity(), false);
          } else if (auto* box = dynamic_cast<BoxCollider*>(c)) {
            addStatic(new btBoxShape(bt(box->size() * t.lossyScale() * 0.5f)), pose,
                      box->isTrigger());
          } else if (auto* sphere = dynamic_cast<SphereCollider*>(c)) {
            addStatic(new btSphereShape(sphere->radius()), pose, sphere->isTrigger());
          }
        }
    const VehicleTuning t = VehicleTuning::car();
    auto* chassisBox = new btBoxShape(bt(t.bodySize * 0.5f));
    shapes.emplace_back(chassisBox);
    auto* chassis = new btCompoundShape(true);
    shapes.emplace_back(chassis);
    chassis->addChildShape(btTransform(btQuaternion::getIdentity(), {0, t.bodyHeight, 0}),
                           chassisBox);
    btVector3 inertia;
    chassis->calculateLocalInertia(t.mass, inertia);
    btRaycastVehicle::btVehicleTuning setup;
    setup.m_suspensionStiffness = t.suspensionStiffness;
    setup.m_suspensionCompression = t.suspensionCompressionDamping;
    setup.m_suspensionDamping = t.suspensionReboundDamping;
    setup.m_maxSuspensionTravelCm = t.suspensionTravel * 100;
    setup.m_frictionSlip = t.tireGrip;
    setup.m_maxSuspensionForce = t.mass * 9.81f * 4;
    for (const Start& st : ours.at) {
      auto body = std::make_unique<btRigidBody>(
          btRigidBody::btRigidBodyConstructionInfo(t.mass, nullptr, chassis, inertia));
      body->setWorldTransform(btTransform(bt(euler(0, st.yaw, 0)), bt(st.position)));
      body->setSleepingThresholds(0.1f, 0.1f);
      world.addRigidBody(body.get());
      auto caster = std::make_unique<Raycaster>();
      caster->world = &world;
      caster->self = body.get();
      caster->exactBoxes = !planeGround;
      auto v = std::make_unique<btRaycastVehicle>(setup, body.get(), caster.get());
      v->setCoordinateSystem(0, 1, 2);
      const float side = t.trackWidth / 2, axle = t.wheelBase / 2;
      const btVector3 mounts[] = {{-side, t.wheelHeight, axle},
                                  {side, t.wheelHeight, axle},
                                  {-side, t.wheelHeight, -axle},
                                  {side, t.wheelHeight, -axle}};
      for (int i = 0; i < 4; ++i) {
        btWheelInfo& w = v->addWheel(mounts[i], {0, -1, 0}, {-1, 0, 0}, t.suspensionRestLength,
                                     t.wheelRadius, setup, i < 2);
        w.m_rollInfluence = t.rollInfluence;
        w.m_wheelsDampingCompression = t.suspensionCompressionDamping;
        w.m_wheelsDampingRelaxation = t.suspensionReboundDamping;
      }
      world.addAction(v.get());
      bodies.push_back(std::move(body));
      raycasters.push_back(std::move(caster));
      vehicles.push_back(std::move(v));
      followers.push_back(st.follower);
    }
    for (int i = 0; i < 100; ++i) step();
  }
  std::vector<LaneFollower> followers;
  // The same driving as our cars': steer for the lane ahead, about our car's push at this
  // throttle in its low gears (shared by the four wheels), nothing above the cruise speed.
  void step() {
    const VehicleTuning t = VehicleTuning::car();
    for (size_t i = 0; i < vehicles.size(); ++i) {
      btRaycastVehicle& v = *vehicles[i];
      const btTransform& pose = v.getRigidBody()->getCenterOfMassTransform();
      const Vec3 p(pose.getOrigin().x(), pose.getOrigin().y(), pose.getOrigin().z());
      const btVector3 f = pose.getBasis().getColumn(2);
      const float steer = followers[i].steer(p, {f.x(), f.y(), f.z()});
      const bool push = v.getCurrentSpeedKmHour() < kCruise;
      for (int w = 0; w < 4; ++w) {
        v.applyEngineForce(push ? 0.6f * 9000 / 4 : 0, w);
        if (w < 2) v.setSteeringValue(glm::radians(steer * t.maxSteerAngle * 0.8f), w);
      }
    }
    world.stepSimulation(kStep, 0);
  }
  ~RawCity() {
    for (auto& v : vehicles) world.removeAction(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    for (auto& o : statics) world.removeCollisionObject(o.get());
  }
};

void BM_ThirtyVehiclesStep_Ours(benchmark::State& state) {
  OurCity c;
  for (auto _ : state) c.step();
  float grounded = 0, moving = 0;
  for (const CarController* car : c.cars) {
    for (const VehicleWheel* w : car->wheels()) grounded += w->isGrounded();
    moving += car->speed() > 5;
  }
  state.counters["wheelsOnGround"] = grounded;
  state.counters["carsMoving"] = moving;
  state.counters["colliders"] = static_cast<double>(c.rt.system<PhysicsWorld>().colliderCount());
}
BENCHMARK(BM_ThirtyVehiclesStep_Ours)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000)
    ->Repetitions(5);

// Argument 1: the ground as a plane; 0: as the same box, with exact box rays; 2: the same box,
// and the statics asleep as our physics layer keeps them (Bullet then neither refreshes their
// bounds every step nor keeps them in its dynamic tree, whose rays are quicker).
void BM_ThirtyVehiclesStep_RawBullet(benchmark::State& state) {
  CityScene scene;
  RawCity c(scene, state.range(0) == 1, state.range(0) == 2);
  for (auto _ : state) c.step();
  float grounded = 0, moving = 0;
  for (const auto& v : c.vehicles) {
    for (int i = 0; i < v->getNumWheels(); ++i)
      grounded += v->getWheelInfo(i).m_raycastInfo.m_isInContact;
    moving += std::abs(v->getCurrentSpeedKmHour()) > 5;
  }
  state.counters["wheelsOnGround"] = grounded;
  state.counters["carsMoving"] = moving;
  state.counters["colliders"] = static_cast<double>(c.world.getNumCollisionObjects());
}
BENCHMARK(BM_ThirtyVehiclesStep_RawBullet)
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000)
    ->Repetitions(5);

}  // namespace
