/*
 * Steps the game's scenes through simulated time to check scene changes, the adverts that go with
 * them and the prompts for a rating. The loading tests go from the menu to the open world through
 * SceneLoader and read the outcome from the time scale, the network on screen and the log. The
 * rating tests open the menu and call the components' methods directly. Many waits come in pairs,
 * one ending just short of a delay and one just past it, so a timer that fires early or late fails
 * the test.
 */
#include "frontend/loading.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/names.hpp"
#include "frontend/install.hpp"
#include "platform/services/advertising.hpp"
#include "platform/services/store.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

namespace keys = core::keys;
using frontend::RateUs;

class LoadingTest : public GameTest {
 protected:
  AdNetwork* onScreen() { return rt->service<AdServices>().networkOnScreen(); }
  // Leaves the test in the open world two frames after the change, while the closer still holds
  // the time scale at 0. Callers that need the game running must let about 0.1 s pass first.
  void fromMenuToOpenWorld() {
    rt->loadScene(core::scenes::NewNewMenu);
    frames(1);
    seconds(16);  // every advert loaded
    // The change goes through SceneLoader because that is the path under test; rt->loadScene above
    // just sets up the menu.
    core::Link<core::SceneLoader>::get(*rt)->LoadScene(core::scenes::OpenWorld);
    frames(2);
    ASSERT_EQ(rt->activeScene()->name(), core::scenes::OpenWorld);
  }
};

TEST_F(LoadingTest, TheGameplayLoadingViewClosesWithTheInterstitialUnlessEarnedAway) {
  for (bool earned : {false, true}) {
    SCOPED_TRACE(earned ? "interstitial-free" : "with adverts");
    // Each pass needs its own runtime, so that settings and adverts of the first do not reach the
    // second. The setting has to be stored before the menu opens.
    rt = std::make_unique<Runtime>();
    std::string error;
    ASSERT_TRUE(scenes::registerAll(*rt, {CITYWIDE_ASSETS_DIR}, error)) << error;
    if (earned) rt->settings().setInt(keys::RemoveInterAds, 1);
    fromMenuToOpenWorld();
    // The closer stops time for a moment, then lets the game go on.
    EXPECT_EQ(rt->timeScale(), 0);
    seconds(0.1);
    EXPECT_EQ(rt->timeScale(), 1);
    EXPECT_FALSE(find("LoadingScreen/GameplayCloser")->activeSelf());
    // An interstitial is expected exactly when it was not earned away: the first pass wants a
    // network on screen, the second wants none.
    EXPECT_EQ(onScreen() != nullptr, !earned);
  }
}

TEST_F(LoadingTest, BackToTheMenuTheMenusCloserShowsTheMainMenuInterstitial) {
  fromMenuToOpenWorld();
  seconds(0.1);
  ASSERT_TRUE(onScreen());
  // The open world's interstitial has to be finished here, or the check for one on screen after
  // the return could pass on the old advert.
  onScreen()->finishOnScreen();
  seconds(3);
  // Emptied so that the ready line found below must come from the way back.
  logs.clear();
  core::Link<core::SceneLoader>::get(*rt)->LoadScene(core::scenes::NewNewMenu);
  seconds(0.2);
  EXPECT_EQ(rt->activeScene()->name(), core::scenes::NewNewMenu);
  EXPECT_TRUE(logs.contains("loading: NewNewMenu ready"));
  EXPECT_TRUE(onScreen());
  EXPECT_EQ(rt->timeScale(), 1);
  // An unknown scene is refused and nothing is unloaded.
  core::Link<core::SceneLoader>::get(*rt)->LoadScene("Town");
  frames(2);
  EXPECT_EQ(rt->activeScene()->name(), core::scenes::NewNewMenu);
  EXPECT_TRUE(logs.contains("loading: no scene named 'Town'"));
}

TEST_F(LoadingTest, TheLoadingTextsChangeEveryThreeSecondsAndTheLastStays) {
  rt->loadScene(core::scenes::NewNewMenu);
  frames(1);
  Text* t = find("LoadingScreen/View/Text")->getComponent<Text>();
  auto& texts = find("LoadingScreen/View")->getComponent<frontend::LoadingText>()->loadingStrings;
  find("LoadingScreen/View")->setActive(true);
  EXPECT_EQ(t->text(), texts[0]);
  seconds(3.05);
  EXPECT_EQ(t->text(), texts[1]);
  // 33.05 s have passed since the view opened, which is eleven steps of 3 s. A list of up to
  // twelve texts has reached its last by then, and the text must not wrap round to the first.
  seconds(30);
  EXPECT_EQ(t->text(), texts.back());
}

class RatingTest : public GameTest {
 protected:
  RateUs& openMenu() {
    rt->loadScene(core::scenes::NewNewMenu);
    frames(1);
    return *find("Canvas/Rating")->getComponent<RateUs>();
  }
  bool panel() { return find("Canvas/Rating/RateUsPanel")->activeSelf(); }
  int starsLit() {
    int n = 0;
    // There are six star objects, Star0 to Star5, and each lit one adds 1 to the sum.
    for (int i = 0; i < 6; ++i)
      n += find("Canvas/Rating/RateUsPanel/Star" + std::to_string(i))->activeSelf();
    return n;
  }
};

// The first prompt comes at 30 s. Declining twice brings the interval to 60 s, counted from the
// decline: the panel is still closed after 59.9 s and open after 60.1 s.
TEST_F(RatingTest, EachDeclineMakesThePromptWaitLongerAndFiveStarsEndIt) {
  RateUs& r = openMenu();
  seconds(29.9);
  EXPECT_FALSE(panel());
  seconds(0.2);
  EXPECT_TRUE(panel());
  r.NotNowButton();
  r.PanelOff();
  r.NotNowButton();
  EXPECT_EQ(r.interval(), 60);
  seconds(59.9);
  EXPECT_FALSE(panel());
  seconds(0.2);
  EXPECT_TRUE(panel());

  // Ratings count from 0, so 4 is the five-star rating. It stores the Five key and opens the store
  // page, and the 400 s wait below, over six intervals long, shows that the prompt does not
  // return.
  r.RateGame(4);
  EXPECT_EQ(rt->settings().getInt(keys::Five), 1);
  EXPECT_EQ(rt->service<AppStore>().opened().back(), "market://details?id=com.citywide.game");
  seconds(1.1);
  EXPECT_FALSE(panel());
  EXPECT_EQ(starsLit(), 0);
  seconds(400);
  EXPECT_FALSE(panel());
}

TEST_F(RatingTest, ARatingLightsStarsZeroToItAndZeroLightsNone) {
  RateUs& r = openMenu();
  for (int rating : {0, 1, 3}) {
    SCOPED_TRACE(rating);
    r.RateGame(rating);
    // A rating n above 0 lights Star0 to Star n, so 1 gives two stars and 3 gives four. Rating 0
    // is the exception and lights none, although the same rule would give one.
    EXPECT_EQ(starsLit(), rating == 0 ? 0 : rating + 1);
    seconds(1.1);
    EXPECT_EQ(starsLit(), 0);
  }
  EXPECT_FALSE(r.FiveStar);
  EXPECT_EQ(r.repeatDelay(), 3);
}

TEST_F(RatingTest, StartsAreCountedAndTheRateUsDialogOpensTheStorePage) {
  // The runtime stays the same across the passes, so each opening of the menu counts as a start in
  // the stored settings. The prompt shows at the third.
  for (int start = 1; start <= 3; ++start) {
    openMenu();
    EXPECT_EQ(rt->settings().getInt(keys::gameOpenCounter), start);
    EXPECT_EQ(find("Canvas/Rating/RatingPrompt")->activeSelf(), start == 3);
  }
  rt->settings().setInt(keys::gameOpenCounter, -5);  // damaged: counting starts again
  openMenu();
  EXPECT_EQ(rt->settings().getInt(keys::gameOpenCounter), 1);

  GameObject& dialog = rt->activeScene()->createObject("RateDialog");
  dialog.addComponent<frontend::RateUsDialog>().RateUs();
  EXPECT_EQ(rt->settings().getInt(keys::RateUs), keys::kMarker);
  EXPECT_FALSE(dialog.activeSelf());
  EXPECT_EQ(rt->service<AppStore>().opened().back(), "market://details?id=com.citywide.game");
}

TEST_F(RatingTest, TheInAppReviewShowsItsCardOrLogsTheStoresError) {
  struct Case {
    AppStore::ReviewError request, launch;
    int cards;
    const char* line;
  };
  using E = AppStore::ReviewError;
  const Case cases[] = {{E::NoError, E::NoError, 1, "launchFlowOperationRoutine"},
                        {E::NetworkError, E::NoError, 0, "review info error: NetworkError"},
                        {E::NoError, E::InvalidRequest, 0, "review launch error: InvalidRequest"}};
  openMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Assigning a new AppStore resets the service in place and the reference still points to it,
    // so the cards and failures of the case before do not carry over.
    AppStore& store = rt->service<AppStore>() = AppStore{};
    store.failReviewRequests(c.request);
    store.failReviewLaunches(c.launch);
    GameObject& o = rt->activeScene()->createObject("Review");
    auto& review = o.addComponent<frontend::InAppReview>();
    // The request starts as the component is added, before a frame has run, and is over within
    // three frames whether it succeeds or fails.
    EXPECT_TRUE(review.IsTryingToAskForReview);
    frames(3);
    EXPECT_FALSE(review.IsTryingToAskForReview);
    EXPECT_EQ(store.reviewCardsShown(), c.cards);
    EXPECT_TRUE(logs.contains(c.line));
  }
}

}  // namespace
}  // namespace citywide::testing
