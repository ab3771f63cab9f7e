/*
 * Builds, reads back and steps rotations, with matching helpers for vectors and scalars. Angles
 * cross the interface in degrees and become radians only around the trigonometric calls.
 */
#include "platform/runtime/math.hpp"

#include <algorithm>
#include <cmath>

namespace citywide::platform {

namespace {
Quat axisAngle(float deg, const Vec3& axis) {
  return glm::angleAxis(glm::radians(deg), axis);
}
float wrap360(float deg) {
  float d = std::fmod(deg, 360.0f);
  if (d < 0) d += 360.0f;
  // A tiny negative remainder plus 360 can round to exactly 360, which must become 0.
  if (d >= 360.0f) d -= 360.0f;
  return d;
}
}  // namespace

Quat euler(float xDeg, float yDeg, float zDeg) {
  // Applied z, then x, then y: the rightmost factor acts first.
  return axisAngle(yDeg, kUp) * axisAngle(xDeg, kRight) * axisAngle(zDeg, kForward);
}

Vec3 eulerAngles(const Quat& qIn) {
  const Quat q = glm::normalize(qIn);
  // Rotation matrix of q = Ry * Rx * Rz; read the angles back from its entries.
  const glm::mat3 m = glm::mat3_cast(q);
  // m[col][row]; R(1,2) = -sin(x)
  const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  // asin covers only -90 to 90, so other pitches return as an equivalent triple: euler(100, 0, 0)
  // reads back as about (80, 180, 180).
  float x = std::asin(sx);
  float y, z;
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // gimbal lock: put everything into y
    // With x at 90 only y - z matters, so (90, 50, 20) reads back as about (90, 30, 0).
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

Quat lookRotation(const Vec3& forward, const Vec3& up) {
  const float len = glm::length(forward);
  if (len < 1e-6f) return identityRotation();
  const Vec3 f = forward / len;
  Vec3 r = glm::cross(up, f);
  // The cross product vanishes when up is zero or parallel to f. Looking straight up with the
  // default up, kForward steps in and gives right = -x and up = +z.
  if (glm::length(r) < 1e-6f) r = glm::cross(std::abs(f.y) < 0.99f ? kUp : kForward, f);
  r = glm::normalize(r);
  const Vec3 u = glm::cross(f, r);
  glm::mat3 m;
  // The columns are where x, y and z land; the cross product order above keeps them right-handed,
  // as quat_cast needs.
  m[0] = r;
  m[1] = u;
  m[2] = f;
  return glm::normalize(glm::quat_cast(m));
}

Vec3 moveTowards(const Vec3& current, const Vec3& target, float maxDelta) {
  const Vec3 d = target - current;
  const float len = glm::length(d);
  // Landing on the target prevents overshoot, and the second test avoids dividing by zero.
  if (len <= maxDelta || len < 1e-9f) return target;
  return current + d / len * maxDelta;
}

float moveTowards(float current, float target, float maxDelta) {
  if (std::abs(target - current) <= maxDelta) return target;
  // From 10 to 4 in steps of 2.5 gives 7.5, 5, then 4.
  return current + (target > current ? maxDelta : -maxDelta);
}

float angle(const Vec3& a, const Vec3& b) {
  const float la = glm::length(a), lb = glm::length(b);
  if (la < 1e-9f || lb < 1e-9f) return 0;
  const float c = std::clamp(glm::dot(a, b) / (la * lb), -1.0f, 1.0f);
  return glm::degrees(std::acos(c));
}

float angle(const Quat& a, const Quat& b) {
  // q and -q are the same rotation, hence abs; min keeps rounding from pushing acos out of its
  // domain. The dot product is the cosine of half the angle.
  const float d = std::min(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f);
  return glm::degrees(2.0f * std::acos(d));
}

Quat slerp(const Quat& a, const Quat& b, float t) {
  return glm::slerp(a, b, clamp01(t));
}

Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
  const float total = angle(from, to);
  if (total < 1e-4f) return to;
  // With 90 degrees to go and a limit of 30, this interpolates a third of the way.
  return glm::slerp(from, to, std::min(1.0f, maxDegrees / total));
}

float distance(const Vec3& a, const Vec3& b) {
  return glm::length(a - b);
}
float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
float lerp(float a, float b, float t) {
  return a + (b - a) * clamp01(t);
}

}  // namespace citywide::platform
