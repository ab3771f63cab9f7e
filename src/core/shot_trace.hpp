#pragma once
// The last shot a gun fired, kept so that a watcher (the replay) can draw its line: from the
// muzzle to the hit point, or to the aim point when it hit nothing. Guns carry it as a base and
// record each shot; the line is shown for kShotShownFor game seconds after the shot.
#include "platform/runtime/math.hpp"

namespace citywide::core {

struct ShotTrace {
  // A little more than the replay's sampling interval, so every shot is seen once.
  static constexpr float kShotShownFor = 0.15f;

  platform::Vec3 shotFrom{0, 0, 0}, shotTo{0, 0, 0};
  float shotTime = -1;  // game time; below 0 before the first shot

  void recordShot(const platform::Vec3& from, const platform::Vec3& to, float now) {
    shotFrom = from;
    shotTo = to;
    shotTime = now;
  }
  // The last shot's line while it is still shown at game time `now`; false otherwise. `now` is
  // the gun's own clock (a float or the runtime's double), compared as the gun reads time.
  template <typename Time>
  bool shownShotAt(Time now, platform::Vec3& from, platform::Vec3& to) const {
    if (shotTime < 0 || now - shotTime > kShotShownFor) return false;
    from = shotFrom;
    to = shotTo;
    return true;
  }
};

}  // namespace citywide::core
