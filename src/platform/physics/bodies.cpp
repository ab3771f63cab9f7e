// Rigid bodies: their motion settings, forces, sleep and pose.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/physics/world_impl.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {

using namespace physics_detail;

namespace {

// Bullet's default sleep thresholds (0.8 m/s) send slow bodies to sleep; ours are gentler.
constexpr float kSleepLinear = 0.1f;   // m/s
// Angular counterpart of the limit above. Bullet counts a body as resting only while both speeds
// are under their thresholds.
constexpr float kSleepAngular = 0.1f;  // rad/s

// Per-step factor 1 / (1 + drag × dt) expressed as Bullet's damping, which scales velocity by
// (1 - damping)^dt.
float bulletDamping(float drag, double dt) {
  if (drag <= 0) return 0;
  // With drag 1 and dt 0.02, perStep is 1 / 1.02 = 0.9804 and its 50th power is 0.3715, so the
  // damping is 0.6285. Bullet's (1 - 0.6285)^0.02 then gives 0.9804 per step again.
  const double perStep = 1.0 / (1.0 + drag * dt);
  return static_cast<float>(std::clamp(1.0 - std::pow(perStep, 1.0 / dt), 0.0, 1.0));
}

// Turns three constraint bits into a per-axis multiplier for Bullet: 0 where the bit is set, 1
// where the axis is free.
btVector3 freezeFactor(uint32_t c, uint32_t x, uint32_t y, uint32_t z) {
  return {c & x ? 0.f : 1.f, c & y ? 0.f : 1.f, c & z ? 0.f : 1.f};
}

}  // namespace

// --- Rigidbody ----------------------------------------------------------------------------

Rigidbody::~Rigidbody() {
  // A body still in the world at destruction leaves by the quiet route, which runs no callbacks
  // and reads no transform.
  if (world_) world_->removeBodyQuietly(*this);
}

void Rigidbody::onEnable() {
  if (world_) return;
  runtime().system<PhysicsWorld>().addBody(*this);
}

void Rigidbody::onDisable() {
  if (world_) world_->removeBody(*this);
}

void Rigidbody::applyMotionSettings() {
  if (!body_) return;
  world_->impl_->world.queueSave(*this);  // speeds set here are derived anew at the next step
  const PhysicsWorld::Impl& m = *world_->impl_;
  int flags = body_->getCollisionFlags();
  if (kinematic_) {
    // Mass 0 makes Bullet set the static flag itself, so the collision flags must be written after
    // this call, not before.
    body_->setMassProps(0, btVector3(0, 0, 0));
    // Kinematic, not static: Bullet then derives its speed from its moves.
    flags = (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
    body_->setCollisionFlags(flags);
    body_->setLinearVelocity(btVector3(0, 0, 0));
    body_->setAngularVelocity(btVector3(0, 0, 0));
    body_->forceActivationState(DISABLE_DEACTIVATION);
  } else {
    btVector3 inertia(0, 0, 0);
    body_->getCollisionShape()->calculateLocalInertia(mass_, inertia);
    body_->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    body_->setMassProps(mass_, inertia);
    // Bullet's setActivationState refuses to leave DISABLE_DEACTIVATION, hence the forced change.
    // Other states are kept, so changing the drag of a sleeping body does not wake it.
    if (body_->getActivationState() == DISABLE_DEACTIVATION)
      body_->forceActivationState(ACTIVE_TAG);
  }
  // setMassProps changes only the local inertia. This derives the world-space tensor that torques,
  // and addTorque below, use.
  body_->updateInertiaTensor();
  if (useGravity_ && !kinematic_) {
    body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body_->setGravity(m.world.getGravity());
  } else {
    // Without the flag, a later change of the world's gravity would overwrite the zero set here.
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
  // applyMotionSettings zeroes a kinematic body's speeds in Bullet, so they are kept here first. A
  // body going 3 m/s resumes at 3 m/s when it is simulated again, unless setVelocity replaced the
  // stored value meanwhile.
  if (body_ && !kinematic_) {
    velocity_ = vec(body_->getLinearVelocity());
    angularVelocity_ = vec(body_->getAngularVelocity());
  }
  kinematic_ = kinematic;
  if (!world_) return;
  world_->refreshBody(*this);
  if (!kinematic_) {
    body_->setLinearVelocity(bt(velocity_));
    body_->setAngularVelocity(bt(angularVelocity_));
    body_->activate(true);
  }
}

void Rigidbody::setMass(float kg) {
  // Written as a negation so that NaN, which fails every comparison, is rejected too.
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
  return body_ ? vec(body_->getLinearVelocity()) : velocity_;
}

void Rigidbody::setVelocity(const Vec3& v) {
  velocity_ = v;
  // A kinematic body only stores the value; setKinematic(false) hands it to Bullet.
  if (!body_ || kinematic_) return;
  // Bullet applies the linear factor to forces and impulses but not to a speed set directly. With
  // Y frozen, (2, 5, 0) becomes (2, 0, 0).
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
  // Negative drag becomes 0, and so does NaN, because std::max returns its first argument when the
  // comparison fails.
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
  if (!body_ || kinematic_) return;
  const btVector3 f = bt(force);
  switch (mode) {
    case ForceMode::Force:
      body_->applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      // Bullet divides by mass again: 2 m/s² on 5 kg is applied as 10 N and yields 2 m/s².
      body_->applyCentralForce(f * mass_);
      break;
    case ForceMode::Impulse:
      body_->applyCentralImpulse(f);
      break;
    case ForceMode::VelocityChange:
      body_->setLinearVelocity(body_->getLinearVelocity() + f * body_->getLinearFactor());
      break;
  }
  // A sleeping body is not integrated, so without this the push would have no visible effect.
  body_->activate(true);
}

void Rigidbody::addTorque(const Vec3& torque, ForceMode mode) {
  if (!body_ || kinematic_) return;
  const btVector3 t = bt(torque);
  // Bullet stores only the inverse tensor. Inverting it back lets the Acceleration case cancel
  // Bullet's own multiplication by the inverse, leaving the requested angular acceleration.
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
  if (radius > 0 && distance > radius) return;
  // Range is measured from the body's origin to the true centre, not the lowered one. At 4 m with
  // radius 10 the factor is 0.6, so a force of 500 pushes with 300.
  const float falloff = radius > 0 ? 1 - distance / radius : 1;
  // Only the direction uses the lowered centre. A body 3 m to the side at the same height, with a
  // modifier of 4, is pushed along 0.6 sideways and 0.8 up.
  Vec3 dir = p - (position - kUp * upwardsModifier);
  const float len = glm::length(dir);
  // A body exactly at the lowered centre has no direction to normalise, so it goes straight up
  // instead of dividing by zero.
  dir = len > 1e-6f ? dir / len : kUp;
  addForce(dir * (force * falloff), mode);
}

void Rigidbody::sleep() {
  if (!body_ || kinematic_) return;
  // Speeds are cleared so that a later wake starts from rest.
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
  // Reads the transform, not the Bullet body, so a move by game code shows before it is pushed
  // into the world.
  return transform().position();
}

Quat Rigidbody::rotation() const {
  return transform().rotation();
}

const Fields<Rigidbody>& Rigidbody::fields() {
  using B = Rigidbody;
  // Velocities are computed through the getters because the stored members can lag behind Bullet
  // while the body is simulated.
  static const auto table =
      Fields<B>()
          .field("isKinematic", &B::kinematic_)
          .field("mass", &B::mass_, {.unit = "kg"})
          .field("useGravity", &B::useGravity_)
          .computed("velocity", [](const B& b) { return dumpValue(b.velocity()); })
          .computed("angularVelocity", [](const B& b) { return dumpValue(b.angularVelocity()); })
          .computed("isSleeping", [](const B& b) { return b.isSleeping(); })
          // RigidbodyConstraints bits.
          .field("constraints", &B::constraints_);
  return table;
}

}  // namespace citywide::platform
