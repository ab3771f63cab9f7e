#pragma once
// The shared, seedable random generator. Integer draws exclude the upper bound, float draws
// include both bounds. Thread-safe: the traffic worker draws from it too.
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/runtime/math.hpp"

namespace citywide::platform {

class Random {
 public:
  explicit Random(uint64_t seed = 1) : engine_(seed) {}
  void seed(uint64_t seed);

  // Uniform in [min, max); returns min when max <= min.
  int range(int min, int max);
  // Uniform in [min, max], both bounds reachable; the bounds may come in either order.
  float range(float min, float max);
  float value();  // [0, 1]
  Vec3 insideUnitSphere();
  Vec2 insideUnitCircle();
  Quat rotation();

 private:
  uint64_t next();
  float unitInclusive();
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

}  // namespace citywide::platform
