#pragma once
// One way into a vehicle: where to stand, the seat, and the door that swings while a
// character gets in or out. Held in an array by the vehicle model component.
#include "platform/media/animator.hpp"
#include "platform/runtime/curve.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

struct EntryPoint {
  platform::Handle<platform::Transform> entryPoint;  // where a character stands to enter
  float seatHeight = 0;                              // metres above the entry point
  bool driver = false;
  bool leftSide = false;
  bool hasDoor = false;
  platform::Handle<platform::Animator> animator;
  platform::Handle<platform::Transform> doorModel;
  platform::Vec3 hingeAxis{0, 1, 0};
  platform::AnimationCurve enterCurve;  // door angle (degrees) over seconds
  platform::AnimationCurve exitCurve;
  bool enter = false;       // an entry is in progress
  bool exit = false;        // an exit is in progress
  float startTime = 0;      // game seconds at which it began
  float curveDuration = 0;  // seconds the door moves

  // The door moves while it has one and an entry or exit is in progress, for curveDuration
  // seconds from startTime.
  bool doorMoving(double gameTime) const {
    return hasDoor && (enter || exit) && gameTime >= startTime &&
           gameTime <= startTime + curveDuration;
  }
  // Door angle in degrees at `gameTime` (0 when the door is not moving).
  float doorAngle(double gameTime) const {
    if (!doorMoving(gameTime)) return 0;
    const float t = static_cast<float>(gameTime - startTime);
    return enter ? enterCurve.evaluate(t) : exitCurve.evaluate(t);
  }
};

}  // namespace citywide::core
