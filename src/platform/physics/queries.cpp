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
  // The broadphase hands over what its stretched bounds meet; what the ray misses, or enters
  // beyond the nearest hit so far, holds nothing nearer and is not tested (in a crowd, most of
  // what lies along the ray). A simulated body's bounds are those from before the last step
  // moved it, so it is always tested.
  bool needsCollision(btBroadphaseProxy* p) const override {
    if (!f.acceptsProxy(p)) return false;
    if (slack < 0 || (p->m_collisionFilterMask & kProxySimulated)) return true;
    return !(entry(p->m_aabbMin, p->m_aabbMax) > m_closestHitFraction + slack);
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
  ClosestRay cb({layerMask, triggers == QueryTriggers::Collide, &Impl::resolve}, from, to, ignored);
  impl_->world.rayTest(from, to, cb);
  if (!cb.hit) return std::nullopt;
  RaycastHit h;
  h.collider = cb.hit;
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
