/*
 * Chooses which of two advertising networks, mediated or direct, serves each placement, and keeps
 * adverts loaded on both. Start-up goes in steps: awake publishes the manager, start registers the
 * remote defaults and begins the fetch, and kInitDelay later the mediation layer is initialised,
 * whose success subscribes to the mediated events and schedules the first loads. A placement call
 * then reads the flags, asks which network is ready and shows there or falls back where the flags
 * allow it. Network events come back through subscriptions that reload closed adverts, pay rewards
 * and release isShowingAd, the shared flag that holds back the return-to-app advert.
 */
#include "ads/ads_manager.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/names.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/services/remote_config.hpp"

namespace citywide::ads {

using namespace platform;

namespace {

// The remote keys the manager reads and the members they set.
struct RemoteFlag {
  // The same text registers the default, reads the fetched value back and answers remoteKind, so
  // the three cannot drift apart.
  const char* key;
  // A pointer to member lets one loop copy the default out of a manager and another write the
  // fetched value into it.
  bool AdsManager::*member;
};
struct RemoteText {
  const char* key;
  std::string AdsManager::*member;
  // Seconds marks a text that must parse as a number before it is stored; Text is stored as it
  // comes, even when empty.
  RemoteKind kind;
};
using M = AdsManager;
// One row is all a flag needs to get its default, be fetched and be known to remoteKind.
const RemoteFlag kRemoteFlags[] = {
    {"disableDirectAds", &M::disableDirectAds},
    {"disableallads53", &M::disableallads53},
    {"mediatedTopBannerPriorty", &M::mediatedTopBannerPriorty},
    {"GPmediatedTopBannerPriorty", &M::GPmediatedTopBannerPriorty},
    {"mediatedBigBannerPriorty", &M::mediatedBigBannerPriorty},
    {"mediatedAppOpenPriorty", &M::mediatedAppOpenPriorty},
    {"mainMenuDirectPriorty", &M::mainMenuDirectPriorty},
    {"gamePlayMediatedPriorty", &M::gamePlayMediatedPriorty},
    {"directRewardedPriorty", &M::directRewardedPriorty},
    {"disableAppOpenForground", &M::disableAppOpenForground},
    {"enableStarterBanner", &M::enableStarterBanner},
    {"enabletopbanner", &M::enabletopbanner},
    {"enableMediatedPanelTopBanner", &M::enableMediatedPanelTopBanner},
    {"EnableAdaptiveBanner", &M::EnableAdaptiveBanner},
    {"custombanner", &M::custombanner},
    {"christmasProps", &M::christmasProps},
    {"halloweenHead", &M::halloweenHead},
    {"directGameplay", &M::directGameplay},
    {"charToGameplay", &M::charToGameplay},
    {"firstad", &M::firstad},
    {"secondad", &M::secondad},
    {"showPausedAd", &M::showPausedAd},
    {"showModeSelection", &M::showModeSelection},
    {"_modeSelectionString", &M::_modeSelectionString},
    {"_skipCutSceneAdString", &M::_skipCutSceneAdString},
    {"_ShowGPShopString", &M::_ShowGPShopString},
    {"_gpPauseAdString", &M::_gpPauseAdString},
    {"_ShowShowRadioString", &M::_ShowShowRadioString},
    {"_ShowCutSceneString", &M::_ShowCutSceneString},
    {"_showMiniGameString", &M::_showMiniGameString},
    {"showCheatSystem", &M::showCheatSystem},
    {"isrussianlangdisabled", &M::isrussianlangdisabled},
    {"DirectGP_AfterCharacterSel", &M::DirectGP_AfterCharacterSel},
    {"_exitDialogAdString", &M::_exitDialogAdString},
    {"_InterstialMainMenu", &M::_InterstialMainMenu},
    {"_Interstial1MainMenu", &M::_Interstial1MainMenu},
    {"disableNativeCP", &M::disableNativeCP},
    {"disableLandscapeCP", &M::disableLandscapeCP},
};
const RemoteText kRemoteTexts[] = {
    {"_gamePlayAdTimeString", &M::_gamePlayAdTimeString, RemoteKind::Seconds},
    {"_playerHealthString", &M::_playerHealthString, RemoteKind::Text},
    {"OneTimeGpAd", &M::OneTimeGpAd, RemoteKind::Text},
    {"width", &M::width, RemoteKind::Text},
    {"height", &M::height, RemoteKind::Text},
};
// The custom identifier keys: one per advert kind and network.
struct RemoteUnit {
  const char* key;
  bool mediated;
  // A position in AdsIDS::mediated or AdsIDS::direct, depending on the flag above. It means
  // nothing without that flag: 1 is Rewarded for the mediated network but MediumRectangle for the
  // direct one.
  size_t index;
};
// The direct network's AdaptiveBanner and CustomBanner have no row, so the remote configuration
// cannot replace their identifiers.
const RemoteUnit kRemoteUnits[] = {
    {"customMediatedInterstitialId", true, static_cast<size_t>(MediatedUnit::Interstitial)},
    {"customMediatedRewardedId", true, static_cast<size_t>(MediatedUnit::Rewarded)},
    {"customMediatedBannerId", true, static_cast<size_t>(MediatedUnit::Banner)},
    {"customMediatedMRecId", true, static_cast<size_t>(MediatedUnit::MediumRectangle)},
    {"customMediatedAppOpenId", true, static_cast<size_t>(MediatedUnit::AppOpen)},
    {"customDirectInterstitialId", false, static_cast<size_t>(DirectUnit::Interstitial)},
    {"customDirectRewardedId", false, static_cast<size_t>(DirectUnit::Rewarded)},
    {"customDirectBannerId", false, static_cast<size_t>(DirectUnit::Banner)},
    {"customDirectMRecId", false, static_cast<size_t>(DirectUnit::MediumRectangle)},
    {"customDirectAppOpenId", false, static_cast<size_t>(DirectUnit::AppOpen)},
};

// The mediated unit of each advert kind.
MediatedUnit mediatedUnitOf(AdKind kind) {
  switch (kind) {
    case AdKind::Banner:
      return MediatedUnit::Banner;
    case AdKind::MediumRectangle:
      return MediatedUnit::MediumRectangle;
    case AdKind::Rewarded:
      return MediatedUnit::Rewarded;
    case AdKind::AppOpen:
      return MediatedUnit::AppOpen;
    // Catches the interstitial itself. A kind added without its own case would be loaded under the
    // interstitial's identifier.
    default:
      return MediatedUnit::Interstitial;
  }
}

// The direct banner's width below which no wider banner fits, pixels; and what the screen
// keeps beside a banner.
constexpr int kStandardBannerWidth = 320;
constexpr int kBannerMargin = 275;

}  // namespace

// Searches the flags, then the texts, then the identifiers, comparing whole keys with their case.
// A key that no table holds gives an empty result, which tells the caller that the manager does
// not read it.
std::optional<RemoteKind> AdsManager::remoteKind(std::string_view key) {
  for (const RemoteFlag& f : kRemoteFlags)
    if (key == f.key) return RemoteKind::Flag;
  for (const RemoteText& t : kRemoteTexts)
    if (key == t.key) return t.kind;
  for (const RemoteUnit& u : kRemoteUnits)
    if (key == u.key) return u.mediated ? RemoteKind::MediatedUnit : RemoteKind::DirectUnit;
  return std::nullopt;
}

// --- the direct network's manager ----------------------------------------------------------

Event<>& DirectAdsManager::OnRewardedAdCompletedEvent(Runtime& rt) {
  // The local type serves only as a template argument, telling this event apart from other Event<>
  // values kept per runtime.
  struct Tag {};
  return perRuntime<Tag, Event<>>(rt);
}

AdNetwork& DirectAdsManager::network() const {
  return runtime().service<AdServices>().direct();
}

void DirectAdsManager::awake() {
  AdNetwork& n = network();
  // The handlers hold a handle instead of `this` and look it up on each event, so an event that
  // arrives after the component is gone finds null and does nothing.
  Handle<DirectAdsManager> self(this);
  loaded_ = n.events.loaded.subscribe([self](AdKind kind) {
    DirectAdsManager* d = self.get();
    if (!d) return;
    log::info("ads: direct {} loaded", adKindName(kind));
    // Only app-open adverts are timed, because only their age is checked, in IsAppOpenAvailable.
    if (kind == AdKind::AppOpen)
      d->appOpenLoadedAt_ = d->runtime().service<AdServices>().clock().now();
  });
  failed_ = n.events.loadFailed.subscribe([self](AdKind kind, int code) {
    if (self.get())
      log::info("ads: direct {} failed to load: {}", adKindName(kind), adErrorName(code));
  });
  shown_ = n.events.shown.subscribe([self](AdKind kind) {
    DirectAdsManager* d = self.get();
    if (!d) return;
    log::info("ads: direct {} shown", adKindName(kind));
    // Placements of the manager raise the flag themselves; this also covers an interstitial shown
    // straight through this class or ShowDirectInterstitial.
    if (kind == AdKind::Interstitial)
      if (AdsManager* ads = AdsManager::Instance(d->runtime())) ads->isShowingAd = true;
  });
  closed_ = n.events.closed.subscribe([self](AdKind kind) {
    DirectAdsManager* d = self.get();
    if (!d) return;
    log::info("ads: direct {} closed", adKindName(kind));
    // Each closed advert is replaced by the next one at once.
    if (kind == AdKind::Interstitial) {
      d->RequestInterstitial();
      if (AdsManager* ads = AdsManager::Instance(d->runtime())) ads->clearShowingAdLater();
    } else if (kind == AdKind::Rewarded) {
      d->RequestRewarded();
      // Left set, it would keep the return-to-app advert away for the rest of the run.
      if (AdsManager* ads = AdsManager::Instance(d->runtime())) ads->clearShowingAdLater();
    } else if (kind == AdKind::AppOpen) {
      // The time goes back to "none" before the reload, so the closed advert's age is never taken
      // for that of its successor; the loaded event sets it again.
      d->appOpenLoadedAt_ = -1;
      d->LoadAppOpen();
    }
  });
  rewarded_ = n.events.rewarded.subscribe([self](AdKind) {
    DirectAdsManager* d = self.get();
    if (!d) return;
    log::info("ads: direct rewarded video watched to the end");
    // Raised as soon as the video reaches its end, and the manager pays on it at once. The
    // mediated network differs: its reward is paid only when the video closes.
    OnRewardedAdCompletedEvent(d->runtime()).raise();
  });
}

// The network belongs to a runtime service, not to this component, so the subscriptions made in
// awake have to be given back here.
void DirectAdsManager::onDestroy() {
  AdNetwork& n = network();
  n.events.loaded.unsubscribe(loaded_);
  n.events.loadFailed.unsubscribe(failed_);
  n.events.shown.unsubscribe(shown_);
  n.events.closed.unsubscribe(closed_);
  n.events.rewarded.unsubscribe(rewarded_);
}

void DirectAdsManager::RequestInterstitial() {
  network().load(AdKind::Interstitial, AdsIDS::of(runtime()).unit(DirectUnit::Interstitial));
}
// With nothing loaded this only asks for an advert. That one waits for a later call, since the
// loaded handler does not show it.
void DirectAdsManager::ShowInterstitial() {
  if (interstitialLoaded())
    network().show(AdKind::Interstitial);
  else
    RequestInterstitial();
}
bool DirectAdsManager::interstitialLoaded() const {
  return network().isReady(AdKind::Interstitial);
}
void DirectAdsManager::RequestRewarded() {
  network().load(AdKind::Rewarded, AdsIDS::of(runtime()).unit(DirectUnit::Rewarded));
}
bool DirectAdsManager::rewardedLoaded() const {
  return network().isReady(AdKind::Rewarded);
}
void DirectAdsManager::ShowRewarded() {
  if (rewardedLoaded())
    network().show(AdKind::Rewarded);
  else
    RequestRewarded();
}
// The first call settles the unit: the load happens once, so a later call with another unit shows
// the banner already created and bannerUnit keeps its first value.
void DirectAdsManager::ShowTopBanner(DirectUnit unit) {
  if (!bannerCreated) {
    bannerCreated = true;
    bannerUnit = unit;
    network().load(AdKind::Banner, AdsIDS::of(runtime()).unit(unit));
  }
  network().showBanner(AdKind::Banner);
}
void DirectAdsManager::HideTopBanner() {
  network().hideBanner(AdKind::Banner);
}
// Loaded once, like the top banner; hiding leaves mrecCreated set, so showing again asks for no
// new load.
void DirectAdsManager::ShowMRec() {
  if (!mrecCreated) {
    mrecCreated = true;
    network().load(AdKind::MediumRectangle,
                   AdsIDS::of(runtime()).unit(DirectUnit::MediumRectangle));
  }
  network().showBanner(AdKind::MediumRectangle);
}
void DirectAdsManager::HideMRec() {
  network().hideBanner(AdKind::MediumRectangle);
}
void DirectAdsManager::LoadAppOpen() {
  network().load(AdKind::AppOpen, AdsIDS::of(runtime()).unit(DirectUnit::AppOpen));
}
bool DirectAdsManager::IsAppOpenAvailable() const {
  // A negative time means no load has been recorded since the start or since the last app-open
  // advert closed.
  if (appOpenLoadedAt_ < 0 || !network().isReady(AdKind::AppOpen)) return false;
  // The comparison is strict: an advert exactly kAppOpenLifetime old already counts as too old.
  return runtime().service<AdServices>().clock().now() - appOpenLoadedAt_ < kAppOpenLifetime;
}
bool DirectAdsManager::ShowAppOpenIfAvailable() {
  if (!IsAppOpenAvailable()) {
    // A stale advert is dropped for a fresh one.
    if (appOpenLoadedAt_ >= 0 && !network().isReady(AdKind::AppOpen)) appOpenLoadedAt_ = -1;
    return false;
  }
  return network().show(AdKind::AppOpen);
}

const Fields<DirectAdsManager>& DirectAdsManager::fields() {
  using C = DirectAdsManager;
  // Built on the first call and shared by all instances, which is why the computed entries take
  // the component as an argument instead of capturing one.
  static const auto table =
      Fields<C>()
          .computed("interstitialLoaded", [](const C& c) { return c.interstitialLoaded(); })
          .computed("rewardedLoaded", [](const C& c) { return c.rewardedLoaded(); })
          .computed("appOpenAvailable", [](const C& c) { return c.IsAppOpenAvailable(); })
          .field("bannerCreated", &C::bannerCreated)
          .field("mrecCreated", &C::mrecCreated)
          .method("RequestInterstitial", &C::RequestInterstitial)
          .method("RequestRewarded", &C::RequestRewarded)
          .method("LoadAppOpen", &C::LoadAppOpen);
  return table;
}

// --- the manager: start-up -----------------------------------------------------------------

AdNetwork& AdsManager::mediated() const {
  return runtime().service<AdServices>().mediated();
}

// Reports an unset link and returns null, so callers must test the result. Code for which a
// missing direct manager is no error reads directManager.get() instead and stays quiet.
DirectAdsManager* AdsManager::direct() const {
  DirectAdsManager* d = directManager.get();
  if (!d) reportMissing(*this, "directManager");
  return d;
}

void AdsManager::awake() {
  // Published here, before start, both as the instance that DirectAdsManager looks up and under
  // three core interfaces; onDestroy withdraws all four.
  runtime().setInstance<AdsManager>(*this);
  core::Link<core::GameplayAdSettings>::set(*this);
  core::Link<core::RewardedAds>::set(*this);
  core::Link<core::GameplayInterstitials>::set(*this);
  Handle<AdsManager> self(this);
  // This does not depend on the mediation layer, so direct videos are paid for even when the
  // service key is refused.
  directReward_ = DirectAdsManager::OnRewardedAdCompletedEvent(runtime()).subscribe([self] {
    if (AdsManager* m = self.get()) m->DirectDoneReward();
  });
}

void AdsManager::start() {
  // The remote values: defaults are the fields as they stand, the fetched ones replace them.
  RemoteConfig& remote = runtime().service<RemoteConfig>();
  RemoteConfig::Values defaults;
  for (const RemoteFlag& f : kRemoteFlags) defaults[f.key] = this->*f.member;
  for (const RemoteText& t : kRemoteTexts) defaults[t.key] = this->*t.member;
  // Empty stands for "no custom identifier": ApplyRemoteConfig skips it and the one from the
  // assets file stays.
  for (const RemoteUnit& u : kRemoteUnits) defaults[u.key] = std::string();
  remote.setDefaults(std::move(defaults));
  Handle<AdsManager> self(this);
  remote.fetchAndActivate([self](bool ok) {
    AdsManager* m = self.get();
    if (!m) return;
    if (!ok) {
      log::warning("ads: the remote configuration could not be fetched; defaults stay");
      return;
    }
    m->ApplyRemoteConfig();
  });
  // Mediation does not wait for the fetch. Custom identifiers that arrive after the first loads
  // are used by the loads that follow.
  startRoutine(delayed(kInitDelay, &AdsManager::InitMediationNetwork), "InitMediationNetwork");
}

// Undoes awake and subscribeMediated. It also runs when mediation never came up, and then the
// mediated subscriptions still hold their initial values.
void AdsManager::onDestroy() {
  DirectAdsManager::OnRewardedAdCompletedEvent(runtime()).unsubscribe(directReward_);
  AdNetwork& n = mediated();
  n.events.loaded.unsubscribe(loaded_);
  n.events.loadFailed.unsubscribe(failed_);
  n.events.showFailed.unsubscribe(showFailed_);
  n.events.closed.unsubscribe(closed_);
  n.events.shown.unsubscribe(shown_);
  n.events.rewarded.unsubscribe(rewarded_);
  n.events.clicked.unsubscribe(clicked_);
  core::Link<core::GameplayAdSettings>::clear(*this);
  core::Link<core::RewardedAds>::clear(*this);
  core::Link<core::GameplayInterstitials>::clear(*this);
  runtime().clearInstance<AdsManager>(*this);
}

void AdsManager::ApplyRemoteConfig() {
  const RemoteConfig& remote = runtime().service<RemoteConfig>();
  // Flags are overwritten without a check; a key that is not served gives back the default
  // registered in start, which is the member's own earlier value.
  for (const RemoteFlag& f : kRemoteFlags) this->*f.member = remote.getBool(f.key);
  for (const RemoteText& t : kRemoteTexts) {
    std::string value = remote.getString(t.key);
    // A malformed interval would stop the timed advert for good; the last good one stays.
    if (t.kind == RemoteKind::Seconds) {
      // strtod leaves `end` at the first character it could not use: "45" ends on the terminator
      // and passes, "45s" stops at the s and is refused. Empty text never reaches strtod and
      // leaves `end` null, so it must be tested before `*end` is read. Writing !(s >= 0) refuses
      // NaN as well as "-1"; s < 0 would let NaN through.
      char* end = nullptr;
      const double s = value.empty() ? -1 : std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(s >= 0)) {
        log::warning("ads: remote {} is not a number of seconds; {} stays", t.key, this->*t.member);
        continue;
      }
    }
    this->*t.member = std::move(value);
  }
  // The store is shared by both managers and read at each load, so a replaced identifier counts
  // from the next load on, while adverts already loaded keep the old one.
  AdsIDS& ids = AdsIDS::of(runtime());
  for (const RemoteUnit& u : kRemoteUnits) {
    const std::string value = remote.getString(u.key);
    if (value.empty()) continue;
    // Named by its key only: identifiers never reach the log.
    if (u.mediated ? !validMediatedUnit(value) : !validDirectUnit(value)) {
      log::warning("ads: remote {} is not a unit identifier of its network; ignored", u.key);
      continue;
    }
    (u.mediated ? ids.mediated[u.index] : ids.direct[u.index]) = value;
  }
  log::info("ads: remote configuration applied");
}

Routine AdsManager::delayed(double seconds, void (AdsManager::*step)()) {
  co_await wait(seconds);
  (this->*step)();
}

// Each call starts a routine of its own, so calling twice runs the step twice.
void AdsManager::later(double gameSeconds, void (AdsManager::*step)()) {
  startRoutine(delayed(gameSeconds, step));
}

void AdsManager::InitMediationNetwork() {
  Handle<AdsManager> self(this);
  runtime().service<AdServices>().initialiseMediation(AdsIDS::of(runtime()).mediationKey,
                                                      [self](bool ok) {
                                                        AdsManager* m = self.get();
                                                        if (!m) return;
                                                        // Returning here also leaves out LoadAllAds, which
                                                        // schedules the direct network's first loads as well
                                                        // as the mediated ones.
                                                        if (!ok) {
                                                          log::error(
                                                              "ads: the mediation layer refused "
                                                              "the service key");
                                                          return;
                                                        }
                                                        log::info("ads: mediation initialised");
                                                        // Subscribing comes before loading, or the result of
                                                        // a quick first load could go unheard.
                                                        m->subscribeMediated();
                                                        m->LoadAllAds();
                                                      });
}

void AdsManager::subscribeMediated() {
  // A second round would overwrite the stored subscriptions. The first set could then no longer be
  // given back, and each event would be handled twice.
  if (subscribed_) return;
  subscribed_ = true;
  AdNetwork& n = mediated();
  Handle<AdsManager> self(this);
  loaded_ = n.events.loaded.subscribe([self](AdKind k) {
    if (AdsManager* m = self.get()) m->onMediatedLoaded(k);
  });
  failed_ = n.events.loadFailed.subscribe([self](AdKind k, int code) {
    if (AdsManager* m = self.get()) m->onMediatedLoadFailed(k, code);
  });
  showFailed_ = n.events.showFailed.subscribe([self](AdKind k, int code) {
    if (AdsManager* m = self.get()) m->onMediatedShowFailed(k, code);
  });
  closed_ = n.events.closed.subscribe([self](AdKind k) {
    if (AdsManager* m = self.get()) m->onMediatedClosed(k);
  });
  shown_ = n.events.shown.subscribe([self](AdKind k) {
    if (self.get()) log::info("ads: mediated {} shown", adKindName(k));
  });
  rewarded_ = n.events.rewarded.subscribe([self](AdKind) {
    AdsManager* m = self.get();
    if (!m) return;
    log::info("ads: mediated rewarded video watched to the end");
    // Only remembered here; onMediatedClosed pays once the video has left the screen.
    m->mediatedRewardEarned_ = true;
  });
  clicked_ = n.events.clicked.subscribe([self](AdKind) {
    // A tap can take the player out of the app. With the flag up, resumed() does not greet the
    // return with an app-open advert.
    if (AdsManager* m = self.get()) m->isShowingAd = true;
  });
}

// Spreads the first loads out, each delay counted from this call and not from the one before. In
// order of time: mediated banner at once, starter banner shown at 0.5 s, medium rectangle 1.5,
// app-open 2, direct interstitial 5, mediated interstitial 6, direct rewarded 8 and mediated
// rewarded 9.
void AdsManager::LoadAllAds() {
  DirectAdsManager* d = direct();
  Handle<DirectAdsManager> dref(d);
  auto at = [this](double seconds, auto fn) {
    // The delay and the function are passed as parameters, which the coroutine copies into its
    // frame. Captures would live in the lambda object, which is destroyed at the end of this
    // statement, long before the wait is over.
    startRoutine([](double s, auto f) -> Routine {
      co_await wait(s);
      f();
    }(seconds, fn));
  };
  at(8, [dref] {
    if (auto* x = dref.get()) x->RequestRewarded();
  });
  at(9, [this] { loadMediated(AdKind::Rewarded); });
  loadMediated(AdKind::Banner);
  // Half a second gives the mediated banner a chance to load; if it has not, MMInvokeBanner turns
  // to the direct one.
  at(0.5, [this] { InvokeBanner(); });
  at(1.5, [this] { loadMediated(AdKind::MediumRectangle); });
  // The priority is read when the two seconds are up, so a remote configuration that arrives in
  // the meantime still decides the network.
  at(2, [this, dref] {
    if (mediatedAppOpenPriorty)
      loadMediated(AdKind::AppOpen);
    else if (auto* x = dref.get())
      x->LoadAppOpen();
  });
  at(5, [dref] {
    if (auto* x = dref.get()) x->RequestInterstitial();
  });
  at(6, [this] { loadMediated(AdKind::Interstitial); });
}

void AdsManager::loadMediated(AdKind kind) {
  mediated().load(kind, AdsIDS::of(runtime()).unit(mediatedUnitOf(kind)));
}

// --- keeping adverts loaded ----------------------------------------------------------------

void AdsManager::onMediatedLoaded(AdKind kind) {
  log::info("ads: mediated {} loaded", adKindName(kind));
  // A success starts the count afresh, so the next failure waits 2 s again instead of going on
  // from the last delay.
  if (kind == AdKind::Interstitial) interstitialRetryAttempt = 0;
  if (kind == AdKind::Rewarded) rewardedRetryAttempt = 0;
  // The banner placements choose their network by these two flags, not by isReady;
  // onMediatedLoadFailed lowers them again.
  if (kind == AdKind::Banner) IsMediatedBannerLoaded = true;
  if (kind == AdKind::MediumRectangle) MrecLoaded = true;
}

Routine AdsManager::retry(double seconds, AdKind kind) {
  co_await wait(seconds);
  loadMediated(kind);
}

void AdsManager::onMediatedLoadFailed(AdKind kind, int code) {
  if (kind == AdKind::Banner) IsMediatedBannerLoaded = false;
  if (kind == AdKind::MediumRectangle) MrecLoaded = false;
  // Only interstitials and rewarded videos are retried from here; the other kinds return without
  // scheduling a load.
  if (kind != AdKind::Interstitial && kind != AdKind::Rewarded) {
    log::info("ads: mediated {} failed to load: {}", adKindName(kind), adErrorName(code));
    return;
  }
  // A reference, so the increment lands in the member and carries over to the next failure.
  int& attempts = kind == AdKind::Interstitial ? interstitialRetryAttempt : rewardedRetryAttempt;
  ++attempts;
  // The delay doubles with each failure in a row: attempt 1 waits 2 s, attempt 2 waits 4 s,
  // attempt 3 waits 8 s. The exponent stops at kMaxRetryExponent, while the attempt count goes on
  // rising.
  const double seconds = std::ldexp(1.0, std::min(kMaxRetryExponent, attempts));
  log::info("ads: mediated {} failed to load: {}; retry {} in {} s", adKindName(kind),
            adErrorName(code), attempts, seconds);
  startRoutine(retry(seconds, kind));
}

// A refusal because another advert is already showing leaves isShowingAd alone, since the advert
// on screen still needs it.
void AdsManager::onMediatedShowFailed(AdKind kind, int code) {
  log::info("ads: mediated {} failed to show: {}", adKindName(kind), adErrorName(code));
  // Without this, a mark left from earlier could pay for a later video that is closed early.
  if (kind == AdKind::Rewarded) mediatedRewardEarned_ = false;
  // Asked for again at once, without the growing delay that follows a failed load.
  if (isFullScreen(kind)) loadMediated(kind);
  // Nothing is on screen: without this the return-to-app advert would stay blocked for good.
  if (code != ad_error::kAlreadyShowing) clearShowingAdLater();
}

void AdsManager::onMediatedClosed(AdKind kind) {
  log::info("ads: mediated {} closed", adKindName(kind));
  // The mark set by the rewarded event is read and cleared in one step, so one finished video pays
  // once and the next starts unpaid.
  if (kind == AdKind::Rewarded) {
    // Paid only for a video that reached its end: one closed early is not a success.
    const bool earned = std::exchange(mediatedRewardEarned_, false);
    if (earned)
      payReward("mediated");
    else
      log::info("ads: rewarded video closed before its end; no reward");
  }
  if (isFullScreen(kind)) loadMediated(kind);
  // An app-open advert started by resumed() has the flag cleared by that routine instead.
  if (kind != AdKind::AppOpen) clearShowingAdLater();
}

void AdsManager::DirectDoneReward() {
  payReward("direct");
}

// Rewards of both networks meet here. The count and core::RewardedAds::completed go ahead even
// when nobody is waiting on the event; the number waiting is logged before raising, as listeners
// may unsubscribe while they are called.
void AdsManager::payReward(std::string_view network) {
  ++rewardsPaid_;
  Event<>& done = RewardedAdDoneEvent(runtime());
  log::info("ads: {} rewarded video paid ({} waiting)", network, done.size());
  if (!done.empty()) done.raise();
  core::RewardedAds::completed(runtime());
}

Routine AdsManager::clearShowingAd(double seconds) {
  co_await wait(seconds);
  isShowingAd = false;
}

void AdsManager::clearShowingAdLater() {
  startRoutine(clearShowingAd(kShowingAdHold));
}

// --- placements ----------------------------------------------------------------------------

void AdsManager::ShowDirectInterstitial() {
  if (DirectAdsManager* d = direct()) d->ShowInterstitial();
}

void AdsManager::ShowGamePlayInterstitial() {
  if (disableallads53) return;
  isShowingAd = true;
  AdNetwork& m = mediated();
  // This flag decides who is asked first. With it set, the direct fallback also requests an advert
  // when it has none; without it, the direct network is used only if its advert is already loaded.
  if (gamePlayMediatedPriorty) {
    if (m.isReady(AdKind::Interstitial))
      m.show(AdKind::Interstitial);
    else if (!disableDirectAds)
      ShowDirectInterstitial();
    return;
  }
  // Null stands both for direct adverts being switched off and for a missing manager, so one test
  // below covers the two.
  DirectAdsManager* d = disableDirectAds ? nullptr : direct();
  if (d && d->interstitialLoaded())
    d->ShowInterstitial();
  else if (m.isReady(AdKind::Interstitial))
    m.show(AdKind::Interstitial);
}

void AdsManager::ShowMainMenuInterstitial() {
  if (disableallads53) return;
  isShowingAd = true;
  AdNetwork& m = mediated();
  if (disableDirectAds) {
    // The change outlasts this call: the menu's direct priority stays off until something sets it
    // again.
    mainMenuDirectPriorty = false;
    if (m.isReady(AdKind::Interstitial)) m.show(AdKind::Interstitial);
    return;
  }
  if (mainMenuDirectPriorty) {
    DirectAdsManager* d = direct();
    if (d && d->interstitialLoaded()) {
      d->ShowInterstitial();
    } else if (m.isReady(AdKind::Interstitial)) {
      // The direct network missed its turn, so it is asked to load for the next visit while the
      // mediated one serves this visit.
      if (d) d->RequestInterstitial();
      m.show(AdKind::Interstitial);
    }
    return;
  }
  // If neither network has an advert, nothing is shown, but ShowDirectInterstitial requests one
  // for next time.
  if (m.isReady(AdKind::Interstitial))
    m.show(AdKind::Interstitial);
  else
    ShowDirectInterstitial();
}

// Does not look at disableallads53, unlike the other full-screen placements here, so rewarded
// videos stay on offer when that flag is set. The reward never comes from this call: it arrives
// later through payReward.
void AdsManager::ShowRewardedAd() {
  isShowingAd = true;
  AdNetwork& m = mediated();
  if (disableDirectAds) {
    directRewardedPriorty = false;
    if (m.isReady(AdKind::Rewarded))
      m.show(AdKind::Rewarded);
    else
      log::info("Rewarded Ad not ready");
    return;
  }
  DirectAdsManager* d = direct();
  if (directRewardedPriorty) {
    if (d && d->rewardedLoaded())
      d->ShowRewarded();
    else if (m.isReady(AdKind::Rewarded))
      m.show(AdKind::Rewarded);
    return;
  }
  // The direct manager comes last, and with no video loaded its ShowRewarded requests one instead
  // of showing.
  if (m.isReady(AdKind::Rewarded))
    m.show(AdKind::Rewarded);
  else if (d)
    d->ShowRewarded();
}

// Answers for the mediated network alone; on false, ShowRewardedAd may still have a direct video
// to show.
bool AdsManager::IsRewardReady() const {
  return mediated().isReady(AdKind::Rewarded);
}

void AdsManager::ShowAppOpen() {
  if (disableallads53) return;
  isShowingAd = true;
  // Forces the mediated branch and stays set afterwards. The direct call at the end is therefore
  // reached only while direct adverts are allowed.
  if (disableDirectAds) mediatedAppOpenPriorty = true;
  AdNetwork& m = mediated();
  if (mediatedAppOpenPriorty) {
    if (m.isReady(AdKind::AppOpen))
      m.show(AdKind::AppOpen);
    else if (!disableDirectAds)
      if (DirectAdsManager* d = direct()) d->ShowAppOpenIfAvailable();
    return;
  }
  if (DirectAdsManager* d = direct()) d->ShowAppOpenIfAvailable();
}

// The flag is read a second after the return, so an advert that opens within that second still
// holds the app-open one back. It is cleared kShowingAdHold later whether or not an advert was
// shown here.
Routine AdsManager::resumed() {
  co_await wait(1);
  if (!disableallads53 && !isShowingAd) ShowAppOpen();
  co_await wait(kShowingAdHold);
  isShowingAd = false;
}

void AdsManager::OnApplicationResumed() {
  Scene* active = runtime().activeScene();
  // Returning to the scene with build index 0, or while no scene is active, brings no advert.
  if (disableAppOpenForground || !active || active->buildIndex() == 0) return;
  startRoutine(resumed(), "resumed");
}

void AdsManager::showDirectTopBanner() {
  DirectAdsManager* d = direct();
  if (!d) return;
  // A screen 595 pixels wide leaves 595 - 275 = 320, just enough for the custom banner if both
  // flags are set; at 594 the standard one is used. The choice matters only on the first call,
  // because ShowTopBanner loads a single time.
  const int safeWidth = Screen::width(runtime()) - kBannerMargin;
  // An adaptive banner without a custom size has no size of its own: the standard one serves.
  const DirectUnit unit = safeWidth >= kStandardBannerWidth && EnableAdaptiveBanner && custombanner
                              ? DirectUnit::CustomBanner
                              : DirectUnit::Banner;
  d->ShowTopBanner(unit);
  if (!isBannerShowing) log::info("ads: direct banner on screen");
  isBannerShowing = true;
}

void AdsManager::MMInvokeBanner() {
  if (disableallads53) return;
  // Both networks' banners go first, so changing network never leaves two on screen. It also
  // lowers isBannerShowing, which lets the new banner be logged.
  HideBanner();
  if (mediatedTopBannerPriorty && IsMediatedBannerLoaded)
    ShowBanner();
  else
    showDirectTopBanner();
}

// The same steps as MMInvokeBanner under a priority flag of its own, so the two placements can
// prefer different networks.
void AdsManager::GPInvokeBanner() {
  if (disableallads53) return;
  HideBanner();
  if (GPmediatedTopBannerPriorty && IsMediatedBannerLoaded)
    ShowBanner();
  else
    showDirectTopBanner();
}

void AdsManager::InvokeBanner() {
  if (enableStarterBanner) MMInvokeBanner();
}

void AdsManager::ShowBanner() {
  if (disableallads53) return;
  AdNetwork& m = mediated();
  // Marked before the wait, so a second call within that second shows the banner directly instead
  // of starting another routine.
  if (!isBannerInitialize) {
    isBannerInitialize = true;
    // The first banner appears a second after it is created.
    startRoutine([](Handle<AdsManager> self) -> Routine {
      co_await wait(1);
      // disableallads53 is tested again because the remote configuration may have set it during
      // the wait.
      if (AdsManager* a = self.get(); a && !a->disableallads53) {
        a->mediated().showBanner(AdKind::Banner);
        log::info("ads: mediated banner on screen");
        a->isBannerShowing = true;
      }
    }(Handle<AdsManager>(this)));
    return;
  }
  m.showBanner(AdKind::Banner);
  if (!isBannerShowing) log::info("ads: mediated banner on screen");
  isBannerShowing = true;
}

void AdsManager::HideBanner() {
  mediated().hideBanner(AdKind::Banner);
  // Hiding is done on both networks without asking which one was showing, and a missing direct
  // manager is not reported here.
  if (DirectAdsManager* d = directManager.get()) d->HideTopBanner();
  isBannerShowing = false;
}

void AdsManager::ShowMRec() {
  if (disableallads53) return;
  // The top banner gives way to the rectangle and returns below only if enabletopbanner is set.
  // The network then follows enableMediatedPanelTopBanner alone, not whether the mediated banner
  // has loaded.
  HideBanner();
  if (mediatedBigBannerPriorty && MrecLoaded) {
    mediated().showBanner(AdKind::MediumRectangle);
    log::info("ads: mediated medium rectangle on screen");
  } else if (DirectAdsManager* d = direct()) {
    d->ShowMRec();
    log::info("ads: direct medium rectangle on screen");
  }
  isMRecShowing = true;
  if (enabletopbanner) {
    if (enableMediatedPanelTopBanner)
      ShowBanner();
    else
      showDirectTopBanner();
  }
}

// Does not bring back a top banner that ShowMRec hid; that takes another banner call.
void AdsManager::HideMRec() {
  mediated().hideBanner(AdKind::MediumRectangle);
  if (DirectAdsManager* d = directManager.get()) d->HideMRec();
  isMRecShowing = false;
}

void AdsManager::ShowAdWithGame() {
  isShowingAd = true;
  if (runtime().service<AdServices>().online()) {
    // The scene may be left out of a build, so it is looked up first and its absence only logged.
    // Additive loading keeps the current scene in place beside it.
    if (runtime().hasScene(core::scenes::LuckyWheel))
      runtime().loadScene(core::scenes::LuckyWheel, LoadMode::Additive);
    else
      log::warning("ads: no scene named '{}' in this build", core::scenes::LuckyWheel);
  } else {
    log::error("Not Connected to Internet");
  }
}

// --- state ---------------------------------------------------------------------------------

const Fields<AdsManager>& AdsManager::fields() {
  using C = AdsManager;
  // The interval arrives as text, the way the remote configuration sends it.
  auto readInterval = [](C& c, const nlohmann::json& v, const ConfigSection& at,
                         const std::string& key, std::string& error) {
    // Checked as the game will read it: a whole decimal text, a number of seconds >= 0.
    const std::string text = v.is_string() ? v.get<std::string>() : "";
    // `end` stays null when the text is empty or the value is not a string, so it is tested before
    // being read. strtod also accepts "inf" and "nan", which isfinite turns away. "45" passes; the
    // bare number 45 is refused, because the value must be text.
    char* end = nullptr;
    const double seconds = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    if (!v.is_string() || text.empty() || !end || *end != '\0' || !std::isfinite(seconds) ||
        seconds < 0) {
      error = at.fail(key, "expected a decimal number of seconds >= 0 as text, e.g. \"45\"");
      return false;
    }
    // Kept as text, not as the parsed number, because ApplyRemoteConfig replaces this same member
    // with text.
    c._gamePlayAdTimeString = v.get<std::string>();
    return true;
  };
  // The interval has a configuration key different from its member name, and is the one entry here
  // with a reader of its own, so a bad value is refused with a reason before the game uses it.
  static const auto table =
      Fields<C>()
          .field("_gamePlayAdTimeString", &C::_gamePlayAdTimeString,
                 {.unit = "s", .key = "gameplayAdSeconds"}, readInterval)
          .field("christmasProps", &C::christmasProps)
          .field("halloweenHead", &C::halloweenHead, {.dump = false})
          .field("directGameplay", &C::directGameplay, {.dump = false})
          .field("charToGameplay", &C::charToGameplay, {.dump = false})
          .field("isShowingAd", &C::isShowingAd)
          .field("disableDirectAds", &C::disableDirectAds, {.dump = false})
          .field("disableallads53", &C::disableallads53, {.dump = false})
          .computed("bannerShowing", [](const C& c) { return c.isBannerShowing; })
          .computed("mrecShowing", [](const C& c) { return c.isMRecShowing; })
          .computed("rewardsPaid", [](const C& c) { return c.rewardsPaid_; })
          .method("ShowGamePlayInterstitial", &C::ShowGamePlayInterstitial)
          .method("ShowMainMenuInterstitial", &C::ShowMainMenuInterstitial)
          .method("ShowRewardedAd", &C::ShowRewardedAd)
          .method("ShowAppOpen", &C::ShowAppOpen)
          .method("MMInvokeBanner", &C::MMInvokeBanner)
          .method("GPInvokeBanner", &C::GPInvokeBanner)
          .method("InvokeBanner", &C::InvokeBanner)
          .method("ShowBanner", &C::ShowBanner)
          .method("HideBanner", &C::HideBanner)
          .method("ShowMRec", &C::ShowMRec)
          .method("HideMRec", &C::HideMRec)
          .method("ShowAdWithGame", &C::ShowAdWithGame)
          .method("OnApplicationResumed", &C::OnApplicationResumed);
  return table;
}

}  // namespace citywide::ads
