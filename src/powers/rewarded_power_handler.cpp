/*
 * Spends stored charges on powers and refills them through rewarded adverts. ShowRewardedAd takes
 * the input lock, then either spends a charge and starts the power after a short delay or opens
 * the offer dialog. Confirming the dialog asks for an advert, and its completion event leads
 * through OnRewardedAdDone to the reward routine. powerSelectState links these steps: the press
 * writes it, and the delayed routines read it to know what to start or pay. Charges live in the
 * settings store and are read again at each use, so the panel keeps no copy that could go stale.
 */
#include "powers/rewarded_power_handler.hpp"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "powers/laser.hpp"

namespace citywide::powers {

using namespace platform;

namespace {
constexpr const char* kLogPowerDone = "Power Done   ";  // followed by the state being handled
constexpr const char* kLogPowerOneAdded = "power one added";
constexpr const char* kLogPowerGiven = "Power Given";

constexpr double kInputLockSeconds = 2.5;  // game seconds after every accepted press
constexpr double kPowerStartDelay = 0.1;   // game seconds from the press to the power
constexpr double kRewardDelay = 0.1;       // game seconds from the completion to the reward
constexpr int kFirstRunCharges = 1;
constexpr int kChargesPerAdvert = 2;
constexpr int kChargesPerCheat = 1;
constexpr int kLaserRecharged = 0;  // the stored laser flag: 0 recharged, 1 overloaded

// Indexed by power, in the same order as PowerUps.
constexpr const char* kChargeKeys[RewardedPowerHandler::kPowerCount] = {
    core::keys::P_SuperP_1, core::keys::P_SuperP_2, core::keys::P_SuperP_3};

// False for kLaserOffer, which is 3, and for negative numbers, so a passing state can index the
// key and button arrays.
bool isPower(int state) {
  return state >= 0 && state < RewardedPowerHandler::kPowerCount;
}

// A count written below zero by something else is no charges, so a reward still leaves the
// player with what it promises; a huge stored value stops at the largest count instead of
// wrapping round to a negative one.
int addCharges(int have, int add) {
  // With -3 stored and 2 to add, the result is 2. The limit is tested by subtracting from INT_MAX
  // because the sum itself could overflow, which is undefined for int: INT_MAX - 1 plus 2 gives
  // INT_MAX. `add` must not be negative.
  const int base = std::max(have, 0);
  return base > INT_MAX - add ? INT_MAX : base + add;
}

SettingsStore& prefs(Runtime& rt) {
  return rt.settings();
}
}  // namespace

// --- lifecycle ----------------------------------------------------------------------------

void RewardedPowerHandler::onEnable() {
  runtime().setInstance<RewardedPowerHandler>(*this);
  InputFlag = true;
  SettingsStore& s = prefs(runtime());
  // The flag is stored along with the starting charges, so a player who has spent everything is
  // not given them again the next time the panel is enabled.
  if (s.getInt(core::keys::P_SuperP_FirstTime) == 0) {
    s.setInt(core::keys::P_SuperP_FirstTime, core::keys::kFlagSet);
    for (const char* key : kChargeKeys) s.setInt(key, kFirstRunCharges);
  }
  for (int i = 0; i < kPowerCount; ++i) {
    const int charges = s.getInt(kChargeKeys[i]);
    if (charges <= 0) {
      setBadge(i, true);
    } else {
      setBadge(i, false);
      showCharges(i, charges);
    }
  }
}

// The lock's routine ends with the panel's object; without this a panel hidden mid-lock
// would come back refusing every press.
void RewardedPowerHandler::onDisable() {
  InputFlag = true;
}

void RewardedPowerHandler::onDestroy() {
  // The advert event belongs to the runtime and the yes button to a dialog outside the panel's
  // object, so neither listener would go away with the panel.
  unsubscribeReward();
  if (Button* yes = yesButtonHooked_.get()) yes->onClick.unsubscribe(yesSubscription_);
  yesSubscription_ = 0;
}

// --- presses ------------------------------------------------------------------------------

void RewardedPowerHandler::ShowRewardedAd(int state) {
  // A press during the lock is dropped, not queued. The lock is taken before the state is looked
  // at, so opening an offer, or passing a number that matches nothing, also blocks input for 2.5
  // s.
  if (!InputFlag) return;
  InputFlag = false;
  startRoutine(inputLock(), "inputLock");

  if (isPower(state)) {
    SettingsStore& s = prefs(runtime());
    int charges = s.getInt(kChargeKeys[state]);
    // Without a charge the press turns into an offer: nothing is stored and no power starts.
    if (charges < 1) {
      openOffer(state);
      return;
    }
    // The charge is stored as spent before the power begins. From 1, the store and the count go to
    // 0 and the badge appears, while this last power still runs.
    charges -= 1;
    s.setInt(kChargeKeys[state], charges);
    if (charges == 0) setBadge(state, true);
    showCharges(state, charges);
    // powerStart reads this after its 0.1 s wait. The 2.5 s input lock keeps another press from
    // changing it in between.
    powerSelectState = state;
    startRoutine(powerStart(), "powerStart");
    return;
  }
  if (state == kLaserOffer) openOffer(kLaserOffer);
}

Routine RewardedPowerHandler::inputLock() {
  log::info("{}{}", kLogPowerDone, powerSelectState);
  co_await wait(kInputLockSeconds);
  InputFlag = true;
}

Routine RewardedPowerHandler::powerStart() {
  co_await wait(kPowerStartDelay);
  // The field is public and may have changed during the wait, and it indexes PowerUps below.
  if (!isPower(powerSelectState)) co_return;
  if (!require(*this, ButtonCallMGameController, "ButtonCallMGameController")) co_return;
  auto* gc = ButtonCallMGameController->gameObject().getComponent<core::MGameController>();
  if (!require(*this, gc, "ButtonCallMGameController (MGameController)")) co_return;
  gc->perform(powerSelectState, PowerUps[powerSelectState].inputHoldTime);
}

// --- the advert offer and its reward ------------------------------------------------------

void RewardedPowerHandler::openOffer(int s) {
  // Names what the advert will pay for, so it has to be set before the player can confirm.
  powerSelectState = s;
  if (require(*this, ShowAdPanel, "ShowAdPanel")) ShowAdPanel->setActive(true);

  // A button that already carries the listener is left alone. If the field now names another
  // button, the listener moves there and the old button stops asking for adverts.
  if (require(*this, ShowAdPanelYesButton, "ShowAdPanelYesButton") &&
      yesButtonHooked_.get() != ShowAdPanelYesButton.get()) {
    if (Button* old = yesButtonHooked_.get()) old->onClick.unsubscribe(yesSubscription_);
    Handle<RewardedPowerHandler> self(this);
    yesSubscription_ = ShowAdPanelYesButton->onClick.subscribe([self] {
      RewardedPowerHandler* panel = self.get();
      if (!panel) return;
      // Without an advertising manager the confirm button does nothing.
      if (core::RewardedAds* ads = core::Link<core::RewardedAds>::get(panel->runtime()))
        ads->ShowRewardedAdFor(panel->runtime(), panel);
      else
        reportMissing(*panel, "AdsManager instance");
    });
    yesButtonHooked_ = ShowAdPanelYesButton;
  }

  // One subscription however often the offer opens: every completion must pay one reward.
  if (rewardSubscription_ == 0) {
    Handle<RewardedPowerHandler> self(this);
    // The completion event is shared across the runtime, so paysTo checks that this panel is the
    // one to be paid before any reward starts.
    rewardSubscription_ = core::RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
      if (RewardedPowerHandler* panel = self.get();
          panel && core::RewardedAds::paysTo(panel->runtime(), panel))
        panel->OnRewardedAdDone();
    });
  }
}

void RewardedPowerHandler::OnRewardedAdDone() {
  startRoutine(reward(), "reward");
}

// Pays for whatever powerSelectState names once the wait is over. A power at 0 charges goes to 2
// and loses its badge. Both paying branches drop the subscription, and the next offer adds a new
// one; a state that matches neither pays nothing and stays subscribed.
Routine RewardedPowerHandler::reward() {
  co_await wait(kRewardDelay);
  const int s = powerSelectState;
  if (isPower(s)) {
    SettingsStore& prefsStore = prefs(runtime());
    const int charges = addCharges(prefsStore.getInt(kChargeKeys[s]), kChargesPerAdvert);
    prefsStore.setInt(kChargeKeys[s], charges);
    if (s == 0) log::info("{}", kLogPowerOneAdded);
    showCharges(s, charges);
    setBadge(s, false);
    unsubscribeReward();
  } else if (s == kLaserOffer) {
    rechargeLaser();
    unsubscribeReward();
  }
}

// Leaves powerSelectState and the reward subscription alone, so an advert still under way pays its
// own reward as well. It also works while the input lock is on.
void RewardedPowerHandler::rewardoncheats() {
  SettingsStore& s = prefs(runtime());
  for (int i = 0; i < kPowerCount; ++i) {
    const int charges = addCharges(s.getInt(kChargeKeys[i]), kChargesPerCheat);
    s.setInt(kChargeKeys[i], charges);
    showCharges(i, charges);
    setBadge(i, false);
  }
  rechargeLaser();
  log::info("{}", kLogPowerGiven);
}

// --- helpers ------------------------------------------------------------------------------

void RewardedPowerHandler::rechargeLaser() {
  // Stored first, so the recharge is kept even when there is no LaserHandler to update.
  prefs(runtime()).setInt(core::keys::Laser, kLaserRecharged);
  LaserHandler* laser = LaserHandler::instance(runtime());
  if (!require(*this, laser, "LaserHandler instance")) return;
  // The button and the bar are checked separately: if one is absent, the other is still reset.
  if (require(*laser, laser->LaserButton, "LaserButton")) laser->LaserButton->interactable = true;
  if (require(*laser, laser->LaserOverloading, "LaserOverloading"))
    laser->LaserOverloading->setFillAmount(0);
  // Raised last, so listeners find the flag, the button and the bar already reset.
  laser->onRecharged.raise();
}

// `power` indexes the array unchecked. Callers pass either a state that isPower accepted or a loop
// index below kPowerCount.
void RewardedPowerHandler::showCharges(int power, int charges) {
  ButtonPowerup& b = PowerUps[power];
  if (require(*this, b.Count, "PowerUps[" + std::to_string(power) + "].Count"))
    b.Count->setText(std::to_string(charges));
}

void RewardedPowerHandler::setBadge(int power, bool shown) {
  ButtonPowerup& b = PowerUps[power];
  if (require(*this, b.Ads, "PowerUps[" + std::to_string(power) + "].Ads"))
    b.Ads->gameObject().setActive(shown);
}

void RewardedPowerHandler::unsubscribeReward() {
  core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(rewardSubscription_);
  // Zero is the mark for not subscribed. Without this reset openOffer would skip subscribing, and
  // waitingForReward would stay true.
  rewardSubscription_ = 0;
}

// --- state --------------------------------------------------------------------------------

const Fields<ButtonPowerup>& ButtonPowerup::fields() {
  using B = ButtonPowerup;
  static const auto table =
      Fields<B>()
          .field("PowerUpB", &B::PowerUpB)
          .field("Ads", &B::Ads)
          // The charges as the badge shows them.
          .computed("Count",
                    [](const B& b) { return b.Count ? nlohmann::json(b.Count->text()) : nullptr; })
          .field("inputHoldTime", &B::inputHoldTime, {.unit = "s", .min = 0, .max = 60});
  return table;
}

const Fields<RewardedPowerHandler>& RewardedPowerHandler::fields() {
  using C = RewardedPowerHandler;
  static const auto table =
      Fields<C>()
          .field("powerSelectState", &C::powerSelectState)
          .field("InputFlag", &C::InputFlag)
          .computed("waitingForReward", [](const C& c) { return c.waitingForReward(); })
          .field("ShowAdPanel", &C::ShowAdPanel)
          .field("ButtonCallMGameController", &C::ButtonCallMGameController)
          .computed("PowerUps",
                    [](const C& c) {
                      // Each button is dumped through its own field table, in power order.
                      nlohmann::json buttons = nlohmann::json::array();
                      for (const ButtonPowerup& b : c.PowerUps) buttons.push_back(dumpValue(b));
                      return buttons;
                    })
          .method("ShowRewardedAd", &C::ShowRewardedAd)
          .method("OnRewardedAdDone", &C::OnRewardedAdDone)
          .method("rewardoncheats", &C::rewardoncheats);
  return table;
}

}  // namespace citywide::powers
