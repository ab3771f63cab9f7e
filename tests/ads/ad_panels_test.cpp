/*
 * Steps a game with scripted advert networks through the timed advert dialog, the menu's
 * watch-a-video panel and the cross-promotion panels, and checks the error messages of the advert
 * configuration reader. The fixture tests click buttons found by path, let frames or seconds pass,
 * end the full-screen advert themselves, then read the settings, the time scale and which objects
 * are active. Both fixtures keep raw pointers into the loaded scene, so untilDialog or openMenu
 * has to run before a test uses them, and again once the runtime is replaced. The last two tests
 * use no fixture: one builds a bare scene, the other edits copies of the parsed configuration.
 */
#include "ads/ad_panels.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ads/ads_config.hpp"
#include "ads/ads_manager.hpp"
#include "ads/cross_promotion.hpp"
#include "core/names.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/services/advertising.hpp"
#include "platform/services/cross_promotion.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using ads::AdsManager;
namespace keys = core::keys;

// Gives "" when no network has a full-screen advert up, so one string comparison covers both
// cases, and the advert kind is dereferenced only once a network was found.
std::string onScreen(Runtime& rt) {
  AdServices& s = rt.service<AdServices>();
  AdNetwork* n = s.networkOnScreen();
  return n ? n->name() + " " + std::string(adKindName(*n->onScreen())) : "";
}

class TimedAdvertTest : public GameTest {
 protected:
  // The open world until its advert dialog opens (the interval is 45 s of game).
  void untilDialog() {
    // The pointers are handed over through members because ASSERT_ macros need a function that
    // returns void.
    gc = &load("OpenWorld");
    dialog = gc->adDialog.get();
    ASSERT_TRUE(dialog);
    while (!dialog->activeSelf() && rt->time() < 50) frames(1);
    // The wait also ends at 50 s of game time, so this tells an opened dialog from a timeout.
    ASSERT_TRUE(dialog->activeSelf());
  }
  core::MGameController* gc = nullptr;
  GameObject* dialog = nullptr;
};

TEST_F(TimedAdvertTest, TheDialogPausesCountsDownInRealTimeAndEndsInTheGameplayInterstitial) {
  untilDialog();
  EXPECT_NEAR(rt->time(), 46, 1.1);  // checked once a second: the first check past 45 s
  EXPECT_EQ(rt->timeScale(), 0);
  const double paused = rt->time();
  // 2.9 s and then 3.2 s in total bracket the close. Game time stands still meanwhile, so a
  // countdown in scaled time would never end.
  seconds(2.9);
  EXPECT_TRUE(dialog->activeSelf());
  EXPECT_EQ(rt->time(), paused);
  seconds(0.3);
  EXPECT_FALSE(dialog->activeSelf());
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(onScreen(*rt), "mediated interstitial");
  // The interval starts again from the dialog's opening (checked once a second).
  rt->service<AdServices>().mediated().finishOnScreen();
  // The paused countdown adds no game time: between 44 and 44.3 s of the interval have gone after
  // this wait, and at least 46 s after the next, on either side of 45.
  seconds(44);
  EXPECT_FALSE(dialog->activeSelf());
  seconds(2);
  EXPECT_TRUE(dialog->activeSelf());
}

TEST_F(TimedAdvertTest, InterstitialFreePlayAndNoConnectionCloseTheDialogWithoutAnAdvert) {
  for (const char* c : {"interstitial-free", "offline"}) {
    SCOPED_TRACE(c);
    // A fresh runtime for each case keeps the offline state and the setting of one from reaching
    // the other. It knows no scenes until they are registered again, and the old gc and dialog
    // pointers die with the previous one.
    rt = std::make_unique<Runtime>();
    std::string error;
    ASSERT_TRUE(scenes::registerAll(*rt, {CITYWIDE_ASSETS_DIR}, error)) << error;
    // Set before untilDialog loads the scene, so the whole start-up already runs under the
    // condition.
    if (std::string(c) == "offline")
      rt->service<AdServices>().setOnline(false);
    else
      rt->settings().setInt(keys::RemoveInterAds, 1);
    untilDialog();
    seconds(3.2);
    EXPECT_FALSE(dialog->activeSelf());
    EXPECT_EQ(rt->timeScale(), 1);
    EXPECT_EQ(onScreen(*rt), "");
  }
}

TEST_F(TimedAdvertTest, ARewardButtonPaysOneChargeOfItsPowerPerVideoHoweverOftenPressed) {
  untilDialog();
  const int before = rt->settings().getInt(keys::P_SuperP_2);
  // Buttons count from 0 and the power keys from 1: RewardButton1 pays P_SuperP_2, RewardButton0
  // pays P_SuperP_1.
  Button* button = find("HUD/AdDialog/RewardButton1")->getComponent<Button>();
  button->click();
  button->click();  // a second press while the first video plays
  frames(2);
  ASSERT_EQ(onScreen(*rt), "mediated rewarded video");
  rt->service<AdServices>().mediated().finishOnScreen();
  frames(2);
  EXPECT_EQ(rt->settings().getInt(keys::P_SuperP_2), before + 1);
  EXPECT_FALSE(dialog->activeSelf());  // it closes with the video
  EXPECT_EQ(rt->timeScale(), 1);
  // A later video for somebody else pays this dialog nothing.
  seconds(1.5);
  // This request names no screen, so its reward goes to whoever still waits. An unchanged count
  // shows that the dialog stopped waiting after its own video.
  AdsManager::Instance(*rt)->ShowRewardedAd();
  frames(2);
  rt->service<AdServices>().networkOnScreen()->finishOnScreen();
  frames(2);
  EXPECT_EQ(rt->settings().getInt(keys::P_SuperP_2), before + 1);
}

TEST_F(TimedAdvertTest, AVideoClosedEarlyPaysNoCharge) {
  untilDialog();
  const int before = rt->settings().getInt(keys::P_SuperP_1);
  find("HUD/AdDialog/RewardButton0")->getComponent<Button>()->click();
  frames(2);
  // Ends the video without its reward. The dialog must still close, or the game would stay paused
  // behind it.
  rt->service<AdServices>().networkOnScreen()->closeOnScreen();
  frames(2);
  EXPECT_EQ(rt->settings().getInt(keys::P_SuperP_1), before);
  EXPECT_FALSE(dialog->activeSelf());
}

// The menu's panels.
class MenuAdsTest : public GameTest {
 protected:
  void openMenu() {
    rt->loadScene(core::scenes::NewNewMenu);
    rt->step(kFrame);
    panel = find("Canvas/NoAdsPanel")->getComponent<ads::ButtonRewardSystem>();
    ASSERT_TRUE(panel);
    seconds(16);  // every advert loaded
  }
  // Plays one video from the first watch button, to its end or closed early. It needs a loaded
  // video, which is why it waits before returning: calls can then follow one another directly.
  void watch(bool toTheEnd) {
    find("Canvas/NoAdsPanel/WatchButton0")->getComponent<Button>()->click();
    frames(2);
    AdNetwork* n = rt->service<AdServices>().networkOnScreen();
    ASSERT_TRUE(n);
    toTheEnd ? n->finishOnScreen() : n->closeOnScreen();
    seconds(1.1);  // the next video loads
  }
  std::string countText() { return find("Canvas/NoAdsPanel/Count0")->getComponent<Text>()->text(); }
  ads::ButtonRewardSystem* panel = nullptr;
};

TEST_F(MenuAdsTest, TheLastRequiredVideoWatchedToItsEndEarnsInterstitialFreePlay) {
  openMenu();
  // The number after the slash is the running count: 0 at first, 2 after two videos.
  EXPECT_EQ(countText(), "Watch Video 10 / 0");
  watch(true);
  watch(true);
  EXPECT_EQ(countText(), "Watch Video 10 / 2");
  EXPECT_FALSE(panel->waitingForReward());
  // The third reaches the limit, but closed early it earns nothing; the count starts over.
  watch(false);
  EXPECT_EQ(countText(), "Button Count: 0");
  EXPECT_EQ(rt->settings().getInt(keys::RemoveInterAds), 0);
  // The early close put the count back to 0, so three full videos are needed again, not one.
  watch(true);
  watch(true);
  watch(true);
  EXPECT_EQ(rt->settings().getInt(keys::RemoveInterAds), 1);
  EXPECT_FALSE(find("Canvas/NoAdsPanel")->activeSelf());
}

TEST_F(MenuAdsTest, AButtonAboveTheTenthNeverCountsUp) {
  openMenu();
  // Makes indexes 10 and 11 exist. A limit of 3 keeps a single press from completing a button,
  // which would disturb the count. Index 10 still counts; index 11 does not.
  panel->buttonCounts.resize(12, 0);
  panel->watchLimits.resize(12, 3);
  panel->OnButtonClicked(11);
  EXPECT_EQ(panel->buttonCounts[11], 0);
  panel->OnButtonClicked(10);
  EXPECT_EQ(panel->buttonCounts[10], 1);
}

TEST_F(MenuAdsTest, CrossPromotionRotatesWhileVisibleAndTheRemoteSwitchHidesIt) {
  openMenu();
  GameObject* native = find("Canvas/CrossPromoNative");
  ASSERT_TRUE(native);
  ASSERT_EQ(native->transform().children().size(), 1u);  // the first item at once
  // Copied as a string, because the child that holds the text may be gone after the next turn.
  const std::string first =
      native->transform().children()[0]->gameObject().getComponent<Text>()->text();
  rt->setTimeScale(0);  // real time: it turns while the game is paused
  seconds(9.1);
  // Still one child: a new item replaces the old one instead of piling up beside it.
  ASSERT_EQ(native->transform().children().size(), 1u);
  EXPECT_NE(native->transform().children()[0]->gameObject().getComponent<Text>()->text(), first);
  rt->service<RemoteConfig>().serve({{"disableNativeCP", true}}, 0, false);
  // Serving only supplies the values; this call puts them into force.
  rt->service<RemoteConfig>().fetchAndActivate(nullptr);
  seconds(9.1);
  EXPECT_FALSE(native->activeSelf());
  // The switch reaches the native panel alone.
  EXPECT_TRUE(find("Canvas/CrossPromoRectangle")->activeSelf());
}

TEST(CrossPromotionPanel, WithoutADownloadedDescriptorThePanelStaysEmpty) {
  Runtime rt;
  rt.registerScene("Menu", [](Scene& s) {
    GameObject& o = s.createObject("Panel");
    o.addComponent<ads::RandomActivationNative>();
  });
  rt.loadScene("Menu");
  // More than twice the 9.1 s within which the menu's panel is seen to turn, so an empty panel
  // here is not merely a slow one.
  rt.runFor(20, kFrame);
  auto* panel = rt.find("Panel")->getComponent<ads::RandomActivationNative>();
  EXPECT_FALSE(panel->active());
  EXPECT_TRUE(rt.find("Panel")->transform().children().empty());
  EXPECT_EQ(rt.service<CrossPromotion>().updates(), 0u);
}

// assets/ads.json's faults, each named by file, line and key, never echoing an identifier.
TEST(AdsConfig, AFaultNamesTheFileLineAndKeyAndNeverTheIdentifier) {
  // The real file has to pass first: it is the valid base for each edit, and its identifiers are
  // the ones searched for in the messages.
  ConfigFile real(std::string(CITYWIDE_ASSETS_DIR) + "/ads.json");
  std::string error;
  ASSERT_TRUE(real.parse(error)) << error;
  ads::AdsAssets assets;
  ASSERT_TRUE(ads::readAdsAssets(real, assets, error)) << error;
  const nlohmann::json good = real.root();
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::string expected;  // the message after "ads.json:<line>: "
  } cases[] = {
      {"unknown key", [](nlohmann::json& j) { j["extra"] = 1; }, "extra: unknown key"},
      {"fill rate", [](nlohmann::json& j) { j["networks"]["direct"]["fillRate"] = 1.5; },
       "networks.direct.fillRate: 1.5 is outside 0..1"},
      {"latency order",
       [](nlohmann::json& j) { j["networks"]["mediated"]["loadSecondsMax"] = 0.5; },
       "networks.mediated.loadSecondsMax: 0.5 is below loadSecondsMin 1"},
      {"short key", [](nlohmann::json& j) { j["ids"]["mediationKey"] = "abc"; },
       "ids.mediationKey: expected 86 letters, digits, '-' or '_'"},
      {"mediated unit",
       [](nlohmann::json& j) { j["ids"]["mediated"]["banner"] = "0123456789abcdeg"; },
       "ids.mediated.banner: expected 16 hexadecimal digits"},
      {"direct unit",
       [](nlohmann::json& j) { j["ids"]["direct"]["rewarded"] = "ca-app-pub-12/34"; },
       "ids.direct.rewarded: expected \"ca-app-pub-\", 16 digits, \"/\" and 10 digits"},
      {"missing unit", [](nlohmann::json& j) { j["ids"]["direct"].erase("appOpen"); },
       "ids.direct.appOpen: missing: a unit identifier"},
      {"remote key", [](nlohmann::json& j) { j["remoteConfig"]["values"]["speed"] = true; },
       "remoteConfig.values.speed: unknown key of the remote configuration"},
      {"remote flag",
       [](nlohmann::json& j) { j["remoteConfig"]["values"]["disableDirectAds"] = "yes"; },
       "remoteConfig.values.disableDirectAds: expected true or false"},
      {"remote interval",
       [](nlohmann::json& j) { j["remoteConfig"]["values"]["_gamePlayAdTimeString"] = "soon"; },
       "remoteConfig.values._gamePlayAdTimeString: expected a decimal number of seconds >= 0 "
       "as text, e.g. \"45\""},
      {"remote identifier",
       [](nlohmann::json& j) {
         j["remoteConfig"]["values"]["customDirectBannerId"] = "ca-app-pub-secret";
       },
       "remoteConfig.values.customDirectBannerId: expected \"\" or \"ca-app-pub-\", 16 digits, "
       "\"/\" and 10 digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Edits a copy, so each case carries exactly one fault.
    nlohmann::json j = good;
    c.change(j);
    ConfigFile file("ads.json");
    // Indented output spreads the keys over lines, which gives the line number a meaning. The text
    // must parse, since the faults are in the values and keys, not in the syntax.
    ASSERT_TRUE(file.parseText(j.dump(2), error)) << error;
    ads::AdsAssets out;
    EXPECT_FALSE(ads::readAdsAssets(file, out, error));
    EXPECT_TRUE(error.starts_with("ads.json:")) << error;
    // Prefix and suffix are checked apart, leaving the line number itself open: "ads.json:<line>:
    // extra: unknown key" passes for whatever line the dump puts the key on.
    EXPECT_TRUE(error.ends_with(": " + c.expected)) << error;
    for (const std::string& id : assets.ids.mediated) EXPECT_EQ(error.find(id), std::string::npos);
    // Bites in the remote identifier case, whose rejected value contains this word.
    EXPECT_EQ(error.find("secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace citywide::testing
