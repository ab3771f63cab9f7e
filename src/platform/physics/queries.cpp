// Queries: rays, sweeps and overlaps against the world, and the Bullet callbacks that filter
// and gather their hits.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "platform/physics/world_impl.hpp"

namespace citywide::platform {

using namespace physics_detail;

// --- queries' Bullet callbacks ------------------------------------------------------------

namespace {

using Resolver = Collider* (*)(const btCollisionObject*, int);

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
    return accepted(o, info ? info->m_triangleIndex : -1);
  }
};

btVector3 worldNormal(const btCollisionObject* o, const btVector3& n, bool inWorld) {
  return inWorld ? n : o->getWorldTransform().getBasis() * n;
}

// Where the segment from..to enters a box (the fraction along it and the face's normal), found
// exactly, in the box's own frame. Bullet's own ray test of a convex shape iterates towards the hit
// and loses its way on large boxes: against a box a kilometre wide (the city's ground) it misses
// most rays that start a few centimetres above a face and puts other hits tens of centimetres off.
// A segment that starts inside the box hits nothing, as with Bullet's test.
bool rayEntersBox(const btCollisionObject& o, const btBoxShape& box, const btVector3& from,
                  const btVector3& to, btScalar& fraction, btVector3& localNormal) {
  const btTransform& pose = o.getWorldTransform();
  const btVector3 a = pose.invXform(from);
  const btVector3 d = pose.invXform(to) - a;
  const btVector3 half = box.getHalfExtentsWithMargin();
  btScalar enter = 0, leave = 1;
  int axis = -1;
  btScalar side = 0;
  for (int i = 0; i < 3; ++i) {
    if (btFabs(d[i]) < SIMD_EPSILON) {
      if (a[i] < -half[i] || a[i] > half[i]) return false;
      continue;
    }
    btScalar t0 = (-half[i] - a[i]) / d[i], t1 = (half[i] - a[i]) / d[i];
    btScalar s = -1;  // the face entered: the -half one when moving up the axis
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
  if (axis < 0) return false;  // starts inside
  btVector3 local(0, 0, 0);
  local[axis] = side;
  fraction = enter;
  localNormal = local;
  return true;
}

// The squared distance between the segments p0..p1 and q0..q1 (either may be a point), from
// their closest points.
btScalar segmentDistance2(const btVector3& p0, const btVector3& p1, const btVector3& q0,
                          const btVector3& q1) {
  const btVector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const btScalar a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  constexpr btScalar kTiny = 1e-12f;
  btScalar s = 0, t = 0;
  if (a <= kTiny && e <= kTiny) return r.length2();
  if (a <= kTiny) {
    t = btClamped(f / e, btScalar(0), btScalar(1));
  } else {
    const btScalar c = d1.dot(r);
    if (e <= kTiny) {
      s = btClamped(-c / a, btScalar(0), btScalar(1));
    } else {
      const btScalar b = d1.dot(d2), denom = a * e - b * b;
      s = denom > kTiny ? btClamped((b * f - c * e) / denom, btScalar(0), btScalar(1)) : 0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = btClamped(-c / a, btScalar(0), btScalar(1));
      } else if (t > 1) {
        t = 1;
        s = btClamped((b - c) / a, btScalar(0), btScalar(1));
      }
    }
  }
  return ((p0 + d1 * s) - (q0 + d2 * t)).length2();
}

struct ClosestRay : btCollisionWorld::RayResultCallback {
  QueryFilter f;
  btVector3 from, to;
  const Transform* ignored;  // colliders on it or under it are passed through; may be null
  Collider* hit = nullptr;
  btVector3 normal{0, 1, 0};
  ClosestRay(QueryFilter filter, const btVector3& a, const btVector3& b,
             const Transform* ignoring = nullptr)
      : f(filter), from(a), to(b), ignored(ignoring) {
    const btScalar length = (b - a).length();
    // Bullet's bounds lie 0.02 m (its contact threshold) outside a moving shape, on a static
    // one's; each box is widened by a millimetre, and an entry counts as beyond a hit only by
    // a further centimetre of the ray, both far above the rounding of the test for rays
    // shorter than this.
    if (length > 0 && length < 5000) slack = btScalar(0.01) / length;
  }
  // Bullet asks this of every candidate the ray's bounds meet. What is passed through is not
  // tested at all; what the ray misses, or enters beyond the nearest hit so far, holds nothing
  // nearer and is not tested either (in a crowd, most of what lies along the ray; a simulated
  // body's bounds are those from before the last step moved it, so it is always tested);
  // standalone boxes are tested here, exactly (rayEntersBox), and kept from Bullet's own test.
  bool needsCollision(btBroadphaseProxy* p) const override {
    if (!f.acceptsProxy(p)) return false;
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    // A ray that starts inside its caster's own body (a wheel's, a gun's) would cost Bullet's
    // convex test dearly.
    if (ignored && o->getUserIndex() == kTagBody &&
        static_cast<const Rigidbody*>(o->getUserPointer())->transform().isChildOf(*ignored))
      return false;
    if (slack >= 0 && !(p->m_collisionFilterMask & kProxySimulated) &&
        entry(p->m_aabbMin, p->m_aabbMax) > std::min(m_closestHitFraction, bound) + slack)
      return false;
    if (o->getUserIndex() == kTagBody) return !passesClearOf(*o);
    if (o->getUserIndex() != kTagStandalone ||
        o->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE)
      return true;
    btScalar fraction;
    btVector3 n;
    if (!rayEntersBox(*o, *static_cast<const btBoxShape*>(o->getCollisionShape()), from, to,
                      fraction, n))
      return false;
    // Bullet's callbacks are const here and mutable in addSingleResult; this is that result.
    auto& self = const_cast<ClosestRay&>(*this);
    btCollisionWorld::LocalRayResult r(o, nullptr, n, fraction);
    self.addSingleResult(r, false);
    return false;
  }
  // The fraction of the ray at which it enters the box widened by kWiden, 2 when it misses it.
  static constexpr btScalar kWiden = 0.001f;  // metres
  btScalar entry(const btVector3& boxMin, const btVector3& boxMax) const {
    btScalar t0 = 0, t1 = 1;
    for (int i = 0; i < 3; ++i) {
      const btScalar lo = boxMin[i] - kWiden, hi = boxMax[i] + kWiden;
      const btScalar d = to[i] - from[i];
      if (d == 0) {
        if (from[i] < lo || from[i] > hi) return 2;
        continue;
      }
      btScalar ta = (lo - from[i]) / d, tb = (hi - from[i]) / d;
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) return 2;
    }
    return t0;
  }
  btScalar slack = -1;  // in fractions of the ray; below 0, nothing is passed over
  // A fraction at which the ray is known to hit something (1: none known), found before the
  // test: what enters beyond it holds nothing nearer either.
  btScalar bound = 1;
  // Whether the ray can hit none of a body's parts, all of them capsules or spheres: each is
  // passed by more than kClearance, or holds the ray's start more than kInside deep. Bullet's
  // own test of those iterates towards a hit (thousands of instructions apiece) and finds none.
  // A crowd's rays cross many bodies' bounds and few bodies.
  static constexpr btScalar kClearance = 0.05f;  // metres
  static constexpr btScalar kInside = 0.01f;     // metres inside a part's surface
  bool passesClearOf(const btCollisionObject& o) const {
    const btCollisionShape* shape = o.getCollisionShape();
    if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) return false;
    const auto& compound = *static_cast<const btCompoundShape*>(shape);
    const int parts = compound.getNumChildShapes();
    if (parts == 0) return false;
    for (int i = 0; i < parts; ++i) {
      const btCollisionShape* part = compound.getChildShape(i);
      const btTransform pose = o.getWorldTransform() * compound.getChildTransform(i);
      btVector3 a = pose.getOrigin(), b = a;
      btScalar r;
      if (part->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        const auto& capsule = *static_cast<const btCapsuleShape*>(part);
        btVector3 half(0, 0, 0);
        half[capsule.getUpAxis()] = capsule.getHalfHeight();
        a = pose(half);
        b = pose(-half);
        r = capsule.getRadius();
      } else if (part->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        r = static_cast<const btSphereShape*>(part)->getRadius();
      } else {
        return false;
      }
      const btScalar reach = r + kClearance;
      if (segmentDistance2(from, to, a, b) > reach * reach) continue;
      // A ray that starts inside a part never hits it: Bullet's cast from within finds no side
      // of it to meet. In a crowd whose bodies overlap, a shooter's eyes are often inside his
      // neighbours.
      const btScalar deep = r - kInside;
      if (deep > 0 && segmentDistance2(from, from, a, b) < deep * deep) continue;
      return false;
    }
    return true;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
    Collider* c = f.accepted(r.m_collisionObject, r.m_localShapeInfo);
    if (!c || r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
    if (ignored && c->transform().isChildOf(*ignored)) return m_closestHitFraction;
    m_closestHitFraction = r.m_hitFraction;
    m_collisionObject = r.m_collisionObject;
    hit = c;
    normal = worldNormal(r.m_collisionObject, r.m_hitNormalLocal, normalInWorld);
    return r.m_hitFraction;
  }
};

// The broadphase's leaves a ray meets, in the order Bullet's own ray test visits them.
struct RayLeaves : btBroadphaseRayCallback {
  std::vector<btBroadphaseProxy*>& out;
  RayLeaves(const btVector3& from, const btVector3& to, std::vector<btBroadphaseProxy*>& o)
      : out(o) {
    // As Bullet's ray test sets its callback up.
    btVector3 d = to - from;
    d.normalize();
    for (int i = 0; i < 3; ++i) {
      m_rayDirectionInverse[i] = d[i] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / d[i];
      m_signs[i] = m_rayDirectionInverse[i] < 0;
    }
    m_lambda_max = d.dot(to - from);
  }
  bool process(const btBroadphaseProxy* p) override {
    out.push_back(const_cast<btBroadphaseProxy*>(p));
    return true;
  }
};
// A ray meeting more leaves than this first looks for a hit among the nearest kBoundTries.
constexpr size_t kBoundFirst = 3, kBoundTries = 4;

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
    if (cp.getDistance() > 0) return 0;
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
  if (!(len > 1e-8f) || !(maxDistance > 0)) return std::nullopt;
  syncTransforms();
  const float dist = std::min(maxDistance, kMaxQueryDistance);
  const btVector3 from = bt(origin), to = bt(origin + direction * (dist / len));
  const QueryFilter filter{layerMask, triggers == QueryTriggers::Collide, &Impl::resolve};
  ClosestRay cb(filter, from, to, ignored);
  // Bullet's ray test, in its own order: the broadphase's leaves the ray meets, each tested in
  // turn while nothing at the ray's very start has been hit. In a crowd most of them lie beyond
  // the nearest hit but many are met before it; the nearest few by their bounds are tried
  // first, alone, and the hit found bounds what the test in Bullet's order needs to look at.
  // Only what could not hold the nearest hit is passed over, so the hit is Bullet's.
  auto& leaves = impl_->rayLeaves;
  leaves.clear();
  RayLeaves collect(from, to, leaves);
  impl_->broadphase.rayTest(from, to, collect);
  const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
  auto test = [&](ClosestRay& ray, btBroadphaseProxy* p) {
    if (!ray.needsCollision(p)) return;
    auto* o = static_cast<btCollisionObject*>(p->m_clientObject);
    btCollisionWorld::rayTestSingle(fromT, toT, o, o->getCollisionShape(), o->getWorldTransform(),
                                    ray);
  };
  if (cb.slack >= 0 && leaves.size() > kBoundFirst) {
    auto& order = impl_->rayOrder;
    order.clear();
    for (btBroadphaseProxy* p : leaves) order.push_back({cb.entry(p->m_aabbMin, p->m_aabbMax), p});
    const size_t tries = std::min(order.size(), kBoundTries);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(tries),
                      order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < tries && order[i].first <= 1; ++i) {
      ClosestRay alone(filter, from, to, ignored);
      test(alone, order[i].second);
      if (alone.hit) {
        cb.bound = alone.m_closestHitFraction;
        break;
      }
    }
  }
  for (btBroadphaseProxy* p : leaves) {
    if (cb.m_closestHitFraction == 0) break;
    test(cb, p);
  }
  if (!cb.hit) return std::nullopt;
  RaycastHit h;
  h.collider = cb.hit;
  h.distance = cb.m_closestHitFraction * dist;
  h.point = vec(from.lerp(to, cb.m_closestHitFraction));
  h.normal = vec(cb.normal.normalized());
  return h;
}

namespace {
// The broadphase's objects within a box that a ray query would test.
struct RayCandidates : btBroadphaseAabbCallback {
  const QueryFilter& filter;
  const Transform& ignored;
  std::vector<const btCollisionObject*>& out;
  RayCandidates(const QueryFilter& f, const Transform& i, std::vector<const btCollisionObject*>& o)
      : filter(f), ignored(i), out(o) {}
  bool process(const btBroadphaseProxy* p) override {
    if (!filter.acceptsProxy(p)) return true;
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    if (o->getUserIndex() == kTagBody &&
        static_cast<const Rigidbody*>(o->getUserPointer())->transform().isChildOf(ignored))
      return true;
    out.push_back(o);
    return true;
  }
};
}  // namespace

void PhysicsWorld::raycastsIgnoring(const Transform& ignored, std::span<const RaySegment> rays,
                                    std::span<std::optional<RaycastHit>> out, uint32_t layerMask,
                                    QueryTriggers triggers) {
  const size_t n = std::min(rays.size(), out.size());
  if (n == 0) return;
  syncTransforms();
  const QueryFilter filter{layerMask, triggers == QueryTriggers::Collide, &Impl::resolve};
  btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
  for (size_t i = 0; i < n; ++i) {
    const btVector3 a = bt(rays[i].origin);
    const btVector3 b = bt(rays[i].origin + rays[i].direction * rays[i].length);
    lo.setMin(a);
    lo.setMin(b);
    hi.setMax(a);
    hi.setMax(b);
  }
  std::vector<const btCollisionObject*>& candidates = impl_->rayCandidates;
  candidates.clear();
  RayCandidates collect(filter, ignored, candidates);
  impl_->broadphase.aabbTest(lo, hi, collect);
  for (size_t i = 0; i < n; ++i) {
    out[i].reset();
    const RaySegment& r = rays[i];
    const float len = glm::length(r.direction);
    if (!(len > 1e-8f) || !(r.length > 0)) continue;
    const float dist = std::min(r.length, kMaxQueryDistance);
    const btVector3 from = bt(r.origin), to = bt(r.origin + r.direction * (dist / len));
    btVector3 rlo = from, rhi = from;
    rlo.setMin(to);
    rhi.setMax(to);
    ClosestRay cb(filter, from, to, &ignored);
    const btTransform fromT(btQuaternion::getIdentity(), from),
        toT(btQuaternion::getIdentity(), to);
    // What Bullet's ray test does for each object whose bounds the ray's bounds meet.
    for (const btCollisionObject* o : candidates) {
      auto* p = const_cast<btBroadphaseProxy*>(o->getBroadphaseHandle());
      if (!TestAabbAgainstAabb2(rlo, rhi, p->m_aabbMin, p->m_aabbMax)) continue;
      if (!cb.needsCollision(p)) continue;
      btCollisionWorld::rayTestSingle(fromT, toT, const_cast<btCollisionObject*>(o),
                                      o->getCollisionShape(), o->getWorldTransform(), cb);
    }
    if (!cb.hit) continue;
    RaycastHit h;
    h.collider = cb.hit;
    h.distance = cb.m_closestHitFraction * dist;
    h.point = vec(from.lerp(to, cb.m_closestHitFraction));
    h.normal = vec(cb.normal.normalized());
    out[i] = h;
  }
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
  return RaycastHit{cb.hit, vec(cb.point), vec(cb.normal.normalized()),
                    cb.m_closestHitFraction * dist};
}

std::optional<RaycastHit> PhysicsWorld::linecast(const Vec3& from, const Vec3& to,
                                                 uint32_t layerMask, QueryTriggers triggers) {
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
  out.clear();
  if (!(radius > 0)) return;
  syncTransforms();
  btSphereShape sphere(radius);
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
  if (c.object_) {
    c.shape_->getAabb(c.object_->getWorldTransform(), lo, hi);
  } else if (c.body_ && c.childIndex_ >= 0) {
    c.shape_->getAabb(
        c.body_->body_->getWorldTransform() * c.body_->compound_->getChildTransform(c.childIndex_),
        lo, hi);
  } else {
    return {c.transform().position(), {0, 0, 0}};
  }
  return {vec((lo + hi) * 0.5f), vec((hi - lo) * 0.5f)};
}

}  // namespace citywide::platform
