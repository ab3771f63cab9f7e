#include "platform/runtime/random.hpp"

#include <cmath>

namespace citywide::platform {

void Random::seed(uint64_t seed) {
  std::lock_guard lock(mutex_);
  engine_.seed(seed);
}

uint64_t Random::next() {
  std::lock_guard lock(mutex_);
  return engine_();
}

int Random::range(int min, int max) {
  if (max <= min) return min;
  // Lemire's multiply-shift: unbiased enough for game draws and identical on every platform,
  // unlike std::uniform_int_distribution whose output differs between standard libraries.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
  const uint64_t r = next() >> 32;
  return static_cast<int>(min + static_cast<int64_t>((r * span) >> 32));
}

float Random::unitInclusive() {
  // 24 random bits over 2^24 - 1 steps: 0 and 1 are both reachable and every step is a float.
  const uint32_t bits = static_cast<uint32_t>(next() >> 40);
  return static_cast<float>(bits) / static_cast<float>((1u << 24) - 1);
}

float Random::range(float min, float max) {
  // std::lerp gives the bounds themselves at 0 and 1 and stays between them; min + (max - min)
  // * t rounds past `max` for many wide ranges, so the top draw could leave the range.
  return std::lerp(min, max, unitInclusive());
}

float Random::value() {
  return unitInclusive();
}

Vec3 Random::insideUnitSphere() {
  while (true) {
    const Vec3 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Vec2 Random::insideUnitCircle() {
  while (true) {
    const Vec2 p{range(-1.0f, 1.0f), range(-1.0f, 1.0f)};
    if (glm::dot(p, p) <= 1.0f) return p;
  }
}

Quat Random::rotation() {
  // Shoemake's uniform rotation.
  const float u1 = value(), u2 = value() * 6.2831853f, u3 = value() * 6.2831853f;
  const float a = std::sqrt(1 - u1), b = std::sqrt(u1);
  return glm::normalize(
      Quat(a * std::cos(u2), a * std::sin(u2), b * std::sin(u3), b * std::cos(u3)));
}

}  // namespace citywide::platform
