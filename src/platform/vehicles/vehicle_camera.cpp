/*
 * Places a camera behind and above a vehicle and eases it along as the vehicle moves. Each late
 * update asks placeFor for the wanted position and look-at point, jumps there for a new target or
 * closes part of the gap for a known one, then turns to face the vehicle.
 */
#include "platform/vehicles/vehicle_camera.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {
// Auto focus: metres behind per metre of the vehicle's length, and above per metre of its
// height, plus a margin over its roof.
constexpr float kDistancePerLength = 1.5f;
// The height counts from the chassis box's centre, half a body height below the roof, so the
// camera stands one body height plus the margin above the roof.
constexpr float kHeightPerHeight = 1.5f, kRoofMargin = 0.6f;
}  // namespace

bool VehicleChaseCamera::placeFor(const VehicleController& vehicle, Vec3& position,
                                  Vec3& lookAt) const {
  float back = distance, up = height, look = lookHeight;
  const auto* config = vehicle.gameObject().getComponent<VehicleCameraConfig>();
  if (config && config->isActiveAndEnabled()) {
    back = config->distance;
    up = config->height;
    look = config->lookHeight;
  } else if (autoFocus) {
    // The default car gives back = 4.2 × 1.5 = 6.3, up = 0.55 + 0.9 × 1.5 + 0.6 = 2.5 and look =
    // 1.0, the height of its roof.
    const VehicleTuning& t = vehicle.tuning;
    back = t.bodySize.z * kDistancePerLength;
    up = t.bodyHeight + t.bodySize.y * kHeightPerHeight + kRoofMargin;
    look = t.bodyHeight + t.bodySize.y * 0.5f;
  }
  const Transform& v = vehicle.transform();
  Vec3 forward = v.forward();
  // Only the heading counts, so a vehicle pitching on a slope does not swing the camera up or
  // down.
  forward.y = 0;
  const float flat = glm::length(forward);
  // On its nose or tail the vehicle has no heading: keep the camera's own.
  if (flat < 1e-3f) {
    forward = transform().forward();
    forward.y = 0;
    // Neither has a heading to normalise; the outputs stay unset and lateUpdate leaves the camera
    // alone.
    if (glm::length(forward) < 1e-3f) return false;
  }
  forward = glm::normalize(forward);
  position = v.position() - forward * back + kUp * up;
  lookAt = v.position() + kUp * look;
  return true;
}

void VehicleChaseCamera::lateUpdate() {
  VehicleController* vehicle = target.get();
  if (!vehicle) {
    // Forgetting the vehicle makes the camera jump, not glide, if the same one becomes the target
    // again.
    followed_.reset();
    return;
  }
  Vec3 position, lookAt;
  if (!placeFor(*vehicle, position, lookAt)) return;
  Transform& t = transform();
  if (followed_.get() != vehicle) {
    followed_ = vehicle;
  } else {
    // The exponential makes the easing independent of frame rate: at sharpness 6 a 1/60 s frame
    // closes 1 - e^-0.1 = 9.5 % of the gap, and two half frames close the same.
    const float k = 1 - std::exp(-sharpness * static_cast<float>(runtime().deltaTime()));
    position = t.position() + (position - t.position()) * k;
  }
  // The rotation is not eased: it is taken from the eased position, so the look-at point stays
  // centred while the camera lags.
  t.setPositionAndRotation(position, lookRotation(lookAt - position));
}

const Fields<VehicleCameraConfig>& VehicleCameraConfig::fields() {
  using T = VehicleCameraConfig;
  static const auto table =
      Fields<T>()
          .field("distance", &T::distance, {.unit = "m", .min = 0, .config = true})
          .field("height", &T::height, {.unit = "m", .min = -100, .max = 100, .config = true})
          .field("lookHeight", &T::lookHeight,
                 {.unit = "m", .min = -100, .max = 100, .config = true});
  return table;
}

const Fields<VehicleChaseCamera>& VehicleChaseCamera::fields() {
  using T = VehicleChaseCamera;
  // A negative sharpness would make k negative and drive the camera away from its place, hence the
  // minimum of 0.
  static const auto table =
      Fields<T>()
          .field("target", &T::target)
          .field("autoFocus", &T::autoFocus, {.config = true})
          .field("distance", &T::distance, {.unit = "m", .min = 0, .config = true})
          .field("height", &T::height, {.unit = "m", .min = -100, .max = 100, .config = true})
          .field("lookHeight", &T::lookHeight,
                 {.unit = "m", .min = -100, .max = 100, .config = true})
          .field("sharpness", &T::sharpness, {.unit = "1/s", .min = 0, .config = true});
  return table;
}

}  // namespace citywide::platform
