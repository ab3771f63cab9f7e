/*
 * Flies a rigid body by forces and trails a camera behind it. Each fixed step the controller picks
 * player or external inputs, clamps them, measures the height over the ground and turns the result
 * into one force plus a yaw rate. The body is looked up once on waking, and enabling and every
 * later step work through that handle. The camera reads only the controller's transform, in the
 * late update, and eases towards a spot behind it.
 */
#include "platform/vehicles/flight.hpp"

#include <algorithm>
#include <cmath>

#include "platform/runtime/log.hpp"

namespace citywide::platform {

namespace {
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// 1/s: the climb rate allowed below the ceiling is this times the metres left.
constexpr float kCeilingEasing = 1;

float clampFinite(float v, float lo, float hi) {
  // NaN fails both comparisons below and would pass straight through into the physics, so a
  // non-finite input counts as a centred control, infinities included.
  if (!std::isfinite(v)) return 0;
  return v < lo ? lo : v > hi ? hi : v;
}
}  // namespace

FlightInputs FlightInputs::clamped() const {
  FlightInputs c;
  c.lift = clampFinite(lift, -1, 1);
  c.forward = clampFinite(forward, -1, 1);
  c.turn = clampFinite(turn, -1, 1);
  return c;
}

const Fields<FlightInputs>& FlightInputs::fields() {
  using T = FlightInputs;
  static const auto table =
      Fields<T>().field("lift", &T::lift).field("forward", &T::forward).field("turn", &T::turn);
  return table;
}

// --- controller ---------------------------------------------------------------------------

void FlightController::awake() {
  body_ = gameObject().getComponent<Rigidbody>();
}

void FlightController::onEnable() {
  // The freezes are added to whatever constraints the body already has.
  if (Rigidbody* rb = body_.get()) {
    // Level flight: the controller turns the body about the up axis only.
    rb->setConstraints(rb->constraints() | kFreezeRotationX | kFreezeRotationZ);
    rb->wakeUp();
  }
}

float FlightController::speed() const {
  const Rigidbody* rb = body_.get();
  return rb ? glm::length(rb->velocity()) : 0.0f;
}

void FlightController::fixedUpdate() {
  Rigidbody* rb = body_.get();
  if (!rb || rb->isKinematic() || !rb->inWorld()) {
    // A missing body is logged once, not every step; a kinematic body or one outside the world is
    // skipped silently. Either way the last applied inputs and height stay as they were.
    if (!rb && !faultReported_) {
      faultReported_ = true;
      log::error("{}: FlightController has no Rigidbody (configuration fault); it cannot fly",
                 gameObject().path());
    }
    return;
  }
  applied_ = (externalController ? externalInputs : playerControls(runtime())).clamped();
  auto& physics = runtime().system<PhysicsWorld>();
  const Vec3 at = rb->position();
  // Twice the ceiling, so that a gadget above it (lifted there by a blast) is brought down.
  const float reach = 2 * maxHeight;
  const auto ground =
      physics.raycastIgnoring(transform(), at, -kUp, reach, groundLayers, QueryTriggers::Ignore);
  // With no ground in reach the height reads just past the ray's length, a value no hit can give.
  height_ = ground ? ground->distance : reach + 1;

  // Near the ceiling a climb eases off (the climb rate it asks for falls with the metres left),
  // and above it the gadget sinks back.
  float lift = applied_.lift;
  // The lift at which damping holds the climb to the allowed rate. With liftAcceleration 10,
  // verticalDamping 2 and 3 m left, room is 0.6: 6 m/s² of lift, balanced by damping at 3 m/s.
  const float room = (maxHeight - height_) * verticalDamping * kCeilingEasing / liftAcceleration;
  // Only lowers the lift, so a harder descent stays as asked. Without a ground hit the made-up
  // height would force a descent, hence the check.
  if (ground && lift > room) lift = std::max(-1.0f, room);
  const Vec3 v = rb->velocity();
  const float m = rb->mass();
  // Gravity cancelled, so that no lift is a hover; the damping is what stops a climb or a fall.
  const Vec3 g = rb->useGravity() ? physics.gravity() : Vec3(0, 0, 0);
  Vec3 heading = transform().forward();
  heading.y = 0;
  // A nose pointing straight up or down leaves no flat direction to normalise.
  heading = glm::length(heading) > 1e-4f ? glm::normalize(heading) : kForward;
  // Every term carries the mass, so handling is the same for light and heavy bodies. Level speed
  // settles at thrust over drag: 12 m/s² against 0.8 per second gives 15 m/s.
  Vec3 force = -g * m;
  force.y += m * (lift * liftAcceleration - verticalDamping * v.y);
  force += heading * (m * applied_.forward * thrustAcceleration);
  force.x -= m * drag * v.x;
  force.z -= m * drag * v.z;
  rb->addForce(force);
  // Set outright rather than by torque: a turn starts and stops at once, and spin from a collision
  // is overwritten.
  rb->setAngularVelocity({0, applied_.turn * turnRate * kDegreesToRadians, 0});
}

const Fields<FlightController>& FlightController::fields() {
  using T = FlightController;
  static const auto table =
      Fields<T>()
          .field("liftAcceleration", &T::liftAcceleration,
                 {.unit = "m/s2", .min = 0, .max = 100, .config = true})
          .field("thrustAcceleration", &T::thrustAcceleration,
                 {.unit = "m/s2", .min = 0, .max = 100, .config = true})
          .field("drag", &T::drag, {.unit = "1/s", .min = 0.01, .max = 100, .config = true})
          .field("verticalDamping", &T::verticalDamping,
                 {.unit = "1/s", .min = 0.01, .max = 100, .config = true})
          .field("turnRate", &T::turnRate, {.unit = "deg/s", .min = 0, .max = 720, .config = true})
          .field("maxHeight", &T::maxHeight, {.unit = "m", .min = 1, .max = 10000, .config = true})
          .field("groundLayers", &T::groundLayers)
          .field("externalController", &T::externalController)
          .computed("height", [](const T& c) { return c.height(); })
          .computed("speed", [](const T& c) { return c.speed(); });
  return table;
}

// --- camera -------------------------------------------------------------------------------

void FlightChaseCamera::setTarget(FlightController* controller) {
  // Setting the same target again keeps the easing; a new one makes the camera jump to its place
  // on the next update.
  if (target.get() != controller) joined_ = false;
  target = controller;
}

void FlightChaseCamera::placeFor(const FlightController& controller, Vec3& position,
                                 Quat& rotation) const {
  const Transform& t = controller.transform();
  Vec3 heading = t.forward();
  heading.y = 0;
  heading = glm::length(heading) > 1e-4f ? glm::normalize(heading) : kForward;
  position = t.position() - heading * distance + kUp * height;
  const float pitch = angle * kDegreesToRadians;
  // A positive angle looks down: 30 degrees gives 0.87 ahead and 0.5 down.
  const Vec3 view = heading * std::cos(pitch) - kUp * std::sin(pitch);
  rotation = lookRotation(view);
}

void FlightChaseCamera::lateUpdate() {
  FlightController* c = target.get();
  if (!c) {
    joined_ = false;
    return;
  }
  Vec3 position;
  Quat rotation;
  placeFor(*c, position, rotation);
  Transform& t = transform();
  if (joined_) {
    // The exponential makes the easing independent of frame rate: at sharpness 5, two 0.02 s
    // frames leave the same share of the gap as one of 0.04 s, about 82%. Only the position is
    // eased; the rotation is applied in full.
    const float k = 1 - std::exp(-sharpness * static_cast<float>(runtime().deltaTime()));
    position = t.position() + (position - t.position()) * k;
  }
  joined_ = true;
  t.setPositionAndRotation(position, rotation);
}

const Fields<FlightChaseCamera>& FlightChaseCamera::fields() {
  using T = FlightChaseCamera;
  static const auto table =
      Fields<T>()
          .field("target", &T::target)
          .field("height", &T::height, {.unit = "m", .min = -100, .max = 100, .config = true})
          .field("distance", &T::distance, {.unit = "m", .min = 0, .max = 1000, .config = true})
          .field("angle", &T::angle, {.unit = "deg", .min = -90, .max = 90, .config = true})
          .field("sharpness", &T::sharpness, {.unit = "1/s", .min = 0, .config = true});
  return table;
}

}  // namespace citywide::platform
