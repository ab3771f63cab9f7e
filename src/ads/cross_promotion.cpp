/*
 * Keeps one promoted app at a time on a menu panel for as long as the panel is enabled. Enabling
 * it starts a routine that waits, removes the item on show, asks the CrossPromotion service for
 * the next app of the panel's variant and builds a text item from its name. Disabling clears
 * isActive, which the routine checks again after its wait, and the remote switch is read at the
 * start of each turn.
 */
#include "ads/cross_promotion.hpp"

#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/services/remote_config.hpp"

namespace citywide::ads {

using namespace platform;

void RandomActivation::onEnable() {
  if (!runtime().service<CrossPromotion>().configExists()) return;
  isShowFirstTime = true;
  isActive = true;
  startRoutine(rotation(), "rotation");
}

void RandomActivation::onDisable() {
  isShowFirstTime = false;
  isActive = false;
}

Routine RandomActivation::rotation() {
  Runtime& rt = runtime();
  while (isActive) {
    if (rt.service<RemoteConfig>().getBool(remoteSwitch_)) {
      stopAllRoutines();
      gameObject().setActive(false);
      co_return;
    }
    // The first turn waits 0 s, so the panel fills at once. Later turns draw from range(3, 10),
    // whose upper end is excluded, which gives 3 to 9 s.
    waitTime = isShowFirstTime ? 0 : static_cast<float>(rt.random().range(kMinWait, kMaxWait + 1));
    isShowFirstTime = false;
    co_await waitRealtime(waitTime);
    if (!isActive) co_return;
    const auto& kids = transform().children();
    if (!kids.empty()) rt.destroy(kids.front()->gameObject());
    const CrossPromotion::App* app = rt.service<CrossPromotion>().nextItem(variant_);
    // Without an app the panel stays empty until a later turn.
    if (!app) continue;
    // The package's item view: the app's name, under the panel, in its scroll view.
    GameObject& item = gameObject().scene().createObject("Item", &transform());
    item.addComponent<RectTransform>();
    item.addComponent<Text>().setText(app->name);
    (void)controller();
  }
}

const Fields<RandomActivationNative>& RandomActivationNative::fields() {
  using C = RandomActivationNative;
  static const auto table = Fields<C>()
                                .computed("isActive", [](const C& c) { return c.active(); })
                                .field("masControllerNative", &C::masControllerNative);
  return table;
}

const Fields<RandomActivationRectangle>& RandomActivationRectangle::fields() {
  using C = RandomActivationRectangle;
  static const auto table = Fields<C>()
                                .computed("isActive", [](const C& c) { return c.active(); })
                                .field("masControllerRectangle", &C::masControllerRectangle);
  return table;
}

}  // namespace citywide::ads
