#pragma once
// The power button panel: the three charge-based powers with their stored charges, the
// badges that show the count or offer an advert, the input lock that keeps one power from
// starting on top of another, the rewarded-advert offer that refills a power (or recharges the
// laser), and the cheat menu's reward.
#include <array>

#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

// One power button.
struct ButtonPowerup {
  CITYWIDE_STRUCT_FIELDS(ButtonPowerup);
  platform::Handle<platform::Button> PowerUpB;  // pressing it asks for its own power
  platform::Handle<platform::Transform> Ads;    // badge shown while the power has no charges
  platform::Handle<platform::Text> Count;       // the number of charges
  float inputHoldTime = 2.5f;  // real seconds the power double stays before the player returns
};

class RewardedPowerHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(RewardedPowerHandler);
  static constexpr int kPowerCount = 3;
  static constexpr int kLaserOffer = 3;  // the state of the laser's recharge offer

  // The panel, set when it is enabled; null once it is destroyed.
  static RewardedPowerHandler* inst(platform::Runtime& rt) {
    return rt.instance<RewardedPowerHandler>();
  }

  std::array<ButtonPowerup, kPowerCount> PowerUps;  // index = power 0..2
  int powerSelectState = 0;                         // power (0..2) or offer (0..3) being handled
  platform::Handle<platform::Transform> ButtonCallMGameController;  // carries the controller
  platform::Handle<platform::GameObject> ShowAdPanel;               // the advert offer
  platform::Handle<platform::Button> ShowAdPanelYesButton;          // its confirm button

  // A press of power button `state` (0..2) or of the laser's recharge offer (3).
  void ShowRewardedAd(int state);
  // A rewarded advert has been watched to the end.
  void OnRewardedAdDone();
  // The cheat menu's reward: one more charge of each power and the laser recharged.
  void rewardoncheats();

  bool inputAccepted() const { return InputFlag; }
  bool waitingForReward() const { return rewardSubscription_ != 0; }

 protected:
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  platform::Routine inputLock();
  platform::Routine powerStart();
  platform::Routine reward();
  void openOffer(int s);
  void showCharges(int power, int charges);
  void setBadge(int power, bool shown);
  void rechargeLaser();
  void unsubscribeReward();

  bool InputFlag = true;  // power input is accepted
  // The confirm button's listener: added once (to the button it was added to), so a yes asks
  // for one advert however often the offer has been opened.
  platform::Handle<platform::Button> yesButtonHooked_;
  platform::Subscription yesSubscription_ = 0;
  platform::Subscription rewardSubscription_ = 0;
};

}  // namespace citywide::powers
