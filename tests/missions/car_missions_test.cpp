// The car dealers' missions in the open world (assets/openworld.json): the car-stealing
// mission (its dealer on the plaza west of the spawn, the marked car on the street beyond, the
// parking point 20 m up the road) and the capture-point mission (its dealer south-east of the
// spawn, three points on the street south of the plaza); the stunt offer panel.
#include "missions/car_missions.hpp"

#include <string>

#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/mission_timer.hpp"
#include "missions/install.hpp"
#include "missions/mission_enemy.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/character/character.hpp"
#include "platform/runtime/config_file.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using core::MGameManager;
using missions::CSMission;
using missions::CStuntMission;
using missions::MCarStollenDealer;
using missions::MCarStuntsDealer;
using missions::MissionDealer;

class CarMissionsTest : public GameTest {
 protected:
  CarMissionsTest() { gc = &load("OpenWorld"); }

  // Walks into `dealer` and lets its fly-over start the mission; skips the introduction.
  template <class R>
  R& start(MissionDealer& dealer, bool skip = true) {
    gc->player->setPosition(dealer.transform().position());
    frames(3);
    seconds(2.1);
    R* r = dealer.missions[0]->getComponent<R>();
    if (!r || !r->gameObject().activeSelf()) throw std::runtime_error("the mission did not start");
    if (skip) r->SkipIntro();
    gc->player->setPosition({0, 0, 0});
    frames(1);
    return *r;
  }
  MCarStollenDealer& thief() { return *MCarStollenDealer::Instance(*rt); }
  MCarStuntsDealer& stunts() { return *MCarStuntsDealer::Instance(*rt); }
  bool shown(MissionDealer& d) { return d.marker->isActive && d.visual->activeSelf(); }
  // The player's drive ability takes the car and sits in it.
  void getInto(GameObject& car) {
    auto* ability = gc->player->gameObject().getComponent<DriveAbility>();
    ASSERT_TRUE(ability);
    gc->player->setPosition(car.transform().position() + Vec3(2, 0, 0));
    Component* source = nullptr;
    for (const auto& c : car.components())
      if (dynamic_cast<DriveSource*>(c.get())) source = c.get();
    ASSERT_TRUE(source && ability->enter(*source));
    seconds(4);
    ASSERT_TRUE(gc->isPlayerInCar);
  }
  // A player-tagged body (as a driven car is) put into `at`'s trigger.
  GameObject& bodyAt(const Vec3& at, const char* tag) {
    GameObject& o = rt->activeScene()->createObject("Probe");
    o.setTag(tag);
    o.addComponent<BoxCollider>().setSize({2, 1.5f, 4});
    o.addComponent<Rigidbody>().setKinematic(true);
    o.transform().setPosition(at);
    frames(3);
    return o;
  }

  MGameController* gc = nullptr;
};

TEST_F(CarMissionsTest, StealingTheMarkedCarPlacesTheParkingPointAndDrivingInPassesTheMission) {
  CSMission& m = start<CSMission>(thief());
  EXPECT_EQ(gc->currentActiveMisson, "MCarStollenDealer");
  EXPECT_EQ(MGameManager::Instance(*rt).reward, 2000);
  EXPECT_TRUE(gc->timer->gameObject().activeSelf());
  GameObject* car = find("StolenCar0");
  ASSERT_TRUE(car);
  EXPECT_EQ(gc->indicatorHolder.size(), 1u);
  ASSERT_TRUE(find("StolenCar0/Marker"));
  EXPECT_FALSE(m.parkingPoint());

  getInto(*car);
  EXPECT_FALSE(find("StolenCar0/Marker"));  // the car's map marker goes
  GameObject* parking = m.parkingPoint();
  ASSERT_TRUE(parking);
  EXPECT_EQ(parking->getComponent<MapKind>()->kind, "marker");
  EXPECT_EQ(gc->indicatorHolder.size(), 1u);  // the car's indicator gave way to the point's
  // Out and in again: still one parking point.
  ASSERT_TRUE(gc->player->gameObject().getComponent<DriveAbility>()->exit());
  seconds(2);
  getInto(*car);
  int points = 0;
  for (GameObject* root : rt->activeScene()->rootObjects())
    points += root->name() == "ParkingPoint";
  EXPECT_EQ(points, 1);

  car->transform().setPosition(parking->transform().position());
  frames(3);
  EXPECT_TRUE(find("HUD/MissionPassed")->activeSelf());
  EXPECT_EQ(find("HUD/MissionPassed/RewardText")->getComponent<Text>()->text(), "$2000");
  EXPECT_FALSE(gc->timer->gameObject().activeSelf());
  EXPECT_FALSE(m.gameObject().activeSelf());
  EXPECT_TRUE(gc->indicatorHolder.empty());
  EXPECT_FALSE(shown(thief()));  // success brings no dealer back
  EXPECT_EQ(rt->settings().getInt("coins"), 0);
  EXPECT_EQ(rt->settings().getInt("MCarStollenDealerMission"), 0);
}

// Guards stand at their places and walk their routes; they go with the mission.
TEST_F(CarMissionsTest, TheCarMissionsGuardsPatrolTheirRoutesAndGoWithTheMission) {
  CSMission& cs = *thief().missions[0]->getComponent<CSMission>();
  Scene& s = *rt->activeScene();
  GameObject& spot = s.createObject("GuardSpot");
  spot.transform().setPosition({-45, 0, 5});
  GameObject& path = s.createObject("GuardPath");
  for (int i = 0; i < 2; ++i)
    s.createObject("WP" + std::to_string(i), &path.transform())
        .transform()
        .setPosition({-45, 0, 10.0f * i});
  auto& group = path.addComponent<ai::WaypointGroup>();
  cs.doHaveGuards = true;
  cs.guards = {missions::OKMission::kEnemyTemplate};
  cs.spawnPoints = {&spot.transform()};
  cs.guardsPath = {&group};
  start<CSMission>(thief());
  GameObject* guard = find("Guard0");
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->getComponent<missions::MEnemyAI>()->waypointGroup.get(), &group);
  missions::MPauseDialog::OnMissionRestart(*rt).raise();
  frames(1);
  EXPECT_FALSE(find("Guard0"));
}

// Only the player in a car, during the car-stealing mission, parks.
TEST_F(CarMissionsTest, TheParkingPointIgnoresEverythingButThePlayersCarInTheMission) {
  CSMission& m = start<CSMission>(thief());
  m.SpawnParkPoint();
  GameObject* parking = m.parkingPoint();
  ASSERT_TRUE(parking);
  const Vec3 at = parking->transform().position();
  struct Case {
    const char* what;
    bool inCar;
    const char* mission;
    const char* tag;
  };
  for (const Case& c : {Case{"on foot", false, "MCarStollenDealer", "Player"},
                        Case{"another mission", true, "MCarStuntsDealer", "Player"},
                        Case{"a traffic car", true, "MCarStollenDealer", "TrafficCar"}}) {
    SCOPED_TRACE(c.what);
    gc->isPlayerInCar = c.inCar;
    gc->currentActiveMisson = c.mission;
    GameObject& probe = bodyAt(at, c.tag);
    EXPECT_TRUE(m.parkingPoint());
    EXPECT_FALSE(find("HUD/MissionPassed")->activeSelf());
    rt->destroy(probe);
    frames(1);
  }
  gc->isPlayerInCar = true;
  gc->currentActiveMisson = "MCarStollenDealer";
  bodyAt(at, "Player");
  EXPECT_FALSE(m.parkingPoint());
  EXPECT_TRUE(find("HUD/MissionPassed")->activeSelf());
}

TEST_F(CarMissionsTest, TheCarMissionsFirstStatementStaysItsDelayAndEveryLaterOneLonger) {
  CSMission& m = start<CSMission>(thief(), false);
  m.missionStatment = {"one", "two", "three"};
  seconds(8);
  // Entered again (after a failure) it introduces itself anew with its first delay.
  missions::MPauseDialog::OnMissionRestart(*rt).raise();
  frames(1);
  gc->player->setPosition(thief().transform().position());
  while (!m.gameObject().activeSelf()) frames(1);
  CSMission& again = m;
  seconds(2.95);
  EXPECT_EQ(gc->dialogText->text(), "one");
  seconds(0.1);
  EXPECT_EQ(gc->dialogText->text(), "two");
  seconds(3.4);
  EXPECT_EQ(gc->dialogText->text(), "two");
  seconds(0.1);
  EXPECT_EQ(gc->dialogText->text(), "three");
  EXPECT_EQ(again.statementIndex(), 3);
}

// However the mission ends but by success, the runner, its countdown and what it placed go,
// and the dealers stand again.
TEST_F(CarMissionsTest, EveryDialogThatEndsAFailedMissionTakesItsObjectsAndCountdown) {
  struct Case {
    const char* dialog;
    platform::Event<>& (*event)(Runtime&);
  };
  const Case cases[] = {{"death", &missions::MDeadDialog::OnMissionFailed},
                        {"out of time", &missions::MOutOfTimeDialog::OnMissionFailed},
                        {"pause", &missions::MPauseDialog::OnMissionRestart}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    CSMission& m = start<CSMission>(thief());
    m.SpawnParkPoint();
    ASSERT_TRUE(find("StolenCar0") && m.parkingPoint());
    ASSERT_FALSE(shown(thief()));
    c.event(*rt).raise();
    frames(1);
    EXPECT_FALSE(m.gameObject().activeSelf());
    EXPECT_FALSE(gc->timer->gameObject().activeSelf());
    EXPECT_FALSE(find("StolenCar0"));
    EXPECT_FALSE(find("ParkingPoint"));
    EXPECT_TRUE(shown(thief()));
    EXPECT_TRUE(shown(stunts()));
  }
  // Nothing fails the last of them later: its countdown went with it.
  seconds(95);
  EXPECT_FALSE(gc->outOfTimeDialog->activeSelf());
}

TEST_F(CarMissionsTest, TheCountdownFailsTheCarMissionIntoTheOutOfTimeDialog) {
  start<CSMission>(thief());
  seconds(85);
  EXPECT_FALSE(gc->outOfTimeDialog->activeSelf());
  seconds(10);  // 1:30 of game, and the quest call that stops the game while it rings
  EXPECT_TRUE(gc->outOfTimeDialog->activeSelf());
  EXPECT_FALSE(gc->timer->gameObject().activeSelf());
  EXPECT_FALSE(find("HUD/MissionPassed")->activeSelf());
}

TEST_F(CarMissionsTest, CapturePointsCountOnlyByVehicleAndTheLastOnePassesTheMission) {
  CStuntMission& m = start<CStuntMission>(stunts());
  MGameManager& state = MGameManager::Instance(*rt);
  EXPECT_EQ(state.totalPointsToCapture, 3);
  EXPECT_EQ(state.reward, 1200);
  EXPECT_TRUE(gc->indicatorHolder.empty());  // capture points carry no indicator
  auto point = [&](int i) { return find("CapturePoint" + std::to_string(i)); };
  ASSERT_TRUE(point(0) && point(1) && point(2));

  // On foot: ignored, and the point stays.
  gc->isPlayerInCar = false;
  gc->player->setPosition(point(0)->transform().position());
  frames(3);
  EXPECT_TRUE(point(0));
  EXPECT_EQ(state.stuntCapturePointCount, 0);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(find("HUD/MissionPassed")->activeSelf());
    // In a car, on a bike or flying: each counts once and goes.
    gc->isPlayerInCar = i == 0;
    gc->isPlayerOnBike = i == 1;
    gc->isPlayerFlying = i == 2;
    gc->player->setPosition({0, 0, 0});
    frames(2);
    gc->player->setPosition(point(i)->transform().position());
    frames(3);
    EXPECT_FALSE(point(i));
    EXPECT_EQ(state.stuntCapturePointCount, i + 1);
  }
  EXPECT_TRUE(find("HUD/MissionPassed")->activeSelf());
  EXPECT_EQ(find("HUD/MissionPassed/RewardText")->getComponent<Text>()->text(), "$1200");
  EXPECT_FALSE(m.gameObject().activeSelf());
}

// A passed stunt mission leaves its count behind (no dialog clears it); the next one counts from
// zero, and an abandoned mission's capture points go with it.
TEST_F(CarMissionsTest, ASecondStuntMissionCountsItsOwnCaptures) {
  start<CStuntMission>(stunts());
  MGameManager& state = MGameManager::Instance(*rt);
  missions::MPauseDialog::OnMissionRestart(*rt).raise();
  frames(1);
  EXPECT_FALSE(find("CapturePoint0"));
  state.stuntCapturePointCount = 2;  // as a passed mission leaves it
  start<CStuntMission>(stunts());
  EXPECT_EQ(state.stuntCapturePointCount, 0);
  gc->isPlayerInCar = true;
  gc->player->setPosition(find("CapturePoint0")->transform().position());
  frames(3);
  EXPECT_EQ(state.stuntCapturePointCount, 1);
  EXPECT_FALSE(find("HUD/MissionPassed")->activeSelf());
}

TEST_F(CarMissionsTest, TheGenericObjectiveCompletesTheMissionAndGoesWhenItFails) {
  CSMission& m = start<CSMission>(thief());
  GameObject& goal = rt->activeScene()->createObject("Goal");
  auto& event = goal.addComponent<missions::MMissionCompleteEvent>();
  event.mission = &m;
  EXPECT_EQ(gc->indicatorHolder.size(), 2u);  // the car's and the objective's
  event.MissionDone();
  frames(1);
  EXPECT_TRUE(gc->indicatorHolder.empty());
  EXPECT_TRUE(find("HUD/MissionPassed")->activeSelf());
  EXPECT_TRUE(find("Goal"));  // success leaves it
  missions::MDeadDialog::OnMissionFailed(*rt).raise();
  frames(1);
  EXPECT_FALSE(find("Goal"));
}

// The stunt mode's lift, as the stunt course would offer it.
class TestLift : public Component, public core::StuntLift {
 public:
  CITYWIDE_FIELDS(TestLift);
  Handle<GameObject> car;
  int sounds = 0;
  int armed = 0;
  GameObject* SelectedCar() const override { return car.get(); }
  void playLiftSound() override { ++sounds; }
  void armCar(GameObject&) override { ++armed; }

 protected:
  void awake() override { core::Link<core::StuntLift>::set(*this); }
};

const Fields<TestLift>& TestLift::fields() {
  static const auto table = Fields<TestLift>();
  return table;
}

TEST_F(CarMissionsTest, TheStuntOfferLiftsTheSelectedCarOntoTheCourse) {
  GameObject* panel = find("HUD/AskForStunt");
  ASSERT_TRUE(panel);
  auto& ask = *panel->getComponent<missions::AskForStuntDialouge>();
  Scene& s = *rt->activeScene();
  GameObject& trigger = s.createObject("AskTrigger");
  GameObject& levels = s.createObject("StuntLevels");
  levels.setActive(false);
  GameObject& top = s.createObject("LiftEnd");
  top.transform().setPosition({0, 20, 0});
  GameObject& course = s.createObject("CourseStart");
  course.transform().setPosition({100, 5, 100});
  ask.AskTrigger = &trigger;
  ask.StuntLevels = &levels;
  ask.LiftEnd = &top;
  ask.SpawnPoint = &course;

  // No course to lift to: said once, and the offer closes as declined.
  {
    platform::log::Capture log;
    for (int i = 0; i < 2; ++i) {
      panel->setActive(true);
      EXPECT_EQ(rt->timeScale(), 0);
      find("HUD/AskForStunt/YesButton")->getComponent<Button>()->click();
      EXPECT_FALSE(panel->activeSelf());
      EXPECT_EQ(rt->timeScale(), 1);
    }
    EXPECT_EQ(
        log.countContaining("no stunt course with a selected car", platform::log::Level::Warning),
        1);
  }
  seconds(3.1);
  ASSERT_TRUE(trigger.activeSelf());

  // "No": the offer's trigger is away for 3 s of game time.
  panel->setActive(true);
  find("HUD/AskForStunt/NoButton")->getComponent<Button>()->click();
  EXPECT_FALSE(trigger.activeSelf());
  seconds(2.9);
  EXPECT_FALSE(trigger.activeSelf());
  seconds(0.2);
  EXPECT_TRUE(trigger.activeSelf());

  GameObject& car = *rt->instantiate("StuntCar", {0, 0, 0});
  auto& lift = s.createObject("Lift").addComponent<TestLift>();
  lift.car = &car;
  panel->setActive(true);
  find("HUD/AskForStunt/YesButton")->getComponent<Button>()->click();
  EXPECT_TRUE(levels.activeSelf());
  EXPECT_FALSE(trigger.activeSelf());
  EXPECT_EQ(lift.sounds, 1);
  seconds(1.15);
  EXPECT_TRUE(ask.FadePanel->activeSelf());
  seconds(1.9);  // 3.05 s: at the top, held there
  EXPECT_NEAR(car.transform().position().y, 20, 0.01);
  EXPECT_TRUE(car.getComponent<Rigidbody>()->isKinematic());
  seconds(1.1);  // 4.15 s: on the course's start, free again
  EXPECT_NEAR(car.transform().position().x, 100, 0.01);
  EXPECT_NEAR(car.transform().position().z, 100, 0.01);
  EXPECT_FALSE(car.getComponent<Rigidbody>()->isKinematic());
  EXPECT_FALSE(ask.FadePanel->activeSelf());
  EXPECT_EQ(lift.armed, 1);
}

}  // namespace
}  // namespace citywide::testing

namespace citywide::testing {
namespace {

std::string checkMissions(const std::string& text) {
  platform::ConfigFile file("world.json");
  std::string error;
  if (!file.parseText(text, error)) return error;
  missions::checkConfig(platform::ConfigSection{file, file.root(), ""}, error);
  return error;
}

// A car mission that could never be passed is refused when the file is read.
TEST(CarMissionsConfig, FaultsNameTheFileTheLineAndTheKey) {
  struct Case {
    const char* text;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"missions": {"carStealingDealer": {"position": [1, 0, 2], "missions": [
           {"cars": [{"position": [0, 0, 0], "yaw": 90}], "parking": [0, 0, 20]}]}}})",
       ""},
      {R"({"missions": {"carStealingDealer": {"missions": [{"parking": [0, 0, 20]}]}}})",
       "world.json:1: missions.carStealingDealer.missions[0].cars: a car-stealing mission needs "
       "a car to steal"},
      {R"({"missions": {"carStealingDealer": {"missions": [{"cars": [{"yaw": 400}]}]}}})",
       "world.json:1: missions.carStealingDealer.missions[0].cars[0].yaw: 400 is outside "
       "-360..360"},
      {R"({"missions": {"carStuntsDealer": {"missions": [
           {"capturePoints": [[0, 0, 0], [0, 0, 10]], "totalPointsToCapture": 2}]}}})",
       ""},
      {"{\"missions\": {\"carStuntsDealer\": {\"missions\": [\n{\"capturePoints\": [[0, 0, 0]], "
       "\"totalPointsToCapture\": 3}]}}}",
       "world.json:2: missions.carStuntsDealer.missions[0].totalPointsToCapture: 3 points to "
       "capture but only 1 capture points"},
      {R"({"missions": {"carStuntsDealer": {"missions": [{"totalPointsToCapture": 0}]}}})",
       "world.json:1: missions.carStuntsDealer.missions[0].totalPointsToCapture: 0 is outside "
       "1..1000"},
      {R"({"missions": {"carStuntsDealer": {"place": [0, 0, 0]}}})",
       "world.json:1: missions.carStuntsDealer.place: unknown key"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkMissions(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace citywide::testing
