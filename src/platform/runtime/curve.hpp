#pragma once
// A value over time through keyframes, linear between them and held beyond the ends.
#include <vector>

namespace citywide::platform {

class AnimationCurve {
 public:
  struct Key {
    float time;
    float value;
  };
  AnimationCurve() = default;
  AnimationCurve(std::vector<Key> keys);  // NOLINT: keys sorted by time on the way in
  static AnimationCurve linear(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0}, {t1, v1}});
  }
  float evaluate(float time) const;
  const std::vector<Key>& keys() const { return keys_; }
  float duration() const { return keys_.empty() ? 0 : keys_.back().time - keys_.front().time; }

 private:
  std::vector<Key> keys_;
};

}  // namespace citywide::platform
