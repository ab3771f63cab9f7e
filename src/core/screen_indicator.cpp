/*
 * Places a screen marker for a world target: on its projected point while that is in view,
 * otherwise on a centred rectangle inside the screen edges, in the target's direction. Enabling
 * finds the marker's own components and subscribes to camera changes, which swap in the camera of
 * the player's current mode. Each update then projects, positions, colours and labels the marker.
 * A target must be set before the first update, because a marker without one destroys its object.
 */
#include "core/screen_indicator.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>

#include "core/game_controller.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

namespace {
constexpr const char* kCameraChangeLog = "Camear Change";
constexpr const char* kMetreSuffix = "m";
}  // namespace

void ScreenIndicator::SetValues(Camera* c, Transform* t) {
  cam = c;
  target = t;
}

void ScreenIndicator::onEnable() {
  // A player that is already set is kept; the controller's is only the fallback.
  if (!player)
    if (MGameController* gc = MGameController::Instance(runtime())) player = gc->player;
  indicator = gameObject().getComponent<RectTransform>();
  IndicatorImage = gameObject().getComponent<Image>();
  Handle<ScreenIndicator> self(this);
  cameraChanged_ = MGameController::onCameraChanged(runtime()).subscribe([self] {
    if (ScreenIndicator* s = self.get()) s->OnCameraChangedDone();
  });
}

void ScreenIndicator::onDisable() {
  MGameController::onCameraChanged(runtime()).unsubscribe(cameraChanged_);
  cameraChanged_ = 0;
}

void ScreenIndicator::OnCameraChangedDone() {
  log::info(kCameraChangeLog);
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) {
    reportMissing(*this, "MGameController instance");
    return;
  }
  // The first flag that is set wins, so being in a car outranks the bike and flying, and walking
  // is what remains.
  cam = gc->isPlayerInCar    ? gc->Camera_Car
        : gc->isPlayerOnBike ? gc->Camera_Bike
        : gc->isPlayerFlying ? gc->drone_Camera
                             : gc->Camera_Player;
}

// The flags record which colour was last chosen, so update() calls this only when the marker
// changes sides. They are set before the image check, so a missing image is not retried every
// frame.
void ScreenIndicator::applyColor(bool onScreen) {
  onScreenColorChanged = onScreen;
  offScreenColorChanged = !onScreen;
  if (require(*this, IndicatorImage, "IndicatorImage"))
    IndicatorImage->setColor(onScreen ? onScreenColor : offScreenColor);
}

void ScreenIndicator::update() {
  if (!target) {
    runtime().destroy(gameObject());
    return;
  }
  if (!require(*this, cam, "cam") || !require(*this, indicator, "indicator")) return;

  const Vec3 targetAt = target->position();
  Vec3 p = cam->worldToScreenPoint(targetAt);
  const float width = static_cast<float>(Screen::width(runtime()));
  const float height = static_cast<float>(Screen::height(runtime()));
  // The depth test is needed because a point behind the camera can also project inside the screen
  // bounds.
  _isElementOnScreen = p.z > 0 && p.x > 0 && p.y > 0 && p.x < width && p.y < height;

  if (require(*this, player, "player")) {
    const Vec3 from = player->position();
    // Measured on the ground plane: a target 3 m along x, 4 m along z and 50 m up counts as 5 m
    // away.
    _distance = std::hypot(targetAt.x - from.x, targetAt.z - from.z);
  }

  if (!_isElementOnScreen) {
    if (!offScreenColorChanged) applyColor(false);
    // Behind the camera the projection falls mirrored through the centre; undo that so the
    // marker points the way the player has to turn.
    if (p.z < 0) {
      p.x = width - p.x;
      p.y = height - p.y;
    }
    const float cx = width / 2, cy = height / 2;
    // On a 1920x1080 screen with a setting of 0.1, the border is 54 pixels, which leaves half
    // extents of 906 by 486. The clamp keeps them from turning negative.
    const float border = std::min(cx, cy) * std::clamp(indicatorOffscreenBorder, 0.0f, 1.0f);
    // Turned back a quarter circle so that 0 means straight up: cos is then the upward part of the
    // direction and -sin the rightward part, which makes m below the ordinary slope.
    const float a = std::atan2(p.y - cy, p.x - cx) - std::numbers::pi_v<float> / 2;
    const float s = std::sin(a), c = std::cos(a);
    // Tries the top or bottom edge first and falls back to a side edge if that lands too wide.
    // With those extents and slope 0.5, hy 486 gives dx 972, past 906, so dx becomes 906 and hy
    // 453: the marker sits at (1866, 993).
    float hy = c > 0 ? cy - border : -(cy - border);
    // Straight up or down (s = 0) the slope is infinite and dx comes out 0; straight left or
    // right (c = 0) dx is infinite and is clamped to the side border below.
    const float m = c / -s;
    float dx = hy / m;
    if (dx > cx - border) {
      dx = cx - border;
      hy = m * dx;
    } else if (dx < -(cx - border)) {
      dx = -(cx - border);
      hy = m * dx;
    }
    indicator->anchoredPosition = {cx + dx, cy + hy};
  } else {
    if (!onScreenColorChanged) applyColor(true);
    indicator->anchoredPosition = {p.x, p.y};
  }

  // Truncated to whole metres; the text is rewritten only when that number changes.
  const long metres = static_cast<long>(_distance);
  if (metres != shownMetres_ && require(*this, distanceText, "distanceText")) {
    // Remembered only once there is a text to write to, so a label that appears later still gets
    // the current number.
    shownMetres_ = metres;
    distanceText->setText(std::to_string(metres) + kMetreSuffix);
  }
}

const Fields<ScreenIndicator>& ScreenIndicator::fields() {
  using C = ScreenIndicator;
  static const auto table =
      Fields<C>()
          .field("cam", &C::cam)
          .field("target", &C::target)
          .field("player", &C::player)
          .field("indicatorOffscreenBorder", &C::indicatorOffscreenBorder,
                 {.unit = "0..1", .min = 0, .max = 1})
          .field("_isElementOnScreen", &C::_isElementOnScreen)
          .field("_distance", &C::_distance, {.unit = "m"})
          .field("onScreenColorChanged", &C::onScreenColorChanged)
          .field("offScreenColorChanged", &C::offScreenColorChanged)
          .computed("position", [](const ScreenIndicator& c) -> std::optional<Vec2> {
            if (!c.indicator) return std::nullopt;
            return c.indicator->anchoredPosition;
          });
  return table;
}

}  // namespace citywide::core
