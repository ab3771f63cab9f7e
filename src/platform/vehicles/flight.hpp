#pragma once
// Flying gadgets (jet packs, rideable helicopters, drones): the least of the drone package the
// game calls, a flight controller on a simulated Rigidbody and the camera that follows it.
//
// Model
// - The controller holds the body up against gravity and flies it by three forces: lift (up or
//   down), thrust (along the body's heading, forwards or back) and a linear drag that bounds
//   the speed at thrust / drag. With no lift input the vertical speed is damped to zero, so the
//   gadget hovers at the height it has; turning is a yaw rate about the world's up axis, and the
//   body is kept level (no pitch or roll).
// - Inputs: the player's flight controls (FlightController::playerControls(rt), which the HUD's
//   flight stick and lift slider write) unless externalController is set, when externalInputs
//   are used. Only an enabled controller flies: a disabled one leaves the body to gravity, so a
//   gadget switched off in the air falls to the ground.
// - groundLayers are what the controller measures its height above (and lands on). It does not
//   climb higher than maxHeight above that ground.
// - The forces are added in each fixed step, before the physics step that applies them.
#include <cstdint>

#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

// What a pilot does with the flight controls.
struct FlightInputs {
  CITYWIDE_STRUCT_FIELDS(FlightInputs);
  float lift = 0;     // -1 full descent .. 1 full climb
  float forward = 0;  // -1 full back .. 1 full forward thrust
  float turn = 0;     // -1 full left .. 1 full right
  // The same with each value within its range (NaN reads as 0).
  FlightInputs clamped() const;
};

class FlightController : public Component {
 public:
  CITYWIDE_FIELDS(FlightController);
  // What the HUD's flight controls write; the one per runtime that every controller without an
  // external controller reads.
  static FlightInputs& playerControls(Runtime& rt) { return rt.service<PlayerControls>().inputs; }

  float liftAcceleration = 6;     // m/s² up or down at full lift
  float thrustAcceleration = 12;  // m/s² along the heading at full thrust
  float drag = 0.6f;              // 1/s: top speed is thrustAcceleration / drag (20 m/s)
  float verticalDamping = 2;      // 1/s: how fast the vertical speed dies out with no lift
  float turnRate = 90;            // degrees per second at full turn
  float maxHeight = 120;          // metres above the ground below
  uint32_t groundLayers = kAllLayers;
  bool externalController = false;
  FlightInputs externalInputs;

  // Readings of the last step.
  const FlightInputs& inputs() const { return applied_; }
  // Metres above the ground below (2 maxHeight + 1 when none is found within twice the ceiling).
  float height() const { return height_; }
  float speed() const;  // m/s
  Rigidbody* rigidbody() const { return body_.get(); }

 protected:
  void awake() override;
  void onEnable() override;
  void fixedUpdate() override;

 private:
  struct PlayerControls {
    FlightInputs inputs;
  };
  Handle<Rigidbody> body_;
  FlightInputs applied_;
  float height_ = 0;
  bool faultReported_ = false;
};

// Follows a flight controller from behind and above, looking down at it by `angle` degrees.
// On the flight camera's object beside its Camera; with no target it stays where it is.
class FlightChaseCamera : public Component {
 public:
  CITYWIDE_FIELDS(FlightChaseCamera);
  Handle<FlightController> target;
  float height = 3;     // metres above the target
  float distance = 8;   // metres behind it
  float angle = 15;     // degrees the view looks down
  float sharpness = 6;  // 1/s: the rest of the gap each second is e^-sharpness

  void setTarget(FlightController* controller);
  // Where the camera wants to stand, and its rotation, for the target as it is now.
  void placeFor(const FlightController& controller, Vec3& position, Quat& rotation) const;

 protected:
  void lateUpdate() override;

 private:
  bool joined_ = false;  // stands behind the current target already
};

}  // namespace citywide::platform
