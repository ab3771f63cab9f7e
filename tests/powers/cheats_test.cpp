// The cheat menu: the game stands still while it is open; a reward comes only when the video
// asked for is watched to its end, is lost when the menu closes first, and a vehicle already
// dropped is moved to the new drop point.
#include "powers/cheats.hpp"

#include <gtest/gtest.h>

#include "core/links.hpp"
#include "platform/runtime/settings.hpp"
#include "powers/gadgets_fixture.hpp"

namespace citywide::testing {
namespace {

// Stands in for the advertising manager: counts the videos asked for; the test says when one
// has been watched to its end.
class FakeRewardedAds : public Component, public core::RewardedAds {
 public:
  int asked = 0;
  void ShowRewardedAd() override { ++asked; }
  void watched() {
    RewardedAdDoneEvent(runtime()).raise();
    completed(runtime());
  }

 protected:
  void awake() override { core::Link<core::RewardedAds>::set(*this); }
};

class CheatsTest : public GadgetTest {
 protected:
  CheatsTest() {
    ads = &rt->activeScene()->createObject("FakeAds").addComponent<FakeRewardedAds>();
    dialog = find("HUD/CheatDialog");
    cheats = dialog->getComponent<powers::MyCheatsSystem>();
  }
  bool tap(const std::string& path) {
    GameObject* b = find(path);
    return b && b->getComponent<Button>()->click();
  }
  void open() { ASSERT_TRUE(tap("HUD/PlayerControls/CheatButton")); }
  GameObject& keptHeli() { return *cheats->heli.front(); }

  FakeRewardedAds* ads = nullptr;
  GameObject* dialog = nullptr;
  powers::MyCheatsSystem* cheats = nullptr;
};

TEST_F(CheatsTest, TheRewardComesWithTheWatchedVideoAndTheMenuStopsTheGameMeanwhile) {
  open();
  EXPECT_EQ(rt->timeScale(), 0);
  ASSERT_TRUE(tap("HUD/CheatDialog/Reward3"));
  EXPECT_EQ(ads->asked, 1);
  frames(5);
  EXPECT_FALSE(keptHeli().activeSelf()) << "nothing before the video ends";
  ads->watched();
  GameObject& heli = keptHeli();
  EXPECT_TRUE(heli.activeSelf());
  EXPECT_EQ(heli.transform().parent(), nullptr);
  const Vec3 d = heli.transform().position() - playerAt();
  for (float off : {d.x, d.z}) {
    EXPECT_GE(off, 2);
    EXPECT_LE(off, 6);
    EXPECT_EQ(off, std::round(off)) << "whole metres";
  }
  EXPECT_FLOAT_EQ(d.y, 2);
  EXPECT_FALSE(heli.getComponent<Rigidbody>()->isKinematic());
  EXPECT_FALSE(dialog->activeSelf());
  EXPECT_EQ(rt->timeScale(), 1);

  // Chosen again, the same helicopter moves to the new drop point.
  teleport(playerAt() + Vec3(30, 0, 0));
  open();
  tap("HUD/CheatDialog/Reward3");
  ads->watched();
  EXPECT_LT(distance(keptHeli().transform().position(), playerAt()), 9);
}

TEST_F(CheatsTest, ClosingTheMenuBeforeTheVideoEndsLosesTheReward) {
  open();
  tap("HUD/CheatDialog/Reward2");
  ASSERT_TRUE(tap("HUD/CheatDialog/CloseButton"));
  EXPECT_EQ(rt->timeScale(), 1);
  ads->watched();
  EXPECT_FALSE(cheats->jetPack->activeSelf());
  // Nor does a video somebody else asked for pay the open menu.
  open();
  tap("HUD/CheatDialog/Reward2");
  ads->ShowRewardedAdFor(*rt, this);
  ads->watched();
  EXPECT_FALSE(cheats->jetPack->activeSelf());
  EXPECT_TRUE(dialog->activeSelf());
}

TEST_F(CheatsTest, PowerChargesRewardAddsOneOfEachAndTheJetPackRewardDropsIt) {
  SettingsStore& s = rt->settings();
  const int before = s.getInt(core::keys::P_SuperP_1);
  open();
  tap("HUD/CheatDialog/Reward4");
  ads->watched();
  EXPECT_EQ(s.getInt(core::keys::P_SuperP_1), before + 1);
  EXPECT_EQ(logs.countContaining("Power Given", log::Level::Info), 1);
  open();
  tap("HUD/CheatDialog/Reward2");
  ads->watched();
  GameObject& jet = *cheats->jetPack;
  EXPECT_TRUE(jet.activeSelf());
  EXPECT_FALSE(jet.getComponent<Rigidbody>()->isKinematic());
  EXPECT_LT(distance(jet.transform().position(), playerAt()), 9);
  // A reward the scene keeps no vehicle for is a configuration fault, reported once.
  open();
  tap("HUD/CheatDialog/Reward0");
  ads->watched();
  EXPECT_EQ(logs.countContaining("cars", log::Level::Error), 1);
}

}  // namespace
}  // namespace citywide::testing
