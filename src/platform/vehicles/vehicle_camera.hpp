#pragma once
// The vehicle cameras: a camera that follows the driven vehicle from behind and above and turns
// with it, and the per-vehicle configuration it takes while that is enabled. The camera is a
// component beside a Camera on the camera's object; the game points it at the vehicle the
// player drives and shows its object while they drive.
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/vehicles/vehicles.hpp"

namespace citywide::platform {

// How a camera follows one vehicle; on the vehicle. Enabled while the player drives it (the
// drive source switches it), its values replace the camera's own.
class VehicleCameraConfig : public Component {
 public:
  CITYWIDE_FIELDS(VehicleCameraConfig);
  float distance = 6;    // metres behind the vehicle
  float height = 2;      // metres above its origin
  float lookHeight = 1;  // metres above its origin that the camera looks at
};

class VehicleChaseCamera : public Component {
 public:
  CITYWIDE_FIELDS(VehicleChaseCamera);
  // The vehicle followed; none: the camera stays where it is. A new target is joined at once.
  Handle<VehicleController> target;
  // Without an enabled configuration on the target: distance and height from the target's
  // chassis size (true) or this camera's own values (false).
  bool autoFocus = true;
  float distance = 6;
  float height = 2;
  float lookHeight = 1;
  float sharpness =
      6;  // 1/s: how fast it closes on its place; the rest of the gap each second is e^-sharpness

  void setTarget(VehicleController* vehicle) { target = vehicle; }
  // Where the camera wants to be and look for its target as it stands now.
  bool placeFor(const VehicleController& vehicle, Vec3& position, Vec3& lookAt) const;

 protected:
  void lateUpdate() override;

 private:
  Handle<VehicleController> followed_;  // the target the camera last stood behind
};

}  // namespace citywide::platform
