#pragma once
// Private to the physics folder: the world's state and the helpers its files share. Only the
// folder's .cpp files include this; game code includes physics.hpp.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/physics/physics.hpp"

namespace citywide::platform {

namespace physics_detail {

// What a Bullet object's user pointer is.
inline constexpr int kTagStandalone = 1;  // a Collider with an object of its own
inline constexpr int kTagBody = 2;  // a Rigidbody; its solid colliders are the compound's children

// A standalone collider's broadphase proxy carries its layer bit as the filter group and
// whether it is a trigger as the filter mask, so queries reject candidates without reaching
// into the collider. (Pairs are filtered by our own callback; Bullet's use of these fields is
// replaced.) A body's proxy carries the union of its parts' layers and is checked part by part;
// its mask says it is a body, and whether a simulated one, so that queries and the pair filter
// need not load the object to tell.
inline constexpr int kProxyTrigger = 1;
inline constexpr int kProxyBody = 2;
inline constexpr int kProxySimulated = 4;  // with kProxyBody: a body that is not kinematic
// A body's proxy mask for its kind.
inline int bodyProxyMask(bool kinematic) {
  return kinematic ? kProxyBody : kProxyBody | kProxySimulated;
}

// Bullet's small allocations from pools of their size class from now on (memory.cpp); once
// for the process, as Bullet's allocator is.
void usePooledAllocations();

inline btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
inline Vec3 vec(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline btQuaternion bt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline Quat quat(const btQuaternion& q) {
  return Quat(q.w(), q.x(), q.y(), q.z());
}
inline Vec3 absScale(const Transform& t) {
  return glm::abs(t.lossyScale());
}

inline btTransform bodyPose(const Transform& t) {
  return btTransform(bt(t.rotation()), bt(t.position()));
}

// The same bits in the rotation and the origin: nothing computed from either can differ.
inline bool samePose(const btTransform& a, const btTransform& b) {
  auto same = [](const btVector3& x, const btVector3& y) {
    return std::memcmp(x.m_floats, y.m_floats, 3 * sizeof(btScalar)) == 0;
  };
  const btMatrix3x3& ra = a.getBasis();
  const btMatrix3x3& rb = b.getBasis();
  return same(a.getOrigin(), b.getOrigin()) && same(ra[0], rb[0]) && same(ra[1], rb[1]) &&
         same(ra[2], rb[2]);
}

// The nearest body in the world on the collider's object or a parent.
inline Rigidbody* findBody(const Collider& c) {
  for (const Transform* t = &c.transform(); t; t = t->parent())
    if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>(); rb && rb->inWorld()) return rb;
  return nullptr;
}

}  // namespace physics_detail

// --- the world's state --------------------------------------------------------------------

struct PhysicsWorld::Impl {
  // A touching pair of colliders; `a` has the lower serial.
  struct Pair {
    uint64_t a, b;
    Handle<Collider> ca, cb;
    bool trigger;
    bool delivered;      // the enter has been delivered, so an exit is owed
    Vec3 point, normal;  // normal from b towards a
    bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool sameKey(const Pair& o) const { return a == o.a && b == o.b; }
  };
  struct Event {
    bool enter;
    Pair pair;
  };

  // Bullet's world, with two of the passes each step makes over every active object narrowed
  // to what changed. A kinematic body is always active, so a crowd standing still was costing
  // a bounds computation and a speed derivation per body and step. Both passes keep Bullet's
  // order and give the broadphase exactly the calls Bullet would, so nothing downstream sees
  // a difference.
  struct DynamicsWorld final : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    // As addRigidBody, but kept out of Bullet's list of the bodies it moves: the step makes six
    // passes over that list (gravity, prediction, integration, sleep, motion states, forces)
    // that do nothing for a kinematic body, and a crowd of them was most of the list. Its
    // speeds are still derived (from the list of all objects) and reach the solver.
    void addKinematicBody(btRigidBody* body, int group, int mask) {
      btCollisionWorld::addCollisionObject(body, group, mask);
    }
    static Rigidbody* kinematicBody(const btCollisionObject* o) {
      if (o->getUserIndex() != physics_detail::kTagBody) return nullptr;
      auto* b = static_cast<Rigidbody*>(o->getUserPointer());
      return b->kinematic_ ? b : nullptr;
    }
    // A kinematic body's bounds are recomputed only after its pose or shape changed; otherwise
    // the broadphase is handed the bounds it already holds.
    void updateAabbs() override {
      for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* o = m_collisionObjects[i];
        if (!m_forceUpdateAllAabbs && !o->isActive()) continue;
        Rigidbody* b = kinematicBody(o);
        if (b && b->boundsFresh_) {
          // Refreshed since the broadphase last looked for pairs (a query's sync in this
          // frame): the same bounds again would change nothing there but a statistic.
          auto* p = static_cast<btDbvtProxy*>(o->getBroadphaseHandle());
          if (p->stage == dbvt().m_stageCurrent) continue;
          const btVector3 lo = p->m_aabbMin, hi = p->m_aabbMax;
          getBroadphase()->setAabb(p, lo, hi, getDispatcher());
          continue;
        }
        refreshAabb(o);
      }
    }
    btDbvtBroadphase& dbvt() { return *static_cast<btDbvtBroadphase*>(getBroadphase()); }
    // updateSingleAabb, noting that a kinematic body's bounds now fit its pose.
    void refreshAabb(btCollisionObject* o) {
      updateSingleAabb(o);
      // Bounds too large for the broadphase take the object out of the simulation instead.
      if (Rigidbody* b = kinematicBody(o)) b->boundsFresh_ = o->isActive();
    }
    // A kinematic body's speed comes from its last move: one that has not moved since a step
    // that found it still would be given the same speeds again. The bodies that need it (moved
    // since their last step, or found moving in it, as their speeds go back to zero when they
    // stop) wait in a list, so that a step reads no body that stood still. A step of another
    // length derives every body's speeds again.
    std::vector<Rigidbody*> toSave;
    btScalar savedStep = -1;
    void queueSave(Rigidbody& b) {
      if (!b.kinematic_ || b.saveQueued_) return;
      b.saveQueued_ = true;
      toSave.push_back(&b);
    }
    void unqueueSave(Rigidbody& b) {
      if (!b.saveQueued_) return;
      b.saveQueued_ = false;
      std::erase(toSave, &b);
    }
    // Derives a kinematic body's speeds from its move; true when it had not moved.
    static bool save(btRigidBody& body, btScalar timeStep) {
      const bool still = physics_detail::samePose(body.getInterpolationWorldTransform(),
                                                  body.getWorldTransform());
      body.saveKinematicState(timeStep);
      return still;
    }
    void saveKinematicState(btScalar timeStep) override {
      if (timeStep != savedStep) {
        savedStep = timeStep;
        for (int i = 0; i < m_collisionObjects.size(); ++i) {
          btRigidBody* body = btRigidBody::upcast(m_collisionObjects[i]);
          if (!body || body->getActivationState() == ISLAND_SLEEPING ||
              !body->isKinematicObject())
            continue;
          const bool still = save(*body, timeStep);
          if (Rigidbody* b = kinematicBody(body); b && !still) queueSave(*b);
        }
        return;
      }
      size_t kept = 0;
      for (Rigidbody* b : toSave) {
        btRigidBody* body = b->body_;
        if (!b->kinematic_ || !body || !body->isKinematicObject()) {
          b->saveQueued_ = false;
          continue;
        }
        if (body->getActivationState() != ISLAND_SLEEPING && save(*body, timeStep)) {
          b->saveQueued_ = false;
          continue;
        }
        toSave[kept++] = b;
      }
      toSave.resize(kept);
    }
  };

  explicit Impl(Runtime& rt)
      : runtime(rt),
        dispatcher(&config),
        world(&dispatcher, &broadphase, &solver, &config),
        placeholder(0.05f) {
    std::fill(std::begin(layerMasks), std::end(layerMasks), kAllLayers);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Static colliders never move unless game code moves them, and then the sync updates
    // their bounds; Bullet need not recompute thousands of them every step.
    world.setForceUpdateAllAabbs(false);
    // A moved object's bounds in the broadphase are stretched ahead of it by half its size, so
    // a unit walking or driving on updates them (and looks for new pairs) every few tenths of
    // a metre instead of every step: with hundreds of units moving that search was most of the
    // sync's cost. Contacts, triggers and queries still test the exact shapes.
    broadphase.setVelocityPrediction(1);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    dispatcher.setNearCallback(&Impl::nearCallback);
  }

  static Collider* resolve(const btCollisionObject* o, int index) {
    if (o->getUserIndex() == physics_detail::kTagStandalone)
      return static_cast<Collider*>(o->getUserPointer());
    if (o->getUserIndex() != physics_detail::kTagBody) return nullptr;
    const auto* b = static_cast<const Rigidbody*>(o->getUserPointer());
    if (index >= 0 && index < static_cast<int>(b->children_.size())) return b->children_[index];
    return b->children_.size() == 1 ? b->children_[0] : nullptr;
  }
  // The body an object moves with, for the rule that static colliders never meet.
  static const Rigidbody* bodyOf(const btCollisionObject* o) {
    if (o->getUserIndex() == physics_detail::kTagStandalone)
      return static_cast<const Collider*>(o->getUserPointer())->body_;
    if (o->getUserIndex() == physics_detail::kTagBody)
      return static_cast<const Rigidbody*>(o->getUserPointer());
    return nullptr;
  }
  static bool isTrigger(const btCollisionObject* o) {
    return o->getUserIndex() == physics_detail::kTagStandalone &&
           static_cast<const Collider*>(o->getUserPointer())->isTrigger_;
  }
  static bool isSimulatedBody(const btCollisionObject* o) {
    return o->getUserIndex() == physics_detail::kTagBody &&
           !static_cast<const Rigidbody*>(o->getUserPointer())->kinematic_;
  }
  // Whether two Bullet objects can ever give the game a trigger event or a contact; pairs
  // that cannot are never handed to the narrowphase. A body holds only solid parts, so a pair with
  // no trigger is solid on both sides, and a solid contact needs a simulated body: kinematic and
  // static solids pass through each other (a crowd of standing characters costs nothing).
  // What this reads changes only through a remove and re-add of the object (the kinematic
  // flag, the trigger flag, a body's parts), which pairs it anew.
  static bool canMeet(const btCollisionObject* o0, const btCollisionObject* o1) {
    const Rigidbody* b0 = bodyOf(o0);
    const Rigidbody* b1 = bodyOf(o1);
    if (!b0 && !b1) return false;
    if (b0 == b1) return false;
    for (const btCollisionObject* o : {o0, o1})
      if (o->getUserIndex() == physics_detail::kTagBody &&
          static_cast<const Rigidbody*>(o->getUserPointer())->children_.empty())
        return false;
    if (isTrigger(o0) || isTrigger(o1)) return true;
    return isSimulatedBody(o0) || isSimulatedBody(o1);
  }
  static bool simulated(const Collider& c) { return c.body_ && !c.body_->kinematic_; }

  // Whether a part's place in its body is the one last worked out: the body's scale has not
  // changed, and the part sits on the body's own transform (its place is its scaled centre) or
  // directly under it with the same local pose.
  static bool placeHolds(const Collider& c, const Transform& body, const Vec3& bodyScale) {
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof(x)) == 0; };
    if (!c.placeKnown_ || !same(c.placeBodyScale_, bodyScale)) return false;
    const Transform& t = c.transform();
    if (&t == &body) return true;
    return t.parent() == &body && same(c.placeLocalPosition_, t.localPosition()) &&
           same(c.placeLocalRotation_, t.localRotation()) &&
           same(c.placeLocalScale_, t.localScale());
  }
  static void notePlace(Collider& c, const Vec3& bodyScale) {
    const Transform& t = c.transform();
    c.placeKnown_ = true;
    c.placeLocalPosition_ = t.localPosition();
    c.placeLocalRotation_ = t.localRotation();
    c.placeLocalScale_ = t.localScale();
    c.placeBodyScale_ = bodyScale;
  }

  bool pairAllowed(const Collider& a, const Collider& b) const {
    if (a.body_ == b.body_) return false;  // both static, or parts of one body
    const int la = a.gameObject().layer(), lb = b.gameObject().layer();
    if (!((layerMasks[la] >> lb) & 1u)) return false;
    if (a.ignoreCount_ && b.ignoreCount_ && ignored.count(key(a, b))) return false;
    return true;
  }
  bool anyFilter() const { return !ignored.empty() || !fullMatrix; }
  static std::pair<uint64_t, uint64_t> key(const Collider& a, const Collider& b) {
    return std::minmax(a.serial_, b.serial_);
  }

  struct Filter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      // Two kinematic bodies never meet; told from the proxies alone, as a crowd's stretched
      // bounds overlap each other by the hundred.
      const int m0 = p0->m_collisionFilterMask, m1 = p1->m_collisionFilterMask;
      if ((m0 & m1 & physics_detail::kProxyBody) && !((m0 | m1) & physics_detail::kProxySimulated))
        return false;
      return canMeet(static_cast<const btCollisionObject*>(p0->m_clientObject),
                     static_cast<const btCollisionObject*>(p1->m_clientObject));
    }
  };

  // Layers and ignored pairs can change at any time, so they are applied here, every step,
  // rather than when the broadphase first pairs two objects.
  static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                           const btDispatcherInfo& info) {
    Impl* self = static_cast<Dispatcher&>(dispatcher).stepping;
    const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const bool compound = o0->getUserIndex() == physics_detail::kTagBody ||
                          o1->getUserIndex() == physics_detail::kTagBody;
    if (self && !compound) {
      const Collider* c0 = resolve(o0, -1);
      const Collider* c1 = resolve(o1, -1);
      if (c0 && c1 && !self->pairAllowed(*c0, *c1)) {
        self->clearManifolds(pair);
        return;
      }
    }
    if (self && dispatcher.needsCollision(o0, o1)) ++self->narrowphasePairs;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    if (!self || !compound || !self->anyFilter() || !pair.m_algorithm) return;
    // Drop the points of part pairs that must not touch, before the solver sees them.
    self->manifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(self->manifolds);
    for (int i = 0; i < self->manifolds.size(); ++i) {
      btPersistentManifold* m = self->manifolds[i];
      for (int j = m->getNumContacts() - 1; j >= 0; --j) {
        const btManifoldPoint& pt = m->getContactPoint(j);
        const Collider* c0 = resolve(m->getBody0(), pt.m_index0);
        const Collider* c1 = resolve(m->getBody1(), pt.m_index1);
        if (c0 && c1 && !self->pairAllowed(*c0, *c1)) m->removeContactPoint(j);
      }
    }
  }
  void clearManifolds(btBroadphasePair& pair) {
    if (!pair.m_algorithm) return;
    manifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(manifolds);
    for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
  }

  // Bullet's near callback is a plain function: it finds its world through the dispatcher,
  // which knows it while a step runs.
  struct Dispatcher final : btCollisionDispatcher {
    using btCollisionDispatcher::btCollisionDispatcher;
    Impl* stepping = nullptr;
  };

  Runtime& runtime;
  // Bullet's small blocks come from pools from here on (memory.cpp); first, so that the
  // configuration's own are among them.
  struct PooledMemory {
    PooledMemory() { physics_detail::usePooledAllocations(); }
  } pooledMemory;
  // Declaration order matters: the world goes first on destruction.
  btDefaultCollisionConfiguration config;
  Dispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  DynamicsWorld world;
  btSphereShape placeholder;  // the shape of a body without solid colliders (touches nothing)
  Filter filter;
  btManifoldArray manifolds;  // scratch

  std::vector<Collider*> colliders;
  std::vector<Rigidbody*> bodies;
  // The bodies the step simulates (not kinematic), in the order of `bodies`: the step's own
  // walks visit these, where a crowd's kinematic bodies would have them read every body.
  // Made again from `bodies` after a body joins, leaves or changes kind.
  std::vector<Rigidbody*> simulatedList;
  bool simulatedStale = true;
  const std::vector<Rigidbody*>& simulatedBodies();
  // What the world keeps on a transform that carries a body or colliders: the transform's
  // watch slot indexes this, so a sync visits only the transforms that moved.
  struct Watch {
    Transform* transform = nullptr;
    Rigidbody* body = nullptr;
    std::vector<Collider*> colliders;
  };
  std::vector<Watch> watches;
  std::vector<int32_t> freeWatches;
  std::vector<Handle<Transform>> moved;  // scratch of the sync
  std::vector<Transform*> movedLive;     // the same, resolved, those still watched

  Watch& watchOf(Transform& t) {
    if (t.watchSlot() < 0) {
      int32_t slot;
      if (!freeWatches.empty()) {
        slot = freeWatches.back();
        freeWatches.pop_back();
      } else {
        slot = static_cast<int32_t>(watches.size());
        watches.emplace_back();
      }
      watches[slot].transform = &t;
      t.setWatchSlot(slot);
    }
    return watches[t.watchSlot()];
  }
  void unwatchIfEmpty(Transform& t) {
    const int32_t slot = t.watchSlot();
    if (slot < 0) return;
    Watch& w = watches[slot];
    if (w.body || !w.colliders.empty()) return;
    w.transform = nullptr;
    t.setWatchSlot(-1);
    freeWatches.push_back(slot);
  }
  void watch(Collider& c) { watchOf(c.transform()).colliders.push_back(&c); }
  void unwatch(Collider& c) {
    Transform& t = c.transform();
    if (t.watchSlot() < 0) return;
    std::erase(watches[t.watchSlot()].colliders, &c);
    unwatchIfEmpty(t);
  }
  void watch(Rigidbody& b) { watchOf(b.transform()).body = &b; }
  void unwatch(Rigidbody& b) {
    Transform& t = b.transform();
    if (t.watchSlot() < 0) return;
    watches[t.watchSlot()].body = nullptr;
    unwatchIfEmpty(t);
  }
  uint64_t syncedLayers = ~uint64_t{0};
  uint32_t layerMasks[32];
  bool fullMatrix = true;
  std::set<std::pair<uint64_t, uint64_t>> ignored;
  double fixedDelta = 0.02;
  size_t narrowphasePairs = 0;  // pairs the last step handed to the narrowphase

  std::vector<Pair> pairs, current, merged;  // sorted by key
  std::vector<Event> events;
  std::vector<Collider*> inSync;                        // scratch
  std::vector<const btCollisionObject*> rayCandidates;  // scratch of batched rays
  // Scratch of the closest ray: the leaves it meets, and their entries for the first tries.
  std::vector<btBroadphaseProxy*> rayLeaves;
  std::vector<std::pair<btScalar, btBroadphaseProxy*>> rayOrder;
};

}  // namespace citywide::platform
