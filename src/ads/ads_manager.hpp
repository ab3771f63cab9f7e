#pragma once
// The advertising manager: one object for the whole run that owns both advertising networks,
// keeps one advert of each kind loaded, and decides for every placement which network to ask
// first from priority flags the remote configuration can change. Game code calls it (show an
// interstitial for the menu or gameplay, a rewarded video, banners, the medium rectangle) and
// listens to RewardedAdDoneEvent, raised once for each rewarded video watched to its end.
#include <optional>
#include <string>
#include <string_view>

#include "ads/ads_config.hpp"
#include "core/links.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/services/advertising.hpp"

namespace citywide::ads {

// What kind of value a remote-configuration key holds.
enum class RemoteKind { Flag, Text, Seconds, MediatedUnit, DirectUnit };

// The direct network's manager: its interstitial, rewarded video, top banner and medium
// rectangle, and an app-open loader whose advert counts as available while it is less than
// four hours old.
class DirectAdsManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(DirectAdsManager);
  static constexpr double kAppOpenLifetime = 4 * 3600;  // seconds

  // Raised when the direct network reports a rewarded video's reward earned.
  static platform::Event<>& OnRewardedAdCompletedEvent(platform::Runtime& rt);

  void RequestInterstitial();
  void ShowInterstitial();  // shows the loaded one, else asks for one
  bool interstitialLoaded() const;
  void RequestRewarded();
  bool rewardedLoaded() const;
  void ShowRewarded();  // shows the loaded one, else asks for one
  // The top banner, created (and loaded) on first use with the unit `unit`.
  void ShowTopBanner(DirectUnit unit);
  void HideTopBanner();
  void ShowMRec();
  void HideMRec();
  // The app-open loader.
  void LoadAppOpen();
  bool IsAppOpenAvailable() const;
  bool ShowAppOpenIfAvailable();

  bool bannerCreated = false, mrecCreated = false;
  DirectUnit bannerUnit = DirectUnit::Banner;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  platform::AdNetwork& network() const;
  double appOpenLoadedAt_ = -1;  // service clock seconds; < 0: none loaded
  platform::Subscription loaded_ = 0, failed_ = 0, shown_ = 0, closed_ = 0, rewarded_ = 0;
};

class AdsManager : public platform::Component,
                   public core::GameplayAdSettings,
                   public core::RewardedAds,
                   public core::GameplayInterstitials {
 public:
  CITYWIDE_FIELDS(AdsManager);
  static AdsManager* Instance(platform::Runtime& rt) { return rt.instance<AdsManager>(); }
  static platform::Event<>& RewardedAdDoneEvent(platform::Runtime& rt) {
    return core::RewardedAds::RewardedAdDoneEvent(rt);
  }
  // The kind of a remote key the manager reads; empty for a key it does not know.
  static std::optional<RemoteKind> remoteKind(std::string_view key);

  // Seconds of the start-up steps, after the first frame (game time).
  static constexpr double kInitDelay = 3.5;
  static constexpr double kShowingAdHold = 5;  // isShowingAd stays this long after a close
  static constexpr int kMaxRetryExponent = 6;  // retries wait 2^min(6, n) s: 2, 4 ... 64

  platform::Handle<DirectAdsManager> directManager;

  bool disableDirectAds = false;
  bool disableallads53 = false;
  bool mediatedTopBannerPriorty = true;
  bool GPmediatedTopBannerPriorty = false;
  bool mediatedBigBannerPriorty = false;
  bool mediatedAppOpenPriorty = false;
  bool mainMenuDirectPriorty = true;
  bool gamePlayMediatedPriorty = true;
  bool directRewardedPriorty = false;
  bool disableAppOpenForground = true;
  bool enableStarterBanner = false;
  bool enabletopbanner = false;
  bool enableMediatedPanelTopBanner = false;
  bool EnableAdaptiveBanner = false, custombanner = false;
  std::string width = "320", height = "50";
  std::string _gamePlayAdTimeString = "45";  // seconds between timed gameplay adverts
  std::string _playerHealthString = "100";
  std::string OneTimeGpAd = "1";
  bool christmasProps = false, halloweenHead = false, directGameplay = false,
       charToGameplay = false;
  // Remote values no placement consults.
  bool firstad = true, secondad = true, showPausedAd = true, showModeSelection = true,
       _modeSelectionString = true, _skipCutSceneAdString = true, _ShowGPShopString = true,
       _gpPauseAdString = true, _ShowShowRadioString = true, _ShowCutSceneString = true,
       _showMiniGameString = true;
  bool showCheatSystem = false, isrussianlangdisabled = false, DirectGP_AfterCharacterSel = false,
       _exitDialogAdString = false, _InterstialMainMenu = false, _Interstial1MainMenu = false;
  // The cross-promotion panels' switches.
  bool disableNativeCP = false, disableLandscapeCP = false;
  bool isShowingAd = false;

  // --- placements ---------------------------------------------------------------------------
  void ShowGamePlayInterstitial() override;
  void ShowMainMenuInterstitial();
  void ShowDirectInterstitial();
  void ShowRewardedAd() override;
  void ShowAppOpen();
  void MMInvokeBanner();
  void GPInvokeBanner();
  void InvokeBanner();
  void ShowBanner();
  void HideBanner();
  void ShowMRec();
  void HideMRec();
  void ShowAdWithGame();
  bool IsRewardReady() const;
  // The game comes back from the background.
  void OnApplicationResumed();

  // --- start-up -----------------------------------------------------------------------------
  void InitMediationNetwork();
  void LoadAllAds();
  // Takes the fetched remote values (Algorithms, remote configuration).
  void ApplyRemoteConfig();
  void DirectDoneReward();
  // isShowingAd falls back to false kShowingAdHold seconds from now.
  void clearShowingAdLater();

  std::string gamePlayAdTimeString() const override { return _gamePlayAdTimeString; }
  void setChristmasProps(bool on) override { christmasProps = on; }

  // State for dumps and tests.
  bool bannerShowing() const { return isBannerShowing; }
  bool mrecShowing() const { return isMRecShowing; }
  int interstitialRetries() const { return interstitialRetryAttempt; }
  int rewardedRetries() const { return rewardedRetryAttempt; }
  bool mediatedBannerLoaded() const { return IsMediatedBannerLoaded; }
  bool mrecLoaded() const { return MrecLoaded; }
  // How many rewarded videos were watched to their end and paid (each raises the event once).
  int rewardsPaid() const { return rewardsPaid_; }

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  platform::AdNetwork& mediated() const;
  DirectAdsManager* direct() const;
  void subscribeMediated();
  void onMediatedLoaded(platform::AdKind kind);
  void onMediatedLoadFailed(platform::AdKind kind, int code);
  void onMediatedShowFailed(platform::AdKind kind, int code);
  void onMediatedClosed(platform::AdKind kind);
  void loadMediated(platform::AdKind kind);
  void showDirectTopBanner();
  void later(double gameSeconds, void (AdsManager::*step)());
  void payReward(std::string_view network);
  platform::Routine delayed(double seconds, void (AdsManager::*step)());
  platform::Routine clearShowingAd(double seconds);
  platform::Routine retry(double seconds, platform::AdKind kind);
  platform::Routine resumed();

  bool isBannerInitialize = false, IsMediatedBannerLoaded = false, MrecLoaded = false,
       isBannerShowing = false, isMRecShowing = false;
  int interstitialRetryAttempt = 0, rewardedRetryAttempt = 0;
  // The mediated rewarded video on screen has reached its end: only then does its close pay.
  bool mediatedRewardEarned_ = false;
  int rewardsPaid_ = 0;
  bool subscribed_ = false;
  platform::Subscription directReward_ = 0;
  platform::Subscription loaded_ = 0, failed_ = 0, showFailed_ = 0, closed_ = 0, shown_ = 0,
                         rewarded_ = 0, clicked_ = 0;
};

}  // namespace citywide::ads
