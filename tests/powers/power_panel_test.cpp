#include "powers/power_panel.hpp"

#include <string>
#include <vector>

#include "core/links.hpp"
#include "core/powers_handler.hpp"
#include "platform/media/animator.hpp"
#include "powers/laser.hpp"
#include "powers/rewarded_power_handler.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using powers::LaserHandler;
using powers::RewardedPowerHandler;

constexpr const char* kKeys[] = {"P_SuperP_1", "P_SuperP_2", "P_SuperP_3"};

// Stands in for the advertising manager: counts requests; the test says when a video has been
// watched to the end.
class FakeRewardedAds : public Component, public core::RewardedAds {
 public:
  int requests = 0;
  void ShowRewardedAd() override { ++requests; }
  void complete() { RewardedAdDoneEvent(runtime()).raise(); }

 protected:
  void awake() override { core::Link<core::RewardedAds>::set(*this); }
  void onDestroy() override { core::Link<core::RewardedAds>::clear(*this); }
};

// The open world with its power panel, pressed through its buttons as a player would.
class PowerPanelTest : public GameTest {
 protected:
  PowerPanelTest() {
    core::RewardedAds::RewardedAdDoneEvent(*rt).clear();
    gc = &load("OpenWorld");
    GameObject* found = find("HUD/PlayerControls/PlayerController/PowerPanel");
    panel = found ? found->getComponent<RewardedPowerHandler>()
                  : &powers::buildPowerPanel(*find("HUD"), *gc);
    laser = LaserHandler::instance(*rt);
  }

  bool press(int power) { return panel->PowerUps[power].PowerUpB->click(); }
  void pressLaserOffer() {
    laser->LaserOverloading->gameObject().transform().parent()->gameObject().setActive(true);
    find("HUD/PlayerControls/PlayerController/PowerPanel/LaserButton/OverloadBar/RechargeButton")
        ->getComponent<Button>()
        ->click();
  }
  void confirmOffer() { panel->ShowAdPanelYesButton->click(); }
  void closeOffer() { find("HUD/PowerAdPanel/CloseButton")->getComponent<Button>()->click(); }
  int charges(int power) { return rt->settings().getInt(kKeys[power]); }
  bool badge(int power) { return panel->PowerUps[power].Ads->gameObject().activeSelf(); }
  std::string count(int power) { return panel->PowerUps[power].Count->text(); }
  // Stored charges as another writer left them, shown as the panel shows them when enabled.
  void storeCharges(int power, int n) {
    rt->settings().setInt(kKeys[power], n);
    panel->gameObject().setActive(false);
    panel->gameObject().setActive(true);
  }
  GameObject& powerDouble() { return *gc->abilityholder[gc->abilityPlayerNo]; }
  FakeRewardedAds& installAds() {
    return rt->activeScene()->createObject("Ads").addComponent<FakeRewardedAds>();
  }

  MGameController* gc = nullptr;
  RewardedPowerHandler* panel = nullptr;
  LaserHandler* laser = nullptr;
};

TEST_F(PowerPanelTest, FirstRunChargePlaysEachPowerOnceThenTheButtonOffersAnAdvert) {
  ASSERT_EQ(RewardedPowerHandler::inst(*rt), panel);
  EXPECT_EQ(rt->settings().getInt("P_SuperP_FirstTime"), 1);
  struct Case {
    int power;
    const char* trigger;
    float radius;
  };
  for (const Case c : {Case{0, "power1", 40}, Case{1, "power4", 5}, Case{2, "power6", 80}}) {
    SCOPED_TRACE(c.power);
    EXPECT_EQ(charges(c.power), 1);
    EXPECT_FALSE(badge(c.power));
    EXPECT_EQ(count(c.power), "1");
    auto* animator = powerDouble().getComponent<Animator>();
    const int triggered = animator->triggerCount(c.trigger);

    ASSERT_TRUE(press(c.power));
    EXPECT_EQ(charges(c.power), 0);
    EXPECT_TRUE(badge(c.power));
    EXPECT_EQ(count(c.power), "0");
    EXPECT_TRUE(gc->p->activeSelf());  // the power starts a tenth of a second later
    seconds(0.12);
    EXPECT_FALSE(gc->p->activeSelf());
    EXPECT_TRUE(powerDouble().activeSelf());
    EXPECT_EQ(animator->triggerCount(c.trigger), triggered + 1);
    EXPECT_FLOAT_EQ(powerDouble().getComponent<core::PowersHandler>()->radius, c.radius);
    seconds(2.5);  // the button's hold time
    EXPECT_TRUE(gc->p->activeSelf());
    EXPECT_FALSE(powerDouble().activeSelf());

    // No charges left: the press opens the offer and plays nothing.
    ASSERT_TRUE(press(c.power));
    EXPECT_TRUE(panel->ShowAdPanel->activeSelf());
    EXPECT_EQ(charges(c.power), 0);
    seconds(0.2);
    EXPECT_EQ(gc->Playerotp, 0);
    EXPECT_TRUE(gc->p->activeSelf());
    closeOffer();
    EXPECT_FALSE(panel->ShowAdPanel->activeSelf());
    seconds(2.5);
  }

  // The first-run grant is once only.
  panel->gameObject().setActive(false);
  panel->gameObject().setActive(true);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(charges(i), 0);
    EXPECT_TRUE(badge(i));
  }
}

TEST_F(PowerPanelTest, EveryAcceptedPressLocksPowerInputForTwoAndAHalfSeconds) {
  storeCharges(0, 3);
  logs.clear();
  ASSERT_TRUE(press(0));
  seconds(2.4);
  // Locked, whichever button: nothing spent, nothing played.
  press(0);
  press(1);
  EXPECT_EQ(charges(0), 2);
  EXPECT_EQ(charges(1), 1);
  EXPECT_FALSE(panel->inputAccepted());
  seconds(0.2);
  EXPECT_TRUE(panel->inputAccepted());
  ASSERT_TRUE(press(1));
  EXPECT_EQ(charges(1), 0);

  // A press that only opens the offer locks input too.
  seconds(2.6);
  ASSERT_TRUE(press(1));
  EXPECT_TRUE(panel->ShowAdPanel->activeSelf());
  press(0);
  EXPECT_EQ(charges(0), 2);

  // The lock ends with the panel: shown again, it accepts presses at once.
  panel->gameObject().setActive(false);
  panel->gameObject().setActive(true);
  press(0);
  EXPECT_EQ(charges(0), 1);

  // Each accepted press logs the state handled before it.
  std::vector<std::string> done;
  for (const std::string& t : logs.texts())
    if (t.rfind("Power Done", 0) == 0) done.push_back(t);
  EXPECT_EQ(done, (std::vector<std::string>{"Power Done   0", "Power Done   0", "Power Done   1",
                                            "Power Done   1"}));
}

TEST_F(PowerPanelTest, AWatchedAdvertAddsTwoChargesToAnEmptyPower) {
  FakeRewardedAds& ads = installAds();
  struct Case {
    int power;
    int stored;  // below zero: written by something else, still no charges
    int addedLogs;
  };
  for (const Case c : {Case{1, 0, 0}, Case{0, -4, 1}}) {
    SCOPED_TRACE(c.power);
    storeCharges(c.power, c.stored);
    EXPECT_TRUE(badge(c.power));
    logs.clear();
    const int requestsBefore = ads.requests;

    // Opened twice before the yes: still one advert per yes and one reward per completion.
    press(c.power);
    closeOffer();
    seconds(2.6);
    press(c.power);
    EXPECT_EQ(charges(c.power), c.stored);
    EXPECT_TRUE(panel->waitingForReward());
    confirmOffer();
    EXPECT_EQ(ads.requests, requestsBefore + 1);

    ads.complete();
    EXPECT_EQ(charges(c.power), c.stored);  // paid a tenth of a second later
    seconds(0.12);
    EXPECT_EQ(charges(c.power), 2);
    EXPECT_EQ(count(c.power), "2");
    EXPECT_FALSE(badge(c.power));
    EXPECT_FALSE(panel->waitingForReward());
    EXPECT_EQ(logs.count("power one added"), c.addedLogs);

    // Somebody else's advert afterwards pays this panel nothing.
    ads.complete();
    seconds(0.12);
    EXPECT_EQ(charges(c.power), 2);
    closeOffer();
    seconds(2.5);
  }
}

TEST_F(PowerPanelTest, WithoutAnAdvertisingManagerTheOfferWaitsForALaterCompletion) {
  rt->destroy(*find("AdsManager"));
  storeCharges(2, 0);
  press(2);
  confirmOffer();
  confirmOffer();
  EXPECT_EQ(logs.countContaining("RewardedPowerHandler.AdsManager instance is not set",
                                 log::Level::Error),
            1);
  seconds(1);
  EXPECT_EQ(charges(2), 0);
  EXPECT_TRUE(panel->waitingForReward());

  // The subscription stays: the next completed advert, whoever asked for it, pays it.
  core::RewardedAds::RewardedAdDoneEvent(*rt).raise();
  seconds(0.12);
  EXPECT_EQ(charges(2), 2);
  EXPECT_FALSE(panel->waitingForReward());
}

TEST_F(PowerPanelTest, TheLaserOfferNeverPlaysAPowerAndItsRewardOnlyRechargesTheLaser) {
  ASSERT_TRUE(laser);
  FakeRewardedAds& ads = installAds();
  int recharged = 0;
  laser->onRecharged.subscribe([&] { ++recharged; });
  rt->settings().setInt("Laser", 1);
  laser->LaserButton->interactable = false;
  laser->LaserOverloading->setFillAmount(1);

  pressLaserOffer();
  EXPECT_TRUE(panel->ShowAdPanel->activeSelf());
  EXPECT_EQ(panel->powerSelectState, 3);
  seconds(3);
  EXPECT_EQ(gc->Playerotp, 0);
  EXPECT_TRUE(gc->p->activeSelf());
  EXPECT_FALSE(powerDouble().activeSelf());

  confirmOffer();
  EXPECT_EQ(ads.requests, 1);
  ads.complete();
  seconds(0.12);
  EXPECT_EQ(rt->settings().getInt("Laser"), 0);
  EXPECT_TRUE(laser->LaserButton->interactable);
  EXPECT_FLOAT_EQ(laser->LaserOverloading->fillAmount(), 0.0f);
  EXPECT_EQ(recharged, 1);
  EXPECT_FALSE(panel->waitingForReward());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(charges(i), 1);
}

TEST_F(PowerPanelTest, CheatRewardAddsOneChargeToEachPowerAndRechargesTheLaser) {
  storeCharges(0, 0);
  storeCharges(1, 2);
  storeCharges(2, -3);
  rt->settings().setInt("Laser", 1);
  laser->LaserButton->interactable = false;
  laser->LaserOverloading->setFillAmount(0.7f);

  panel->rewardoncheats();
  const int expected[] = {1, 3, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(charges(i), expected[i]) << i;
    EXPECT_EQ(count(i), std::to_string(expected[i])) << i;
    EXPECT_FALSE(badge(i)) << i;
  }
  EXPECT_EQ(rt->settings().getInt("Laser"), 0);
  EXPECT_TRUE(laser->LaserButton->interactable);
  EXPECT_FLOAT_EQ(laser->LaserOverloading->fillAmount(), 0.0f);
  EXPECT_EQ(logs.count("Power Given"), 1);
}

TEST_F(PowerPanelTest, AnUnwiredPanelReportsEachMissingFieldOnce) {
  GameObject& bare = rt->activeScene()->createObject("BarePanel");
  auto& p = bare.addComponent<RewardedPowerHandler>();
  EXPECT_EQ(
      logs.countContaining("BarePanel: RewardedPowerHandler.PowerUps[0].Count", log::Level::Error),
      1);
  p.ShowRewardedAd(0);  // spends the charge, then finds no controller to play it
  seconds(0.12);
  EXPECT_EQ(logs.countContaining("RewardedPowerHandler.ButtonCallMGameController is not set",
                                 log::Level::Error),
            1);
  EXPECT_EQ(gc->Playerotp, 0);
  seconds(2.5);
  p.ShowRewardedAd(0);  // no charges: the offer, with no panel to show
  p.rewardoncheats();
  EXPECT_EQ(logs.countContaining("RewardedPowerHandler.ShowAdPanel is not set", log::Level::Error),
            1);
  EXPECT_EQ(
      logs.countContaining("BarePanel: RewardedPowerHandler.PowerUps[0].Count", log::Level::Error),
      1);
}

}  // namespace
}  // namespace citywide::testing
