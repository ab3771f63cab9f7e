#pragma once
// Vector and rotation helpers in the world's conventions: metres, y up, z forward, x right;
// Euler angles in degrees applied z, then x, then y; positive yaw turns +z towards +x.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace citywide::platform {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};

inline Quat identityRotation() {
  return Quat(1, 0, 0, 0);
}

// Rotation from Euler angles in degrees (z first, then x, then y).
Quat euler(float xDeg, float yDeg, float zDeg);
inline Quat euler(const Vec3& deg) {
  return euler(deg.x, deg.y, deg.z);
}
// Euler angles in degrees, each in [0, 360), such that euler(eulerAngles(q)) == q.
Vec3 eulerAngles(const Quat& q);

// Rotation whose forward (+z) is `forward` and whose up is as close to `up` as possible.
// A zero forward gives the identity.
Quat lookRotation(const Vec3& forward, const Vec3& up = kUp);

Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta);
float moveTowards(float current, float target, float maxDelta);
// Angle in degrees between two directions, 0..180; 0 when either is zero.
float angle(const Vec3& a, const Vec3& b);
float angle(const Quat& a, const Quat& b);
Quat slerp(const Quat& a, const Quat& b, float t);
Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees);
float distance(const Vec3& a, const Vec3& b);
float lerp(float a, float b, float t);  // t clamped to 0..1
float clamp01(float v);

}  // namespace citywide::platform
