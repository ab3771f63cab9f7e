#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "missions/mission_dealers.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "scenes/assets.hpp"
#include "stunts/install.hpp"
#include "stunts/level_manager.hpp"
#include "stunts/stunt_manager.hpp"
#include "support/game.hpp"
#include "traffic/player_vehicles.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using stunts::LevelManager;
using stunts::StuntManager;
using stunts::StuntModeTri;
using traffic::CarHealth;

// Where a car stands on the ground: x and z (its height settles on its springs).
void expectOver(const Vec3& at, const Vec3& point) {
  EXPECT_NEAR(at.x, point.x, 0.01f);
  EXPECT_NEAR(at.z, point.z, 0.01f);
}

// Stands in for the advertising manager: counts requests; the test says when a rewarded video
// has been watched to the end.
class FakeAds : public Component, public core::RewardedAds {
 public:
  int requests = 0;
  void ShowRewardedAd() override { ++requests; }
  static void complete(Runtime& rt) {
    RewardedAdDoneEvent(rt).raise();
    completed(rt);
  }

 protected:
  void awake() override { core::Link<core::RewardedAds>::set(*this); }
  void onDestroy() override { core::Link<core::RewardedAds>::clear(*this); }
};

// Stands in for the loading screen: records what it was asked to load and loads nothing.
class FakeLoader : public Component, public core::SceneLoader {
 public:
  std::vector<std::string> loads;
  void LoadScene(const std::string& name) override { loads.push_back(name); }

 protected:
  void awake() override { core::Link<core::SceneLoader>::set(*this); }
  void onDestroy() override { core::Link<core::SceneLoader>::clear(*this); }
};

// The open world's stunt mode as assets/openworld.json builds it, played through the HUD's
// buttons and the car's own trigger zones.
class StuntTest : public GameTest {
 protected:
  void open() {
    gc = &load("OpenWorld");
    m = StuntManager::instance(*rt);
    ASSERT_TRUE(m);
    ASSERT_GE(m->Levels.size(), 2u);
  }
  bool tap(const std::string& path) {
    GameObject* o = find(path);
    return o && o->getComponent<Button>()->click();
  }
  int stored(const char* key) { return rt->settings().getInt(key); }
  bool levelOn(size_t i) { return m->Levels[i]->activeSelf(); }
  // The offer taken on foot and the stunt car picked in the showroom.
  GameObject& takeCar() {
    gc->player->setPosition(find("StuntModeArea")->transform().position());
    frames(2);
    EXPECT_TRUE(tap("HUD/StuntAsk/YesButton"));
    EXPECT_TRUE(tap("HUD/StuntShowroom/SelectButton"));
    frames(2);
    GameObject* car = traffic::SelectionManager::StuntPlayer(*rt).get();
    if (!car) throw std::runtime_error("no stunt car");
    return *car;
  }
  // The car put into the current course's zone of that tag.
  void driveInto(GameObject& car, const std::string& tag) {
    for (Transform* t : m->Levels[m->currentLevel()]->transform().children())
      if (t->gameObject().compareTag(tag) && t->gameObject().activeSelf()) {
        car.transform().setPosition(t->position() - Vec3(0, 0.4f, 0));
        frames(3);
        return;
      }
    ADD_FAILURE() << "no " << tag << " zone";
  }

  MGameController* gc = nullptr;
  StuntManager* m = nullptr;
};

TEST_F(StuntTest, TheAreaOffersTheCourseToThePlayerAndAnythingSetsStuntMode) {
  open();
  GameObject& ask = *find("HUD/StuntAsk");
  GameObject& area = *find("StuntModeArea");
  auto* tri = StuntModeTri::instance(*rt);
  // Something that is not the player: stunt mode and no map, but no offer.
  GameObject& box = rt->activeScene()->createObject("Crate");
  box.addComponent<BoxCollider>().setSize({1, 1, 1});
  box.addComponent<Rigidbody>().setKinematic(true);
  box.transform().setPosition(area.transform().position() + Vec3(0, 1, 0));
  frames(2);
  EXPECT_TRUE(gc->isStuntMode);
  EXPECT_FALSE(gc->map->activeSelf());
  EXPECT_FALSE(ask.activeSelf());
  rt->destroy(box);

  gc->isStuntMode = false;
  gc->player->setPosition(area.transform().position());
  frames(2);
  EXPECT_TRUE(gc->isStuntMode);
  EXPECT_TRUE(ask.activeSelf());
  EXPECT_FALSE(tri->Indicator->activeSelf());
  EXPECT_FALSE(tri->InCar);

  // Declined: the area goes for 3 s, stunt mode ends.
  EXPECT_TRUE(tap("HUD/StuntAsk/NoButton"));
  EXPECT_FALSE(ask.activeSelf());
  EXPECT_FALSE(gc->isStuntMode);
  EXPECT_FALSE(area.activeSelf());
  seconds(StuntManager::kAskAgainSeconds + 0.1);
  EXPECT_TRUE(area.activeSelf());

  // Accepted: the showroom opens and the area's marker goes; the car is chosen there.
  gc->player->setPosition({0, 0, 0});
  frames(2);
  gc->player->setPosition(area.transform().position());
  frames(2);
  ASSERT_TRUE(ask.activeSelf());
  EXPECT_TRUE(tap("HUD/StuntAsk/YesButton"));
  EXPECT_TRUE(find("StuntShowroom")->activeSelf());
  EXPECT_TRUE(find("HUD/StuntShowroom")->activeSelf());
  EXPECT_FALSE(area.getComponent<missions::MinimapMarker>()->isActive);
  EXPECT_TRUE(tap("HUD/StuntShowroom/SelectButton"));
  frames(1);  // the showroom hands its car over on the next frame
  EXPECT_FALSE(find("StuntShowroom")->activeSelf());
  GameObject* car = traffic::SelectionManager::StuntPlayer(*rt).get();
  ASSERT_TRUE(car);
  frames(2);
  expectOver(car->transform().position(), m->SpawnPoint->position());
  auto* health = car->getComponent<CarHealth>();
  EXPECT_EQ(health->CrashedTime, 1);  // the showroom's own return counts
  EXPECT_EQ(health->GoBAck.get(), m->GoBack.get());

  // The death dialog's revive leaves stunt mode: the area back, the showroom gone.
  area.setActive(false);
  find("StuntShowroom")->setActive(true);
  find("HUD/DeadDialog")->getComponent<missions::MDeadDialog>()->OnRewardedAdCompleted();
  EXPECT_FALSE(gc->isStuntMode);
  EXPECT_TRUE(area.activeSelf());
  EXPECT_FALSE(find("StuntShowroom")->activeSelf());
  EXPECT_TRUE(gc->map->activeSelf());
}

// The showroom shows the stunt-car pool's cars in turn (NextButton, round the pool) and
// SelectButton puts the one on show on the course start, with the courses' respawn point and
// the back button; the stunt manager then drives that car: a win parks it at the cutscene point.
TEST_F(StuntTest, TheShowroomCyclesThePoolAndTheChosenCarDrivesTheCourse) {
  const int pool = 3;  // traffic.playerVehicles.stuntCars in assets/openworld.json
  for (int nexts : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(nexts);
    rt->settings().deleteAll();
    open();
    gc->player->setPosition(find("StuntModeArea")->transform().position());
    frames(2);
    ASSERT_TRUE(tap("HUD/StuntAsk/YesButton"));
    auto* show = traffic::SelectionManager::instance(*rt);
    ASSERT_TRUE(show);
    GameObject& stand = *find("StuntShowroom/CarStand");
    for (int i = 0; i <= nexts; ++i) {
      if (i > 0) {
        ASSERT_TRUE(tap("HUD/StuntShowroom/NextButton"));
      }
      GameObject* shown = show->CarForBuy.get();
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->name(), fmt::format("StuntCar{}", i % pool));
      EXPECT_TRUE(shown->activeSelf());
      EXPECT_EQ(shown->transform().position(), stand.transform().position());
      EXPECT_EQ(static_cast<int>(gc->stuntcarpool->children().size()), pool - 1);
    }
    GameObject& car = *show->CarForBuy;
    ASSERT_TRUE(tap("HUD/StuntShowroom/SelectButton"));
    frames(2);
    ASSERT_EQ(traffic::SelectionManager::StuntPlayer(*rt).get(), &car);
    for (const char* closed : {"StuntShowroom", "HUD/StuntShowroom"})
      EXPECT_FALSE(find(closed)->activeSelf()) << closed;
    EXPECT_FALSE(m->BrainCam->activeSelf());
    EXPECT_FALSE(m->Fortimeline->activeSelf());
    expectOver(car.transform().position(), m->SpawnPoint->position());
    frames(1);  // put down at rest by the showroom's return, then parked until someone gets in
    EXPECT_TRUE(car.getComponent<Rigidbody>()->isKinematic());
    auto* health = car.getComponent<CarHealth>();
    EXPECT_EQ(health->spawnPoint.get(), m->RespawnPoint.get());
    EXPECT_EQ(health->GoBAck.get(), m->GoBack.get());
    // The back button given in the showroom sends this car back (it started long before).
    const float returns = health->CrashedTime;
    car.transform().setPosition({170, 0.5f, 170});
    m->GoBack->gameObject().setActive(true);
    ASSERT_TRUE(tap("HUD/StuntGoBack"));
    frames(2);
    EXPECT_EQ(health->CrashedTime, returns + 1);
    expectOver(car.transform().position(), m->SpawnPoint->position());
    // The course's finish wins with this car: it waits at the cutscene point.
    driveInto(car, "finish");
    seconds(CarHealth::kFinishDelaySeconds + 0.1);
    EXPECT_EQ(stored("SelectedStuntLevel"), 1);
    EXPECT_EQ(car.transform().position(), m->CutscenePoint->position());
  }
}

// The alternative course entry: the selected car driving in is put on its point, damage off.
TEST_F(StuntTest, TheAlternativeTriggerTakesTheSelectedCarOntoItsPoint) {
  open();
  GameObject& car = takeCar();
  auto* health = car.getComponent<CarHealth>();
  GameObject& entry = rt->activeScene()->createObject("StuntEntry");
  entry.transform().setPosition({100, 0, 100});
  auto& box = entry.addComponent<BoxCollider>();
  box.setSize({4, 4, 4});
  box.setTrigger(true);
  GameObject& point = rt->activeScene()->createObject("EntryPoint");
  point.transform().setPositionAndRotation({110, 0.6f, 100}, euler(0, 180, 0));
  auto& trigger = entry.addComponent<stunts::StuntModeTrigger>();
  trigger.Spawnpoint = &point.transform();
  trigger.GoBack = m->GoBack;
  frames(1);
  const float returns = health->CrashedTime;
  for (const char* tag : {"PLAYER", "CarTrigger"}) {
    SCOPED_TRACE(tag);
    GameObject& probe = rt->activeScene()->createObject(std::string("Probe") + tag);
    probe.setTag(tag);
    probe.addComponent<BoxCollider>().setSize({1, 1, 1});
    probe.addComponent<Rigidbody>().setKinematic(true);
    probe.transform().setPosition({100, 1, 100});
    frames(3);
    const bool car = std::string(tag) == "CarTrigger";
    EXPECT_EQ(health->spawnPoint.get() == &point.transform(), car);
    EXPECT_EQ(health->TakeDamage, !car);
    EXPECT_EQ(health->CrashedTime, car ? returns + 1 : returns);
    rt->destroy(probe);
  }
  expectOver(car.transform().position(), point.transform().position());
}

// Which course comes first, by what the settings hold: outside the ladder is its first course.
TEST_F(StuntTest, TheStoredLevelPicksTheCourseAndFinishingMovesTheLadderOnOnce) {
  const int levels = 3;  // assets/openworld.json
  // nullopt: a first visit, no key.
  for (const auto& [storedLevel, first] : std::vector<std::pair<std::optional<int>, int>>{
           {std::nullopt, 0}, {-5, 0}, {1, 1}, {2, 2}, {3, 0}, {99, 0}}) {
    SCOPED_TRACE(storedLevel.value_or(-1000));
    rt->settings().deleteAll();
    if (storedLevel) rt->settings().setInt("SelectedStuntLevel", *storedLevel);
    open();
    ASSERT_EQ(static_cast<int>(m->Levels.size()), levels);
    for (int i = 0; i < levels; ++i) EXPECT_EQ(levelOn(i), i == first) << i;
    EXPECT_EQ(m->currentLevel(), first);
  }

  rt->settings().deleteAll();
  open();
  GameObject& car = takeCar();
  for (int n = 0; n < levels + 1; ++n) {
    SCOPED_TRACE(n);
    const int level = n % levels;
    EXPECT_TRUE(levelOn(level));
    driveInto(car, "SavePoint");
    EXPECT_EQ(car.getComponent<CarHealth>()->spawnPoint->position().x,
              car.transform().position().x);
    driveInto(car, "finish");
    seconds(CarHealth::kFinishDelaySeconds + 0.1);
    // Won: every course off, the car at rest at the cutscene point, the map back.
    EXPECT_EQ(stored("SelectedStuntLevel"), (level + 1) % levels);
    for (int i = 0; i < levels; ++i) EXPECT_FALSE(levelOn(i));
    EXPECT_TRUE(m->LevelWinCutscene->activeSelf());
    EXPECT_TRUE(car.getComponent<Rigidbody>()->isKinematic());
    EXPECT_EQ(car.transform().position(), m->CutscenePoint->position());
    EXPECT_TRUE(gc->map->activeSelf());
    m->LevelWin();  // a second finish before the next course counts nothing
    EXPECT_EQ(stored("SelectedStuntLevel"), (level + 1) % levels);
    // The cutscene hands over to the next course, its start resetting the respawn point.
    seconds(3.1);
    EXPECT_FALSE(m->LevelWinCutscene->activeSelf());
    EXPECT_TRUE(levelOn((level + 1) % levels));
    EXPECT_FALSE(car.getComponent<Rigidbody>()->isKinematic());
    expectOver(car.transform().position(), m->SpawnPoint->position());
    EXPECT_EQ(car.getComponent<CarHealth>()->spawnPoint->position(), m->SpawnPoint->position());
  }
  EXPECT_EQ(find("StuntManager/StarOnCheckPoint")->getComponent<stunts::StuntEffect>()->plays,
            levels + 1);
}

// The rewarded continues pay their own requester only, once per request.
TEST_F(StuntTest, TheRewardedContinuesPayOnlyTheirOwnRequestOnce) {
  open();
  auto& ads = rt->activeScene()->createObject("FakeAds").addComponent<FakeAds>();
  GameObject& car = takeCar();
  auto* health = car.getComponent<CarHealth>();
  // Two more returns: the second shows the advert panel and pauses the game.
  health->GobackBtn();
  frames(2);
  health->GobackBtn();
  frames(1);
  GameObject& watch = *m->WatchVidePanel;
  ASSERT_TRUE(watch.activeSelf());
  EXPECT_EQ(rt->timeScale(), 0);
  car.transform().setPosition({170, 0.5f, 170});
  // A video somebody else asked for pays nothing here.
  ads.ShowRewardedAdFor(*rt, &ads);
  FakeAds::complete(*rt);
  EXPECT_TRUE(watch.activeSelf());
  EXPECT_TRUE(tap("HUD/StuntWatch/WatchButton"));
  EXPECT_EQ(ads.requests, 2);
  FakeAds::complete(*rt);
  EXPECT_FALSE(watch.activeSelf());
  EXPECT_EQ(rt->timeScale(), 1);
  expectOver(car.transform().position(), health->spawnPoint->position());

  // The fail panel's continue: only after its own request, once.
  m->LevelFail();
  ASSERT_TRUE(m->LevelFailPanel->activeSelf());
  gc->map->setActive(false);
  FakeAds::complete(*rt);  // nobody's video: the manager had not asked
  EXPECT_TRUE(m->LevelFailPanel->activeSelf());
  EXPECT_TRUE(tap("HUD/StuntFail/ContinueButton"));
  FakeAds::complete(*rt);
  EXPECT_FALSE(m->LevelFailPanel->activeSelf());
  EXPECT_TRUE(gc->map->activeSelf());
  m->LevelFailPanel->setActive(true);
  FakeAds::complete(*rt);
  EXPECT_TRUE(m->LevelFailPanel->activeSelf());
}

TEST_F(StuntTest, TheBackButtonThePauseAndTheRestart) {
  open();
  takeCar();
  // 10 s after ForEnableGobackBtn the back button goes, if the car was sent back meanwhile.
  m->GoBack->gameObject().setActive(true);
  m->GoBackisClicked = false;
  m->ForEnableGobackBtn();
  seconds(StuntManager::kGoBackButtonSeconds + 0.1);
  EXPECT_TRUE(m->GoBack->gameObject().activeSelf());  // not clicked: nothing
  m->GoBackisClicked = true;
  m->ForEnableGobackBtn();
  seconds(StuntManager::kGoBackButtonSeconds - 0.5);
  EXPECT_TRUE(m->GoBack->gameObject().activeSelf());
  seconds(0.6);
  EXPECT_FALSE(m->GoBack->gameObject().activeSelf());
  EXPECT_FALSE(m->GoBackisClicked);

  m->Pause();
  EXPECT_EQ(rt->timeScale(), 0);
  EXPECT_TRUE(m->PausePanel->activeSelf());
  EXPECT_TRUE(tap("HUD/StuntPause/ResumeButton"));
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_FALSE(m->PausePanel->activeSelf());

  // Home goes through the loading screen, at normal speed.
  auto& loader = rt->activeScene()->createObject("FakeLoader").addComponent<FakeLoader>();
  m->Pause();
  EXPECT_TRUE(tap("HUD/StuntPause/HomeButton"));
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(loader.loads, std::vector<std::string>{"NewNewMenu"});
  rt->destroy(loader.gameObject());
  frames(1);

  // The stand-alone scene exists to be restarted into.
  m->Pause();
  EXPECT_TRUE(tap("HUD/StuntPause/RestartButton"));
  EXPECT_EQ(rt->timeScale(), 1);
  rt->step(kFrame);
  EXPECT_TRUE(LevelManager::instance(*rt));
  EXPECT_FALSE(StuntManager::instance(*rt));
}

// The stand-alone scene: its seven-course ladder, its menu and its title sequence.
class StuntModeSceneTest : public GameTest {
 protected:
  LevelManager& open() {
    rt->loadScene("StuntMode");
    rt->step(kFrame);
    auto* l = LevelManager::instance(*rt);
    if (!l) throw std::runtime_error("no level manager");
    return *l;
  }
  int stored(const char* key) { return rt->settings().getInt(key); }
};

TEST_F(StuntModeSceneTest, TheLadderWrapsAfterItsSeventhCourse) {
  for (const auto& [storedLevel, first] :
       std::vector<std::pair<int, int>>{{0, 0}, {3, 3}, {6, 6}, {7, 0}, {-2, 0}}) {
    SCOPED_TRACE(storedLevel);
    rt->settings().setInt("Selected Level", storedLevel);
    LevelManager& l = open();
    ASSERT_EQ(l.Levels.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(l.Levels[i]->activeSelf(), i == first) << i;
  }
  rt->settings().setInt("Selected Level", 6);
  LevelManager& l = open();
  l.LevelWin();
  l.LevelWin();  // once per course
  EXPECT_EQ(stored("Selected Level"), 7);
  EXPECT_TRUE(l.LevelWinPanel->activeSelf());
  l.Next();
  EXPECT_EQ(stored("Selected Level"), 0);
  EXPECT_FALSE(l.LevelWinPanel->activeSelf());
  EXPECT_TRUE(l.Levels[0]->activeSelf());
  EXPECT_FALSE(l.Levels[6]->activeSelf());
}

TEST_F(StuntModeSceneTest, TheMenuChoosesACarThatDrivesACourseToItsFinish) {
  rt->settings().setInt("Selected Level", 2);
  LevelManager& l = open();
  auto* menu = find("StuntMainMenu")->getComponent<stunts::StuntMainMenu>();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(
      rt->find("Canvas/MainMenu/MainMenuTrans/StartButton")->getComponent<Button>()->click());
  EXPECT_TRUE(menu->SelctionMenu->activeSelf());
  EXPECT_FALSE(menu->MainMenuTrans->activeSelf());
  EXPECT_EQ(stored("SelectedStuntCar"), 0);
  menu->Left();
  EXPECT_EQ(stored("SelectedStuntCar"), 1);
  EXPECT_TRUE(menu->Cam2->activeSelf());
  EXPECT_FALSE(menu->LeftBtb->activeSelf());
  menu->Right();
  EXPECT_EQ(stored("SelectedStuntCar"), 0);
  EXPECT_FALSE(menu->Cam2->activeSelf());
  menu->Left();
  menu->Play();
  GameObject& car = *menu->cars[1];
  EXPECT_EQ(l.car.get(), &car);
  EXPECT_FALSE(menu->cars[0]->activeSelf());
  Transform* start = l.Levels[2]->transform().find("Start");
  expectOver(car.transform().position(), start->position());
  // Full throttle down the course: its finish wins it 2 s after the line.
  rt->system<VehicleSystem>().playerControls().throttle = 1;
  for (int f = 0; f < 60 * 30 && !l.LevelWinPanel->activeSelf(); ++f) frames(1);
  EXPECT_TRUE(l.LevelWinPanel->activeSelf());
  EXPECT_EQ(stored("Selected Level"), 3);
  rt->system<VehicleSystem>().playerControls().throttle = 0;
  EXPECT_TRUE(rt->find("Canvas/LevelWinPanel/NextButton")->getComponent<Button>()->click());
  EXPECT_TRUE(l.Levels[3]->activeSelf());
  expectOver(car.transform().position(), l.Levels[3]->transform().find("Start")->position());
}

TEST_F(StuntModeSceneTest, TheTitleSequenceRestartsAndTheCutsceneHidesTheCar) {
  open();
  auto* title = find("TitleSequence")->getComponent<stunts::StuntMenuTrans>();
  EXPECT_TRUE(title->Timeline->activeSelf());
  seconds(stunts::StuntMenuTrans::kLoopSeconds * 2 + 0.1);
  EXPECT_EQ(title->loops, 2);
  EXPECT_TRUE(title->Timeline->activeSelf());
  GameObject& cutscene = *find("CarCutscene");
  auto* t = cutscene.getComponent<stunts::ForTimelineStunt>();
  cutscene.setActive(true);
  EXPECT_FALSE(t->Car->activeSelf());
  EXPECT_EQ(t->Carcan->getComponent<CanvasGroup>()->alpha(), 0);
  EXPECT_TRUE(t->Carcan->getComponent<CanvasGroup>()->interactable);
  cutscene.setActive(false);
  EXPECT_TRUE(t->Car->activeSelf());
  EXPECT_EQ(t->Carcan->getComponent<CanvasGroup>()->alpha(), 1);
}

TEST(StuntsConfigFile, BadValuesNameTheFileTheKeyAndTheReason) {
  const struct {
    const char* stunts;
    const char* message;  // after "<file>:2: "
  } cases[] = {
      {R"({"level": []})", "stunts.level: unknown key"},
      {R"({"levels": [{"zones": [{"tag": "Ramp"}, {"tag": "finish"}]}]})",
       "stunts.levels[0].zones[0].tag: 'Ramp' is not one of Crash, SavePoint, SloMo, finish, "
       "BreakAble"},
      {R"({"levels": [{"zones": [{"tag": "SavePoint"}]}]})",
       "stunts.levels[0].zones: a course needs a finish zone, or it can never be won"},
      {R"({"levels": [{"zones": [{"tag": "finish", "size": [0, 1, 1]}]}]})",
       "stunts.levels[0].zones[0].size: every side must be above 0 m"},
      {R"({"standAlone": {"levels": [{"zones": [{"tag": "finish"}]}]}})",
       "stunts.standAlone.levels: 1 courses; the stand-alone ladder has 7"},
  };
  const std::string path = std::string(CITYWIDE_BINARY_DIR) + "/stunts_test_config.json";
  for (const auto& [stunts, message] : cases) {
    std::ofstream(path) << "{\n  \"stunts\": " << stunts << "\n}\n";
    scenes::GameAssets out;
    std::string error;
    EXPECT_FALSE(scenes::loadAssets(CITYWIDE_ASSETS_DIR, out, error, path)) << stunts;
    EXPECT_EQ(error, path + ":2: " + message) << stunts;
  }
}

}  // namespace
}  // namespace citywide::testing
