#pragma once
// The cross-promotion panels of the menus: while a panel is visible it shows an item of the
// maker's other apps at once and a new one every 3 to 9 seconds of real time; a remote switch
// turns either panel off.
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/services/cross_promotion.hpp"

namespace citywide::ads {

class RandomActivation : public platform::Component {
 public:
  static constexpr int kMinWait = 3, kMaxWait = 9;  // whole seconds, both reachable

  bool active() const { return isActive; }
  bool firstTime() const { return isShowFirstTime; }

 protected:
  RandomActivation(platform::CrossPromotion::Variant variant, const char* remoteSwitch)
      : variant_(variant), remoteSwitch_(remoteSwitch) {}
  void onEnable() override;
  void onDisable() override;
  virtual platform::ScrollRect* controller() const = 0;

  float waitTime = 15;
  bool isShowFirstTime = true;
  bool isActive = false;

 private:
  platform::Routine rotation();
  platform::CrossPromotion::Variant variant_;
  const char* remoteSwitch_;
};

class RandomActivationNative : public RandomActivation {
 public:
  CITYWIDE_FIELDS(RandomActivationNative);
  RandomActivationNative()
      : RandomActivation(platform::CrossPromotion::Variant::Native, "disableNativeCP") {}
  platform::Handle<platform::ScrollRect> masControllerNative;

 protected:
  platform::ScrollRect* controller() const override { return masControllerNative.get(); }
};

class RandomActivationRectangle : public RandomActivation {
 public:
  CITYWIDE_FIELDS(RandomActivationRectangle);
  RandomActivationRectangle()
      : RandomActivation(platform::CrossPromotion::Variant::Rectangle, "disableLandscapeCP") {}
  platform::Handle<platform::ScrollRect> masControllerRectangle;

 protected:
  platform::ScrollRect* controller() const override { return masControllerRectangle.get(); }
};

}  // namespace citywide::ads
