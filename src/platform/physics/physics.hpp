#pragma once
// Physics on Bullet: colliders, rigid bodies, the layer collision matrix, queries, and the
// trigger and contact callbacks delivered after each fixed step.
//
// Model
// - A collider is in the world while it is enabled and its object is active in the hierarchy
//   (from its enable step to its disable step). A collider with no rigid body is static.
// - A collider moves with the nearest Rigidbody in the world on its object or a parent (its
//   attachedRigidbody). Solid colliders of a body form its shape; its triggers follow it.
// - Two colliders interact only when at least one of them is attached to a body (static
//   colliders never meet each other), they are not attached to the same body, their layers
//   collide in the matrix, and the pair is not ignored. Two solids touch only when one of
//   them is on a simulated body: kinematic and static solids pass through each other unseen
//   (such pairs are dropped before any shape test). A trigger meets kinematic bodies too.
// - Transforms moved by game code are pushed into the world before every step and every
//   query; simulated bodies write their pose back to their transform after each step.
// - Trigger enter/exit and contact enter/exit go to the enabled components of each collider's
//   object, and of its body's object when that is another one, after the fixed step that
//   found them. A collider that leaves the world (disabled, deactivated, destroyed) while
//   touching others delivers their exits at once, while both colliders still exist. Each
//   enter is matched by exactly one exit.
// - Everything runs in fixed steps in a fixed order: the same inputs give the same results.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;

namespace citywide::platform {

class PhysicsWorld;
class Rigidbody;

// An axis-aligned box in world space.
struct Bounds {
  Vec3 center{0, 0, 0};
  Vec3 extents{0, 0, 0};  // half the size
  Vec3 min() const { return center - extents; }
  Vec3 max() const { return center + extents; }
  Vec3 size() const { return extents * 2.0f; }
  bool contains(const Vec3& p) const;
};

// Shape fields are in the object's local space; the object's scale applies. Changing a
// field of a collider that is in the world takes effect at once.
class Collider : public Component {
 public:
  CITYWIDE_FIELDS(Collider);
  ~Collider() override;

  bool isTrigger() const { return isTrigger_; }
  // A trigger reports overlaps and is passed through; changing it re-enters the world
  // (exits are delivered for what it was touching, enters follow after the next step).
  void setTrigger(bool trigger);
  Vec3 center() const { return center_; }
  void setCenter(const Vec3& center);

  // The body this collider moves with, or null for a static collider.
  Rigidbody* attachedRigidbody() const;
  // World bounds of the shape; a zero box at the object's position while out of the world.
  Bounds bounds() const;
  bool inWorld() const { return world_ != nullptr; }

 protected:
  Collider();
  void joined() override;
  void onEnable() override;
  void onDisable() override;
  // The shape for the given (lossy) scale, centred on the collider's origin.
  virtual btCollisionShape* buildShape(const Vec3& scale) const = 0;
  // Subclasses call this when a shape field changes.
  void shapeChanged();

 private:
  friend class PhysicsWorld;
  friend class Rigidbody;
  bool isTrigger_ = false;
  Vec3 center_{0, 0, 0};
  // Order of being added to an object, per runtime: pair keys and event order, stable from run
  // to run.
  uint64_t serial_ = 0;
  PhysicsWorld* world_ = nullptr;
  btCollisionShape* shape_ = nullptr;
  btCollisionObject* object_ = nullptr;  // own object when not part of a body's shape
  Rigidbody* body_ = nullptr;            // the body it is attached to, if any
  int childIndex_ = -1;                  // index in the body's shape when part of it
  int32_t slot_ = -1;                    // index in the world's collider list
  uint64_t seenVersion_ = 0;
  Vec3 shapeScale_{1, 1, 1};
  // A part's place in its body was last worked out from these: its transform's local pose
  // and the body transform's scale. While they hold, a move of the body leaves it in place.
  bool placeKnown_ = false;
  Vec3 placeLocalPosition_{0, 0, 0};
  Quat placeLocalRotation_{1, 0, 0, 0};
  Vec3 placeLocalScale_{1, 1, 1};
  Vec3 placeBodyScale_{1, 1, 1};
  uint32_t ignoreCount_ = 0;  // ignored pairs that name this collider
  int layer_ = 0;             // the object's layer when last synced
};

class BoxCollider final : public Collider {
 public:
  CITYWIDE_FIELDS(BoxCollider);
  Vec3 size() const { return size_; }
  void setSize(const Vec3& size);  // metres, each component >= 0

 protected:
  btCollisionShape* buildShape(const Vec3& scale) const override;

 private:
  Vec3 size_{1, 1, 1};
};

class SphereCollider final : public Collider {
 public:
  CITYWIDE_FIELDS(SphereCollider);
  float radius() const { return radius_; }
  void setRadius(float radius);  // metres; the largest scale axis applies

 protected:
  btCollisionShape* buildShape(const Vec3& scale) const override;

 private:
  float radius_ = 0.5f;
};

class CapsuleCollider final : public Collider {
 public:
  CITYWIDE_FIELDS(CapsuleCollider);
  enum Direction { X = 0, Y = 1, Z = 2 };
  float radius() const { return radius_; }
  float height() const { return height_; }  // end to end, caps included; at least 2 × radius
  Direction direction() const { return direction_; }
  void setRadius(float radius);
  void setHeight(float height);
  void setDirection(Direction direction);

 protected:
  btCollisionShape* buildShape(const Vec3& scale) const override;

 private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  Direction direction_ = Y;
};

// A mesh collider is a box (the default, 1 m) or the convex hull of a point set.
class MeshCollider final : public Collider {
 public:
  CITYWIDE_FIELDS(MeshCollider);
  void setBox(const Vec3& size);
  // At least four points that are not all in one plane; fewer fall back to their bounds.
  void setConvexHull(std::vector<Vec3> points);
  bool isConvexHull() const { return !points_.empty(); }
  // The table's rows, then a hull's point count or a box's size: a dump has only the key that
  // applies, and a table row is always written.

 protected:
  btCollisionShape* buildShape(const Vec3& scale) const override;

 private:
  Vec3 size_{1, 1, 1};
  std::vector<Vec3> points_;
};

enum class ForceMode {
  Force,           // newtons, over the next step
  Acceleration,    // metres per second², over the next step, regardless of mass
  Impulse,         // newton seconds, at once
  VelocityChange,  // metres per second, at once, regardless of mass
};

// Axes a body may not move along or turn about; combine with |.
enum RigidbodyConstraints : uint32_t {
  kFreezeNone = 0,
  kFreezePositionX = 1u << 1,
  kFreezePositionY = 1u << 2,
  kFreezePositionZ = 1u << 3,
  kFreezeRotationX = 1u << 4,
  kFreezeRotationY = 1u << 5,
  kFreezeRotationZ = 1u << 6,
  kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
  kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
  kFreezeAll = kFreezePosition | kFreezeRotation,
};

// A body of the object's solid colliders (and those of children without a body of their
// own). Simulated bodies are moved by the world and write their pose to the transform;
// kinematic ones are moved by game code through the transform and push others aside. The
// centre of mass is the object's origin.
class Rigidbody final : public Component {
 public:
  CITYWIDE_FIELDS(Rigidbody);
  ~Rigidbody() override;

  bool isKinematic() const { return kinematic_; }
  void setKinematic(bool kinematic);
  float mass() const { return mass_; }
  void setMass(float kg);  // > 0; others are reported and ignored
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool use);
  // Metres per second. A kinematic body reports the speed of its last step's move.
  Vec3 velocity() const;
  void setVelocity(const Vec3& v);
  Vec3 angularVelocity() const;  // radians per second, world axes
  void setAngularVelocity(const Vec3& w);
  // Slows the body by v /= 1 + drag × dt each step; 0 is none.
  float drag() const { return drag_; }
  void setDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float drag);
  uint32_t constraints() const { return constraints_; }
  void setConstraints(uint32_t constraints);

  // Ignored by kinematic bodies and bodies out of the world.
  void addForce(const Vec3& force, ForceMode mode = ForceMode::Force);
  void addTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);
  // Pushes the body away from `position` with `force` falling off linearly to 0 at `radius`
  // (radius 0: no fall-off). `upwardsModifier` moves the explosion's centre down by that
  // many metres, so bodies are lifted as well as pushed.
  void addExplosionForce(float force, const Vec3& position, float radius, float upwardsModifier = 0,
                         ForceMode mode = ForceMode::Force);

  void sleep();
  void wakeUp();
  bool isSleeping() const;

  Vec3 position() const;
  Quat rotation() const;
  bool inWorld() const { return world_ != nullptr; }
  // The Bullet body while this body is in the world, else null: for platform pieces that drive
  // Bullet themselves (the raycast vehicles). A body that leaves the world and comes back gets a
  // new one, so holders compare it each step instead of keeping it.
  btRigidBody* bulletBody() const { return body_; }

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  friend class PhysicsWorld;
  friend class Collider;
  void applyMotionSettings();  // mass, gravity, damping, constraints onto the Bullet body

  bool kinematic_ = false;
  float mass_ = 1;
  bool useGravity_ = true;
  Vec3 velocity_{0, 0, 0};
  Vec3 angularVelocity_{0, 0, 0};
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  uint32_t constraints_ = kFreezeNone;

  PhysicsWorld* world_ = nullptr;
  btRigidBody* body_ = nullptr;
  btCompoundShape* compound_ = nullptr;
  std::vector<Collider*> children_;  // index = child index in `compound_`
  int32_t slot_ = -1;
  uint64_t seenVersion_ = 0;
  Vec3 stepStartVelocity_{0, 0, 0};  // before the last step's solve: contacts report it
  Vec3 lastStepPosition_{0, 0, 0};   // kinematic bodies: their speed comes from their moves
  // Kinematic bodies, for the step's passes over every active body (world_impl.hpp): the
  // broadphase bounds were computed for the present pose and shape; in the step's list of
  // bodies to derive speeds for (moved, or found moving, since their speeds were last derived).
  bool boundsFresh_ = false;
  bool saveQueued_ = false;
};

enum class QueryTriggers { Ignore, Collide };
inline constexpr uint32_t kAllLayers = 0xffffffffu;
// Queries with an unbounded (or longer) distance stop here, in metres.
inline constexpr float kMaxQueryDistance = 100000.0f;

// A collider found by an overlap query, with where it is: the centre of its shape in the
// world, read from the physics world the query just searched, so that sorting what was found
// by distance does not have to visit every collider's transform.
struct OverlapHit {
  Collider* collider = nullptr;
  Vec3 position{0, 0, 0};
};

// One ray of a batch: `direction` of unit length, `length` metres.
struct RaySegment {
  Vec3 origin{0, 0, 0};
  Vec3 direction{0, -1, 0};
  float length = 0;
};

struct RaycastHit {
  Collider* collider = nullptr;
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 1, 0};  // of the surface hit, pointing back towards the query
  float distance = 0;    // metres from the origin along the direction
  Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
  Transform& transform() const { return collider->transform(); }
};

// What a component is told about a contact with another object.
struct Collision {
  Collider* collider = nullptr;  // the other object's collider
  // Velocity of the other body relative to the receiver's, in metres per second, as they
  // met (before the step resolved the contact). A ball dropped onto the ground reports an
  // upward relative velocity to itself and a downward one to the ground.
  Vec3 relativeVelocity{0, 0, 0};
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 1, 0};  // from the other collider towards the receiver
  Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
  GameObject& gameObject() const { return collider->gameObject(); }
};

// The physics of one runtime: Runtime::system<PhysicsWorld>(), or the Physics facade.
class PhysicsWorld final : public FrameSystem {
 public:
  explicit PhysicsWorld(Runtime& runtime);
  ~PhysicsWorld() override;

  Vec3 gravity() const;
  void setGravity(const Vec3& g);  // metres per second², default (0, -9.81, 0)

  // Whether objects on layers a and b interact (both directions); all pairs do by default.
  void setLayerCollision(int a, int b, bool collide);
  bool layersCollide(int a, int b) const;
  // Ignored pairs neither touch nor report; switching back takes effect at the next step.
  void ignoreCollision(Collider& a, Collider& b, bool ignore = true);
  bool isIgnoringCollision(const Collider& a, const Collider& b) const;

  // Queries. `layerMask` has bit n set for layer n; triggers are hit unless asked not to.
  // A zero direction finds nothing.
  std::optional<RaycastHit> raycast(const Vec3& origin, const Vec3& direction,
                                    float maxDistance = kMaxQueryDistance,
                                    uint32_t layerMask = kAllLayers,
                                    QueryTriggers triggers = QueryTriggers::Collide);
  // The first collider along the ray that is neither on `ignored` nor under it: what a
  // character sees or shoots at past its own body.
  std::optional<RaycastHit> raycastIgnoring(const Transform& ignored, const Vec3& origin,
                                            const Vec3& direction,
                                            float maxDistance = kMaxQueryDistance,
                                            uint32_t layerMask = kAllLayers,
                                            QueryTriggers triggers = QueryTriggers::Collide);
  // The nearest hit of each of a few short rays that lie close together (a vehicle's wheels),
  // each as raycastIgnoring finds it, from one search of the broadphase for all of them: `out`
  // gets one entry per ray (the sizes must match; extra entries are left alone).
  void raycastsIgnoring(const Transform& ignored, std::span<const RaySegment> rays,
                        std::span<std::optional<RaycastHit>> out, uint32_t layerMask = kAllLayers,
                        QueryTriggers triggers = QueryTriggers::Collide);
  // Every collider the ray crosses, nearest first (one hit each).
  std::vector<RaycastHit> raycastAll(const Vec3& origin, const Vec3& direction,
                                     float maxDistance = kMaxQueryDistance,
                                     uint32_t layerMask = kAllLayers,
                                     QueryTriggers triggers = QueryTriggers::Collide);
  // The first collider a sphere of `radius` meets when swept from `origin`.
  std::optional<RaycastHit> sphereCast(const Vec3& origin, float radius, const Vec3& direction,
                                       float maxDistance = kMaxQueryDistance,
                                       uint32_t layerMask = kAllLayers,
                                       QueryTriggers triggers = QueryTriggers::Collide);
  // The first collider between two points.
  std::optional<RaycastHit> linecast(const Vec3& from, const Vec3& to,
                                     uint32_t layerMask = kAllLayers,
                                     QueryTriggers triggers = QueryTriggers::Collide);
  // Colliders that touch the sphere, each once, in the query's own order (sort them if the
  // order matters). The second form fills the caller's vector (cleared first) and does not
  // allocate once it has grown.
  std::vector<Collider*> overlapSphere(const Vec3& center, float radius,
                                       uint32_t layerMask = kAllLayers,
                                       QueryTriggers triggers = QueryTriggers::Collide);
  void overlapSphere(const Vec3& center, float radius, std::vector<Collider*>& out,
                     uint32_t layerMask = kAllLayers,
                     QueryTriggers triggers = QueryTriggers::Collide);
  // The same colliders, each with the centre of its shape.
  void overlapSphere(const Vec3& center, float radius, std::vector<OverlapHit>& out,
                     uint32_t layerMask = kAllLayers,
                     QueryTriggers triggers = QueryTriggers::Collide);

  // Pushes moved transforms into the world now (queries and steps do this themselves).
  // beforeStep: the step follows at once and refreshes active objects' bounds itself.
  void syncTransforms(bool beforeStep = false);
  size_t colliderCount() const;
  size_t bodyCount() const;
  // Pairs of Bullet objects the last step tested shape against shape (the costly part of a
  // step), for tests and benchmarks. Pairs that can never touch or trigger are not among them.
  size_t narrowphasePairCount() const;
  // Transforms the last sync visited: only those that carry a body or colliders and moved.
  size_t lastSyncCount() const;

  void afterFixedStep(double fixedDeltaTime) override;

 private:
  std::optional<RaycastHit> closestRay(const Vec3& origin, const Vec3& direction, float maxDistance,
                                       uint32_t layerMask, QueryTriggers triggers,
                                       const Transform* ignored);
  template <class Out>
  void overlap(const Vec3& center, float radius, std::vector<Out>& out, uint32_t layerMask,
               QueryTriggers triggers);
  friend class Collider;
  friend class Rigidbody;
  struct Impl;
  void addCollider(Collider& c);
  void removeCollider(Collider& c, bool deliverExits);
  void addBody(Rigidbody& b);
  void removeBody(Rigidbody& b);
  void rebuildCollider(Collider& c);     // shape or trigger flag changed
  void removeBodyQuietly(Rigidbody& b);  // teardown: no callbacks, no transform reads
  // Takes the body out of Bullet and of the world's lists (its colliders already left).
  void dropBody(Rigidbody& b);
  void refreshBody(Rigidbody& b);  // shape, kinematic flag or mass changed
  void forgetIgnores(Collider& c);
  void deliverPair(bool enter, bool trigger, Collider& a, Collider& b, GameObject* aBody,
                   GameObject* bBody, const Vec3& point, const Vec3& normal);
  Vec3 velocityAtStep(const Rigidbody& b) const;
  static uint32_t partLayers(Rigidbody& b);  // union of its parts' layer bits, refreshed
  Bounds boundsOf(const Collider& c) const;
  std::unique_ptr<Impl> impl_;
};

// Delivers a trigger enter/exit or a contact to every enabled component of `receiver`'s
// object (nothing when it is inactive). The world calls these; tests may call them directly.
void sendTriggerEnter(GameObject& receiver, Collider& other);
void sendTriggerExit(GameObject& receiver, Collider& other);
void sendCollisionEnter(GameObject& receiver, const Collision& collision);
void sendCollisionExit(GameObject& receiver, const Collision& collision);

}  // namespace citywide::platform
