#include "platform/media/camera.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/media/ui.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

namespace {
constexpr const char* kMainCameraTag = "MainCamera";
// Field of view used for the maths, in degrees: outside this range the projection degenerates.
constexpr float kMinFieldOfView = 0.01f, kMaxFieldOfView = 179;
// Points closer to the camera plane than this (metres) are projected as if this far, so a
// point level with the camera gives a huge screen offset instead of infinity or NaN.
constexpr float kMinDepth = 1e-6f;
}  // namespace

// The cameras of one run that are enabled on active objects, in the order they were enabled,
// and the listener volume of that run.
class CameraRegistry {
 public:
  void add(Camera* c) { cameras_.push_back(c); }
  void remove(Camera* c) { std::erase(cameras_, c); }
  Camera* main() const {
    for (Camera* c : cameras_)
      if (c->gameObject().compareTag(kMainCameraTag)) return c;
    return nullptr;
  }
  float listenerVolume = 1;

 private:
  std::vector<Camera*> cameras_;
};

namespace {
// Pixels per unit of (offset / depth): half the screen height over tan(half the field of view).
float pixelsPerSlope(const Camera& cam) {
  const float fov = std::clamp(cam.fieldOfView, kMinFieldOfView, kMaxFieldOfView);
  return static_cast<float>(Screen::height(cam.runtime())) * 0.5f /
         std::tan(glm::radians(fov) * 0.5f);
}

// The camera-space direction (z = 1) through a screen pixel.
Vec3 slopeThrough(const Camera& cam, float sx, float sy) {
  const float f = pixelsPerSlope(cam);
  const Screen& screen = Screen::of(cam.runtime());
  return {(sx - static_cast<float>(screen.width()) * 0.5f) / f,
          (sy - static_cast<float>(screen.height()) * 0.5f) / f, 1};
}
}  // namespace

Camera::~Camera() {
  if (registry_) registry_->remove(this);
}

void Camera::onEnable() {
  registry_ = &runtime().service<CameraRegistry>();
  registry_->add(this);
}

void Camera::onDisable() {
  if (registry_) registry_->remove(this);
  registry_ = nullptr;
}

Camera* Camera::main(Runtime& rt) {
  return rt.service<CameraRegistry>().main();
}

Vec3 Camera::worldToScreenPoint(const Vec3& world) const {
  const Transform& t = transform();
  const Vec3 local = glm::inverse(t.rotation()) * (world - t.position());
  float depth = local.z;
  if (std::abs(depth) < kMinDepth) depth = depth < 0 ? -kMinDepth : kMinDepth;
  // A point behind the camera projects mirrored through the centre, as on a device; callers
  // that place indicators test z < 0.
  const float f = pixelsPerSlope(*this);
  const Screen& screen = Screen::of(runtime());
  return {static_cast<float>(screen.width()) * 0.5f + local.x * f / depth,
          static_cast<float>(screen.height()) * 0.5f + local.y * f / depth, local.z};
}

Ray Camera::screenPointToRay(const Vec3& screen) const {
  const Transform& t = transform();
  const Quat q = t.rotation();
  const Vec3 slope = slopeThrough(*this, screen.x, screen.y);
  // The ray starts on the near clip plane, where the view begins.
  return {t.position() + q * (slope * nearClipPlane), glm::normalize(q * slope)};
}

Vec3 Camera::viewportToWorldPoint(const Vec3& viewport) const {
  const Transform& t = transform();
  const Screen& screen = Screen::of(runtime());
  const Vec3 slope = slopeThrough(*this, viewport.x * static_cast<float>(screen.width()),
                                  viewport.y * static_cast<float>(screen.height()));
  return t.position() + t.rotation() * (slope * viewport.z);
}

const Fields<Camera>& Camera::fields() {
  static const auto table = Fields<Camera>()
                                .field("fieldOfView", &Camera::fieldOfView,
                                       {.unit = "deg", .min = 1, .max = 179, .config = true})
                                .field("nearClipPlane", &Camera::nearClipPlane, {.unit = "m"})
                                .field("farClipPlane", &Camera::farClipPlane, {.unit = "m"});
  return table;
}

// --- AudioListener ------------------------------------------------------------------------

float AudioListener::volume(Runtime& rt) {
  return rt.service<CameraRegistry>().listenerVolume;
}

void AudioListener::setVolume(Runtime& rt, float v) {
  rt.service<CameraRegistry>().listenerVolume = !(v > 0) ? 0 : std::min(v, 1.0f);
}

const Fields<AudioListener>& AudioListener::fields() {
  static const auto table = Fields<AudioListener>().computed(
      "volume", [](const AudioListener& l) { return volume(l.runtime()); });
  return table;
}

}  // namespace citywide::platform
