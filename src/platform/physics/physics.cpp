/*
 * Runs a Bullet dynamics world behind collider and rigidbody components: it copies transforms into
 * Bullet, steps it, writes simulated poses back and turns contacts into enter and exit callbacks.
 * A collider has a collision object of its own or, when it is solid and belongs to a body, is one
 * child of that body's compound shape. Enabling and disabling components adds and removes them.
 * Ray, sweep and overlap queries sync transforms first, so they see moves made since the last
 * step. After a step the sorted list of touching pairs is compared with the previous one, and
 * callbacks run last because they may change the world.
 */
#include "platform/physics/physics.hpp"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/runtime/describe.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {

// What a Bullet object's user pointer is.
constexpr int kTagStandalone = 1;  // a Collider with an object of its own
constexpr int kTagBody = 2;        // a Rigidbody; its solid colliders are the compound's children

// Solid contacts count while the surfaces are this close (metres): resting bodies hover
// around zero and must not flicker between touching and not.
constexpr float kContactSlop = 0.01f;
// Convex hulls get a thin margin: Bullet adds it outside the points.
constexpr float kHullMargin = 0.01f;
// Bullet's default sleep thresholds (0.8 m/s) send slow bodies to sleep; ours are gentler.
constexpr float kSleepLinear = 0.1f;   // m/s
constexpr float kSleepAngular = 0.1f;  // rad/s

// Colliders are numbered in the order they are added to objects, per runtime.
struct ColliderSerials {
  // Incremented before use, so the first serial handed out is 1. Serials order the pair list and
  // form the keys of the ignored set.
  uint64_t last = 0;
};

// A standalone collider's broadphase proxy carries its layer bit as the filter group and
// whether it is a trigger as the filter mask, so queries reject candidates without reaching
// into the collider. (Pairs are filtered by our own callback; Bullet's use of these fields is
// replaced.) A body's proxy carries the union of its parts' layers and is checked part by part;
// its mask says it is a body, so that queries need not load the object to tell.
constexpr int kProxyTrigger = 1;
constexpr int kProxyBody = 2;

btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
Vec3 vec(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
btQuaternion bt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
Quat quat(const btQuaternion& q) {
  // Quat's constructor takes w first while btQuaternion's takes it last, so the components cannot
  // be passed on in the same order.
  return Quat(q.w(), q.x(), q.y(), q.z());
}
Vec3 absScale(const Transform& t) {
  // A mirrored object has a negative scale, which would give shapes negative sizes, so the
  // magnitude is used. syncTransforms compares this value too: a change of sign alone moves the
  // shape but does not rebuild it.
  return glm::abs(t.lossyScale());
}
float maxOf(const Vec3& v) {
  return std::max({v.x, v.y, v.z});
}

btTransform bodyPose(const Transform& t) {
  // Scale is left out because a btTransform built this way is rigid. Colliders build the scale
  // into their shapes and offsets instead.
  return btTransform(bt(t.rotation()), bt(t.position()));
}

// Per-step factor 1 / (1 + drag × dt) expressed as Bullet's damping, which scales velocity by
// (1 - damping)^dt.
float bulletDamping(float drag, double dt) {
  // With drag 1 and dt 0.02, one step scales velocity by 1 / 1.02, about 0.980. Raised to the
  // power 50 that is about 0.372 for a whole second, so the damping is about 0.628, and Bullet's
  // 0.372^0.02 gives 0.980 again. No drag returns early with no damping.
  if (drag <= 0) return 0;
  const double perStep = 1.0 / (1.0 + drag * dt);
  return static_cast<float>(std::clamp(1.0 - std::pow(perStep, 1.0 / dt), 0.0, 1.0));
}

btVector3 freezeFactor(uint32_t c, uint32_t x, uint32_t y, uint32_t z) {
  // Bullet multiplies velocity changes by these factors, so 0 freezes an axis and 1 leaves it
  // free.
  return {c & x ? 0.f : 1.f, c & y ? 0.f : 1.f, c & z ? 0.f : 1.f};
}

}  // namespace

bool Bounds::contains(const Vec3& p) const {
  const Vec3 d = glm::abs(p - center);
  // Points on a face count as inside, and bounds with zero extents still contain their own centre.
  return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
}

// --- the world's state --------------------------------------------------------------------

struct PhysicsWorld::Impl {
  // A touching pair of colliders; `a` has the lower serial.
  struct Pair {
    // Ordering by serial rather than by address keeps the order of callbacks independent of where
    // colliders happen to lie in memory.
    uint64_t a, b;
    // A copy of a pair can wait in the event list while a callback destroys one of its colliders.
    // The handle then gives null, where a raw pointer would dangle.
    Handle<Collider> ca, cb;
    bool trigger;
    bool delivered;      // the enter has been delivered, so an exit is owed
    Vec3 point, normal;  // normal from b towards a
    bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool sameKey(const Pair& o) const { return a == o.a && b == o.b; }
  };
  // Holds a copy of the pair, not a reference, because callbacks can erase entries from the pair
  // list while events are still being delivered.
  struct Event {
    bool enter;
    Pair pair;
  };

  explicit Impl(Runtime& rt)
      : runtime(rt),
        dispatcher(&config),
        world(&dispatcher, &broadphase, &solver, &config),
        placeholder(0.05f) {
    // Every layer starts out meeting every other, which agrees with the initial value of
    // fullMatrix. The two must agree, since fullMatrix decides whether the contacts of compounds
    // are filtered at all.
    std::fill(std::begin(layerMasks), std::end(layerMasks), kAllLayers);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Static colliders never move unless game code moves them, and then the sync updates
    // their bounds; Bullet need not recompute thousands of them every step.
    world.setForceUpdateAllAabbs(false);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    dispatcher.setNearCallback(&Impl::nearCallback);
  }

  // Turns a Bullet object and a child index into a collider. With three parts, index 2 gives the
  // third and -1 gives null, so the hit is dropped. With a single part, -1 still gives that part.
  // This relies on children_ having the same order as the compound's children.
  static Collider* resolve(const btCollisionObject* o, int index) {
    if (o->getUserIndex() == kTagStandalone) return static_cast<Collider*>(o->getUserPointer());
    if (o->getUserIndex() != kTagBody) return nullptr;
    const auto* b = static_cast<const Rigidbody*>(o->getUserPointer());
    if (index >= 0 && index < static_cast<int>(b->children_.size())) return b->children_[index];
    return b->children_.size() == 1 ? b->children_[0] : nullptr;
  }
  // The body an object moves with, for the rule that static colliders never meet.
  static const Rigidbody* bodyOf(const btCollisionObject* o) {
    // A trigger under a body has a collision object of its own but still names that body, so it is
    // not mistaken for a static collider.
    if (o->getUserIndex() == kTagStandalone)
      return static_cast<const Collider*>(o->getUserPointer())->body_;
    if (o->getUserIndex() == kTagBody) return static_cast<const Rigidbody*>(o->getUserPointer());
    return nullptr;
  }
  // The lasting half of the pair filter, asked when the broadphase finds two proxies overlapping.
  // It turns down static against static, a body against its own trigger, and a body with no solid
  // parts, whose placeholder sphere must not touch anything.
  static bool structural(const btCollisionObject* o0, const btCollisionObject* o1) {
    const Rigidbody* b0 = bodyOf(o0);
    const Rigidbody* b1 = bodyOf(o1);
    if (!b0 && !b1) return false;
    if (b0 == b1) return false;
    for (const btCollisionObject* o : {o0, o1})
      if (o->getUserIndex() == kTagBody &&
          static_cast<const Rigidbody*>(o->getUserPointer())->children_.empty())
        return false;
    return true;
  }
  static bool simulated(const Collider& c) { return c.body_ && !c.body_->kinematic_; }

  bool pairAllowed(const Collider& a, const Collider& b) const {
    if (a.body_ == b.body_) return false;  // both static, or parts of one body
    const int la = a.gameObject().layer(), lb = b.gameObject().layer();
    if (!((layerMasks[la] >> lb) & 1u)) return false;
    // The counts are a cheap first test: a set lookup is needed only when both colliders take part
    // in some ignored pair.
    if (a.ignoreCount_ && b.ignoreCount_ && ignored.count(key(a, b))) return false;
    return true;
  }
  // When no layer pair and no collider pair is switched off, there is nothing to remove from a
  // compound's contacts, and nearCallback skips its pass over the points.
  bool anyFilter() const { return !ignored.empty() || !fullMatrix; }
  static std::pair<uint64_t, uint64_t> key(const Collider& a, const Collider& b) {
    // The lower serial goes first, so a pair finds the same entry whichever way round its
    // colliders are passed.
    return std::minmax(a.serial_, b.serial_);
  }

  struct Filter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
      return structural(static_cast<const btCollisionObject*>(p0->m_clientObject),
                        static_cast<const btCollisionObject*>(p1->m_clientObject));
    }
  };

  // Layers and ignored pairs can change at any time, so they are applied here, every step,
  // rather than when the broadphase first pairs two objects.
  static void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                           const btDispatcherInfo& info) {
    // Bullet's callback has no user data, so the world being stepped is found through this
    // thread-local pointer. It is set only around stepSimulation, and when it is null the pair
    // goes straight to Bullet's default handling.
    Impl* self = stepping;
    const auto* o0 = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const bool compound = o0->getUserIndex() == kTagBody || o1->getUserIndex() == kTagBody;
    if (self && !compound) {
      const Collider* c0 = resolve(o0, -1);
      const Collider* c1 = resolve(o1, -1);
      if (c0 && c1 && !self->pairAllowed(*c0, *c1)) {
        // Points found in earlier steps stay in the manifold. If they were left there, the solver
        // would go on pushing the two apart after their layers were separated or the pair was
        // ignored.
        self->clearManifolds(pair);
        return;
      }
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    if (!self || !compound || !self->anyFilter() || !pair.m_algorithm) return;
    // Drop the points of part pairs that must not touch, before the solver sees them.
    self->manifolds.resize(0);
    pair.m_algorithm->getAllContactManifolds(self->manifolds);
    for (int i = 0; i < self->manifolds.size(); ++i) {
      btPersistentManifold* m = self->manifolds[i];
      // Walks backwards because removeContactPoint moves the last point into the freed place.
      // Going down, that point has already been checked; going up, it would be missed.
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

  static inline thread_local Impl* stepping = nullptr;

  Runtime& runtime;
  // Declaration order matters: the world goes first on destruction.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  btSphereShape placeholder;  // the shape of a body without solid colliders (touches nothing)
  Filter filter;
  btManifoldArray manifolds;  // scratch

  std::vector<Collider*> colliders;
  std::vector<Rigidbody*> bodies;
  // Starting from the largest value keeps a counter that still stands at 0 from looking up to
  // date, so the first sync does its full pass.
  uint64_t syncedMoves = ~uint64_t{0};
  uint64_t syncedLayers = ~uint64_t{0};
  uint32_t layerMasks[32];
  bool fullMatrix = true;
  std::set<std::pair<uint64_t, uint64_t>> ignored;
  double fixedDelta = 0.02;

  // `pairs` is what touched after the last step, `current` what touches now, and `merged` the list
  // that replaces `pairs`. As members they keep their storage from step to step.
  std::vector<Pair> pairs, current, merged;  // sorted by key
  std::vector<Event> events;
  std::vector<Collider*> inSync;  // scratch
};

// --- queries' Bullet callbacks ------------------------------------------------------------

namespace {

using Resolver = Collider* (*)(const btCollisionObject*, int);

// Filters candidates for the queries in two stages. acceptsProxy works from the bits on the
// broadphase proxy, and accepted checks a body's part by its own layer and trigger flag once a hit
// says which part it is.
struct QueryFilter {
  uint32_t mask;
  bool triggers;
  Resolver resolve;
  bool accepts(const Collider* c) const {
    return c && ((mask >> c->gameObject().layer()) & 1u) && (triggers || !c->isTrigger());
  }
  bool acceptsProxy(const btBroadphaseProxy* p) const {
    if (!(static_cast<uint32_t>(p->m_collisionFilterGroup) & mask)) return false;
    if (p->m_collisionFilterMask & kProxyBody) return true;  // its parts are checked hit by hit
    return triggers || !(p->m_collisionFilterMask & kProxyTrigger);
  }
  // A hit on `o`: standalone colliders passed acceptsProxy already.
  Collider* accepted(const btCollisionObject* o, int part) const {
    if (o->getUserIndex() == kTagStandalone) return static_cast<Collider*>(o->getUserPointer());
    Collider* c = resolve(o, part);
    return accepts(c) ? c : nullptr;
  }
  Collider* accepted(const btCollisionObject* o,
                     const btCollisionWorld::LocalShapeInfo* info) const {
    // For a compound, Bullet puts the child index in m_triangleIndex. Without shape information
    // the index is -1, which resolve can still answer for a body with one part.
    return accepted(o, info ? info->m_triangleIndex : -1);
  }
};

btVector3 worldNormal(const btCollisionObject* o, const btVector3& n, bool inWorld) {
  // Bullet says with each result which space its normal is in. A local normal needs only the
  // object's rotation, since a direction has no position.
  return inWorld ? n : o->getWorldTransform().getBasis() * n;
}

struct ClosestRay : btCollisionWorld::RayResultCallback {
  QueryFilter f;
  btVector3 from, to;
  const Transform* ignored;  // colliders on it or under it are passed through; may be null
  Collider* hit = nullptr;
  btVector3 normal{0, 1, 0};
  ClosestRay(QueryFilter filter, const btVector3& a, const btVector3& b,
             const Transform* ignoring = nullptr)
      : f(filter), from(a), to(b), ignored(ignoring) {}
  bool needsCollision(btBroadphaseProxy* p) const override { return f.acceptsProxy(p); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    Collider* c = f.accepted(r.m_collisionObject, r.m_localShapeInfo);
    // A rejected hit returns the fraction unchanged, so colliders behind it can still be found. An
    // accepted one lowers m_closestHitFraction, and anything farther away is turned down from then
    // on.
    if (!c || r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    if (ignored && c->transform().isChildOf(*ignored)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    hit = c;
    normal = worldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorld);
    return r.m_hitFraction;
  }
};

struct AllRay : btCollisionWorld::RayResultCallback {
  struct Hit {
    Collider* c;
    float fraction;
    btVector3 normal;
  };
  QueryFilter f;
  std::vector<Hit> hits;
  explicit AllRay(QueryFilter filter) : f(filter) {}
  bool needsCollision(btBroadphaseProxy* p) const override { return f.acceptsProxy(p); }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    Collider* c = f.accepted(r.m_collisionObject, r.m_localShapeInfo);
    if (!c) return m_closestHitFraction;
    m_collisionObject = r.m_collisionObject;
    const btVector3 n = worldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorld);
    // One collider may be reported several times. Only its nearest hit is kept, so the caller gets
    // one entry for each collider.
    for (Hit& h : hits)
      if (h.c == c) {
        if (r.m_hitFraction < h.fraction) h = {c, r.m_hitFraction, n};
        return m_closestHitFraction;
      }
    hits.push_back({c, r.m_hitFraction, n});
    return m_closestHitFraction;  // keep going: every hit is wanted
  }
};

struct ClosestSweep : btCollisionWorld::ConvexResultCallback {
  QueryFilter f;
  Collider* hit = nullptr;
  btVector3 point{0, 0, 0}, normal{0, 1, 0};
  explicit ClosestSweep(QueryFilter filter) : f(filter) {}
  bool needsCollision(btBroadphaseProxy* p) const override { return f.acceptsProxy(p); }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
    Collider* c = f.accepted(r.m_hitCollisionObject, r.m_localShapeInfo);
    // As with rays, the unchanged fraction lets the sweep carry on past colliders the filter
    // rejects.
    if (!c || r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    hit = c;
    point = r.m_hitPointLocal;  // Bullet reports it in world space
    normal = worldNormal(r.m_hitCollisionObject, r.m_hitNormalLocal, normalInWorld);
    return r.m_hitFraction;
  }
};

// Fills a list of Collider* or of OverlapHit.
template <class Out>
struct Overlap : btCollisionWorld::ContactResultCallback {
  QueryFilter f;
  const btCollisionObject* probe;
  std::vector<Out>& out;
  Overlap(QueryFilter filter, const btCollisionObject* p, std::vector<Out>& o)
      : f(filter), probe(p), out(o) {}
  static Collider* colliderOf(Collider* c) { return c; }
  static Collider* colliderOf(const OverlapHit& h) { return h.collider; }
  bool needsCollision(btBroadphaseProxy* p) const override { return f.acceptsProxy(p); }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int i0,
                           const btCollisionObjectWrapper* w1, int, int i1) override {
    // Contact points may also be reported for shapes that are merely close. A positive distance is
    // a gap between the surfaces, so it is no overlap.
    if (cp.getDistance() > 0) return 0;
    // Bullet may pass the probe as either side. The other side is the hit, and its own index, i1
    // or i0, names the part of a body.
    const bool first = w0->getCollisionObject() == probe;
    const btCollisionObjectWrapper* hit = first ? w1 : w0;
    const btCollisionObject* o = hit->getCollisionObject();
    Collider* c = f.accepted(o, first ? i1 : i0);
    if (!c) return 0;
    // A shape reports its points together, so a repeat is the last entry; the parts of a
    // body may interleave, so those are searched.
    if (!out.empty() && colliderOf(out.back()) == c) return 0;
    if (o->getUserIndex() == kTagBody && std::find_if(out.begin(), out.end(), [c](const Out& e) {
                                           return colliderOf(e) == c;
                                         }) != out.end())
      return 0;
    if constexpr (std::is_same_v<Out, OverlapHit>)
      out.push_back({c, vec(hit->getWorldTransform().getOrigin())});  // the part's own pose
    else
      out.push_back(c);
    return 0;
  }
};

}  // namespace

// --- PhysicsWorld -------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld(Runtime& runtime) : impl_(std::make_unique<Impl>(runtime)) {
  // Taken now so that bodies added before the first step already convert their drag to damping
  // with the runtime's step length.
  impl_->fixedDelta = runtime.fixedDeltaTime();
}

// Colliders go before bodies, because taking out a part refreshes its body's Bullet object, which
// must still exist then. The world pointers are cleared as well, so a component destroyed later
// does not try to leave a world that is gone.
PhysicsWorld::~PhysicsWorld() {
  // Objects are torn down before the runtime's systems, so this is normally empty.
  while (!impl_->colliders.empty()) removeCollider(*impl_->colliders.back(), false);
  while (!impl_->bodies.empty()) {
    Rigidbody& b = *impl_->bodies.back();
    impl_->world.removeRigidBody(b.body_);
    delete b.body_;
    delete b.compound_;
    b.body_ = nullptr;
    b.compound_ = nullptr;
    b.world_ = nullptr;
    impl_->bodies.pop_back();
  }
}

Vec3 PhysicsWorld::gravity() const {
  return vec(impl_->world.getGravity());
}

void PhysicsWorld::setGravity(const Vec3& g) {
  impl_->world.setGravity(bt(g));
  // Bullet keeps a gravity for each body and passes a new world value on to active bodies only.
  // Applying the settings again reaches the sleeping ones as well.
  for (Rigidbody* b : impl_->bodies) b->applyMotionSettings();
}

void PhysicsWorld::setLayerCollision(int a, int b, bool collide) {
  if (a < 0 || a > 31 || b < 0 || b > 31) {
    log::error("physics: layer collision {} / {} names a layer outside 0..31", a, b);
    return;
  }
  // Both directions are written so that pairAllowed may look up either layer's row. Separating
  // layers 3 and 5 clears bit 5 in mask 3 and bit 3 in mask 5.
  auto set = [&](int x, int y) {
    if (collide)
      impl_->layerMasks[x] |= 1u << y;
    else
      impl_->layerMasks[x] &= ~(1u << y);
  };
  set(a, b);
  set(b, a);
  // Recomputed from all masks rather than just set to false, so turning the last separated layers
  // back on also brings back the cheaper path in nearCallback.
  impl_->fullMatrix = std::all_of(std::begin(impl_->layerMasks), std::end(impl_->layerMasks),
                                  [](uint32_t m) { return m == kAllLayers; });
}

bool PhysicsWorld::layersCollide(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (impl_->layerMasks[a] >> b) & 1u;
}

void PhysicsWorld::ignoreCollision(Collider& a, Collider& b, bool ignore) {
  if (&a == &b) return;
  const auto k = Impl::key(a, b);
  if (ignore) {
    // The counts change only when the set does. Ignoring a pair twice and then allowing it once
    // leaves both counts where they started.
    if (!impl_->ignored.insert(k).second) return;
    ++a.ignoreCount_;
    ++b.ignoreCount_;
  } else {
    if (!impl_->ignored.erase(k)) return;
    --a.ignoreCount_;
    --b.ignoreCount_;
  }
}

bool PhysicsWorld::isIgnoringCollision(const Collider& a, const Collider& b) const {
  return impl_->ignored.count(Impl::key(a, b)) > 0;
}

size_t PhysicsWorld::colliderCount() const {
  return impl_->colliders.size();
}

size_t PhysicsWorld::bodyCount() const {
  return impl_->bodies.size();
}

// --- membership ---------------------------------------------------------------------------

namespace {

// The nearest body in the world on the collider's object or a parent.
Rigidbody* findBody(const Collider& c) {
  // The search starts at the collider's own object, so a body there wins over one on a parent. A
  // body that is not in the world is passed over, and the collider goes to the next one up.
  for (const Transform* t = &c.transform(); t; t = t->parent())
    if (Rigidbody* rb = t->gameObject().getComponent<Rigidbody>(); rb && rb->inWorld()) return rb;
  return nullptr;
}

btTransform colliderPose(const Collider& c) {
  const Transform& t = c.transform();
  const Quat r = t.rotation();
  // The centre is a local offset, so it is scaled, then rotated, then added to the position. On an
  // unrotated object scaled by 2, a centre of (0, 1, 0) lies 2 units above the object's position.
  return btTransform(bt(r), bt(t.position() + r * (c.center() * t.lossyScale())));
}

}  // namespace

void PhysicsWorld::addCollider(Collider& c) {
  Impl& m = *impl_;
  c.world_ = this;
  // The index is kept on the collider so that removeCollider can find its entry without a search.
  c.slot_ = static_cast<int32_t>(m.colliders.size());
  m.colliders.push_back(&c);
  c.seenVersion_ = c.transform().version();
  c.shapeScale_ = absScale(c.transform());
  c.shape_ = c.buildShape(c.shapeScale_);
  Rigidbody* body = findBody(c);
  c.body_ = body;
  if (body && !c.isTrigger_) {
    // The index is taken before the push, so the first part gets 0. children_ and the compound
    // must grow together in the same order, because resolve uses Bullet's child index directly on
    // children_.
    c.childIndex_ = static_cast<int>(body->children_.size());
    body->children_.push_back(&c);
    // Child poses are relative to the body. For an unrotated body at (5, 0, 0) and a collider at
    // (7, 0, 0), the child is stored at (2, 0, 0).
    body->compound_->addChildShape(bodyPose(body->transform()).inverse() * colliderPose(c),
                                   c.shape_);
    refreshBody(*body);
    return;
  }
  c.object_ = new btCollisionObject();
  c.object_->setCollisionShape(c.shape_);
  c.object_->setUserIndex(kTagStandalone);
  c.object_->setUserPointer(&c);
  c.object_->setWorldTransform(colliderPose(c));
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  // Contacts with a trigger are still found and recorded, which the pair list depends on, but the
  // solver does not act on them.
  if (c.isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  c.object_->setCollisionFlags(flags);
  // A static collider need not be examined while the bodies near it sleep; one that follows
  // a body must be, whatever the body does.
  c.object_->forceActivationState(body ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  // Remembers the layer the proxy was given, so that syncTransforms can tell when the object has
  // changed layer since.
  c.layer_ = c.gameObject().layer();
  m.world.addCollisionObject(c.object_, static_cast<int>(1u << c.layer_),
                             c.isTrigger_ ? kProxyTrigger : 0);
}

void PhysicsWorld::removeCollider(Collider& c, bool deliverExits) {
  Impl& m = *impl_;
  // Exits owed for what it touches, with the receivers as they are now.
  std::vector<Impl::Pair> exits;
  // An exit is collected only for a pair whose enter was delivered, so receivers never get an exit
  // without an enter.
  for (const Impl::Pair& p : m.pairs)
    if ((p.a == c.serial_ || p.b == c.serial_) && p.delivered && deliverExits) exits.push_back(p);
  // Erased before any callback runs. Otherwise the next step would find the pair gone from the
  // contacts and report the same exit again.
  std::erase_if(m.pairs, [&](const Impl::Pair& p) { return p.a == c.serial_ || p.b == c.serial_; });

  Rigidbody* body = c.body_;
  if (body && c.childIndex_ >= 0) {
    // Bullet moves the last part into the freed index; mirror it.
    const int i = c.childIndex_;
    // With parts A, B and C, removing A leaves C, B in both lists, and C's childIndex_ goes from 2
    // to 0. When the last part is removed nothing moves, which is why the index is checked against
    // the new size.
    body->compound_->removeChildShapeByIndex(i);
    body->children_[i] = body->children_.back();
    body->children_.pop_back();
    if (i < static_cast<int>(body->children_.size())) body->children_[i]->childIndex_ = i;
    c.childIndex_ = -1;
    refreshBody(*body);
  } else if (c.object_) {
    m.world.removeCollisionObject(c.object_);
    delete c.object_;
    c.object_ = nullptr;
  }
  delete c.shape_;
  c.shape_ = nullptr;
  c.body_ = nullptr;
  // The last collider takes the freed slot, so removal needs no shifting but does change the
  // list's order. If c is itself the last one it is written onto itself, so its slot_ must be
  // cleared after this.
  Collider* last = m.colliders.back();
  m.colliders[c.slot_] = last;
  last->slot_ = c.slot_;
  m.colliders.pop_back();
  c.slot_ = -1;
  c.world_ = nullptr;

  // Callbacks wait until here, when the lists agree with each other again, because they may
  // themselves add or remove colliders.
  if (exits.empty()) return;
  CallbackScope scope;
  for (const Impl::Pair& p : exits) {
    Collider* a = p.ca.get();
    Collider* b = p.cb.get();
    if (!a || !b) continue;
    // Each side's body object (when another object) is told too; the leaving collider's
    // is the one it had.
    auto bodyObject = [&](Collider& x) -> GameObject* {
      Rigidbody* rb = &x == &c ? body : x.body_;
      return rb ? &rb->gameObject() : nullptr;
    };
    deliverPair(false, p.trigger, *a, *b, bodyObject(*a), bodyObject(*b), p.point, p.normal);
  }
}

void PhysicsWorld::addBody(Rigidbody& b) {
  Impl& m = *impl_;
  b.world_ = this;
  b.slot_ = static_cast<int32_t>(m.bodies.size());
  m.bodies.push_back(&b);
  b.seenVersion_ = b.transform().version();
  b.compound_ = new btCompoundShape(true);
  // The body needs a shape from the start, so it begins with the placeholder. refreshBody swaps in
  // the compound once a solid collider joins.
  btRigidBody::btRigidBodyConstructionInfo info(b.kinematic_ ? 0 : b.mass_, nullptr,
                                                &m.placeholder);
  b.body_ = new btRigidBody(info);
  b.body_->setUserIndex(kTagBody);
  b.body_->setUserPointer(&b);
  const btTransform pose = bodyPose(b.transform());
  b.body_->setWorldTransform(pose);
  // Bullet works out a kinematic body's speed from the difference between these two poses. Making
  // them equal means a new body starts without a sudden speed.
  b.body_->setInterpolationWorldTransform(pose);
  b.lastStepPosition_ = b.transform().position();
  // With group 0 the proxy matches no query mask. refreshBody adds the body again with its parts'
  // layers when there are any.
  m.world.addRigidBody(b.body_, 0, kProxyBody);  // no parts yet
  b.applyMotionSettings();
  // Colliders already in the world that now move with this body join it, keeping their
  // pairs: nothing is reported unless they stop touching.
  std::vector<Collider*> moving;
  // Since findBody stops at the nearest body, colliders under another body in the world that lies
  // between them and this one stay where they are.
  for (Collider* c : b.gameObject().getComponentsInChildren<Collider>())
    if (c->world_ && c->body_ != &b && findBody(*c) == &b) moving.push_back(c);
  if (!moving.empty()) {
    // removeCollider erases the pairs of whatever it takes out, so the list is copied first and
    // put back after the colliders have rejoined. No callback runs in between, as exits are
    // switched off here.
    std::vector<Impl::Pair> kept = m.pairs;
    for (Collider* c : moving) removeCollider(*c, false);
    for (Collider* c : moving) addCollider(*c);
    m.pairs = std::move(kept);
  }
  // Velocities kept in the component, either set while it was out of the world or saved by
  // removeBody, are handed to the new Bullet body.
  if (!b.kinematic_) {
    b.body_->setLinearVelocity(bt(b.velocity_));
    b.body_->setAngularVelocity(bt(b.angularVelocity_));
  }
}

void PhysicsWorld::removeBody(Rigidbody& b) {
  Impl& m = *impl_;
  if (!b.kinematic_) {
    // Read out before the Bullet body is deleted, so a body that is disabled and then enabled
    // again goes on at the speed it had.
    b.velocity_ = vec(b.body_->getLinearVelocity());
    b.angularVelocity_ = vec(b.body_->getAngularVelocity());
  }
  // Its colliders leave with it and rejoin as static or with a body further up; their pairs
  // are kept, so nothing is reported unless they stop touching.
  std::vector<Collider*> moving;
  // Gathered into a list of its own first, because removing and adding colliders reorders
  // m.colliders.
  for (Collider* c : m.colliders)
    if (c->body_ == &b) moving.push_back(c);
  std::vector<Impl::Pair> kept = m.pairs;
  for (Collider* c : moving) removeCollider(*c, false);
  // Has to come after the colliders have left: taking out a solid part calls refreshBody, which
  // uses this Bullet body.
  m.world.removeRigidBody(b.body_);
  delete b.body_;
  delete b.compound_;
  b.body_ = nullptr;
  b.compound_ = nullptr;
  Rigidbody* last = m.bodies.back();
  m.bodies[b.slot_] = last;
  last->slot_ = b.slot_;
  m.bodies.pop_back();
  b.slot_ = -1;
  b.world_ = nullptr;
  // The body is out of the world by now, so findBody passes over it and the colliders attach to
  // one further up or become static.
  for (Collider* c : moving) addCollider(*c);
  m.pairs = std::move(kept);
}

void PhysicsWorld::removeBodyQuietly(Rigidbody& b) {
  // Colliders are walked from the end because a removal moves the last entry into the freed slot,
  // and going down that entry has been looked at already. Unlike in removeBody, they are left out
  // of the world afterwards.
  Impl& m = *impl_;
  // Teardown: no callbacks and no transform reads (parents may be gone already).
  for (size_t i = m.colliders.size(); i-- > 0;)
    if (i < m.colliders.size() && m.colliders[i]->body_ == &b)
      removeCollider(*m.colliders[i], false);
  m.world.removeRigidBody(b.body_);
  delete b.body_;
  delete b.compound_;
  b.body_ = nullptr;
  b.compound_ = nullptr;
  Rigidbody* last = m.bodies.back();
  m.bodies[b.slot_] = last;
  last->slot_ = b.slot_;
  m.bodies.pop_back();
  b.slot_ = -1;
  b.world_ = nullptr;
}

void PhysicsWorld::refreshBody(Rigidbody& b) {
  // Shape, mass and kind changes go through a remove and re-add so Bullet rebuilds its
  // pairs and lists for the body.
  Impl& m = *impl_;
  m.world.removeRigidBody(b.body_);
  // Removing a child by index leaves the compound's bounds as they were, and rebuilding moves
  // parts about, so the bounds are worked out afresh.
  b.compound_->recalculateLocalAabb();
  b.body_->setCollisionShape(b.children_.empty() ? static_cast<btCollisionShape*>(&m.placeholder)
                                                 : b.compound_);
  // Comes after the shape is set, because the inertia is calculated from it, and before the body
  // is added again, because Bullet sorts bodies into static and moving ones at that point.
  b.applyMotionSettings();
  m.world.addRigidBody(b.body_, static_cast<int>(partLayers(b)), kProxyBody);
}

uint32_t PhysicsWorld::partLayers(Rigidbody& b) {
  uint32_t layers = 0;
  // Updates each part's layer_ on the way, so the sync does not take the parts for changed again.
  // Parts on layers 0 and 3 give 1 + 8 = 9.
  for (Collider* c : b.children_) {
    c->layer_ = c->gameObject().layer();
    layers |= 1u << c->layer_;
  }
  return layers;
}

void PhysicsWorld::rebuildCollider(Collider& c) {
  Impl& m = *impl_;
  // The old shape stays alive until the end, since the collision object or the compound points at
  // it until it has been given the new one.
  btCollisionShape* old = c.shape_;
  c.shapeScale_ = absScale(c.transform());
  c.shape_ = c.buildShape(c.shapeScale_);
  if (c.object_) {
    c.object_->setCollisionShape(c.shape_);
    c.object_->setWorldTransform(colliderPose(c));
    // Cached algorithms know the old shape.
    m.broadphase.getOverlappingPairCache()->cleanProxyFromPairs(c.object_->getBroadphaseHandle(),
                                                                &m.dispatcher);
    m.world.updateSingleAabb(c.object_);
  } else if (c.body_ && c.childIndex_ >= 0) {
    Rigidbody& b = *c.body_;
    // Rebuild the compound in the same child order.
    delete b.compound_;
    b.compound_ = new btCompoundShape(true);
    const btTransform inv = bodyPose(b.transform()).inverse();
    for (Collider* part : b.children_)
      b.compound_->addChildShape(inv * colliderPose(*part), part->shape_);
    refreshBody(b);
  }
  delete old;
}

// --- sync and step ------------------------------------------------------------------------

void PhysicsWorld::syncTransforms() {
  Impl& m = *impl_;
  // The runtime's two counters make a call with no changes cheap: without them each query would
  // look at every collider.
  const uint64_t layers = m.runtime.layerChangeCount();
  if (layers != m.syncedLayers) {
    m.syncedLayers = layers;
    for (Collider* c : m.colliders) {
      if (c->layer_ == c->gameObject().layer()) continue;
      if (c->object_) {
        // Written straight into the proxy so that queries see the new layer. Contacts need no
        // update here, because pairAllowed reads the layer from the game object each step.
        c->layer_ = c->gameObject().layer();
        c->object_->getBroadphaseHandle()->m_collisionFilterGroup =
            static_cast<int>(1u << c->layer_);
      } else if (c->body_) {
        // One call brings the layer_ of all the body's parts up to date, so its other parts then
        // pass the check above without doing this again.
        c->body_->body_->getBroadphaseHandle()->m_collisionFilterGroup =
            static_cast<int>(partLayers(*c->body_));
      }
    }
  }
  const uint64_t moves = m.runtime.transformMoveCount();
  if (moves == m.syncedMoves) return;
  // Bodies come before colliders because updating a part recomputes the bounds of its body, and
  // that needs the body's new pose.
  for (Rigidbody* b : m.bodies) {
    const uint64_t v = b->transform().version();
    // A different version means the transform changed since it was last seen here. Bodies that did
    // not move are left alone, so they can stay asleep.
    if (v == b->seenVersion_) continue;
    b->seenVersion_ = v;
    const btTransform pose = bodyPose(b->transform());
    b->body_->setWorldTransform(pose);
    // A kinematic body keeps its previous pose as Bullet's start of the move, so the step
    // gives it the speed of that move (it pushes simulated bodies with it).
    if (!b->kinematic_) {
      // For a simulated body the move is a jump, so its previous pose is replaced too. It is then
      // woken, as a sleeping body would not react to its new surroundings.
      b->body_->setInterpolationWorldTransform(pose);
      b->body_->activate(true);
    }
    m.world.updateSingleAabb(b->body_);
  }
  for (Collider* c : m.colliders) {
    const uint64_t v = c->transform().version();
    if (v == c->seenVersion_) continue;
    c->seenVersion_ = v;
    // Scale is built into the shape, so a change of scale needs a new one, while moving or turning
    // only changes the pose. rebuildCollider also sets the pose, hence the `continue`.
    if (absScale(c->transform()) != c->shapeScale_) {
      rebuildCollider(*c);
      continue;
    }
    if (c->object_) {
      c->object_->setWorldTransform(colliderPose(*c));
      m.world.updateSingleAabb(c->object_);
    } else if (c->body_ && c->childIndex_ >= 0) {
      Rigidbody& b = *c->body_;
      b.compound_->updateChildTransform(c->childIndex_,
                                        bodyPose(b.transform()).inverse() * colliderPose(*c), true);
      m.world.updateSingleAabb(b.body_);
    }
  }
  m.syncedMoves = moves;
}

void PhysicsWorld::afterFixedStep(double fixedDeltaTime) {
  Impl& m = *impl_;
  if (m.bodies.empty() && m.pairs.empty()) return;  // nothing can touch or move
  m.fixedDelta = fixedDeltaTime;
  syncTransforms();
  // Saved before the solver changes them. velocityAtStep reads these values later to give
  // callbacks the speed at which the objects met.
  for (Rigidbody* b : m.bodies)
    if (!b->kinematic_) b->stepStartVelocity_ = vec(b->body_->getLinearVelocity());
  Impl::stepping = &m;
  // With zero substeps Bullet advances once by exactly the given time, instead of cutting it into
  // fixed steps of its own.
  m.world.stepSimulation(static_cast<btScalar>(fixedDeltaTime), 0);
  Impl::stepping = nullptr;

  // Simulated bodies write their pose back. Their parts' transforms move with them, which
  // needs no sync unless something else moved them too.
  for (Rigidbody* b : m.bodies) {
    // A kinematic body is moved by its transform, not the other way round. A sleeping body has not
    // moved, so writing its pose would only count as a needless move.
    if (b->kinematic_ || !b->body_->isActive()) continue;
    const btTransform& t = b->body_->getWorldTransform();
    m.inSync.clear();
    for (Collider* c : b->children_)
      if (c->seenVersion_ == c->transform().version()) m.inSync.push_back(c);
    b->transform().setPositionAndRotation(vec(t.getOrigin()), quat(t.getRotation()));
    // Without this the next sync would take the write for a move by game code and wake the body,
    // so a resting body could not fall asleep.
    b->seenVersion_ = b->transform().version();
    for (Collider* c : m.inSync) c->seenVersion_ = c->transform().version();
  }

  // Touching pairs of this step, then enters and exits against the last step.
  m.current.clear();
  const int manifolds = m.dispatcher.getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    const btPersistentManifold* man = m.dispatcher.getManifoldByIndexInternal(i);
    for (int j = 0; j < man->getNumContacts(); ++j) {
      const btManifoldPoint& pt = man->getContactPoint(j);
      Collider* c0 = Impl::resolve(man->getBody0(), pt.m_index0);
      Collider* c1 = Impl::resolve(man->getBody1(), pt.m_index1);
      // One contact can stand for a whole manifold, but points that cannot be matched to two
      // different colliders are left out of the pair list.
      if (!c0 || !c1 || c0 == c1) continue;
      const bool trigger = c0->isTrigger_ || c1->isTrigger_;
      // With a gap of 0.005 a solid pair still counts as touching, while a trigger does not: it
      // needs the surfaces to meet or overlap.
      if (pt.getDistance() > (trigger ? 0.0f : kContactSlop)) continue;
      if (!m.pairAllowed(*c0, *c1)) continue;
      // A solid contact is reported only if at least one side is simulated. A kinematic body
      // against a static collider, or against another kinematic one, is reported only when one of
      // them is a trigger.
      if (!trigger && !Impl::simulated(*c0) && !Impl::simulated(*c1)) continue;
      Vec3 normal = vec(pt.m_normalWorldOnB);  // from c1 towards c0
      // The lower serial becomes the pair's first collider. The normal must be reversed along with
      // the swap, so that it still points from the second towards the first.
      if (c0->serial_ > c1->serial_) {
        std::swap(c0, c1);
        normal = -normal;
      }
      const Vec3 point = (vec(pt.getPositionWorldOnA()) + vec(pt.getPositionWorldOnB())) * 0.5f;
      m.current.push_back({c0->serial_, c1->serial_, c0, c1, trigger, false, point, normal});
      break;  // one point per manifold is enough
    }
  }
  // The same two colliders may have more than one manifold. Sorting brings the repeats together,
  // and because it is stable the first one found survives. The merge below also depends on this
  // order.
  std::stable_sort(m.current.begin(), m.current.end());
  m.current.erase(
      std::unique(m.current.begin(), m.current.end(),
                  [](const Impl::Pair& x, const Impl::Pair& y) { return x.sameKey(y); }),
      m.current.end());
  m.merged.clear();
  m.events.clear();
  size_t i = 0, j = 0;
  // Walks two sorted lists side by side. If 1-2 and 1-5 touched before and 1-5 and 2-3 touch now,
  // 1-2 gets an exit, 1-5 stays without an event and 2-3 gets an enter.
  while (i < m.pairs.size() || j < m.current.size()) {
    if (j == m.current.size() || (i < m.pairs.size() && m.pairs[i] < m.current[j])) {
      // A pair whose enter never reached anyone is dropped without an exit.
      if (m.pairs[i].delivered) m.events.push_back({false, m.pairs[i]});
      ++i;
    } else if (i == m.pairs.size() || m.current[j] < m.pairs[i]) {
      m.merged.push_back(m.current[j]);
      m.events.push_back({true, m.current[j]});
      ++j;
    } else {
      // The old entry is carried on because it holds `delivered`, and only the point and normal
      // are taken from the new contact.
      Impl::Pair kept = m.pairs[i];
      kept.point = m.current[j].point;
      kept.normal = m.current[j].normal;
      m.merged.push_back(kept);
      ++i;
      ++j;
    }
  }
  // Swapped in before any callback, so that a callback which removes a collider works on the list
  // of this step and not on the old one.
  m.pairs.swap(m.merged);
  if (m.events.empty()) return;

  // Exits first, so a body that moves from one trigger into the next leaves before entering.
  std::stable_partition(m.events.begin(), m.events.end(),
                        [](const Impl::Event& e) { return !e.enter; });
  CallbackScope scope;
  for (size_t k = 0; k < m.events.size(); ++k) {
    const Impl::Event e = m.events[k];
    Collider* a = e.pair.ca.get();
    Collider* b = e.pair.cb.get();
    if (!a || !b) continue;
    if (e.enter) {
      // A callback may have taken either collider out of the world since the step.
      auto it = std::lower_bound(m.pairs.begin(), m.pairs.end(), e.pair);
      // Removals keep the list sorted, so the binary search stays valid between events. A missing
      // pair means an earlier callback ended it, and its enter is dropped.
      if (it == m.pairs.end() || !it->sameKey(e.pair) || it->delivered) continue;
      if (!a->world_ || !b->world_) {
        m.pairs.erase(it);
        continue;
      }
      // Set before the callbacks run: if one of them disables a collider, removeCollider then sees
      // that an exit is owed and delivers it.
      it->delivered = true;
    }
    GameObject* aBody = a->world_ && a->body_ ? &a->body_->gameObject() : nullptr;
    GameObject* bBody = b->world_ && b->body_ ? &b->body_->gameObject() : nullptr;
    deliverPair(e.enter, e.pair.trigger, *a, *b, aBody, bBody, e.pair.point, e.pair.normal);
  }
  m.events.clear();
}

void PhysicsWorld::deliverPair(bool enter, bool trigger, Collider& a, Collider& b,
                               GameObject* aBody, GameObject* bBody, const Vec3& point,
                               const Vec3& normal) {
  CallbackScope scope;
  // Taken before the first callback, while the references are known to be good. The second side is
  // skipped if either collider has been destroyed in the meantime.
  const Handle<Collider> ha(&a), hb(&b);
  const Handle<GameObject> hab(aBody), hbb(bBody);
  auto toSide = [](Collider& self, const Handle<GameObject>& bodyObject, auto&& send) {
    GameObject& own = self.gameObject();
    send(own);
    // The handle is read after the first send, so a body object destroyed by that callback is
    // skipped.
    if (GameObject* o = bodyObject.get(); o && o != &own) send(*o);
  };
  if (trigger) {
    toSide(a, hab, [&](GameObject& g) { enter ? sendTriggerEnter(g, b) : sendTriggerExit(g, b); });
    if (!ha || !hb) return;
    toSide(b, hbb, [&](GameObject& g) { enter ? sendTriggerEnter(g, a) : sendTriggerExit(g, a); });
    return;
  }
  // Both velocities are read before anyone is told, so a callback that changes a body's speed does
  // not alter what the other side hears.
  const Vec3 va = a.world_ && a.body_ ? velocityAtStep(*a.body_) : Vec3{0, 0, 0};
  const Vec3 vb = b.world_ && b.body_ ? velocityAtStep(*b.body_) : Vec3{0, 0, 0};
  const Collision forA{&b, vb - va, point, normal};
  const Collision forB{&a, va - vb, point, -normal};
  toSide(a, hab,
         [&](GameObject& g) { enter ? sendCollisionEnter(g, forA) : sendCollisionExit(g, forA); });
  if (!ha || !hb) return;
  toSide(b, hbb,
         [&](GameObject& g) { enter ? sendCollisionEnter(g, forB) : sendCollisionExit(g, forB); });
}

Vec3 PhysicsWorld::velocityAtStep(const Rigidbody& b) const {
  if (!b.body_) return {0, 0, 0};
  // A kinematic body is not slowed by the solver, so the speed Bullet derived from its move can be
  // read after the step.
  return b.kinematic_ ? vec(b.body_->getLinearVelocity()) : b.stepStartVelocity_;
}

// --- queries ------------------------------------------------------------------------------

std::optional<RaycastHit> PhysicsWorld::raycast(const Vec3& origin, const Vec3& direction,
                                                float maxDistance, uint32_t layerMask,
                                                QueryTriggers triggers) {
  return closestRay(origin, direction, maxDistance, layerMask, triggers, nullptr);
}

std::optional<RaycastHit> PhysicsWorld::raycastIgnoring(const Transform& ignored,
                                                        const Vec3& origin, const Vec3& direction,
                                                        float maxDistance, uint32_t layerMask,
                                                        QueryTriggers triggers) {
  return closestRay(origin, direction, maxDistance, layerMask, triggers, &ignored);
}

std::optional<RaycastHit> PhysicsWorld::closestRay(const Vec3& origin, const Vec3& direction,
                                                   float maxDistance, uint32_t layerMask,
                                                   QueryTriggers triggers,
                                                   const Transform* ignored) {
  const float len = glm::length(direction);
  // Written as negated comparisons so that NaN is refused together with zero and negative values.
  if (!(len > 1e-8f) || !(maxDistance > 0)) return std::nullopt;
  syncTransforms();
  // The limit keeps the end point finite even when the caller passes an infinite distance.
  const float dist = std::min(maxDistance, kMaxQueryDistance);
  // Dividing by the length lets callers pass a direction that is not normalized. A direction of
  // (0, 0, 2) with a distance of 10 is multiplied by 5 and ends 10 units away.
  const btVector3 from = bt(origin), to = bt(origin + direction * (dist / len));
  ClosestRay cb({layerMask, triggers == QueryTriggers::Collide, &Impl::resolve}, from, to, ignored);
  impl_->world.rayTest(from, to, cb);
  if (!cb.hit) return std::nullopt;
  RaycastHit h;
  h.collider = cb.hit;
  // The fraction runs from 0 at the origin to 1 at the end, so 0.25 of a ray 10 units long is a
  // distance of 2.5.
  h.distance = cb.m_closestHitFraction * dist;
  h.point = vec(from.lerp(to, cb.m_closestHitFraction));
  h.normal = vec(cb.normal.normalized());
  return h;
}

std::vector<RaycastHit> PhysicsWorld::raycastAll(const Vec3& origin, const Vec3& direction,
                                                 float maxDistance, uint32_t layerMask,
                                                 QueryTriggers triggers) {
  std::vector<RaycastHit> out;
  const float len = glm::length(direction);
  if (!(len > 1e-8f) || !(maxDistance > 0)) return out;
  syncTransforms();
  const float dist = std::min(maxDistance, kMaxQueryDistance);
  const btVector3 from = bt(origin), to = bt(origin + direction * (dist / len));
  AllRay cb({layerMask, triggers == QueryTriggers::Collide, &Impl::resolve});
  impl_->world.rayTest(from, to, cb);
  out.reserve(cb.hits.size());
  for (const AllRay::Hit& hit : cb.hits)
    out.push_back({hit.c, vec(from.lerp(to, hit.fraction)), vec(hit.normal.normalized()),
                   hit.fraction * dist});
  // Hits arrive in the order the broadphase visits objects, not by distance, so they are sorted
  // nearest first. Equal distances keep the order in which they were found.
  std::stable_sort(out.begin(), out.end(), [](const RaycastHit& x, const RaycastHit& y) {
    return x.distance < y.distance;
  });
  return out;
}

std::optional<RaycastHit> PhysicsWorld::sphereCast(const Vec3& origin, float radius,
                                                   const Vec3& direction, float maxDistance,
                                                   uint32_t layerMask, QueryTriggers triggers) {
  const float len = glm::length(direction);
  if (!(len > 1e-8f) || !(maxDistance > 0) || !(radius > 0)) return std::nullopt;
  syncTransforms();
  const float dist = std::min(maxDistance, kMaxQueryDistance);
  btSphereShape sphere(radius);
  const btTransform from(btQuaternion::getIdentity(), bt(origin));
  const btTransform to(btQuaternion::getIdentity(), bt(origin + direction * (dist / len)));
  ClosestSweep cb({layerMask, triggers == QueryTriggers::Collide, &Impl::resolve});
  impl_->world.convexSweepTest(&sphere, from, to, cb, 0);
  if (!cb.hit) return std::nullopt;
  // The distance is how far the sphere's centre travels, not how far away the point is. A sphere
  // of radius 1 cast straight at a wall 10 units away reports about 9.
  return RaycastHit{cb.hit, vec(cb.point), vec(cb.normal.normalized()),
                    cb.m_closestHitFraction * dist};
}

std::optional<RaycastHit> PhysicsWorld::linecast(const Vec3& from, const Vec3& to,
                                                 uint32_t layerMask, QueryTriggers triggers) {
  // The whole segment serves as the direction and its length as the limit. If both ends are the
  // same point, the length is 0 and raycast returns no hit.
  const Vec3 d = to - from;
  return raycast(from, d, glm::length(d), layerMask, triggers);
}

std::vector<Collider*> PhysicsWorld::overlapSphere(const Vec3& center, float radius,
                                                   uint32_t layerMask, QueryTriggers triggers) {
  std::vector<Collider*> out;
  overlapSphere(center, radius, out, layerMask, triggers);
  return out;
}

template <class Out>
void PhysicsWorld::overlap(const Vec3& center, float radius, std::vector<Out>& out,
                           uint32_t layerMask, QueryTriggers triggers) {
  // Cleared before the radius is checked, so that a refused query does not leave the results of an
  // earlier one in the caller's list.
  out.clear();
  if (!(radius > 0)) return;
  syncTransforms();
  btSphereShape sphere(radius);
  // The probe is never added to the world and contactTest needs it only during the call, so it and
  // its shape can live on the stack.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(center)));
  Overlap<Out> cb({layerMask, triggers == QueryTriggers::Collide, &Impl::resolve}, &probe, out);
  impl_->world.contactTest(&probe, cb);
}

void PhysicsWorld::overlapSphere(const Vec3& center, float radius, std::vector<Collider*>& out,
                                 uint32_t layerMask, QueryTriggers triggers) {
  overlap(center, radius, out, layerMask, triggers);
}

void PhysicsWorld::overlapSphere(const Vec3& center, float radius, std::vector<OverlapHit>& out,
                                 uint32_t layerMask, QueryTriggers triggers) {
  overlap(center, radius, out, layerMask, triggers);
}

Bounds PhysicsWorld::boundsOf(const Collider& c) const {
  btVector3 lo, hi;
  // Works from the poses Bullet holds, which are those of the last sync or step. A part's pose is
  // the body's pose times the child's pose in the compound.
  if (c.object_) {
    c.shape_->getAabb(c.object_->getWorldTransform(), lo, hi);
  } else if (c.body_ && c.childIndex_ >= 0) {
    c.shape_->getAabb(
        c.body_->body_->getWorldTransform() * c.body_->compound_->getChildTransform(c.childIndex_),
        lo, hi);
  } else {
    return {c.transform().position(), {0, 0, 0}};
  }
  // Bullet gives two corners, while Bounds wants a centre and half sizes: corners (0, 0, 0) and
  // (2, 4, 2) give (1, 2, 1) for both.
  return {vec((lo + hi) * 0.5f), vec((hi - lo) * 0.5f)};
}

// --- Collider -----------------------------------------------------------------------------

Collider::Collider() = default;

void Collider::joined() {
  serial_ = ++runtime().service<ColliderSerials>().last;
}

Collider::~Collider() {
  // Exits are not delivered from here, since receivers would be handed a collider that is already
  // being destroyed.
  if (world_) world_->removeCollider(*this, false);
  // Only a collider that has been added to an object can have had pairs ignored.
  if (ignoreCount_ > 0) runtime().system<PhysicsWorld>().forgetIgnores(*this);
}

void PhysicsWorld::forgetIgnores(Collider& c) {
  std::erase_if(impl_->ignored, [&](const std::pair<uint64_t, uint64_t>& k) {
    return k.first == c.serial_ || k.second == c.serial_;
  });
  c.ignoreCount_ = 0;
}

void Collider::onEnable() {
  if (world_) return;
  gameObject().scene().runtime().system<PhysicsWorld>().addCollider(*this);
}

void Collider::onDisable() {
  // Exits for whatever it was touching are delivered at once, during this call, and not after the
  // next step.
  if (world_) world_->removeCollider(*this, true);
}

void Collider::setTrigger(bool trigger) {
  if (trigger == isTrigger_) return;
  // Kept because removeCollider clears world_. A trigger needs its own collision object while a
  // solid collider may be part of a compound, so the change is a full removal and re-adding, with
  // an exit for pairs of the old kind.
  PhysicsWorld* w = world_;
  if (w) w->removeCollider(*this, true);
  isTrigger_ = trigger;
  if (w) w->addCollider(*this);
}

void Collider::setCenter(const Vec3& center) {
  center_ = center;
  shapeChanged();
}

void Collider::shapeChanged() {
  // Outside the world there is no shape to replace; addCollider builds one from the current
  // fields.
  if (world_) world_->rebuildCollider(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  // In the world the answer is the body it was added to. Outside it, body_ is cleared, so the
  // parents are searched for the body it would join.
  return world_ ? body_ : findBody(*this);
}

Bounds Collider::bounds() const {
  if (!world_) return {transform().position(), {0, 0, 0}};
  return world_->boundsOf(*this);
}

void Collider::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["isTrigger"] = isTrigger_;
  out["center"] = toJson(center_);
}

void BoxCollider::setSize(const Vec3& size) {
  size_ = glm::max(size, Vec3{0, 0, 0});
  shapeChanged();
}

btCollisionShape* BoxCollider::buildShape(const Vec3& scale) const {
  // A size of 2 at scale 3 gives a half size of 3, and a size of 0 is raised to 0.001 so the box
  // keeps some thickness. The margin below is at most half the thinnest half size: 0.02 gives
  // 0.01, and from 0.08 upwards it stays at 0.04.
  const Vec3 half = glm::max(size_ * scale * 0.5f, Vec3{1e-3f});
  auto* box = new btBoxShape(bt(half));
  // Bullet keeps the margin inside the box; a thin box needs a thinner one.
  box->setMargin(std::min(0.04f, std::min({half.x, half.y, half.z}) * 0.5f));
  return box;
}

void BoxCollider::describe(nlohmann::json& out) const {
  Collider::describe(out);
  out["size"] = toJson(size_);
}

void SphereCollider::setRadius(float radius) {
  radius_ = std::max(0.0f, radius);
  shapeChanged();
}

btCollisionShape* SphereCollider::buildShape(const Vec3& scale) const {
  // A sphere cannot be stretched, so the largest scale counts: radius 0.5 under a scale of (1, 3,
  // 2) becomes 1.5.
  return new btSphereShape(std::max(1e-3f, radius_ * maxOf(scale)));
}

void SphereCollider::describe(nlohmann::json& out) const {
  Collider::describe(out);
  out["radius"] = radius_;
}

void CapsuleCollider::setRadius(float radius) {
  radius_ = std::max(0.0f, radius);
  shapeChanged();
}
void CapsuleCollider::setHeight(float height) {
  height_ = std::max(0.0f, height);
  shapeChanged();
}
void CapsuleCollider::setDirection(Direction direction) {
  direction_ = direction;
  shapeChanged();
}

btCollisionShape* CapsuleCollider::buildShape(const Vec3& scale) const {
  // Direction's values double as axis indices. The height includes both round ends, so their two
  // radii are taken off for Bullet's cylinder part. Along Y with scale (1, 3, 2), radius 0.5
  // becomes 1 and height 2 becomes 6, which leaves a cylinder of 4. A height below two radii
  // leaves 0, which is a sphere.
  const int axis = static_cast<int>(direction_);
  const float along = scale[axis];
  const float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
  const float r = std::max(1e-3f, radius_ * across);
  const float cylinder = std::max(0.0f, height_ * along - 2 * r);
  switch (direction_) {
    case X:
      return new btCapsuleShapeX(r, cylinder);
    case Z:
      return new btCapsuleShapeZ(r, cylinder);
    case Y:
    default:
      return new btCapsuleShape(r, cylinder);
  }
}

void CapsuleCollider::describe(nlohmann::json& out) const {
  Collider::describe(out);
  out["radius"] = radius_;
  out["height"] = height_;
  out["direction"] = static_cast<int>(direction_);
}

void MeshCollider::setBox(const Vec3& size) {
  size_ = glm::max(size, Vec3{0, 0, 0});
  // An empty point list is what makes buildShape produce a box, so any earlier hull has to be
  // dropped.
  points_.clear();
  shapeChanged();
}

void MeshCollider::setConvexHull(std::vector<Vec3> points) {
  if (points.size() < 4) {
    // Too few points for a solid: stand in with their bounds.
    Vec3 lo{0}, hi{0};
    // Two points (0, 0, 0) and (2, 2, 0) give a size of (2, 2, 0) and a centre of (1, 1, 0);
    // buildShape then gives the flat side a little thickness. With no points the size and centre
    // are both zero.
    if (!points.empty()) {
      lo = hi = points[0];
      for (const Vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    }
    log::warning("{}: convex hull of {} points is taken as their bounds", gameObject().path(),
                 points.size());
    size_ = hi - lo;
    points_.clear();
    // Called last because it triggers the rebuild, which needs the new size and the emptied point
    // list.
    setCenter((lo + hi) * 0.5f);
    return;
  }
  points_ = std::move(points);
  shapeChanged();
}

btCollisionShape* MeshCollider::buildShape(const Vec3& scale) const {
  if (points_.empty()) {
    const Vec3 half = glm::max(size_ * scale * 0.5f, Vec3{1e-3f});
    auto* box = new btBoxShape(bt(half));
    box->setMargin(std::min(0.04f, std::min({half.x, half.y, half.z}) * 0.5f));
    return box;
  }
  auto* hull = new btConvexHullShape();
  // `false` puts off the bounds calculation, which then runs once after the last point and not for
  // every point.
  for (const Vec3& p : points_) hull->addPoint(bt(p * scale), false);
  hull->recalcLocalAabb();
  hull->setMargin(kHullMargin);
  return hull;
}

void MeshCollider::describe(nlohmann::json& out) const {
  Collider::describe(out);
  out["convex"] = isConvexHull();
  if (isConvexHull())
    out["points"] = points_.size();
  else
    out["size"] = toJson(size_);
}

// --- Rigidbody ----------------------------------------------------------------------------

Rigidbody::~Rigidbody() {
  // The quiet variant is used because parents may already be gone, and removeBody would read
  // transforms to add the colliders again.
  if (world_) world_->removeBodyQuietly(*this);
}

void Rigidbody::onEnable() {
  if (world_) return;
  gameObject().scene().runtime().system<PhysicsWorld>().addBody(*this);
}

void Rigidbody::onDisable() {
  if (world_) world_->removeBody(*this);
}

void Rigidbody::applyMotionSettings() {
  if (!body_) return;
  const PhysicsWorld::Impl& m = *world_->impl_;
  int flags = body_->getCollisionFlags();
  if (kinematic_) {
    // Bullet marks a body with zero mass as static. The mass is therefore set before the flags,
    // which take that mark away again.
    body_->setMassProps(0, btVector3(0, 0, 0));
    // Kinematic, not static: Bullet then derives its speed from its moves.
    flags = (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
    body_->setCollisionFlags(flags);
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
    // A kinematic body must not fall asleep, or its later moves would no longer give it a speed.
    body_->forceActivationState(DISABLE_DEACTIVATION);
  } else {
    btVector3 inertia(0, 0, 0);
    body_->getCollisionShape()->calculateLocalInertia(mass_, inertia);
    body_->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    body_->setMassProps(mass_, inertia);
    // Only the state given to kinematic bodies is undone, so changing a setting here does not by
    // itself wake a sleeping body.
    if (body_->getActivationState() == DISABLE_DEACTIVATION)
      body_->forceActivationState(ACTIVE_TAG);
  }
  // setMassProps changes only the local inertia. The tensor in world space, which addTorque reads,
  // has to be brought up to date separately.
  body_->updateInertiaTensor();
  if (useGravity_ && !kinematic_) {
    body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body_->setGravity(m.world.getGravity());
  } else {
    // The flag is needed besides the zero value: without it Bullet would give the body the world's
    // gravity when it is next added to the world.
    body_->setFlags(body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body_->setGravity(btVector3(0, 0, 0));
  }
  body_->setDamping(bulletDamping(drag_, m.fixedDelta), bulletDamping(angularDrag_, m.fixedDelta));
  body_->setLinearFactor(
      freezeFactor(constraints_, kFreezePositionX, kFreezePositionY, kFreezePositionZ));
  body_->setAngularFactor(
      freezeFactor(constraints_, kFreezeRotationX, kFreezeRotationY, kFreezeRotationZ));
  body_->setSleepingThresholds(kSleepLinear, kSleepAngular);
}

void Rigidbody::setKinematic(bool kinematic) {
  if (kinematic == kinematic_) return;
  // Saved while still simulated, because applyMotionSettings clears the speed of a kinematic body.
  // Switching back restores it, unless the setters stored another value in the meantime.
  if (body_ && !kinematic_) {
    velocity_ = vec(body_->getLinearVelocity());
    angularVelocity_ = vec(body_->getAngularVelocity());
  }
  kinematic_ = kinematic;
  if (!world_) return;
  // Only a body in the world has Bullet state to change. The velocities must come after this call,
  // once the mass and flags of a simulated body are in place.
  world_->refreshBody(*this);
  if (!kinematic_) {
    body_->setLinearVelocity(bt(velocity_));
    body_->setAngularVelocity(bt(angularVelocity_));
    body_->activate(true);
  }
}

void Rigidbody::setMass(float kg) {
  // The negated comparison refuses NaN along with zero and negative masses, and the second test
  // refuses infinity.
  if (!(kg > 0) || !std::isfinite(kg)) {
    log::error("{}: Rigidbody mass {} must be positive; kept {}", gameObject().path(), kg, mass_);
    return;
  }
  mass_ = kg;
  if (world_) world_->refreshBody(*this);
}

void Rigidbody::setUseGravity(bool use) {
  useGravity_ = use;
  applyMotionSettings();
}

Vec3 Rigidbody::velocity() const {
  // For a kinematic body this is the speed Bullet derived from its moves, not the value last
  // passed to setVelocity.
  return body_ ? vec(body_->getLinearVelocity()) : velocity_;
}

void Rigidbody::setVelocity(const Vec3& v) {
  // Stored even when it cannot be applied yet: a body outside the world gets it in addBody, and a
  // kinematic one when it becomes simulated.
  velocity_ = v;
  if (!body_ || kinematic_) return;
  // The factor clears frozen axes, as Bullet does not do so when a velocity is set directly. With
  // Y frozen, (3, 4, 0) becomes (3, 0, 0).
  body_->setLinearVelocity(bt(v) * body_->getLinearFactor());
  body_->activate(true);
}

Vec3 Rigidbody::angularVelocity() const {
  return body_ ? vec(body_->getAngularVelocity()) : angularVelocity_;
}

void Rigidbody::setAngularVelocity(const Vec3& w) {
  angularVelocity_ = w;
  if (!body_ || kinematic_) return;
  body_->setAngularVelocity(bt(w) * body_->getAngularFactor());
  body_->activate(true);
}

void Rigidbody::setDrag(float drag) {
  drag_ = std::max(0.0f, drag);
  applyMotionSettings();
}

void Rigidbody::setAngularDrag(float drag) {
  angularDrag_ = std::max(0.0f, drag);
  applyMotionSettings();
}

void Rigidbody::setConstraints(uint32_t constraints) {
  constraints_ = constraints & kFreezeAll;
  applyMotionSettings();
}

void Rigidbody::addForce(const Vec3& force, ForceMode mode) {
  // Forces are not stored for later: outside the world or on a kinematic body the call has no
  // effect.
  if (!body_ || kinematic_) return;
  const btVector3 f = bt(force);
  switch (mode) {
    case ForceMode::Force:
      body_->applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      // Multiplying by the mass cancels Bullet's division by it. For an acceleration of 3, a body
      // of 2 kg gets a force of 6, and a heavier one gets proportionally more.
      body_->applyCentralForce(f * mass_);
      break;
    case ForceMode::Impulse:
      body_->applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      // Added directly to the velocity, so mass plays no part. The factor keeps frozen axes from
      // moving.
      body_->setLinearVelocity(body_->getLinearVelocity() + f * body_->getLinearFactor());
      break;
  }
  body_->activate(true);
}

void Rigidbody::addTorque(const Vec3& torque, ForceMode mode) {
  if (!body_ || kinematic_) return;
  const btVector3 t = bt(torque);
  // Bullet stores the inverse tensor, so it is inverted back. Multiplying an angular acceleration
  // by the inertia gives the torque that produces it, much as the mass does in addForce.
  const btMatrix3x3 inertia = body_->getInvInertiaTensorWorld().inverse();
  switch (mode) {
    case ForceMode::Force:
      body_->applyTorque(t);
      break;
    case ForceMode::Acceleration:
      body_->applyTorque(inertia * t);
      break;
    case ForceMode::Impulse:
      body_->applyTorqueImpulse(t);
      break;
    case ForceMode::VelocityChange:
      body_->setAngularVelocity(body_->getAngularVelocity() + t * body_->getAngularFactor());
      break;
  }
  body_->activate(true);
}

void Rigidbody::addExplosionForce(float force, const Vec3& position, float radius,
                                  float upwardsModifier, ForceMode mode) {
  if (!body_ || kinematic_) return;
  const Vec3 p = this->position();
  const float distance = glm::length(p - position);
  // A radius of zero or less means no limit and no falloff. Otherwise the strength drops in a
  // straight line: at distance 2 of radius 8 it is 0.75, and at the edge it is 0.
  if (radius > 0 && distance > radius) return;
  const float falloff = radius > 0 ? 1 - distance / radius : 1;
  // The push comes from a point upwardsModifier below the blast, which adds lift, while the
  // falloff still uses the true position. With kUp along +Y, a blast at the origin, a body at (3,
  // 0, 0) and a modifier of 4 give (3, 4, 0), or (0.6, 0.8, 0) after normalizing.
  Vec3 dir = p - (position - kUp * upwardsModifier);
  const float len = glm::length(dir);
  // A body right at the source has no direction away from it, so it is pushed straight up and no
  // division by zero takes place.
  dir = len > 1e-6f ? dir / len : kUp;
  addForce(dir * (force * falloff), mode);
}

void Rigidbody::sleep() {
  if (!body_ || kinematic_) return;
  // Cleared so that the body does not carry on with its old motion when it wakes.
  body_->setLinearVelocity(btVector3(0, 0, 0));
  body_->setAngularVelocity(btVector3(0, 0, 0));
  body_->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::wakeUp() {
  if (body_ && !kinematic_) body_->activate(true);
}

bool Rigidbody::isSleeping() const {
  return body_ && !kinematic_ && body_->getActivationState() == ISLAND_SLEEPING;
}

Vec3 Rigidbody::position() const {
  // Read from the transform and not from Bullet, so a move made by game code shows at once, before
  // the next sync.
  return transform().position();
}

Quat Rigidbody::rotation() const {
  return transform().rotation();
}

void Rigidbody::describe(nlohmann::json& out) const {
  Component::describe(out);
  const Vec3 v = velocity(), w = angularVelocity();
  out["isKinematic"] = kinematic_;
  out["mass"] = mass_;
  out["useGravity"] = useGravity_;
  out["velocity"] = toJson(v);
  out["angularVelocity"] = toJson(w);
  out["isSleeping"] = isSleeping();
  out["constraints"] = constraints_;
}

// --- delivery -----------------------------------------------------------------------------

namespace {
// Enabled components of an active object receive physics callbacks; the list is read by
// index so a callback may add components (they receive the next event).
template <class F>
void deliver(GameObject& receiver, F&& f) {
  // Checked once before the loop. The components are checked again one by one, since a callback
  // may disable those that come after it.
  if (!receiver.activeInHierarchy() || receiver.destroying()) return;
  const auto& comps = receiver.components();
  const size_t n = comps.size();
  // Reading by index and not by iterator matters because a callback that adds a component may make
  // the list move its storage.
  for (size_t i = 0; i < n && i < comps.size(); ++i) {
    Component* c = comps[i].get();
    if (c->isActiveAndEnabled()) f(*c);
  }
}
}  // namespace

void sendTriggerEnter(GameObject& receiver, Collider& other) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onTriggerEntered(other); });
}
void sendTriggerExit(GameObject& receiver, Collider& other) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onTriggerExited(other); });
}
void sendCollisionEnter(GameObject& receiver, const Collision& collision) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onCollisionEntered(collision); });
}
void sendCollisionExit(GameObject& receiver, const Collision& collision) {
  CallbackScope scope;
  deliver(receiver, [&](Component& c) { c.onCollisionExited(collision); });
}

}  // namespace citywide::platform
