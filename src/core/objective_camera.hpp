#pragma once
// The camera that shows a mission's objective: it stands at a configured spot, bobs up and
// down, and keeps looking at its target.
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

class MObjectiveCamera : public platform::Component {
 public:
  CITYWIDE_FIELDS(MObjectiveCamera);
  platform::Handle<platform::Transform> target;
  platform::Handle<platform::Transform> camPosition;  // where the camera stands when enabled
  float upValue = 10;  // world height, metres, the bob swings to and back from
  float time = 5;      // seconds of one swing, game time

  void SetTarget(platform::Transform* t, platform::Transform* p);

 protected:
  void onEnable() override;
  void onDisable() override;
  // After the tweens have moved it, so it looks from where it is drawn this frame.
  void lateUpdate() override;
};

}  // namespace citywide::core
