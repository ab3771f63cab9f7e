#include "missions/mission_dealers.hpp"

#include <string>

#include "core/mission_timer.hpp"
#include "missions/mission_enemy.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/character/character.hpp"
#include "platform/media/tween.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/map_kind.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using core::MGameManager;
using missions::MDealers;
using missions::MOfficersDealer;
using missions::OKMission;

// The open world's officer dealer (assets/openworld.json: 25 m south of the spawn, one mission
// of three gangsters), entered by the player as a script's teleport would.
class MissionDealersTest : public GameTest {
 protected:
  MissionDealersTest() {
    gc = &load("OpenWorld");
    dealer = MOfficersDealer::Instance(*rt);
    if (!dealer) throw std::runtime_error("no officer dealer in the open world");
    mission = dealer->missions[0]->getComponent<OKMission>();
  }
  void enterDealer() {
    gc->player->setPosition(dealer->transform().position());
    frames(3);
  }
  bool shown() {
    return dealer->marker->isActive && dealer->gameObject().getComponent<MapKind>()->enabled() &&
           dealer->boxCollider->enabled() && dealer->visual->activeSelf();
  }
  int gangsters() {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += find("Gangster" + std::to_string(i)) != nullptr;
    return n;
  }
  // Enters the dealer and lets the fly-over start the mission; skips its introduction.
  void startMission() {
    enterDealer();
    seconds(2.1);
    ASSERT_TRUE(mission->gameObject().activeSelf());
    mission->SkipIntro();
  }

  MGameController* gc = nullptr;
  MOfficersDealer* dealer = nullptr;
  OKMission* mission = nullptr;
};

TEST_F(MissionDealersTest, EnteringTheDealerBlendsThenFliesTheCameraAndStartsTheMission) {
  EXPECT_TRUE(shown());
  EXPECT_EQ(rt->settings().getInt("OfficersDealer"), 6676);  // the registry marks its dealer
  enterDealer();
  EXPECT_EQ(gc->currentActiveMisson, "MOfficersDealer");
  EXPECT_TRUE(gc->blendImage->gameObject().activeSelf());
  EXPECT_FALSE(mission->gameObject().activeSelf());
  seconds(2.1);
  EXPECT_FALSE(gc->playerControls->activeSelf());
  ASSERT_TRUE(gc->objectCamera->activeSelf());
  EXPECT_TRUE(gc->objectCamera->getComponent<PathMover>()->playing());
  ASSERT_TRUE(mission->gameObject().activeSelf());
  MGameManager& m = MGameManager::Instance(*rt);
  EXPECT_EQ(m.reward, 1500);
  EXPECT_EQ(m.MissionType, "MOfficersDealer");
  EXPECT_EQ(m.TotalGangsterToKill, 3);
  EXPECT_EQ(gangsters(), 3);
  EXPECT_TRUE(gc->timer->gameObject().activeSelf());
  EXPECT_EQ(gc->dialogText->text(), mission->missionStatment[0]);

  // The introduction: each statement for `delay` s, then the dealers hide and the player plays.
  seconds(mission->delay);
  EXPECT_EQ(gc->dialogText->text(), mission->missionStatment[1]);
  EXPECT_TRUE(shown());
  seconds(mission->delay);
  EXPECT_FALSE(shown());
  EXPECT_FALSE(gc->objectCamera->activeSelf());
  EXPECT_FALSE(gc->dialogPanel->activeSelf());
  EXPECT_TRUE(gc->playerControls->activeSelf());
}

TEST_F(MissionDealersTest, OnlyThePlayerStartsADealerAndADealerWithNoMissionLeftStaysHidden) {
  GameObject& car = rt->activeScene()->createObject("Car");
  car.setTag(core::tags::TrafficCar);
  car.addComponent<SphereCollider>().setRadius(1);
  car.addComponent<Rigidbody>().setKinematic(true);
  car.transform().setPosition(dealer->transform().position());
  frames(3);
  EXPECT_EQ(gc->currentActiveMisson, "");
  seconds(2.5);
  EXPECT_FALSE(mission->gameObject().activeSelf());

  // Past its last mission (the progress key is not this system's to write).
  rt->settings().setInt("MOfficersDealerMission", 1);
  dealer->setEnabled(false);
  dealer->setEnabled(true);
  EXPECT_FALSE(shown());
  MDealers::Instance(*rt)->ActivateDealers();
  EXPECT_FALSE(shown());
}

TEST_F(MissionDealersTest, SkippingTheIntroductionShowsNoFurtherStatement) {
  enterDealer();
  seconds(2.1);
  const std::string first = gc->dialogText->text();
  seconds(2.0);
  EXPECT_TRUE(gc->skipButton->gameObject().activeSelf());
  EXPECT_TRUE(gc->skipButton->click());
  EXPECT_FALSE(gc->dialogPanel->activeSelf());
  EXPECT_TRUE(gc->playerControls->activeSelf());
  seconds(8);
  EXPECT_EQ(gc->dialogText->text(), first);
  EXPECT_EQ(mission->statementIndex(), 1);
}

TEST_F(MissionDealersTest, KillingTheSquadPassesTheMissionAndThePanelEndsIt) {
  startMission();
  for (int i = 0; i < 3; ++i)
    find("Gangster" + std::to_string(i))->getComponent<Health>()->instantKill();
  frames(2);
  EXPECT_TRUE(find("HUD/MissionPassed")->activeSelf());
  EXPECT_EQ(find("HUD/MissionPassed/RewardText")->getComponent<Text>()->text(), "$1500");
  EXPECT_FALSE(gc->timer->gameObject().activeSelf());
  EXPECT_FALSE(mission->gameObject().activeSelf());  // the panel's event switched it off
  // Success does not bring the dealers back.
  EXPECT_FALSE(shown());
}

// Failure or abandon: the mission and its gangsters go, the dealers come back.
TEST_F(MissionDealersTest, ClosingTheDeathOrPauseDialogEndsTheMissionAndShowsTheDealers) {
  for (const char* dialog : {"dead", "pause"}) {
    SCOPED_TRACE(dialog);
    startMission();
    ASSERT_FALSE(shown());
    if (std::string(dialog) == "dead")
      missions::MDeadDialog::OnMissionFailed(*rt).raise();
    else
      missions::MPauseDialog::OnMissionRestart(*rt).raise();
    frames(1);
    EXPECT_FALSE(mission->gameObject().activeSelf());
    EXPECT_EQ(gangsters(), 0);
    EXPECT_TRUE(shown());
  }
}

}  // namespace
}  // namespace citywide::testing
