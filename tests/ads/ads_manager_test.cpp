#include "ads/ads_manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ads/ad_panels.hpp"
#include "core/names.hpp"
#include "platform/services/advertising.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using ads::AdsManager;

// The advert test scene with the networks of assets/ads.json; `before` may change how the
// networks behave before the manager's start-up loads anything.
class AdsManagerTest : public GameTest {
 protected:
  void start(const std::function<void(AdServices&)>& before = {}) {
    if (before) before(services());
    rt->loadScene(core::scenes::AdsTesting);
    rt->step(kFrame);
    manager = AdsManager::Instance(*rt);
    ASSERT_TRUE(manager);
    reward = AdsManager::RewardedAdDoneEvent(*rt).subscribe([this] { ++rewards; });
  }
  ~AdsManagerTest() override {
    if (rt) AdsManager::RewardedAdDoneEvent(*rt).unsubscribe(reward);
  }
  // Every advert of the start-up is loaded 16 s in (the mediation layer starts at 3.5 s, the
  // last load is asked 9 s after it).
  void untilLoaded() { seconds(16); }
  AdServices& services() { return rt->service<AdServices>(); }
  AdNetwork& mediated() { return services().mediated(); }
  AdNetwork& direct() { return services().direct(); }
  static void noFill(AdNetwork& n) {
    AdNetworkConfig c = n.config();
    c.fillRate = 0;
    n.configure(c);
  }
  // "mediated interstitial" for the full-screen advert on screen, "" for none.
  std::string onScreen() {
    AdNetwork* n = services().networkOnScreen();
    return n ? n->name() + " " + std::string(adKindName(*n->onScreen())) : "";
  }

  AdsManager* manager = nullptr;
  int rewards = 0;
  Subscription reward = 0;
};

TEST_F(AdsManagerTest, EachPlacementAsksTheNetworksInTheOrderOfItsPriorities) {
  enum Placement { Gameplay, Menu, Rewarded, AppOpen };
  struct Case {
    const char* name;
    Placement placement;
    std::function<void(AdsManager&)> flags;
    bool mediatedFills, directFills;
    const char* expected;
  } cases[] = {
      {"gameplay: mediated first", Gameplay, {}, true, true, "mediated interstitial"},
      {"gameplay: falls back to direct", Gameplay, {}, false, true, "direct interstitial"},
      {"gameplay without the priority: direct first", Gameplay,
       [](AdsManager& m) { m.gamePlayMediatedPriorty = false; }, true, true, "direct interstitial"},
      {"gameplay without the priority: falls back to mediated", Gameplay,
       [](AdsManager& m) { m.gamePlayMediatedPriorty = false; }, true, false,
       "mediated interstitial"},
      {"gameplay: direct disabled, nothing ready", Gameplay,
       [](AdsManager& m) { m.disableDirectAds = true; }, false, true, ""},
      {"gameplay: every advert disabled", Gameplay, [](AdsManager& m) { m.disableallads53 = true; },
       true, true, ""},
      {"menu: direct first", Menu, {}, true, true, "direct interstitial"},
      {"menu: falls back to mediated", Menu, {}, true, false, "mediated interstitial"},
      {"menu without the priority: mediated first", Menu,
       [](AdsManager& m) { m.mainMenuDirectPriorty = false; }, true, true, "mediated interstitial"},
      {"menu without the priority: falls back to direct", Menu,
       [](AdsManager& m) { m.mainMenuDirectPriorty = false; }, false, true, "direct interstitial"},
      {"menu: direct disabled", Menu, [](AdsManager& m) { m.disableDirectAds = true; }, true, true,
       "mediated interstitial"},
      {"rewarded: mediated first", Rewarded, {}, true, true, "mediated rewarded video"},
      {"rewarded: falls back to direct", Rewarded, {}, false, true, "direct rewarded video"},
      {"rewarded with the direct priority", Rewarded,
       [](AdsManager& m) { m.directRewardedPriorty = true; }, true, true, "direct rewarded video"},
      {"rewarded with the direct priority: falls back to mediated", Rewarded,
       [](AdsManager& m) { m.directRewardedPriorty = true; }, true, false,
       "mediated rewarded video"},
      {"rewarded: direct disabled, nothing ready", Rewarded,
       [](AdsManager& m) { m.disableDirectAds = true; }, false, true, ""},
      {"rewarded plays when every other advert is disabled", Rewarded,
       [](AdsManager& m) { m.disableallads53 = true; }, true, true, "mediated rewarded video"},
      {"app-open: the direct loader", AppOpen, {}, true, true, "direct app-open advert"},
      {"app-open: nothing loaded", AppOpen, {}, true, false, ""},
      {"app-open: every advert disabled", AppOpen, [](AdsManager& m) { m.disableallads53 = true; },
       true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt = std::make_unique<Runtime>();
    std::string error;
    ASSERT_TRUE(scenes::registerAll(*rt, {CITYWIDE_ASSETS_DIR}, error)) << error;
    rewards = 0;
    start([&](AdServices& s) {
      if (!c.mediatedFills) noFill(s.mediated());
      if (!c.directFills) noFill(s.direct());
    });
    untilLoaded();
    if (c.flags) c.flags(*manager);
    switch (c.placement) {
      case Gameplay:
        manager->ShowGamePlayInterstitial();
        break;
      case Menu:
        manager->ShowMainMenuInterstitial();
        break;
      case Rewarded:
        manager->ShowRewardedAd();
        break;
      case AppOpen:
        manager->ShowAppOpen();
        break;
    }
    frames(2);
    EXPECT_EQ(onScreen(), c.expected);
  }
}

TEST_F(AdsManagerTest, BannersAndTheMediumRectangleFollowTheirPriorities) {
  start();
  untilLoaded();
  manager->MMInvokeBanner();
  seconds(1.1);  // the mediated banner appears a second after its first call
  EXPECT_TRUE(mediated().bannerVisible(AdKind::Banner));
  EXPECT_FALSE(direct().bannerVisible(AdKind::Banner));
  manager->GPInvokeBanner();
  seconds(1);  // the direct banner is created and loaded on first use
  EXPECT_FALSE(mediated().bannerVisible(AdKind::Banner));
  EXPECT_TRUE(direct().bannerVisible(AdKind::Banner));
  manager->ShowMRec();
  seconds(1);
  EXPECT_TRUE(direct().bannerVisible(AdKind::MediumRectangle));
  EXPECT_FALSE(direct().bannerVisible(AdKind::Banner));  // the rectangle hides the banners
  manager->HideMRec();
  manager->mediatedBigBannerPriorty = true;
  manager->ShowMRec();
  EXPECT_TRUE(mediated().bannerVisible(AdKind::MediumRectangle));
  EXPECT_FALSE(direct().bannerVisible(AdKind::MediumRectangle));
  manager->HideMRec();
  manager->disableallads53 = true;
  manager->MMInvokeBanner();
  manager->ShowMRec();
  seconds(1.1);
  for (AdNetwork* n : {&mediated(), &direct()})
    for (AdKind k : {AdKind::Banner, AdKind::MediumRectangle}) EXPECT_FALSE(n->bannerVisible(k));
}

TEST_F(AdsManagerTest, AFailedLoadIsRetriedAfterDoublingWaitsUpToAMinuteAndASuccessResets) {
  start([](AdServices& s) { noFill(s.mediated()); });
  // Failures come a second (the load latency) after each load: the interstitial's first load
  // is at 11 s, so attempt n fails at 12 + sum of (1 + wait) before it.
  const int waits[] = {2, 4, 8, 16, 32, 64, 64};
  double at = 12;
  for (size_t i = 0; i < std::size(waits); ++i) {
    const std::string line = fmt::format(
        "ads: mediated interstitial failed to load: no fill; "
        "retry {} in {} s",
        i + 1, waits[i]);
    seconds(at + 0.3 - rt->unscaledTime());
    EXPECT_EQ(logs.count(line), 1) << line << " by " << at << " s";
    EXPECT_EQ(manager->interstitialRetries(), static_cast<int>(i) + 1);
    at += waits[i] + 1;
  }
  // The network fills again: the next retry loads, and the count starts over.
  AdNetworkConfig c = mediated().config();
  c.fillRate = 1;
  mediated().configure(c);
  seconds(at + 0.3 - rt->unscaledTime());
  EXPECT_TRUE(mediated().isReady(AdKind::Interstitial));
  EXPECT_EQ(manager->interstitialRetries(), 0);
}

TEST_F(AdsManagerTest, ARewardedVideoPaysOnceWhenWatchedToItsEndAndNothingWhenClosedEarly) {
  start();
  untilLoaded();
  for (AdNetwork* preferred : {&mediated(), &direct()}) {
    SCOPED_TRACE(preferred->name());
    manager->directRewardedPriorty = preferred == &direct();
    rewards = 0;
    manager->ShowRewardedAd();
    frames(2);
    ASSERT_EQ(services().networkOnScreen(), preferred);
    preferred->closeOnScreen();
    frames(2);
    EXPECT_EQ(rewards, 0) << "closed early";
    seconds(1.1);  // the next one loads
    manager->ShowRewardedAd();
    frames(2);
    ASSERT_EQ(services().networkOnScreen(), preferred);
    preferred->finishOnScreen();
    frames(2);
    EXPECT_EQ(rewards, 1) << "watched to the end: one reward, not one per callback";
    seconds(1.1);
  }
  EXPECT_EQ(manager->rewardsPaid(), 2);
}

// Two screens wait at once (say the power offer and the path button); one video is one reward,
// and it goes to the screen that asked for it. A video asked for without naming anybody still
// pays whoever waits, as the game's broadcast always did.
TEST_F(AdsManagerTest, OneVideoPaysTheScreenThatAskedForItAndNoOtherThatWaits) {
  start();
  untilLoaded();
  int asker = 0, bystander = 0;
  const int askerTag = 0, bystanderTag = 0;  // their addresses name the two screens
  Event<>& done = AdsManager::RewardedAdDoneEvent(*rt);
  const Subscription a = done.subscribe([&] {
    if (core::RewardedAds::paysTo(*rt, &askerTag)) ++asker;
  });
  const Subscription b = done.subscribe([&] {
    if (core::RewardedAds::paysTo(*rt, &bystanderTag)) ++bystander;
  });
  manager->ShowRewardedAdFor(*rt, &askerTag);
  frames(2);
  ASSERT_NE(services().networkOnScreen(), nullptr);
  services().networkOnScreen()->finishOnScreen();
  frames(2);
  EXPECT_EQ(asker, 1);
  EXPECT_EQ(bystander, 0) << "a reward the bystander never asked for";

  seconds(1.1);  // the next one loads; asked for by nobody in particular
  manager->ShowRewardedAd();
  frames(2);
  ASSERT_NE(services().networkOnScreen(), nullptr);
  services().networkOnScreen()->finishOnScreen();
  frames(2);
  EXPECT_EQ(asker, 2);
  EXPECT_EQ(bystander, 1);
  done.unsubscribe(a);
  done.unsubscribe(b);
}

TEST_F(AdsManagerTest, AnAdvertThatFailsToShowDoesNotKeepTheReturnAdvertAwayForGood) {
  start();
  untilLoaded();
  manager->disableAppOpenForground = false;
  manager->ShowGamePlayInterstitial();
  frames(2);
  ASSERT_EQ(onScreen(), "mediated interstitial");
  mediated().failOnScreen();
  EXPECT_TRUE(manager->isShowingAd);
  seconds(AdsManager::kShowingAdHold + 0.1);
  EXPECT_FALSE(manager->isShowingAd);
  // Nor does a direct rewarded video once it has closed.
  manager->directRewardedPriorty = true;
  manager->ShowRewardedAd();
  frames(2);
  ASSERT_EQ(onScreen(), "direct rewarded video");
  direct().finishOnScreen();
  seconds(AdsManager::kShowingAdHold + 0.1);
  EXPECT_FALSE(manager->isShowingAd);
  // Back from the background in a scene past the first: the app-open advert after 1 s.
  manager->OnApplicationResumed();
  seconds(1.1);
  EXPECT_EQ(onScreen(), "direct app-open advert");
}

TEST_F(AdsManagerTest, TheRemoteConfigurationReplacesFlagsTextsAndNonEmptyIdentifiers) {
  RemoteConfig& remote = rt->service<RemoteConfig>();
  const std::string custom = "00000000deadbeef";
  remote.serve({{"gamePlayMediatedPriorty", false},
                {"_gamePlayAdTimeString", std::string("30")},
                {"customMediatedBannerId", custom},
                {"customMediatedRewardedId", std::string()},
                {"customDirectBannerId", std::string("not an identifier")}},
               0.5, false);
  const ads::AdsIDS before = ads::AdsIDS::of(*rt);
  start();
  seconds(0.6);
  EXPECT_FALSE(manager->gamePlayMediatedPriorty);
  EXPECT_TRUE(manager->mainMenuDirectPriorty);  // absent: its default
  EXPECT_EQ(manager->_gamePlayAdTimeString, "30");
  const ads::AdsIDS& ids = ads::AdsIDS::of(*rt);
  EXPECT_EQ(ids.unit(ads::MediatedUnit::Banner), custom);
  EXPECT_EQ(ids.unit(ads::MediatedUnit::Rewarded), before.unit(ads::MediatedUnit::Rewarded));
  EXPECT_EQ(ids.unit(ads::DirectUnit::Banner), before.unit(ads::DirectUnit::Banner));
  EXPECT_EQ(logs.countContaining("customDirectBannerId", log::Level::Warning), 1);
  EXPECT_EQ(logs.countContaining("not an identifier", log::Level::Warning), 0);
}

}  // namespace
}  // namespace citywide::testing
