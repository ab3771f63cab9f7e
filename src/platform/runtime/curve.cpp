/*
 * Keyframes are sorted once at construction, which lets evaluation find the pair around a time by
 * binary search.
 */
#include "platform/runtime/curve.hpp"

#include <algorithm>

namespace citywide::platform {

AnimationCurve::AnimationCurve(std::vector<Key> keys) : keys_(std::move(keys)) {
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Key& a, const Key& b) { return a.time < b.time; });
}

float AnimationCurve::evaluate(float time) const {
  if (keys_.empty()) return 0;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  const auto hi = std::upper_bound(keys_.begin(), keys_.end(), time,
                                   [](float t, const Key& k) { return t < k.time; });
  // With several inner keys at one time the last given wins: (0, 0), (1, 5), (1, 9), (2, 9) yields
  // 9 at time 1.
  const auto lo = hi - 1;
  const float span = hi->time - lo->time;
  const float u = span > 0 ? (time - lo->time) / span : 1.0f;
  return lo->value + (hi->value - lo->value) * u;
}

}  // namespace citywide::platform
