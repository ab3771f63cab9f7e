#pragma once
// Cameras: a perspective projection over the object's transform. Headless, but the maths are
// real so screen indicators and aim rays behave as on a device.
#include <optional>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

struct Ray {
  Vec3 origin{0, 0, 0};
  Vec3 direction{0, 0, 1};  // unit length
  Vec3 point(float distance) const { return origin + direction * distance; }
};

class CameraRegistry;

class Camera final : public Component {
 public:
  CITYWIDE_FIELDS(Camera);
  ~Camera() override;

  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;

  // The runtime's enabled camera on an active object tagged "MainCamera" (the first one
  // found), else null.
  static Camera* main(Runtime& rt);

  // Screen pixels (origin bottom-left) and, in z, the distance in front of the camera along
  // its forward axis (negative behind it).
  Vec3 worldToScreenPoint(const Vec3& world) const;
  // The ray from the camera through a screen pixel (x, y; z is ignored).
  Ray screenPointToRay(const Vec3& screen) const;
  // Viewport x, y in 0..1 (origin bottom-left) and z in metres in front of the camera.
  Vec3 viewportToWorldPoint(const Vec3& viewport) const;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  CameraRegistry* registry_ = nullptr;  // set while enabled on an active object
};

// Master volume of everything heard, kept within 0..1. Held by the runtime, so each run starts
// at full volume.
class AudioListener : public Component {
 public:
  CITYWIDE_FIELDS(AudioListener);
  static float volume(Runtime& rt);
  static void setVolume(Runtime& rt, float v);
};

}  // namespace citywide::platform
