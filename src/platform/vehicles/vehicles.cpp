#include "platform/vehicles/vehicles.hpp"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {

btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
Vec3 vec(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}

constexpr float kRadiansToRpm = 60.0f / (2.0f * glm::pi<float>());
// Bullet damps a wheel's spin by 1 % after it sets it from the ground speed; the readings undo
// that so a rolling wheel reads the rpm of its speed.
constexpr float kBulletSpinDamping = 0.99f;
// Below this forward speed (m/s) the brake pedal engages reverse, and throttle first gear.
constexpr float kReverseEngageSpeed = 0.5f;
// With the pedals released below this speed (km/h) the brakes hold the vehicle still.
constexpr float kHoldSpeed = 3.0f;
// Seconds between two gear changes, so a shift's drop in rpm cannot shift straight back.
constexpr float kShiftPause = 0.3f;
// Share of the engine's peak torque left at maxRpm; the curve is flat to kTorqueKnee × maxRpm.
constexpr float kTorqueAtMaxRpm = 0.6f;
constexpr float kTorqueKnee = 0.75f;
// A wheel can carry this many times the whole vehicle's weight (a hard landing).
constexpr float kMaxSuspensionLoad = 4.0f;

float clampFinite(float v, float lo, float hi) {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

float torqueAt(const VehicleTuning& t, float rpm) {
  if (rpm >= t.maxRpm) return 0;
  const float knee = kTorqueKnee * t.maxRpm;
  if (rpm <= knee) return t.maxEngineTorque;
  return t.maxEngineTorque * (1 - (1 - kTorqueAtMaxRpm) * (rpm - knee) / (t.maxRpm - knee));
}

}  // namespace

VehicleInputs VehicleInputs::clamped() const {
  VehicleInputs c = *this;
  c.throttle = clampFinite(throttle, 0, 1);
  c.brake = clampFinite(brake, 0, 1);
  c.steer = clampFinite(steer, -1, 1);
  c.handbrake = clampFinite(handbrake, 0, 1);
  return c;
}

const Fields<VehicleInputs>& VehicleInputs::fields() {
  using T = VehicleInputs;
  static const auto table = Fields<T>()
                                .field("throttle", &T::throttle, {.unit = "0..1"})
                                .field("brake", &T::brake, {.unit = "0..1"})
                                .field("steer", &T::steer)
                                .field("handbrake", &T::handbrake, {.unit = "0..1"})
                                .field("nitrous", &T::nitrous);
  return table;
}

// --- wheels -------------------------------------------------------------------------------

VehicleController* VehicleWheel::controller() const {
  return gameObject().getComponentInParent<VehicleController>();
}

void VehicleWheel::markDirty() {
  if (VehicleController* c = controller()) c->dirty_ = true;
}

void VehicleWheel::joined() {
  system_ = &runtime().system<VehicleSystem>();
  system_->wheels_.push_back(this);
  joinNumber_ = ++system_->wheelJoins_;
}

VehicleWheel::~VehicleWheel() {
  if (system_) std::erase(system_->wheels_, this);
}

void VehicleWheel::onEnable() {
  markDirty();
}

void VehicleWheel::onDisable() {
  markDirty();
}

const Fields<VehicleWheel>& VehicleWheel::fields() {
  using T = VehicleWheel;
  static const auto table = Fields<T>()
                                .field("steers", &T::steers)
                                .field("powered", &T::powered)
                                .field("handbrake", &T::handbrake)
                                .field("isGrounded", &T::grounded_)
                                .field("rpm", &T::rpm_)
                                .field("compression", &T::compression_, {.unit = "m"});
  return table;
}

// --- the controller -----------------------------------------------------------------------

struct VehicleController::Impl {
  // The wheels' rays go through the physics world's own query, so they see what every query
  // sees: layers, the vehicle's own colliders (and riders) passed through, triggers ignored.
  // The vehicle casts them one wheel after another without moving in between, so the first
  // cast of a step casts them all in one search of the world and the others take theirs.
  struct Raycaster final : btVehicleRaycaster {
    PhysicsWorld* world = nullptr;
    const Transform* self = nullptr;
    const btRaycastVehicle* vehicle = nullptr;
    uint32_t mask = kAllLayers;
    std::vector<RaySegment> rays;                 // by wheel
    std::vector<std::optional<RaycastHit>> hits;  // by wheel, of this step's casts
    size_t next = 0;
    void castAll() {
      const btTransform& chassis = vehicle->getChassisWorldTransform();
      for (size_t i = 0; i < rays.size(); ++i) {
        const btWheelInfo& w = vehicle->getWheelInfo(static_cast<int>(i));
        rays[i].origin = vec(chassis(w.m_chassisConnectionPointCS));
        rays[i].direction = vec(chassis.getBasis() * w.m_wheelDirectionCS);
        rays[i].length = w.getSuspensionRestLength() + w.m_wheelsRadius;
      }
      world->raycastsIgnoring(*self, rays, hits, mask, QueryTriggers::Ignore);
    }
    void* castRay(const btVector3& from, const btVector3& to,
                  btVehicleRaycasterResult& result) override {
      const size_t wheel = next++;
      if (wheel >= rays.size()) return nullptr;
      if (wheel == 0) castAll();
      const RaySegment& ray = rays[wheel];
      const float length = ray.length;
      // The vehicle's own ray is the one cast; should it ever differ, it is cast alone.
      if (glm::length(vec(from) - ray.origin) > 1e-4f ||
          glm::length(vec(to) - (ray.origin + ray.direction * length)) > 1e-4f) {
        const Vec3 along = vec(to) - vec(from);
        hits[wheel] = world->raycastIgnoring(*self, vec(from), along, glm::length(along), mask,
                                             QueryTriggers::Ignore);
      }
      const std::optional<RaycastHit>& hit = hits[wheel];
      if (!hit || !(length > 0)) return nullptr;
      result.m_hitPointInWorld = bt(hit->point);
      result.m_hitNormalInWorld = bt(hit->normal);
      result.m_distFraction = std::clamp(hit->distance / length, 0.0f, 1.0f);
      // Any non-null pointer: the raycast vehicle treats what it stands on as fixed ground.
      return hit->collider;
    }
    Collider* ground(size_t wheel) const {
      return wheel < hits.size() && hits[wheel] ? hits[wheel]->collider : nullptr;
    }
  };
  Raycaster raycaster;
  std::unique_ptr<btRaycastVehicle> vehicle;
  btRigidBody* builtFor = nullptr;
};

VehicleController::VehicleController(Kind kind) : kind_(kind), impl_(std::make_unique<Impl>()) {}

VehicleController::~VehicleController() {
  if (system_) std::erase(system_->vehicles_, this);
}

void VehicleController::joined() {
  system_ = &runtime().system<VehicleSystem>();
  system_->vehicles_.push_back(this);
  impl_->raycaster.world = &runtime().system<PhysicsWorld>();
}

void VehicleController::awake() {
  body_ = gameObject().getComponent<Rigidbody>();
}

void VehicleController::startEngine() {
  engineRunning_ = true;
}

void VehicleController::stopEngine() {
  engineRunning_ = false;
  rpm_ = 0;
}

void VehicleController::refillNitrous() {
  nitrousTanks_ = tuning.nitrousTanks;
  nitrousLeft_ = nitrousTanks_ > 0 ? tuning.nitrousTankSeconds : 0;
  nitrousFilled_ = true;
}

bool VehicleController::isGrounded() const {
  return std::any_of(allWheels_.begin(), allWheels_.end(),
                     [](const VehicleWheel* w) { return w->isGrounded(); });
}

bool VehicleController::isPlayerVehicle() const {
  return system_ && system_->playerVehicle() == this;
}

VehicleInputs VehicleController::gatherInputs() const {
  if (!canControl) return {};
  if (externalController) return externalInputs.clamped();
  if (isPlayerVehicle()) return system_->controls_.clamped();
  return {};
}

void VehicleController::rebuild() {
  Rigidbody& rb = *body_;
  dirty_ = false;
  if (rb.mass() != tuning.mass) rb.setMass(tuning.mass);  // the same Bullet body, re-added
  btRigidBody* body = rb.bulletBody();
  if (!nitrousFilled_ || nitrousTanks_ > tuning.nitrousTanks) refillNitrous();
  if (gear_ >= gearCount()) gear_ = std::max(0, gearCount() - 1);

  allWheels_ = gameObject().getComponentsInChildren<VehicleWheel>(true);
  for (VehicleWheel* w : allWheels_) {
    w->index_ = -1;
    w->grounded_ = false;
    w->rpm_ = w->skid_ = w->compression_ = w->steerAngle_ = 0;
    w->ground_.reset();
  }
  const float gravity = glm::length(impl_->raycaster.world->gravity());
  btRaycastVehicle::btVehicleTuning setup;
  setup.m_suspensionStiffness = tuning.suspensionStiffness;
  setup.m_suspensionCompression = tuning.suspensionCompressionDamping;
  setup.m_suspensionDamping = tuning.suspensionReboundDamping;
  setup.m_maxSuspensionTravelCm = tuning.suspensionTravel * 100;
  setup.m_frictionSlip = tuning.tireGrip;
  setup.m_maxSuspensionForce = tuning.mass * std::max(gravity, 1.0f) * kMaxSuspensionLoad;
  impl_->vehicle = std::make_unique<btRaycastVehicle>(setup, body, &impl_->raycaster);
  impl_->vehicle->setCoordinateSystem(0, 1, 2);  // x right, y up, z forward
  active_.clear();
  const Transform& root = transform();
  for (VehicleWheel* w : allWheels_) {
    if (!w->isActiveAndEnabled()) continue;
    const Vec3 mount = root.inverseTransformPoint(w->transform().position());
    // Down the body's up axis; the axle points left so that the wheel's forward is +z and a
    // positive steering angle turns it to the right, as positive yaw does.
    btWheelInfo& info =
        impl_->vehicle->addWheel(bt(mount), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                 tuning.suspensionRestLength, tuning.wheelRadius, setup, w->steers);
    info.m_rollInfluence = tuning.rollInfluence;
    info.m_wheelsDampingCompression = tuning.suspensionCompressionDamping;
    info.m_wheelsDampingRelaxation = tuning.suspensionReboundDamping;
    w->index_ = static_cast<int>(active_.size());
    active_.emplace_back(w);
  }
  impl_->raycaster.vehicle = impl_->vehicle.get();
  impl_->raycaster.rays.assign(active_.size(), RaySegment{});
  impl_->raycaster.hits.assign(active_.size(), std::nullopt);
  impl_->vehicle->resetSuspension();
  impl_->builtFor = body;
}

void VehicleController::physicsStep(float dt) {
  if (!body_) {
    body_ = gameObject().getComponent<Rigidbody>();
    if (!require(*this, body_, "rigidbody")) return;
  }
  Rigidbody& rb = *body_;
  btRigidBody* body = rb.bulletBody();
  if (!body || rb.isKinematic()) return;
  if (dirty_ || impl_->builtFor != body || !impl_->vehicle) rebuild();
  body = rb.bulletBody();

  const VehicleInputs in = isActiveAndEnabled() ? gatherInputs() : VehicleInputs{};
  if (!body->isActive()) {
    // A vehicle at rest sleeps like any body until something moves it or a driver does.
    if (in.throttle == 0 && in.brake == 0 && in.steer == 0 && in.handbrake == 0) return;
    body->activate(true);
  }
  const btMatrix3x3& basis = body->getCenterOfMassTransform().getBasis();
  forwardSpeed_ = body->getLinearVelocity().dot(basis.getColumn(2));
  if (active_.empty()) return;

  drive(in, dt);
  impl_->raycaster.self = &transform();
  impl_->raycaster.mask = groundLayers;
  impl_->raycaster.next = 0;
  impl_->vehicle->updateVehicle(dt);
  readWheels(dt);
  afterWheels(dt);
}

float VehicleController::wheelRpmOfSpeed() const {
  return std::abs(forwardSpeed_) / tuning.wheelRadius * kRadiansToRpm;
}

void VehicleController::drive(const VehicleInputs& in, float dt) {
  const VehicleTuning& t = tuning;
  btRaycastVehicle& v = *impl_->vehicle;
  const bool on = isActiveAndEnabled();
  if (on && autoStartEngine && !engineRunning_ && in.throttle > 0) engineRunning_ = true;
  const bool engine = on && engineRunning_;
  const float kmh = speed();

  if (gear_ >= 0 && in.brake > 0 && in.throttle == 0 && forwardSpeed_ < kReverseEngageSpeed)
    gear_ = -1;
  else if (gear_ < 0 && in.throttle > 0 && forwardSpeed_ > -kReverseEngageSpeed)
    gear_ = 0;
  const bool reverse = gear_ < 0;
  const float drivePedal = reverse ? in.brake : in.throttle;
  const float brakePedal = reverse ? in.throttle : in.brake;

  // The engine turns with the wheels (never below idle: the clutch slips at a standstill).
  // Code may set a tuning that configuration files cannot (no gears, no wheel size): the
  // engine then does not drive, and the fault is reported once.
  const bool gearbox = !t.gearRatios.empty() && t.wheelRadius > 0;
  if (!gearbox && !tuningFaultReported_) {
    tuningFaultReported_ = true;
    log::error(
        "{}: {}.tuning has no gears or no wheel radius (configuration fault); its engine "
        "does not drive",
        gameObject().path(), typeName());
  }
  auto ratioOf = [&](int gear) {
    if (gear < 0) return t.reverseRatio;
    return gearbox ? t.gearRatios[std::min(gear, gearCount() - 1)] : 0.0f;
  };
  const float wheelRpm = gearbox ? wheelRpmOfSpeed() : 0.0f;
  float rpm = wheelRpm * ratioOf(gear_) * t.finalDriveRatio;
  shiftTimer_ = std::max(0.0f, shiftTimer_ - dt);
  if (!reverse && shiftTimer_ == 0) {
    if (rpm > t.shiftUpRpm && gear_ + 1 < gearCount()) {
      ++gear_;
      shiftTimer_ = kShiftPause;
    } else if (rpm < t.shiftDownRpm && gear_ > 0) {
      --gear_;
      shiftTimer_ = kShiftPause;
    }
    rpm = wheelRpm * ratioOf(gear_) * t.finalDriveRatio;
  }
  rpm_ = engine ? std::max(t.idleRpm, rpm) : 0;

  if (!nitrousFilled_) refillNitrous();
  nitrousActive_ = engine && in.nitrous && !reverse && drivePedal > 0 && nitrousTanks_ > 0;
  if (nitrousActive_) {
    nitrousLeft_ -= dt;
    if (nitrousLeft_ <= 0) {
      --nitrousTanks_;
      nitrousLeft_ = nitrousTanks_ > 0 ? t.nitrousTankSeconds : 0;
    }
  }

  // Newtons at the tyres, shared by the powered wheels.
  float force = 0;
  if (engine && gearbox && drivePedal > 0) {
    const float cap =
        reverse ? t.maxReverseSpeed : t.maxSpeed + (nitrousActive_ ? t.nitrousSpeedBonus : 0);
    if (kmh < cap) {
      force = torqueAt(t, rpm_) * drivePedal * ratioOf(gear_) * t.finalDriveRatio *
              t.drivetrainEfficiency / t.wheelRadius;
      if (nitrousActive_) force += t.nitrousForce;
      if (reverse) force = -force;
    }
  }

  const float steerLimit =
      lerp(t.maxSteerAngle, t.highSpeedSteerAngle, t.maxSpeed > 0 ? kmh / t.maxSpeed : 1);
  steer_ = moveTowards(steer_, in.steer * steerLimit, t.steerSpeed * dt);

  // Brakes, newtons: the pedal, else the rolling resistance, and a standstill held.
  float brakeN = brakePedal * t.brakeForce;
  if (drivePedal == 0 && brakePedal == 0)
    brakeN = kmh < kHoldSpeed ? t.brakeForce : t.rollingResistance;
  int powered = 0, handbraked = 0;
  for (const Handle<VehicleWheel>& h : active_)
    if (const VehicleWheel* w = h.get()) {
      powered += w->powered;
      handbraked += w->handbrake;
    }
  const int wheels = static_cast<int>(active_.size());
  for (int i = 0; i < wheels; ++i) {
    const VehicleWheel* w = active_[i].get();
    btWheelInfo& info = v.getWheelInfo(i);
    const bool held = w && w->handbrake && in.handbrake > 0;
    const bool pushes = w && w->powered && force != 0 && brakePedal == 0 && !held;
    // The raycast vehicle ignores a wheel's brake while it drives it.
    v.applyEngineForce(pushes ? force / static_cast<float>(powered) : 0, i);
    float wheelBrake = brakeN / static_cast<float>(wheels);
    if (held) wheelBrake += in.handbrake * t.handbrakeForce / static_cast<float>(handbraked);
    v.setBrake(wheelBrake * dt, i);  // Bullet takes the brake as an impulse per step
    v.setSteeringValue(w && w->steers ? glm::radians(steer_) : 0, i);
    info.m_frictionSlip = t.tireGrip * (held ? lerp(1, t.handbrakeGrip, in.handbrake) : 1);
  }

  btRigidBody& body = *body_->bulletBody();
  const btVector3 velocity = body.getLinearVelocity();
  body.applyCentralForce(-velocity * (velocity.length() * t.airDrag));
  applied_ = in;
}

void VehicleController::readWheels(float dt) {
  const btRaycastVehicle& v = *impl_->vehicle;
  for (size_t i = 0; i < active_.size(); ++i) {
    VehicleWheel* w = active_[i].get();
    if (!w) continue;
    const btWheelInfo& info = v.getWheelInfo(static_cast<int>(i));
    w->grounded_ = info.m_raycastInfo.m_isInContact;
    w->rpm_ = info.m_deltaRotation / kBulletSpinDamping / dt * kRadiansToRpm;
    w->rotation_ = glm::degrees(info.m_rotation);
    w->steerAngle_ = glm::degrees(info.m_steering);
    w->compression_ = tuning.suspensionRestLength - info.m_raycastInfo.m_suspensionLength;
    w->skid_ = w->grounded_ ? std::clamp(1 - info.m_skidInfo, 0.0f, 1.0f) : 0;
    w->contactPoint_ = vec(info.m_raycastInfo.m_contactPointWS);
    w->contactNormal_ = vec(info.m_raycastInfo.m_contactNormalWS);
    w->ground_ = w->grounded_ ? impl_->raycaster.ground(i) : nullptr;
  }
}

const Fields<VehicleController>& VehicleController::fields() {
  using T = VehicleController;
  static const auto table =
      Fields<T>()
          .field("canControl", &T::canControl)
          .field("externalController", &T::externalController)
          .field("engineRunning", &T::engineRunning_)
          .computed("speed", [](const T& c) { return c.speed(); })
          .field("gear", &T::gear_)
          .field("rpm", &T::rpm_)
          .field("steerAngle", &T::steer_, {.unit = "deg"})
          .computed("groundedWheels",
                    [](const T& c) {
                      return std::count_if(c.allWheels_.begin(), c.allWheels_.end(),
                                           [](const VehicleWheel* w) { return w->isGrounded(); });
                    })
          .field("nitrousTanks", &T::nitrousTanks_)
          .field("nitrousTimeLeft", &T::nitrousLeft_, {.unit = "s"})
          .field("nitrousActive", &T::nitrousActive_)
          .computed("isPlayerVehicle", [](const T& c) { return c.isPlayerVehicle(); })
          .method("StartEngine", &T::startEngine)
          .method("StopEngine", &T::stopEngine);
  return table;
}

const Fields<CarController>& CarController::fields() {
  static const auto table = Fields<CarController>().base(VehicleController::fields());
  return table;
}

// --- two-wheelers -------------------------------------------------------------------------

BikeController::BikeController(Kind kind) : VehicleController(kind) {
  autoStartEngine = true;
}

MotorcycleController::MotorcycleController() : BikeController(Kind::Motorcycle) {
  tuning = VehicleTuning::motorcycle();
}

BicycleController::BicycleController() : BikeController(Kind::Bicycle) {
  tuning = VehicleTuning::bicycle();
}

void BikeController::onEnable() {
  // The rider's hand placement takes the grips from here; nobody handling it is no error.
  if (GameObject* r = rider.get())
    r->broadcastMessage(kGripsMessage, BikeGrips{leftGrip.get(), rightGrip.get()});
}

void BikeController::afterWheels(float dt) {
  const VehicleTuning& t = tuning;
  btRigidBody& body = *rigidbody()->bulletBody();
  const btMatrix3x3& basis = body.getCenterOfMassTransform().getBasis();
  const Vec3 up = vec(basis.getColumn(1));
  Vec3 forward = vec(basis.getColumn(2));
  forward.y = 0;
  const float flat = glm::length(forward);
  if (flat < 1e-3f) return;  // standing on its tail or nose: no lean to speak of
  forward /= flat;
  const Vec3 right = glm::cross(kUp, forward);
  const float lean = std::atan2(glm::dot(up, right), glm::dot(up, kUp));
  const Vec3 spin = vec(body.getAngularVelocity());
  // A turn at speed v and yaw rate r calls for the lean whose tilt balances v·r against gravity.
  const float maxLean = glm::radians(t.maxLean);
  const float lateral = forwardSpeed() * glm::dot(spin, kUp);
  const float target =
      isGrounded() ? std::clamp(std::atan(lateral / 9.81f), -maxLean, maxLean) : 0.0f;
  lean_ = glm::degrees(lean);
  targetLean_ = glm::degrees(target);
  if (t.balanceFrequency <= 0) return;
  // Turning about +forward raises the right side, so the lean changes by minus that spin.
  const float leanRate = -glm::dot(spin, forward);
  const float w = t.balanceFrequency;
  const float accel = std::clamp(w * w * (target - lean) - 2 * t.balanceDamping * w * leanRate,
                                 -t.maxBalanceAcceleration, t.maxBalanceAcceleration);
  const btVector3 change = bt(-forward * (accel * dt));
  body.applyTorqueImpulse(body.getInvInertiaTensorWorld().inverse() * change);
}

const Fields<BikeController>& BikeController::fields() {
  using T = BikeController;
  static const auto table = Fields<T>()
                                .base(VehicleController::fields())
                                .field("rider", &T::rider)
                                .field("leftGrip", &T::leftGrip)
                                .field("rightGrip", &T::rightGrip)
                                .field("lean", &T::lean_, {.unit = "deg"});
  return table;
}

const Fields<MotorcycleController>& MotorcycleController::fields() {
  static const auto table = Fields<MotorcycleController>().base(BikeController::fields());
  return table;
}

const Fields<BicycleController>& BicycleController::fields() {
  static const auto table = Fields<BicycleController>().base(BikeController::fields());
  return table;
}

// --- the system ---------------------------------------------------------------------------

VehicleSystem::VehicleSystem(Runtime& runtime) {
  // Made first, so its step (and the contacts it reports) runs before the vehicles'.
  runtime.system<PhysicsWorld>();
}

void VehicleSystem::afterFixedStep(double fixedDeltaTime) {
  const float dt = static_cast<float>(fixedDeltaTime);
  for (size_t i = 0; i < vehicles_.size(); ++i) vehicles_[i]->physicsStep(dt);
}

// --- builders -----------------------------------------------------------------------------

namespace {

void addWheel(GameObject& root, const char* name, const Vec3& at, bool steers, bool powered,
              bool handbrake) {
  GameObject& o = root.scene().createObject(name, &root.transform());
  o.transform().setLocalPosition(at);
  auto& w = o.addComponent<VehicleWheel>();
  w.steers = steers;
  w.powered = powered;
  w.handbrake = handbrake;
}

Rigidbody& bodyOf(GameObject& root, const VehicleTuning& t) {
  Rigidbody* rb = root.getComponent<Rigidbody>();
  if (!rb) rb = &root.addComponent<Rigidbody>();
  rb->setMass(t.mass);
  GameObject& chassis = root.scene().createObject("Body", &root.transform());
  chassis.transform().setLocalPosition({0, t.bodyHeight, 0});
  chassis.addComponent<BoxCollider>().setSize(t.bodySize);
  return *rb;
}

template <class C>
C& finish(GameObject& root, const VehicleTuning& t) {
  C& c = root.addComponent<C>();
  c.tuning = t;
  c.applyTuning();
  return c;
}

template <class C>
C& makeBike(GameObject& root, const VehicleTuning& t) {
  bodyOf(root, t);
  const float axle = t.wheelBase / 2;
  addWheel(root, "WheelF", {0, t.wheelHeight, axle}, true, false, false);
  addWheel(root, "WheelR", {0, t.wheelHeight, -axle}, false, true, true);
  return finish<C>(root, t);
}

}  // namespace

CarController& makeCar(GameObject& root, const VehicleTuning& t) {
  bodyOf(root, t);
  const float side = t.trackWidth / 2, axle = t.wheelBase / 2, h = t.wheelHeight;
  addWheel(root, "WheelFL", {-side, h, axle}, true, true, false);
  addWheel(root, "WheelFR", {side, h, axle}, true, true, false);
  addWheel(root, "WheelRL", {-side, h, -axle}, false, true, true);
  addWheel(root, "WheelRR", {side, h, -axle}, false, true, true);
  return finish<CarController>(root, t);
}

MotorcycleController& makeMotorcycle(GameObject& root, const VehicleTuning& t) {
  return makeBike<MotorcycleController>(root, t);
}

BicycleController& makeBicycle(GameObject& root, const VehicleTuning& t) {
  return makeBike<BicycleController>(root, t);
}

}  // namespace citywide::platform
