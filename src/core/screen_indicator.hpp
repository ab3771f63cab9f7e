#pragma once
// An objective marker on the HUD: over its target while the target is in view, pinned to the
// screen border in the target's direction while it is not, with the distance in metres.
#include <nlohmann/json_fwd.hpp>

#include "platform/media/camera.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::core {

class ScreenIndicator : public platform::Component {
 public:
  CITYWIDE_FIELDS(ScreenIndicator);
  platform::Handle<platform::Camera> cam;        // projects the target; follows camera changes
  platform::Handle<platform::Transform> target;  // the objective; its loss removes the marker
  platform::Handle<platform::Transform>
      player;  // distance origin; the controller's player if unset
  platform::Handle<platform::Text> distanceText;
  platform::Color onScreenColor{1, 1, 1, 1};
  platform::Color offScreenColor{1, 0.8f, 0, 1};

  void SetValues(platform::Camera* c, platform::Transform* t);
  // Picks the camera of the player's current mode; raised through the controller's
  // onCameraChanged while the marker is enabled.
  void OnCameraChangedDone();

  bool isElementOnScreen() const { return _isElementOnScreen; }
  float distance() const { return _distance; }  // metres, horizontal

  // The table's rows, and the marker's anchored "position" [x, y] in pixels only while the
  // marker has its rect (a table's rows are always written).

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  void applyColor(bool onScreen);

  // Margin kept free at the border, as a fraction of the smaller half screen size (0..1).
  float indicatorOffscreenBorder = 0.075f;
  platform::Handle<platform::RectTransform> indicator;
  platform::Handle<platform::Image> IndicatorImage;
  bool _isElementOnScreen = false;
  float _distance = 0;
  bool onScreenColorChanged = false, offScreenColorChanged = false;
  long shownMetres_ = -1;  // metres last written to distanceText, so steady frames skip the text
  platform::Subscription cameraChanged_ = 0;
};

}  // namespace citywide::core
