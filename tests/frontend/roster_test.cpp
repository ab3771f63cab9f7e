/*
 * The tests press the roster screen's buttons by calling its handlers, then check three places
 * that must agree: the stored settings, the game manager's chosen name and the screen's own
 * widgets. Settings outlive a roster object, so a test writes its coins and ownership keys before
 * calling open(), and a second open() shows what was really saved. Rewarded videos run through a
 * fake that holds each request until the test completes it, which leaves room to turn the page,
 * ask again or close the roster in between.
 */
#include "frontend/roster.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using frontend::PlayerSelection;
namespace keys = core::keys;

// The advertising manager's rewarded videos, as far as a screen sees them: asked for, then
// watched to the end for whoever asked.
class FakeAds : public Component, public core::RewardedAds {
 public:
  CITYWIDE_FIELDS(FakeAds);
  void ShowRewardedAd() override { ++asked; }
  // Plays the end of a video: the done event goes out first, then completed() settles the request.
  // ShowRewardedAd only counts, so nothing is rewarded before this call.
  void complete() {
    RewardedAdDoneEvent(runtime()).raise();
    completed(runtime());
  }
  int asked = 0;

 protected:
  // Registering in the link puts the fake in the place where code looks for the rewarded ads.
  void awake() override { core::Link<core::RewardedAds>::set(*this); }
};

const Fields<FakeAds>& FakeAds::fields() {
  static const auto table = Fields<FakeAds>();
  return table;
}

class RosterTest : public RuntimeTest {
 protected:
  RosterTest() { ads = &make("Ads").addComponent<FakeAds>(); }

  // The roster as the menu has it: four characters at 0, 300, 600 and 1000 coins.
  PlayerSelection& open() {
    // Names, prices and models are matched by position: index 2 is FireManNew3, 600 coins, Model2.
    // Each call builds a further roster beside any earlier one.
    GameObject& o = make("Roster");
    auto& r = o.addComponent<PlayerSelection>();
    r.PlayerNames = {"FireManNew1", "FireManNew2", "FireManNew3", "FireManGreen"};
    r.Price = {0, 300, 600, 1000};
    for (int i = 0; i < 4; ++i)
      r.Players.emplace_back(&make("Model" + std::to_string(i), &o.transform()));
    r.CoinsText = &make("Coins", &o.transform()).addComponent<Text>();
    r.PriceText = &make("Price", &o.transform()).addComponent<Text>();
    r.BuyBtn = &make("Buy", &o.transform());
    r.SelectButton = &make("Select", &o.transform());
    r.NextBtn = &make("Next", &o.transform());
    r.PreviousBtn = &make("Previous", &o.transform());
    r.NotEnoughCashPanel = &make("Broke", &o.transform());
    r.NotEnoughCashPanel->setActive(false);
    GameObject& video = make("Video", &o.transform());
    r.watchVideoChar = &video.addComponent<Button>();
    // The fields are filled in before this frame runs, so the roster's first update already sees
    // the full lists and widgets.
    frames(1);
    return r;
  }
  int coins() { return rt->settings().getInt(keys::coins); }
  std::string chosen() { return core::MGameManager::Instance(*rt).playerName; }
  bool ownedKey(int i) { return rt->settings().getInt(keys::playerOwned(i)) == 1; }

  FakeAds* ads = nullptr;
};

TEST_F(RosterTest, TheFirstStartGrants500CoinsAndTheFirstCharacterOnce) {
  PlayerSelection& r = open();
  EXPECT_EQ(coins(), 500);
  EXPECT_TRUE(ownedKey(0));
  EXPECT_FALSE(r.BuyBtn->activeSelf());
  EXPECT_EQ(r.CoinsText->text(), "500 $");
  EXPECT_EQ(r.PriceText->text(), "Owned");
  // A later opening finds the coins and grants nothing more.
  r.NextBtnF();
  // Index 1 costs 300, so the 500 granted at the start become 200.
  r.BuyBtnF();
  ASSERT_EQ(coins(), 200);
  PlayerSelection& again = open();
  EXPECT_EQ(coins(), 200);
  EXPECT_EQ(again.Coins, 200);
}

TEST_F(RosterTest, BuyingSpendsThePriceOnceAndUnlocksOrChangesNothing) {
  struct Case {
    const char* what;
    int balance, index;
    int coinsAfter;
    bool owned, panel;
    const char* chosen;
  };
  const Case cases[] = {
      {"price equals the balance", 300, 1, 0, true, false, "FireManNew2"},
      {"one coin short", 599, 2, 599, false, true, "FireManNew1"},
      {"plenty", 5000, 3, 4000, true, false, "FireManGreen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One runtime serves all the cases, so purchases and the chosen name would otherwise leak from
    // one case into the next.
    rt->settings().deleteAll();
    core::MGameManager::Instance(*rt).playerName = "FireManNew1";
    rt->settings().setInt(keys::coins, c.balance);
    PlayerSelection& r = open();
    for (int i = 0; i < c.index; ++i) r.NextBtnF();
    r.BuyBtnF();
    EXPECT_EQ(coins(), c.coinsAfter);
    EXPECT_EQ(ownedKey(c.index), c.owned);
    EXPECT_EQ(r.NotEnoughCashPanel->activeSelf(), c.panel);
    EXPECT_EQ(chosen(), c.chosen);
    // A second press on what is now owned spends nothing.
    r.BuyBtnF();
    // The case that is one coin short owns nothing yet: its second press is refused again and 599
    // stays.
    EXPECT_EQ(coins(), c.coinsAfter);
  }
}

TEST_F(RosterTest, BuyOnAnOwnedCharacterRecordsItWithoutChoosingIt) {
  rt->settings().setInt(keys::coins, 1000);
  rt->settings().setInt(keys::playerOwned(2), 1);
  PlayerSelection& r = open();
  r.NextBtnF();
  r.NextBtnF();
  r.BuyBtnF();
  EXPECT_EQ(rt->settings().getInt(keys::PlayerBought), 2);
  EXPECT_EQ(chosen(), "FireManNew1");
  // Paying again for index 2 would have left 400.
  EXPECT_EQ(coins(), 1000);
}

TEST_F(RosterTest, ArrowsStopAtBothEndsAndSelectTakesTheCharacterOnScreen) {
  rt->settings().setInt(keys::coins, 0);
  rt->settings().setInt(keys::playerOwned(3), 1);
  PlayerSelection& r = open();
  r.PreviousBtnF();
  EXPECT_EQ(r.Index, 0);
  // Three presses reach the last index; the other three must neither pass it nor wrap to 0.
  for (int i = 0; i < 6; ++i) r.NextBtnF();
  EXPECT_EQ(r.Index, 3);
  EXPECT_FALSE(r.NextBtn->activeSelf());
  EXPECT_TRUE(r.PreviousBtn->activeSelf());
  EXPECT_TRUE(r.Players[3]->activeSelf());
  EXPECT_FALSE(r.Players[2]->activeSelf());
  r.Selected();
  EXPECT_EQ(chosen(), "FireManGreen");
  // A character not owned is not selected, whatever calls the select button.
  r.MySelectionF(1);
  r.Selected();
  EXPECT_EQ(chosen(), "FireManGreen");
  EXPECT_TRUE(r.BuyBtn->activeSelf());
  EXPECT_EQ(r.PriceText->text(), "300 $");
}

TEST_F(RosterTest, ARewardedVideoUnlocksTheCharacterItWasAskedForOnce) {
  PlayerSelection& r = open();
  r.NextBtnF();
  r.NextBtnF();
  r.WatchVideoChar();
  r.WatchVideoChar();  // pressed twice: still one reward
  // Both presses reach the ads, so the single reward comes from how completion is handled, not
  // from blocking the second request.
  EXPECT_EQ(ads->asked, 2);
  r.NextBtnF();  // the page moves on while the video plays
  ads->complete();
  EXPECT_TRUE(ownedKey(2));
  EXPECT_FALSE(ownedKey(3));
  EXPECT_EQ(chosen(), "FireManNew3");
  // These are the coins of the first start: the 600 price is not charged for a video.
  EXPECT_EQ(coins(), 500);
  EXPECT_FALSE(r.waitingForVideo());
  ads->complete();  // the next video is nobody's reward here
  EXPECT_FALSE(ownedKey(3));
}

TEST_F(RosterTest, AnotherScreensVideoOrAClosedRosterUnlocksNothing) {
  PlayerSelection& r = open();
  r.NextBtnF();
  r.WatchVideoChar();
  int other = 0;
  // The address of a local stands for the other asker. It takes over the pending request, so
  // completion leaves the roster unpaid and still waiting.
  ads->ShowRewardedAdFor(*rt, &other);  // another screen asks before the video plays
  ads->complete();
  EXPECT_FALSE(ownedKey(1));
  EXPECT_TRUE(r.waitingForVideo());
  r.gameObject().setActive(false);
  EXPECT_FALSE(r.waitingForVideo());
  // Even a video asked for in the roster's own name gives nothing once closing it has ended the
  // wait.
  ads->ShowRewardedAdFor(*rt, &r);
  ads->complete();
  EXPECT_FALSE(ownedKey(1));
}

TEST_F(RosterTest, DamagedStoredValuesNeitherBuyNorWrap) {
  rt->settings().setInt(keys::coins, -400);
  rt->settings().setInt(keys::playerOwned(1), keys::kMarker);  // not a value the game writes
  PlayerSelection& r = open();
  EXPECT_EQ(r.Coins, 0);
  r.NextBtnF();
  EXPECT_FALSE(r.owned(1));
  r.BuyBtnF();
  EXPECT_TRUE(r.NotEnoughCashPanel->activeSelf());
  EXPECT_EQ(coins(), -400);  // left as found until something is paid in
  // The stored -400 counts as 0 before the payment, giving 50 rather than -350.
  EXPECT_EQ(frontend::addCoins(*rt, 50), 50);
  rt->settings().setInt(keys::coins, std::numeric_limits<int>::max() - 10);
  // Only 10 coins fit below the int limit, so paying in 500 stops at the maximum instead of
  // overflowing.
  EXPECT_EQ(frontend::addCoins(*rt, 500), std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace citywide::testing
