/*
 * Plays the menu as a user does: buttons are found by their path and clicked, frames run, and the
 * result is read from the active scene, the stored settings, the texts and the opened store pages.
 * Settings belong to the runtime and outlast a scene change, so a test can store a value, open the
 * menu again and see how it starts from that. The calendar of daily rewards is also tested by
 * itself, on a store in memory. A click that changes the scene needs frames afterwards before the
 * new scene can be checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "ads/ads_manager.hpp"
#include "core/names.hpp"
#include "frontend/frontend_config.hpp"
#include "frontend/loading.hpp"
#include "frontend/main_menu.hpp"
#include "frontend/roster.hpp"
#include "platform/media/camera.hpp"
#include "platform/services/advertising.hpp"
#include "platform/services/store.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

namespace keys = core::keys;

// The menu scene as the game starts it.
class MenuTest : public GameTest {
 protected:
  void openMenu() {
    rt->loadScene(core::scenes::NewNewMenu);
    frames(1);
  }
  // ASSERT_TRUE returns from this helper and not from the calling test, so after a missing button
  // the test goes on with the failure recorded. The path in the message tells which tap it was.
  void tap(const std::string& path) {
    GameObject* o = find(path);
    ASSERT_TRUE(o) << path;
    Button* b = o->getComponent<Button>();
    ASSERT_TRUE(b) << path;
    EXPECT_TRUE(b->click()) << path;
  }
  // Looks at the whole hierarchy, so an object that is on under a parent that is off counts as
  // inactive. A missing object counts as inactive too.
  bool active(const std::string& path) {
    GameObject* o = find(path);
    return o && o->activeInHierarchy();
  }
  std::string text(const std::string& path) {
    GameObject* o = find(path);
    Text* t = o ? o->getComponent<Text>() : nullptr;
    return t ? t->text() : "<none>";
  }
  std::string scene() { return rt->activeScene() ? rt->activeScene()->name() : ""; }
  int coins() { return rt->settings().getInt(keys::coins); }
  AdNetwork* onScreen() { return rt->service<AdServices>().networkOnScreen(); }
  // Both networks have a rewarded video loaded by then.
  void untilAdvertsLoaded() { seconds(16); }
};

TEST_F(MenuTest, TheStartButtonLoadsTheTutorialUntilItIsFinishedThenTheOpenWorld) {
  openMenu();
  tap("Canvas/StartButton");
  frames(2);
  EXPECT_EQ(scene(), core::scenes::Tutorial);
  EXPECT_TRUE(logs.contains("loading: Tutorial"));
  // Opening the tutorial must not mark it as finished; the key appears when StartGame runs.
  EXPECT_FALSE(rt->settings().hasKey(keys::Tutorial));

  // Finishing the tutorial stores the marker and goes on to the open world.
  auto* tutorial = &rt->activeScene()->createObject("Hints").addComponent<frontend::MTutorial>();
  tutorial->StartGame();
  frames(2);
  EXPECT_EQ(rt->settings().getInt(keys::Tutorial), keys::kMarker);
  EXPECT_EQ(scene(), core::scenes::OpenWorld);

  // Any value under the key counts as finished.
  rt->settings().setInt(keys::Tutorial, 0);
  openMenu();
  tap("Canvas/StartButton");
  frames(2);
  EXPECT_EQ(scene(), core::scenes::OpenWorld);
}

TEST_F(MenuTest, TheTutorialsHintsComeOneAfterAnotherAndItsFinishOpensTheOpenWorld) {
  rt->loadScene(core::scenes::Tutorial);
  frames(1);
  const char* hints[] = {"TutorialCanvas/MoveHint", "TutorialCanvas/PowerHint",
                         "TutorialCanvas/CarHint"};
  const double shownAt[] = {2, 6, 10};  // game seconds
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(hints[i]);
    // The wait is worked out from the current game time, so the frames already run do not add up
    // to an error. For the second hint the clock is at about 2.1 s, and 6 - 2.1 - 0.1 gives 3.8 s.
    // The hint is then checked 0.1 s before and 0.1 s after its time.
    seconds(shownAt[i] - rt->time() - 0.1);
    EXPECT_FALSE(active(hints[i]));
    seconds(0.2);
    EXPECT_TRUE(active(hints[i]));
  }
  tap("TutorialCanvas/FinishButton");
  frames(2);
  EXPECT_EQ(scene(), core::scenes::OpenWorld);
  EXPECT_EQ(rt->settings().getInt(keys::Tutorial), keys::kMarker);
}

TEST_F(MenuTest, QuickPicksChooseTheirCharacterAndOpenTheModeSelection) {
  struct Case {
    const char* button;
    const char* character;
    double modesAfter;  // seconds
  };
  for (const Case& c : {Case{"TommyButton", "FireManRed", 0}, Case{"RopeHeroButton", "FireMan", 0},
                        Case{"MeganButton", "Megan", 1}}) {
    SCOPED_TRACE(c.button);
    openMenu();
    tap(std::string("Canvas/QuickPick/") + c.button);
    EXPECT_EQ(core::MGameManager::Instance(*rt).playerName, c.character);
    frames(1);
    // Two of the picks show the mode selection by the next frame, while Megan's takes a second.
    // One frame after the tap it must therefore be open for a delay of 0 and still closed for a
    // delay of 1.
    EXPECT_EQ(active("Canvas/ModeSelection"), c.modesAfter == 0);
    seconds(1.05);
    EXPECT_TRUE(active("Canvas/ModeSelection"));
  }
  // Megan's pick was the last of the loop and the menu is still open on it, so hers is the
  // character that must appear in the open world.
  tap("Canvas/ModeSelection/GameplayButton");
  frames(2);
  EXPECT_EQ(scene(), core::scenes::OpenWorld);
  EXPECT_TRUE(find("Megan(Clone)"));
}

TEST_F(MenuTest, SwitchedToThePhonesStartUpTheMenuHandsOnToTheOpenWorldAtOnce) {
  // Set before the menu opens, because the menu acts on it in its first frames without a tap.
  rt->service<frontend::FrontendConfig>().openWorldAtStart = true;
  openMenu();
  frames(2);
  EXPECT_EQ(scene(), core::scenes::OpenWorld);
  EXPECT_TRUE(ads::AdsManager::Instance(*rt)->charToGameplay);
}

TEST_F(MenuTest, TheOutOfTimeDialogsHomeButtonReachesTheMenu) {
  load(core::scenes::OpenWorld);
  find("HUD/OutOfTimeDialog")->setActive(true);
  tap("HUD/OutOfTimeDialog/HomeButton");
  frames(2);
  EXPECT_EQ(scene(), core::scenes::MainMenu);
  EXPECT_TRUE(find("Canvas/Roster"));
  // SceneLoader logs a line with these words when it refuses an unknown name, so a count of 0
  // shows that the button's scene is registered.
  EXPECT_EQ(logs.countContaining("no scene named", log::Level::Error), 0);
}

TEST_F(MenuTest, TheMenusCharactersAppearAtOnceOfflineAndAfterThreeSecondsOnline) {
  openMenu();
  EXPECT_FALSE(active("MenuModels/PlayerParent"));
  seconds(3.05);
  EXPECT_TRUE(active("MenuModels/PlayerParent"));
  // The menu has to be opened again after going offline, since the characters' delay starts with
  // the scene. This time there is no wait before the check.
  rt->service<AdServices>().setOnline(false);
  openMenu();
  EXPECT_TRUE(active("MenuModels/PlayerParent"));
}

TEST_F(MenuTest, TheCoinDisplaysVideoPaysFiveHundredOnlyWhenWatchedToItsEnd) {
  rt->settings().setInt(keys::coins, 100);
  rt->settings().setFloat(keys::volume, 0.25f);
  openMenu();
  // Enabling the display resets the stored volume.
  EXPECT_EQ(rt->settings().getFloat(keys::volume), 1.0f);
  EXPECT_EQ(text("Canvas/CoinPanel/Coins"), "100 $");
  untilAdvertsLoaded();
  tap("Canvas/CoinPanel/WatchAdButton");
  frames(2);
  ASSERT_TRUE(onScreen());
  // Closing the video early pays nothing and the balance stays at 100. Finishing the second one
  // pays 500, which makes 600.
  onScreen()->closeOnScreen();
  frames(2);
  EXPECT_EQ(coins(), 100);
  tap("Canvas/CoinPanel/WatchAdButton");
  frames(2);
  ASSERT_TRUE(onScreen());
  onScreen()->finishOnScreen();
  frames(2);
  EXPECT_EQ(coins(), 600);
  // The display writes the balance without a space after a payment and with one when it opens, so
  // the two texts differ on purpose in this test.
  EXPECT_EQ(text("Canvas/CoinPanel/Coins"), "600$");
  // The roster's video unlocks its character and pays no coins besides.
  tap("Canvas/RosterButton");
  frames(1);
  tap("Canvas/Roster/NextButton");
  seconds(3);
  tap("Canvas/Roster/WatchVideoButton");
  frames(2);
  ASSERT_TRUE(onScreen());
  onScreen()->finishOnScreen();
  frames(2);
  // One tap on the next button moves the roster from character 0 to character 1, whose key is
  // checked here.
  EXPECT_EQ(rt->settings().getInt(keys::playerOwned(1)), 1);
  EXPECT_EQ(coins(), 600);
}

TEST_F(MenuTest, SettingsStoreTheQualityMarkAndTheSlidersVolume) {
  rt->settings().setInt(keys::ticks, 7);  // past the three marks
  openMenu();
  tap("Canvas/SettingsButton");
  // The stored 7 matches none of the marks 0 to 2, so opening the settings falls back to mark 0
  // and stores that in its place.
  frames(1);
  EXPECT_TRUE(active("Canvas/Settings/Tick0"));
  EXPECT_EQ(rt->settings().getInt(keys::ticks), 0);
  tap("Canvas/Settings/Quality2");
  EXPECT_FALSE(active("Canvas/Settings/Tick0"));
  EXPECT_TRUE(active("Canvas/Settings/Tick2"));
  EXPECT_EQ(rt->settings().getInt(keys::ticks), 2);
  // Setting the slider's value from code has to reach its listener, which stores the volume and
  // applies it to the audio listener at once.
  find("Canvas/Settings/VolumeSlider")->getComponent<Slider>()->setValue(0.4f);
  EXPECT_FLOAT_EQ(rt->settings().getFloat(keys::volume), 0.4f);
  EXPECT_FLOAT_EQ(AudioListener::volume(*rt), 0.4f);
}

TEST_F(MenuTest, LinksOpenTheConfiguredAddressesAndTheDailyRewardPaysOnceADay) {
  openMenu();
  tap("Canvas/RateButton");
  tap("Canvas/MoreAppsButton");
  tap("Canvas/PrivacyButton");
  const auto& opened = rt->service<AppStore>().opened();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "market://details?id=com.citywide.game");
  EXPECT_EQ(opened[1], rt->service<frontend::FrontendConfig>().developerPage);
  EXPECT_EQ(opened[2], rt->service<frontend::FrontendConfig>().privacyPolicy);

  rt->settings().setInt(keys::coins, 0);
  // Both taps fall on the same day: the first pays 100 and the second nothing, so the balance is
  // 100 and not 200.
  tap("Canvas/CoinPanel/DailyRewardButton");
  tap("Canvas/CoinPanel/DailyRewardButton");
  EXPECT_EQ(coins(), 100);
  EXPECT_EQ(text("Canvas/CoinPanel/Coins"), "100 $");
}

TEST(DailyRewardCalendar, PaysEachDayOnceInTurnAndStartsAgainAfterTheLast) {
  auto store = SettingsStore::open(":memory:");
  DailyRewardCalendar calendar;
  EXPECT_EQ(calendar.claim(*store, 100), 0);  // no calendar configured
  calendar.setRewards({10, 20, 30});
  // The second argument is a day number. A new day pays the next amount in the list, and the same
  // day pays 0. After 30, the last of the three, day 106 starts again at 10.
  EXPECT_EQ(calendar.claim(*store, 100), 10);
  EXPECT_EQ(calendar.claim(*store, 100), 0);
  EXPECT_EQ(calendar.claim(*store, 101), 20);
  EXPECT_EQ(calendar.claim(*store, 105), 30);  // days skipped: the next amount all the same
  EXPECT_EQ(calendar.claim(*store, 106), 10);
  // With three rewards the valid positions are 0 to 2, so a stored 9 is outside the list and the
  // claim pays the first amount, 10.
  store->setInt(DailyRewardCalendar::kNextDayKey, 9);  // damaged: the first day again
  EXPECT_EQ(calendar.claim(*store, 107), 10);
}

TEST_F(MenuTest, TheRosterCarriesTheChosenCharacterThroughTheLoadingScreen) {
  openMenu();
  tap("Canvas/RosterButton");
  frames(1);
  tap("Canvas/Roster/NextButton");
  tap("Canvas/Roster/BuyButton");
  EXPECT_EQ(coins(), 200);
  tap("Canvas/PlayButton");
  tap("Canvas/ModeSelection/GameplayButton");
  // Checked before a frame has run: the tap itself turns the loading view on, and two frames later
  // the open world is there and the view is gone.
  EXPECT_TRUE(active("LoadingScreen/View"));
  frames(2);
  EXPECT_EQ(scene(), core::scenes::OpenWorld);
  EXPECT_FALSE(active("LoadingScreen/View"));
  EXPECT_TRUE(find("FireManNew2(Clone)"));
  // FireManNew1 is the name the game manager starts with, so finding it here would mean that the
  // choice was lost on the way through the loading screen.
  EXPECT_FALSE(find("FireManNew1(Clone)"));
}

}  // namespace
}  // namespace citywide::testing
