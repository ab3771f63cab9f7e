/*
 * Shows adverts and turns watched videos into game rewards, through scene components that work
 * over AdServices and AdsManager. The timed dialog pauses the game and counts down to a loading
 * panel, which asks for the interstitial, unless the player chooses a rewarded video first.
 * Components that wait for a reward subscribe to the shared RewardedAdDoneEvent, keep the
 * subscription in reward_ (0 means none is pending) and act only when paysTo() accepts them as the
 * payee. The RemoveInterAds setting links two panels: one writes it as a reward, the other reads
 * it before asking for an interstitial.
 */
#include "ads/ad_panels.hpp"

#include <fmt/format.h>

#include "ads/ads_manager.hpp"
#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/camera.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/services/advertising.hpp"
#include "powers/rewarded_power_handler.hpp"

namespace citywide::ads {

using namespace platform;

namespace {

// Through the loading screen when the scene has one.
void loadThroughLoader(Runtime& rt, const std::string& name) {
  if (auto* loader = core::Link<core::SceneLoader>::get(rt))
    loader->LoadScene(name);
  else
    rt.loadScene(name);
}

bool online(Runtime& rt) {
  return rt.service<AdServices>().online();
}

}  // namespace

// --- the on-screen indicator ---------------------------------------------------------------

void AdsOnScreen::update() {
  AdServices& ads = runtime().service<AdServices>();
  // Code per text: -1 nothing, else network * 8 + kind.
  int now[3] = {-1, -1, -1};
  // The factor 8 leaves room for kinds 0 to 7, so one int carries both parts. Kind 2 on the direct
  // network becomes 10; further down 10 % 8 gives the kind back and 10 >= 8 says direct.
  // onScreen() is dereferenced unchecked, so networkOnScreen() must return only a network that has
  // a kind on screen.
  if (AdNetwork* n = ads.networkOnScreen())
    now[0] = (n == &ads.direct()) * 8 + static_cast<int>(*n->onScreen());
  // The mediated network is asked first and a filled slot is not overwritten, so it wins when both
  // networks show the same kind. The banner slot stores net alone, which holds only while
  // AdKind::Banner is 0.
  for (AdNetwork* n : {&ads.mediated(), &ads.direct()}) {
    const int net = (n == &ads.direct()) * 8;
    if (now[1] < 0 && n->bannerVisible(AdKind::Banner)) now[1] = net;
    if (now[2] < 0 && n->bannerVisible(AdKind::MediumRectangle))
      now[2] = net + static_cast<int>(AdKind::MediumRectangle);
  }
  Handle<Text>* texts[3] = {&fullScreen, &banner, &mediumRectangle};
  for (int i = 0; i < 3; ++i) {
    // The new code is remembered before the handle is looked up, so a text that is gone is skipped
    // until its code changes again.
    if (now[i] == shown_[i]) continue;
    shown_[i] = now[i];
    Text* t = texts[i]->get();
    if (!t) continue;
    t->gameObject().setActive(now[i] >= 0);
    if (now[i] >= 0)
      t->setText(fmt::format("{} · {}", adKindName(static_cast<AdKind>(now[i] % 8)),
                             now[i] >= 8 ? "direct" : "mediated"));
  }
}

// The table is built on the first call and shared by later ones, as in the other fields()
// functions here. The quoted names stand apart from the C++ names, so renaming a member does not
// rename its entry.
const Fields<AdsOnScreen>& AdsOnScreen::fields() {
  using C = AdsOnScreen;
  static const auto table = Fields<C>()
                                .field("fullScreen", &C::fullScreen)
                                .field("banner", &C::banner)
                                .field("mediumRectangle", &C::mediumRectangle);
  return table;
}

// --- the timed gameplay advert -------------------------------------------------------------

void MAdDialog::onEnable() {
  // LoadingDisable::closing() switches the drone camera back on when the player is flying.
  if (auto* gc = core::MGameController::Instance(runtime()))
    if (FlightCamera* drone = gc->droneCamera.get()) drone->gameObject().setActive(false);
  // The game stands still from here until close(). The countdown still advances because it waits
  // in real time.
  runtime().setTimeScale(0);
  startRoutine(countdown(), "countdown");
}

// The event belongs to the runtime and not to this dialog, so a subscription still pending has to
// be taken back here.
void MAdDialog::onDestroy() {
  AdsManager::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  reward_ = 0;
}

// The last wait is cut to what is left, so the total equals countdownSeconds. With 2.5 the text
// shows 3, 2 and 1 while the waits are 1, 1 and 0.5 seconds. With 0 the loop is skipped and
// AdTime() runs at once.
Routine MAdDialog::countdown() {
  // Whole seconds left, shown as a player would see them count down.
  for (double left = countdownSeconds; left > 0; left -= 1) {
    if (Text* t = countdownText.get()) t->setText(fmt::format("Advert in {}", std::ceil(left)));
    co_await waitRealtime(std::min(1.0, left));
  }
  AdTime();
}

// Offline, the loading panel stays hidden and the dialog just closes, so the player is not held up
// for an advert that cannot come.
void MAdDialog::AdTime() {
  if (online(runtime()) && require(*this, adsloadingPanel, "adsloadingPanel"))
    adsloadingPanel->setActive(true);
  close();
}

// Common end of both paths, the countdown's and the video's. It leaves reward_ alone, so a reward
// still pending can be paid to the hidden dialog.
void MAdDialog::close() {
  runtime().setTimeScale(1);
  gameObject().setActive(false);
}

// The choice is stored first because GiveREwardR() reads it only when the video has paid. Pressing
// another button before then replaces the choice, and the last one gets the charge. Stopping the
// countdown keeps AdTime() from opening the interstitial on top of the video.
void MAdDialog::AdDialog_ShowReward(int state) {
  powerSelectState = state;
  stopRoutine("countdown");
  // One subscription however often a button is pressed: a video pays one charge.
  if (reward_ == 0) {
    // The callback holds a handle instead of this, because the dialog may be destroyed before the
    // event is raised. paysTo() filters out videos that another component asked for, since every
    // subscriber hears the same event.
    Handle<MAdDialog> self(this);
    reward_ = AdsManager::RewardedAdDoneEvent(runtime()).subscribe([self] {
      if (MAdDialog* d = self.get(); d && core::RewardedAds::paysTo(d->runtime(), d))
        d->OnRewardedAdDone();
    });
  }
  if (auto* ads = core::Link<core::RewardedAds>::get(runtime()))
    ads->ShowRewardedAdFor(runtime(), this);
  else
    reportMissing(*this, "AdsManager instance");
  startRoutine(closeAfterVideo(), "closeAfterVideo");
}

// Waits on frames and on a condition, not on game seconds, so it makes progress although the
// dialog has set the time scale to 0.
Routine MAdDialog::closeAfterVideo() {
  // The video starts on the service's next pass; with none to play the dialog closes at once.
  co_await nextFrame();
  co_await nextFrame();
  AdServices& ads = runtime().service<AdServices>();
  co_await waitUntil([&ads] { return ads.networkOnScreen() == nullptr; });
  close();
}

void MAdDialog::OnRewardedAdDone() {
  GiveREwardR();
}

// Adds one charge to the chosen power: with 4 stored, 5 is saved and shown. The subscription is
// dropped before the range check, so an invalid choice also ends the wait. When called from the
// reward callback, this unsubscribes while the event is being raised.
void MAdDialog::GiveREwardR() {
  static constexpr const char* kKeys[] = {core::keys::P_SuperP_1, core::keys::P_SuperP_2,
                                          core::keys::P_SuperP_3};
  const int s = powerSelectState;
  AdsManager::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  reward_ = 0;
  // The same index picks the settings key and the entry in the panel's PowerUps, so both must keep
  // the order of the three powers. powerSelectState can hold any int, as AdDialog_ShowReward()
  // stores what it is given.
  if (s < 0 || s > 2) return;
  SettingsStore& prefs = runtime().settings();
  const int charges = prefs.getInt(kKeys[s]) + 1;
  prefs.setInt(kKeys[s], charges);
  log::info("ads: timed advert reward: one charge of power {} ({} now)", s, charges);
  // The charge is already in the settings, so without the panel only the visible number is
  // skipped.
  if (auto* panel = powers::RewardedPowerHandler::inst(runtime()))
    if (Text* count = panel->PowerUps[s].Count.get()) count->setText(std::to_string(charges));
}

const Fields<MAdDialog>& MAdDialog::fields() {
  using C = MAdDialog;
  static const auto table =
      Fields<C>()
          .field("powerSelectState", &C::powerSelectState)
          .field("adsloadingPanel", &C::adsloadingPanel)
          .field("countdownSeconds", &C::countdownSeconds,
                 {.unit = "s", .min = 0, .max = 60, .config = true})
          .computed("waitingForReward", [](const C& c) { return c.waitingForReward(); })
          .method("AdTime", &C::AdTime)
          .method("AdDialog_ShowReward", &C::AdDialog_ShowReward)
          .method("OnRewardedAdDone", &C::OnRewardedAdDone);
  return table;
}

// --- the advert loading panel --------------------------------------------------------------

void LoadingDisable::onEnable() {
  runtime().setTimeScale(0);
  startRoutine(closing(), "closing");
}

// Undoes the pause on any way out, so a panel hidden before closing() has finished does not leave
// the game stopped.
void LoadingDisable::onDisable() {
  runtime().setTimeScale(1);
  AudioListener::setVolume(runtime(), 1);
}

// The pause has to be in real time because onEnable() has set the time scale to 0. The
// interstitial is only asked for here; the routine goes on without waiting for it to end.
Routine LoadingDisable::closing() {
  co_await waitRealtime(kPause);
  Runtime& rt = runtime();
  if (rt.settings().getInt(core::keys::RemoveInterAds) == 0)
    if (auto* ads = core::Link<core::GameplayInterstitials>::get(rt))
      ads->ShowGamePlayInterstitial();
  // Counterpart of MAdDialog::onEnable(), which switched this camera off. The flying check keeps
  // it off for a player on the ground.
  if (auto* gc = core::MGameController::Instance(rt); gc && gc->isPlayerFlying)
    if (FlightCamera* flight = gc->droneCamera.get()) flight->gameObject().setActive(true);
  rt.setTimeScale(1);
  gameObject().setActive(false);
  AudioListener::setVolume(rt, 1);
}

const Fields<LoadingDisable>& LoadingDisable::fields() {
  static const auto table = Fields<LoadingDisable>();
  return table;
}

// --- the watch-N-videos panel --------------------------------------------------------------

void ButtonRewardSystem::start() {
  SettingsStore& prefs = runtime().settings();
  buttonCounts.resize(buttons.size(), 0);
  Handle<ButtonRewardSystem> self(this);
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (Button* b = buttons[i].get())
      clicks_.push_back(b->onClick.subscribe([self, i] {
        if (auto* s = self.get()) s->OnButtonClicked(static_cast<int>(i));
      }));
    if (i < watchLimitTexts.size() && i < watchLimits.size())
      if (Text* t = watchLimitTexts[i].get())
        t->setText("Watch Limit: " + std::to_string(watchLimits[i]));
    buttonCounts[i] = prefs.getInt(buttonCountKeyPrefix + std::to_string(i));
    showCount(i);
  }
}

void ButtonRewardSystem::onDestroy() {
  for (size_t i = 0; i < clicks_.size() && i < buttons.size(); ++i)
    if (Button* b = buttons[i].get()) b->onClick.unsubscribe(clicks_[i]);
  AdsManager::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
}

// The index into buttonCounts is not checked here. Both callers pass one inside it: start() loops
// over the matching button list and OnButtonClicked() checks first.
void ButtonRewardSystem::showCount(size_t i) {
  if (i < buttonCountTexts.size())
    if (Text* t = buttonCountTexts[i].get())
      t->setText("Watch Video 10 / " + std::to_string(buttonCounts[i]));
}

// Counts the press, asks for the video, then tests the limit. The count goes up when the button is
// pressed, not when the video ends; only the reward itself waits for a payment.
void ButtonRewardSystem::OnButtonClicked(int i) {
  if (i < 0 || static_cast<size_t>(i) >= buttonCounts.size()) return;
  const size_t at = static_cast<size_t>(i);
  Runtime& rt = runtime();
  // The comparison includes the bound, so buttons 0 to 10 count and button 11 does not.
  if (online(rt) && i <= kCountedButtons) {
    buttonCounts[at] += 1;
    showCount(at);
  }
  // The number of paid rewards is read before the video is requested, so that dropUnpaid() can
  // tell whether this video paid.
  AdsManager* ads = AdsManager::Instance(rt);
  const int paidBefore = ads ? ads->rewardsPaid() : 0;
  if (ads) {
    ads->isShowingAd = true;
    ads->ShowRewardedAdFor(rt, this);
  } else {
    reportMissing(*this, "AdsManager instance");
  }
  // Equality makes the limit a single step: with a limit of 3, the press that takes the count from
  // 2 to 3 matches, and a count of 4 no longer does. This part also runs without a manager;
  // dropUnpaid() then removes the subscription.
  if (at < watchLimits.size() && buttonCounts[at] == watchLimits[at]) {
    // Once, and for this video only: watched to its end it earns the reward; closed early (or
    // never shown) it earns nothing, and the next video is not taken for it.
    if (reward_ == 0) {
      Handle<ButtonRewardSystem> self(this);
      reward_ = AdsManager::RewardedAdDoneEvent(rt).subscribe([self] {
        if (auto* s = self.get(); s && core::RewardedAds::paysTo(s->runtime(), s)) s->RemoveAlAds();
      });
      startRoutine(dropUnpaid(paidBefore), "dropUnpaid");
    }
    // While ButtonCountIndex is 0 the count starts over, so the next round needs the full limit
    // again. Otherwise the reached count is stored under that key. Either way the text written by
    // showCount() is replaced.
    SettingsStore& prefs = rt.settings();
    if (prefs.getInt(core::keys::ButtonCountIndex) != 0)
      prefs.setInt(core::keys::ButtonCountIndex, buttonCounts[at]);
    else
      buttonCounts[at] = 0;
    if (at < buttonCountTexts.size())
      if (Text* t = buttonCountTexts[at].get())
        t->setText("Button Count: " + std::to_string(buttonCounts[at]));
  }
}

// Ends the wait for a video that did not pay. If 4 rewards were paid before and the number is
// still 4 once the screen is free, the subscription goes; at 5 it is left alone. A reward_ of 0
// means RemoveAlAds() has already run.
Routine ButtonRewardSystem::dropUnpaid(int paidBefore) {
  // The video starts on the service's next pass.
  co_await nextFrame();
  co_await nextFrame();
  AdServices& services = runtime().service<AdServices>();
  co_await waitUntil([&services] { return services.networkOnScreen() == nullptr; });
  AdsManager* ads = AdsManager::Instance(runtime());
  if (reward_ != 0 && (!ads || ads->rewardsPaid() == paidBefore)) {
    AdsManager::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
    reward_ = 0;
  }
}

// Clearing reward_ lets a later round subscribe again. The setting written here is what makes
// LoadingDisable::closing() skip its interstitial. Only the first button is disabled, whichever
// one earned the reward.
void ButtonRewardSystem::RemoveAlAds() {
  AdsManager::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  reward_ = 0;
  runtime().settings().setInt(core::keys::RemoveInterAds, 1);
  log::info("ads: interstitial-free play earned");
  if (!buttons.empty())
    if (Button* b = buttons[0].get()) b->interactable = false;
  if (GameObject* p = ContinuPannel.get()) p->setActive(false);
}

const Fields<ButtonRewardSystem>& ButtonRewardSystem::fields() {
  using C = ButtonRewardSystem;
  static const auto table =
      Fields<C>()
          .field("watchLimits", &C::watchLimits)
          .field("buttonCounts", &C::buttonCounts)
          .field("ContinuPannel", &C::ContinuPannel)
          .computed("waitingForReward", [](const C& c) { return c.waitingForReward(); })
          .method("OnButtonClicked", &C::OnButtonClicked)
          .method("RemoveAlAds", &C::RemoveAlAds);
  return table;
}

// --- small components ----------------------------------------------------------------------

void ShowInterOnEnable::onEnable() {
  if (auto* ads = AdsManager::Instance(runtime())) ads->ShowGamePlayInterstitial();
}

const Fields<ShowInterOnEnable>& ShowInterOnEnable::fields() {
  static const auto table = Fields<ShowInterOnEnable>();
  return table;
}

void ShowMRec::onEnable() {
  AdsManager* ads = AdsManager::Instance(runtime());
  if (!ads) return;
  ads->MMInvokeBanner();
  ads->ShowMRec();
}

// Picks the banner by scene: build indexes 0 and 1 get the MM banner, 2 and above the GP one, and
// so does the case of no active scene.
void ShowMRec::onDisable() {
  AdsManager* ads = AdsManager::Instance(runtime());
  if (!ads) return;
  Scene* active = runtime().activeScene();
  if (active && active->buildIndex() < 2)
    ads->MMInvokeBanner();
  else
    ads->GPInvokeBanner();
  ads->HideMRec();
}

const Fields<ShowMRec>& ShowMRec::fields() {
  static const auto table = Fields<ShowMRec>();
  return table;
}

// The flag is set before the menu load starts, so it is already in place when the menu scene comes
// up.
void AdsStarter::onEnable() {
  if (AdsManager* ads = AdsManager::Instance(runtime())) ads->directGameplay = true;
  if (loadMenu) loadThroughLoader(runtime(), core::scenes::NewNewMenu);
}

void AdsStarter::start() {
  startRoutine(next(), "next");
}

// The name is checked after the delay, so a change to nextSceneName during the wait still counts.
// An unknown name is logged and the current scene stays.
Routine AdsStarter::next() {
  co_await wait(kNextSceneDelay);
  if (runtime().hasScene(nextSceneName))
    runtime().loadScene(nextSceneName);
  else
    log::warning("AdsStarter: no scene named '{}'", nextSceneName);
}

void AdsStarter::ShowBanner() {
  if (AdsManager* ads = AdsManager::Instance(runtime())) ads->ShowBanner();
}

void AdsStarter::ShowAppOpen() {
  if (AdsManager* ads = AdsManager::Instance(runtime())) ads->ShowAppOpen();
}

const Fields<AdsStarter>& AdsStarter::fields() {
  using C = AdsStarter;
  static const auto table = Fields<C>()
                                .field("nextSceneName", &C::nextSceneName)
                                .method("ShowBanner", &C::ShowBanner)
                                .method("ShowAppOpen", &C::ShowAppOpen);
  return table;
}

// --- the advert test panel -----------------------------------------------------------------

void AdsTesting::start() {
  AdsManager* ads = AdsManager::Instance(runtime());
  if (!require(*this, ads, "AdsManager instance")) return;
  log::info(
      "AdsTesting: mediatedTopBannerPriorty {} GPmediatedTopBannerPriorty {} "
      "mediatedBigBannerPriorty {} mediatedAppOpenPriorty {} mainMenuDirectPriorty {} "
      "gamePlayMediatedPriorty {} directRewardedPriorty {} disableDirectAds {} disableallads53 {}",
      ads->mediatedTopBannerPriorty, ads->GPmediatedTopBannerPriorty, ads->mediatedBigBannerPriorty,
      ads->mediatedAppOpenPriorty, ads->mainMenuDirectPriorty, ads->gamePlayMediatedPriorty,
      ads->directRewardedPriorty, ads->disableDirectAds, ads->disableallads53);
  log::info("AdsTesting: gameplay advert every {} s, player health {}", ads->_gamePlayAdTimeString,
            ads->_playerHealthString);
}

void AdsTesting::onDestroy() {
  AdsManager::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
}

// Each generated method looks the manager up again on every call and does nothing when there is
// none, so no pointer is kept across scenes.
#define CITYWIDE_ADS_FORWARD(Name, Call)                                \
  void AdsTesting::Name() {                                             \
    if (AdsManager* ads = AdsManager::Instance(runtime())) ads->Call(); \
  }
CITYWIDE_ADS_FORWARD(ShowMenuInterstitial, ShowMainMenuInterstitial)
CITYWIDE_ADS_FORWARD(ShowGameplayInterstitial, ShowGamePlayInterstitial)
CITYWIDE_ADS_FORWARD(ShowLuckyWheel, ShowAdWithGame)
CITYWIDE_ADS_FORWARD(ShowMenuBanner, MMInvokeBanner)
CITYWIDE_ADS_FORWARD(ShowGameplayBanner, GPInvokeBanner)
CITYWIDE_ADS_FORWARD(ShowAppOpen, ShowAppOpen)
CITYWIDE_ADS_FORWARD(ShowMRec, ShowMRec)
#undef CITYWIDE_ADS_FORWARD

void AdsTesting::ShowRewarded() {
  AdsManager* ads = AdsManager::Instance(runtime());
  if (!ads) return;
  // Repeated presses share one subscription, so a paid video adds 1 to rewardsSeen_. Unlike
  // ButtonRewardSystem, this panel has no routine that drops an unpaid wait: it stays until a
  // video pays this panel or the panel is destroyed.
  if (reward_ == 0) {
    Handle<AdsTesting> self(this);
    reward_ = AdsManager::RewardedAdDoneEvent(runtime()).subscribe([self] {
      AdsTesting* t = self.get();
      if (!t || !core::RewardedAds::paysTo(t->runtime(), t)) return;
      ++t->rewardsSeen_;
      log::info("Rewarded Givne");
      AdsManager::RewardedAdDoneEvent(t->runtime()).unsubscribe(t->reward_);
      t->reward_ = 0;
    });
  }
  ads->ShowRewardedAdFor(runtime(), this);
}

void AdsTesting::ShowMediationDebugger() {
  // The simulated mediation layer's debugger: what each network holds, in the log.
  AdServices& s = runtime().service<AdServices>();
  for (AdNetwork* n : {&s.mediated(), &s.direct()})
    for (AdKind k : {AdKind::Banner, AdKind::MediumRectangle, AdKind::Interstitial,
                     AdKind::Rewarded, AdKind::AppOpen}) {
      // The state's number is the index, so these names must follow the order of the network's
      // state enum, and a new state needs a name here. The loops log ten lines, five kinds for
      // each of two networks.
      static constexpr const char* kStates[] = {"empty", "loading", "ready", "showing"};
      log::info("AdsTesting: {} {}: {}", n->name(), adKindName(k),
                kStates[static_cast<int>(n->state(k))]);
    }
}

void AdsTesting::HideAll() {
  AdsManager* ads = AdsManager::Instance(runtime());
  if (!ads) return;
  ads->HideBanner();
  ads->HideMRec();
}

// An unknown scene name is ignored without a message, unlike in AdsStarter::next().
void AdsTesting::NextScene() {
  if (runtime().hasScene(nextscene)) runtime().loadScene(nextscene);
}

const Fields<AdsTesting>& AdsTesting::fields() {
  using C = AdsTesting;
  static const auto table = Fields<C>()
                                .field("nextscene", &C::nextscene)
                                .computed("rewardsSeen", [](const C& c) { return c.rewardsSeen_; })
                                .method("ShowMenuInterstitial", &C::ShowMenuInterstitial)
                                .method("ShowGameplayInterstitial", &C::ShowGameplayInterstitial)
                                .method("ShowRewarded", &C::ShowRewarded)
                                .method("ShowLuckyWheel", &C::ShowLuckyWheel)
                                .method("ShowMediationDebugger", &C::ShowMediationDebugger)
                                .method("ShowMenuBanner", &C::ShowMenuBanner)
                                .method("ShowGameplayBanner", &C::ShowGameplayBanner)
                                .method("ShowAppOpen", &C::ShowAppOpen)
                                .method("ShowMRec", &C::ShowMRec)
                                .method("HideAll", &C::HideAll)
                                .method("NextScene", &C::NextScene);
  return table;
}

}  // namespace citywide::ads
