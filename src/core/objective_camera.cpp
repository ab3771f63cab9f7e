#include "core/objective_camera.hpp"

#include <nlohmann/json.hpp>

#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"

namespace citywide::core {

using namespace platform;

void MObjectiveCamera::SetTarget(Transform* t, Transform* p) {
  target = t;
  camPosition = p;
}

void MObjectiveCamera::onEnable() {
  if (require(*this, camPosition, "camPosition")) transform().setPosition(camPosition->position());
  Tweens::of(runtime()).moveY(gameObject(), upValue, time).setLoopPingPong();
}

void MObjectiveCamera::onDisable() {
  Tweens::of(runtime()).cancel(gameObject());
}

void MObjectiveCamera::lateUpdate() {
  if (!require(*this, target, "target")) return;
  transform().lookAt(target->position());
}

void MObjectiveCamera::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["target"] = pathOf(target);
  out["camPosition"] = pathOf(camPosition);
  out["upValue"] = upValue;
  out["time"] = time;
}

}  // namespace citywide::core
