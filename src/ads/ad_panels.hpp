#pragma once
// The advertising manager's panels: the timed gameplay advert dialog and its loading panel, the
// watch-N-videos panel that earns interstitial-free play, the interstitial-on-enable and
// medium-rectangle panel components, the start scene's component, the advert test panel, and
// the on-screen advert indicator a headless run shows in its HUD.
#include <string>
#include <vector>

#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::ads {

// What would be on a phone's screen: the full-screen advert, the top banner and the medium
// rectangle, each as "<kind> · <network>" on a child text of its own, active while it shows.
class AdsOnScreen : public platform::Component {
 public:
  CITYWIDE_FIELDS(AdsOnScreen);
  platform::Handle<platform::Text> fullScreen, banner, mediumRectangle;

 protected:
  void update() override;

 private:
  // What each text shows now, as a small code, so a frame without change does nothing.
  int shown_[3] = {-1, -1, -1};
};

// The timed gameplay advert dialog: the game pauses, a countdown runs in real time and ends in
// the gameplay interstitial (through the advert loading panel); or the player picks a power
// and watches a rewarded video for one charge of it instead.
class MAdDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(MAdDialog);
  int powerSelectState = 0;
  platform::Handle<platform::GameObject> adsloadingPanel;  // plays the gameplay interstitial
  float countdownSeconds = 3;                              // real seconds before the advert
  platform::Handle<platform::Text> countdownText;

  // The countdown's end: the loading panel plays the interstitial when the device is online;
  // the dialog hides and the game goes on.
  void AdTime();
  // A reward button (power 0, 1 or 2): a rewarded video for one charge of that power.
  void AdDialog_ShowReward(int state);
  void OnRewardedAdDone();
  bool waitingForReward() const { return reward_ != 0; }

 protected:
  void onEnable() override;
  void onDestroy() override;

 private:
  platform::Routine countdown();
  platform::Routine closeAfterVideo();
  void GiveREwardR();
  void close();
  platform::Subscription reward_ = 0;
};

// The advert loading panel of the gameplay (the loading view's closer): a moment's pause, then
// the gameplay interstitial unless the player has earned interstitial-free play.
class LoadingDisable : public platform::Component {
 public:
  CITYWIDE_FIELDS(LoadingDisable);
  static constexpr double kPause = 0.05;  // real seconds

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Routine closing();
};

// The watch-N-videos panel: each button counts the videos watched towards its limit; reaching
// the limit earns interstitial-free play once that video has been watched to its end.
class ButtonRewardSystem : public platform::Component {
 public:
  CITYWIDE_FIELDS(ButtonRewardSystem);
  static constexpr const char* buttonCountKeyPrefix = "ButtonCount_";
  static constexpr int kCountedButtons = 10;  // buttons above this index never count up

  std::vector<platform::Handle<platform::Button>> buttons;
  std::vector<platform::Handle<platform::Text>> watchLimitTexts, buttonCountTexts;
  std::vector<int> watchLimits, rewards, buttonCounts;
  platform::Handle<platform::GameObject> ContinuPannel;
  int index = 0;

  void OnButtonClicked(int i);
  void RemoveAlAds();
  bool waitingForReward() const { return reward_ != 0; }

 protected:
  void start() override;
  void onDestroy() override;

 private:
  void showCount(size_t i);
  platform::Routine dropUnpaid(int paidBefore);
  std::vector<platform::Subscription> clicks_;
  platform::Subscription reward_ = 0;
};

// Asks for the gameplay interstitial each time its object is enabled.
class ShowInterOnEnable : public platform::Component {
 public:
  CITYWIDE_FIELDS(ShowInterOnEnable);

 protected:
  void onEnable() override;
};

// A panel that carries the medium rectangle while it is enabled.
class ShowMRec : public platform::Component {
 public:
  CITYWIDE_FIELDS(ShowMRec);

 protected:
  void onEnable() override;
  void onDisable() override;
};

// The start scene: marks direct gameplay, goes on to the menu through the loading screen, and
// schedules `nextSceneName` 12 s after its first frame.
class AdsStarter : public platform::Component {
 public:
  CITYWIDE_FIELDS(AdsStarter);
  static constexpr double kNextSceneDelay = 12;  // seconds
  std::string nextSceneName = "AdsTesting";
  bool loadMenu = true;  // go on to the menu when enabled (the test scenes leave it off)

  void ShowBanner();
  void ShowAppOpen();

 protected:
  void onEnable() override;
  void start() override;

 private:
  platform::Routine next();
};

// The advert test panel: a button per placement, the flags and remote strings in the log.
class AdsTesting : public platform::Component {
 public:
  CITYWIDE_FIELDS(AdsTesting);
  std::string nextscene = "gpscene";

  void ShowMenuInterstitial();
  void ShowGameplayInterstitial();
  void ShowRewarded();
  void ShowLuckyWheel();
  void ShowMediationDebugger();
  void ShowMenuBanner();
  void ShowGameplayBanner();
  void ShowAppOpen();
  void ShowMRec();
  void HideAll();
  void NextScene();
  int rewardsSeen() const { return rewardsSeen_; }

 protected:
  void start() override;
  void onDestroy() override;

 private:
  platform::Subscription reward_ = 0;
  int rewardsSeen_ = 0;
};

}  // namespace citywide::ads
