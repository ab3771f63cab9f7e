/*
 * Enabling moves the object to camPosition and starts a vertical tween, disabling cancels it, and
 * each late update turns the object to its target; SetTarget only stores handles, so a new
 * camPosition takes effect at the next enabling.
 */
#include "core/objective_camera.hpp"

#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"

namespace citywide::core {

using namespace platform;

void MObjectiveCamera::SetTarget(Transform* t, Transform* p) {
  target = t;
  camPosition = p;
}

void MObjectiveCamera::onEnable() {
  if (require(*this, camPosition, "camPosition")) transform().setPosition(camPosition->position());
  // Started after the placement so the swing begins at that height: from 2 with upValue 10, it
  // runs between 2 and 10.
  Tweens::of(runtime()).moveY(gameObject(), upValue, time).setLoopPingPong();
}

void MObjectiveCamera::onDisable() {
  Tweens::of(runtime()).cancel(gameObject());
}

void MObjectiveCamera::lateUpdate() {
  if (!require(*this, target, "target")) return;
  transform().lookAt(target->position());
}

const Fields<MObjectiveCamera>& MObjectiveCamera::fields() {
  using C = MObjectiveCamera;
  static const auto table =
      Fields<C>()
          .field("target", &C::target)
          .field("camPosition", &C::camPosition)
          .field("upValue", &C::upValue, {.unit = "m", .min = -1000, .max = 1000})
          .field("time", &C::time, {.unit = "s", .min = 0.01, .max = 600});
  return table;
}

}  // namespace citywide::core
