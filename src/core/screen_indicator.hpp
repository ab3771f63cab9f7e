#pragma once
// An objective marker on the HUD. For now it records the camera and target it was given;
// the on-screen and border-pinned placement arrives with the objective indicators.
#include "platform/camera.hpp"
#include "platform/handle.hpp"
#include "platform/object.hpp"

namespace citywide::core {

class ScreenIndicator : public platform::Component {
 public:
  platform::Handle<platform::Camera> camera;
  platform::Handle<platform::Transform> target;
  void SetValues(platform::Camera* cam, platform::Transform* tgt) {
    camera = cam;
    target = tgt;
  }
  void describe(nlohmann::json& out) const override;
};

}  // namespace citywide::core
