// Colliders: joining and leaving the world with their object, and the shapes they build.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/physics/world_impl.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {

using namespace physics_detail;

namespace {

// Colliders are numbered in the order they are added to objects, per runtime.
struct ColliderSerials {
  // Incremented before use, so the first collider gets 1 and 0 is never handed out.
  uint64_t last = 0;
};

// Convex hulls get a thin margin: Bullet adds it outside the points.
constexpr float kHullMargin = 0.01f;

float maxOf(const Vec3& v) {
  return std::max({v.x, v.y, v.z});
}

}  // namespace

// --- Collider -----------------------------------------------------------------------------

bool Bounds::contains(const Vec3& p) const {
  // Extents are half sizes, and points exactly on a face count as inside.
  const Vec3 d = glm::abs(p - center);
  return d.x <= extents.x && d.y <= extents.y && d.z <= extents.z;
}

Collider::Collider() = default;

// Numbering waits until the collider has an object, since the counter belongs to that object's
// runtime.
void Collider::joined() {
  serial_ = ++runtime().service<ColliderSerials>().last;
}

Collider::~Collider() {
  if (world_) world_->removeCollider(*this, false);
  // Only a collider that has been added to an object can have had pairs ignored.
  if (ignoreCount_ > 0) runtime().system<PhysicsWorld>().forgetIgnores(*this);
}

void Collider::onEnable() {
  // A collider already in a world is not added twice.
  if (world_) return;
  runtime().system<PhysicsWorld>().addCollider(*this);
}

void Collider::onDisable() {
  if (world_) world_->removeCollider(*this, true);
}

void Collider::setTrigger(bool trigger) {
  if (trigger == isTrigger_) return;
  // Kept in a local because removal clears world_, which is needed again to re-add the collider.
  PhysicsWorld* w = world_;
  // Removal comes before the flag changes, so the world takes the collider out as the kind it was
  // added as, then adds it as the new kind.
  if (w) w->removeCollider(*this, true);
  isTrigger_ = trigger;
  if (w) w->addCollider(*this);
}

void Collider::setCenter(const Vec3& center) {
  center_ = center;
  shapeChanged();
}

// Setters store their value first and then call this, as the rebuild reads the fields. Outside a
// world there is no shape to replace.
void Collider::shapeChanged() {
  if (world_) world_->rebuildCollider(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
  // The body found on joining is used while in a world; otherwise the lookup is made at each call.
  return world_ ? body_ : findBody(*this);
}

Bounds Collider::bounds() const {
  // Outside a world this is a box of no size at the transform's position, with center_ left out.
  if (!world_) return {transform().position(), {0, 0, 0}};
  return world_->boundsOf(*this);
}

const Fields<Collider>& Collider::fields() {
  static const auto table = Fields<Collider>()
                                .field("isTrigger", &Collider::isTrigger_)
                                .field("center", &Collider::center_, {.unit = "m"});
  return table;
}

void BoxCollider::setSize(const Vec3& size) {
  // Negative sizes become 0; buildShape then gives such a side its minimum thickness.
  size_ = glm::max(size, Vec3{0, 0, 0});
  shapeChanged();
}

btCollisionShape* BoxCollider::buildShape(const Vec3& scale) const {
  // Bullet takes half sizes, held to at least 1 mm so that a flat box keeps some volume. A size of
  // (2, 0.1, 2) at scale 1 gives (1, 0.05, 1) and a margin of 0.025, half the thinnest side; a 1 m
  // cube gets the full 0.04.
  const Vec3 half = glm::max(size_ * scale * 0.5f, Vec3{1e-3f});
  auto* box = new btBoxShape(bt(half));
  // Bullet keeps the margin inside the box; a thin box needs a thinner one.
  box->setMargin(std::min(0.04f, std::min({half.x, half.y, half.z}) * 0.5f));
  return box;
}

const Fields<BoxCollider>& BoxCollider::fields() {
  static const auto table = Fields<BoxCollider>()
                                .base(Collider::fields())
                                .field("size", &BoxCollider::size_, {.unit = "m", .min = 0});
  return table;
}

void SphereCollider::setRadius(float radius) {
  radius_ = std::max(0.0f, radius);
  shapeChanged();
}

btCollisionShape* SphereCollider::buildShape(const Vec3& scale) const {
  // A Bullet sphere cannot be stretched, so the largest axis scale decides: radius 0.5 under scale
  // (1, 2, 3) becomes 1.5.
  return new btSphereShape(std::max(1e-3f, radius_ * maxOf(scale)));
}

const Fields<SphereCollider>& SphereCollider::fields() {
  static const auto table = Fields<SphereCollider>()
                                .base(Collider::fields())
                                .field("radius", &SphereCollider::radius_, {.unit = "m", .min = 0});
  return table;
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
  // The enum's value doubles as the index of the capsule's long axis.
  const int axis = static_cast<int>(direction_);
  const float along = scale[axis];
  // The two other axes, wrapping around: for y (1) they are z (2) and x (0). The larger scale sets
  // the radius, as the cross-section must stay round.
  const float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
  const float r = std::max(1e-3f, radius_ * across);
  // height_ is the whole length with both caps, while Bullet wants only the part between the cap
  // centres. Radius 0.5 and height 2 leave 1. A height below the diameter leaves 0, which makes a
  // sphere taller than height_.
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

const Fields<CapsuleCollider>& CapsuleCollider::fields() {
  using C = CapsuleCollider;
  static const auto table =
      Fields<C>()
          .base(Collider::fields())
          .field("radius", &C::radius_, {.unit = "m", .min = 0})
          .field("height", &C::height_, {.unit = "m", .min = 0})
          // The axis number, 0..2 for x, y, z.
          .field("direction", &C::direction_, [](Direction d) { return static_cast<int>(d); });
  return table;
}

void MeshCollider::setBox(const Vec3& size) {
  size_ = glm::max(size, Vec3{0, 0, 0});
  // An empty point list is what makes buildShape use the box, so an earlier hull has to be
  // cleared.
  points_.clear();
  shapeChanged();
}

void MeshCollider::setConvexHull(std::vector<Vec3> points) {
  // Four points are the fewest that can enclose a volume. An empty list gives a box of no size at
  // the origin.
  if (points.size() < 4) {
    // Too few points for a solid: stand in with their bounds.
    Vec3 lo{0}, hi{0};
    if (!points.empty()) {
      lo = hi = points[0];
      for (const Vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
    }
    log::warning("{}: convex hull of {} points is taken as their bounds", gameObject().path(),
                 points.size());
    // Size and points are set before setCenter, which triggers the rebuild, so one rebuild sees
    // all three. Points (0,0,0), (2,0,0) and (2,4,0) give size (2, 4, 0) and centre (1, 2, 0),
    // replacing any centre set before.
    size_ = hi - lo;
    points_.clear();
    setCenter((lo + hi) * 0.5f);
    return;
  }
  // Unlike the fallback above, this leaves center_ as it was.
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
  // The scale is baked into each point. Passing false skips recomputing the bounds per point; the
  // call after the loop does it once for the whole hull, and without it the bounds would not match
  // the points.
  for (const Vec3& p : points_) hull->addPoint(bt(p * scale), false);
  hull->recalcLocalAabb();
  hull->setMargin(kHullMargin);
  return hull;
}

const Fields<MeshCollider>& MeshCollider::fields() {
  // A mesh collider reports either its point count or its box size, whichever is in use; the other
  // yields no value.
  static const auto table =
      Fields<MeshCollider>()
          .base(Collider::fields())
          .computed("convex", [](const MeshCollider& c) { return c.isConvexHull(); })
          .computed("points",
                    [](const MeshCollider& c) -> std::optional<size_t> {
                      if (!c.isConvexHull()) return std::nullopt;
                      return c.points_.size();
                    })
          .computed("size", [](const MeshCollider& c) -> std::optional<Vec3> {
            if (c.isConvexHull()) return std::nullopt;
            return c.size_;
          });
  return table;
}

}  // namespace citywide::platform
