/*
 * Opens the death, out-of-time, pause and mission-passed dialogs in the loaded open world, presses
 * their buttons and checks the clock, the sound, the events raised and the scenes asked for. Small
 * fakes for advertising, loading and stunt mode register themselves through core::Link when they
 * wake, and the dialogs reach them there. Two clocks matter: seconds() keeps stepping real time,
 * while rt->time() stands still once a dialog sets the time scale to 0. The last two tests use a
 * bare runtime instead, without that scene or its fakes.
 */
#include "missions/result_dialogs.hpp"

#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "core/audio_manager.hpp"
#include "core/links.hpp"
#include "core/mission_timer.hpp"
#include "platform/character/character.hpp"
#include "platform/media/camera.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using core::MGameManager;
using missions::MDeadDialog;
using missions::MMissionPassed;
using missions::MOutOfTimeDialog;
using missions::MPauseDialog;

// Stands in for the advertising manager: counts requests; the test says when a rewarded video
// has been watched to the end.
class FakeAds : public Component, public core::RewardedAds, public core::GameplayInterstitials {
 public:
  int requests = 0, interstitials = 0;
  void ShowRewardedAd() override { ++requests; }
  void ShowGamePlayInterstitial() override { ++interstitials; }
  // A test calls this in place of a finished video. It raises the event for the whole runtime, so
  // whichever dialog is listening hears it, whether or not it asked.
  static void complete(Runtime& rt) { RewardedAdDoneEvent(rt).raise(); }

 protected:
  void awake() override {
    core::Link<core::RewardedAds>::set(*this);
    core::Link<core::GameplayInterstitials>::set(*this);
  }
  // Clearing the links lets a test destroy the fake and then play without an advertising manager.
  void onDestroy() override {
    core::Link<core::RewardedAds>::clear(*this);
    core::Link<core::GameplayInterstitials>::clear(*this);
  }
};

// Stands in for the loading screen: records what it was asked to load and loads nothing.
class FakeLoader : public Component, public core::SceneLoader {
 public:
  std::vector<std::string> loads;
  // Nothing is loaded, so the scene and its dialogs outlive a restart or home press and can still
  // be checked.
  void LoadScene(const std::string& name) override { loads.push_back(name); }

 protected:
  void awake() override { core::Link<core::SceneLoader>::set(*this); }
  void onDestroy() override { core::Link<core::SceneLoader>::clear(*this); }
};

class FakeStunt : public Component, public core::StuntModeObjects {
 public:
  Handle<GameObject> trigger, selection, indicator;
  GameObject* stuntModeTrigger() const override { return trigger.get(); }
  GameObject* SelctionScene() const override { return selection.get(); }
  GameObject* Indicator() const override { return indicator.get(); }

 protected:
  void awake() override { core::Link<core::StuntModeObjects>::set(*this); }
  void onDestroy() override { core::Link<core::StuntModeObjects>::clear(*this); }
};

class FakeReview : public Component, public core::InAppReviewPrompt {
 public:
  int enables = 0;

 protected:
  void onEnable() override { ++enables; }
};

// Counts the raises of a static event while it lives.
struct Raises {
  explicit Raises(Event<>& e) : event(e), id(e.subscribe([this] { ++n; })) {}
  ~Raises() { event.unsubscribe(id); }
  // The subscribed lambda holds this, so the object must stay in place until the destructor
  // unsubscribes it; a copy would leave the count in the original and unsubscribe the same id
  // twice.
  Raises(const Raises&) = delete;
  Raises& operator=(const Raises&) = delete;
  Event<>& event;
  Subscription id;
  int n = 0;
};

// The open world with its result dialogs, pressed through their buttons as a player would.
class ResultDialogsTest : public GameTest {
 protected:
  ResultDialogsTest() {
    // Done before loading, so it drops only listeners from earlier and none that the scene's own
    // objects add as they load.
    core::RewardedAds::RewardedAdDoneEvent(*rt).clear();
    gc = &load("OpenWorld");
    GameObject& hud = *find("HUD");
    // A scene that already holds the pause dialog is taken to hold all four, and they are looked
    // up; otherwise they are built here. Either way the tests use the same dialogs struct.
    if (GameObject* pause = find("HUD/PauseDialog")) {
      dialogs = {gc->deadDialog->getComponent<MDeadDialog>(),
                 gc->outOfTimeDialog->getComponent<MOutOfTimeDialog>(),
                 pause->getComponent<MPauseDialog>(),
                 find("HUD/MissionPassed")->getComponent<MMissionPassed>()};
    } else {
      dialogs = missions::buildResultDialogs(hud, *gc);
    }
    // All three fakes share one object, so destroying the object of one takes the others with it,
    // and the ads, loader and stunt pointers must not be used after that.
    GameObject& fakes = rt->activeScene()->createObject("Fakes");
    ads = &fakes.addComponent<FakeAds>();
    loader = &fakes.addComponent<FakeLoader>();
    stunt = &fakes.addComponent<FakeStunt>();
    stunt->trigger = &rt->activeScene()->createObject("StuntModeTrigger");
    stunt->selection = &rt->activeScene()->createObject("SelectionScene");
    stunt->indicator = &rt->activeScene()->createObject("StuntIndicator");
  }

  // False when there is no object at the path or the button refuses the click; an object that is
  // found must have a Button.
  bool click(const std::string& path) {
    GameObject* o = find(path);
    return o && o->getComponent<Button>()->click();
  }
  Health& health() { return *gc->player->gameObject().getComponent<Health>(); }
  void setCounters() {
    MGameManager& m = MGameManager::Instance(*rt);
    m.GangsterKilledCount = 3;
    m.TotalGangsterToKill = 5;
    m.stuntCapturePointCount = 2;
    m.totalPointsToCapture = 4;
    m.MissionType = "MOfficersDealer";
    m.reward = 1500;
  }

  MGameController* gc = nullptr;
  missions::ResultDialogs dialogs;
  FakeAds* ads = nullptr;
  FakeLoader* loader = nullptr;
  FakeStunt* stunt = nullptr;
};

TEST_F(ResultDialogsTest, DeathStopsTheGameUntilResumedAndTheDialogHidesInRealTime) {
  health().instantKill();
  ASSERT_TRUE(gc->deadDialog->activeSelf());
  EXPECT_EQ(rt->timeScale(), 0);
  EXPECT_EQ(AudioListener::volume(*rt), 0);
  const double stoppedAt = rt->time();
  seconds(2);
  EXPECT_EQ(rt->time(), stoppedAt);
  EXPECT_TRUE(gc->deadDialog->activeSelf());

  dialogs.dead->ResumeGame();
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(AudioListener::volume(*rt), 1);
  // Time and sound return at once, but the dialog itself goes half a second later: still there at
  // 0.45 s, gone at 0.55 s.
  seconds(0.45);
  EXPECT_TRUE(gc->deadDialog->activeSelf());
  seconds(0.1);
  EXPECT_FALSE(gc->deadDialog->activeSelf());
}

TEST_F(ResultDialogsTest, RewardedReviveRestoresTheOpenWorldAndRespawnsASecondLater) {
  const Vec3 spawn = gc->playerSpawnPoint->position();
  // Everything the revive should restore is first put in the opposite state: the player 30 units
  // away, the buttons and stunt objects off, stunt mode on.
  gc->player->setPosition(spawn + Vec3(30, 0, 0));
  gc->map->setActive(false);
  gc->cheatbtn->setActive(false);
  gc->powerupbtn->setActive(false);
  gc->isStuntMode = true;
  stunt->trigger->setActive(false);
  stunt->indicator->setActive(false);
  health().instantKill();
  gc->OnPlayerDeath();

  // Asking is not getting: the dialog stays until the video has been watched.
  EXPECT_TRUE(click("HUD/DeadDialog/RefillHealthButton"));
  EXPECT_EQ(ads->requests, 1);
  seconds(1);
  EXPECT_TRUE(health().isDead());
  EXPECT_TRUE(gc->deadDialog->activeSelf());

  // Health, map, buttons and stunt mode are put right as the event is raised; moving the player
  // and restarting the clock follow a second later.
  FakeAds::complete(*rt);
  EXPECT_FALSE(health().isDead());
  EXPECT_EQ(health().currentHealth(), health().maxHealth);
  EXPECT_TRUE(gc->map->activeSelf() && gc->cheatbtn->activeSelf() && gc->powerupbtn->activeSelf());
  EXPECT_FALSE(gc->isStuntMode);
  EXPECT_TRUE(stunt->trigger->activeSelf());
  EXPECT_FALSE(stunt->selection->activeSelf());
  EXPECT_FALSE(MGameController::isPlayerdied(*rt));  // the police may come again

  // The game is still stopped, so the respawn waits in real time.
  seconds(0.95);
  // At 0.95 s he is still about 30 units away, at 1.05 s back at the spawn point with time and
  // sound running.
  EXPECT_GT(glm::distance(gc->player->position(), spawn), 29.0f);
  EXPECT_FALSE(stunt->indicator->activeSelf());
  EXPECT_EQ(rt->timeScale(), 0);
  seconds(0.1);
  EXPECT_LT(glm::distance(gc->player->position(), spawn), 0.01f);
  EXPECT_TRUE(stunt->indicator->activeSelf());
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(AudioListener::volume(*rt), 1);
  seconds(0.55);
  EXPECT_FALSE(gc->deadDialog->activeSelf());

  // A hidden dialog no longer hears rewards meant for other screens.
  gc->player->setPosition(spawn + Vec3(30, 0, 0));
  FakeAds::complete(*rt);
  // Longer than the one-second respawn delay, so a reward wrongly heard would have moved him by
  // now.
  seconds(1.5);
  EXPECT_GT(glm::distance(gc->player->position(), spawn), 29.0f);
}

TEST_F(ResultDialogsTest, WithoutAnAdvertisingManagerTheRewardedButtonsDoNothing) {
  rt->destroy(ads->gameObject());
  // A frame lets the destroy take effect, which clears the links before a button is pressed.
  frames(1);
  health().instantKill();
  EXPECT_TRUE(click("HUD/DeadDialog/RefillHealthButton"));
  gc->MissionFailed();
  EXPECT_TRUE(click("HUD/OutOfTimeDialog/GetMoreTimeButton"));
  seconds(2);
  EXPECT_TRUE(gc->deadDialog->activeSelf());
  EXPECT_TRUE(gc->outOfTimeDialog->activeSelf());
  EXPECT_TRUE(health().isDead());
}

TEST_F(ResultDialogsTest, OutOfTimeFadesInThenStopsTheGameAndThreeMoreMinutesRestartTheClock) {
  gc->SetTime(0, 2);
  // Two seconds of countdown are left; the limit of 300 frames ends the loop if the dialog fails
  // to open, and the ASSERT then reports it.
  for (int i = 0; i < 300 && !gc->outOfTimeDialog->activeSelf(); ++i) frames(1);
  ASSERT_TRUE(gc->outOfTimeDialog->activeSelf());  // the countdown ran out into the dialog
  EXPECT_FALSE(gc->timer->gameObject().activeSelf());
  seconds(1.05);
  EXPECT_FLOAT_EQ(dialogs.outOfTime->cGroup->alpha(), 1);
  EXPECT_EQ(rt->timeScale(), 1);
  // The stop comes between 1.05 s and 1.15 s after opening, once the fade has finished.
  seconds(0.1);
  EXPECT_EQ(rt->timeScale(), 0);
  EXPECT_EQ(AudioListener::volume(*rt), 0);

  EXPECT_TRUE(click("HUD/OutOfTimeDialog/GetMoreTimeButton"));
  EXPECT_EQ(ads->requests, 1);
  FakeAds::complete(*rt);
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(AudioListener::volume(*rt), 1);
  EXPECT_TRUE(gc->timer->gameObject().activeSelf());
  frames(1);
  // 3:00 whatever the mission started with; the minute being counted shows as 02:59.
  EXPECT_EQ(gc->timer->mission_time_text->text(), "02:59");
  // The fade-out is finished at about one second, yet the object stays active for roughly another
  // tenth.
  seconds(1.0);
  EXPECT_TRUE(gc->outOfTimeDialog->activeSelf());
  EXPECT_FLOAT_EQ(dialogs.outOfTime->cGroup->alpha(), 0);
  seconds(0.15);
  EXPECT_FALSE(gc->outOfTimeDialog->activeSelf());
}

// Leaving the dialog before its fade-in has finished must not stop the game afterwards with
// nothing left on screen to resume it.
TEST_F(ResultDialogsTest, LeavingTheOutOfTimeDialogBeforeItsPauseCancelsThePause) {
  for (const char* button : {"GetMoreTimeButton", "CloseButton"}) {
    SCOPED_TRACE(button);
    gc->MissionFailed();
    seconds(0.5);
    EXPECT_TRUE(click(std::string("HUD/OutOfTimeDialog/") + button));
    if (std::string(button) == "GetMoreTimeButton") FakeAds::complete(*rt);
    // Runs past both the pause due about 1.1 s after opening and the hide, so a pause not
    // cancelled would show as a time scale of 0.
    seconds(2);
    EXPECT_FALSE(gc->outOfTimeDialog->activeSelf());
    EXPECT_EQ(rt->timeScale(), 1);
    EXPECT_EQ(AudioListener::volume(*rt), 1);
  }
}

TEST_F(ResultDialogsTest, PauseStopsTheGameFadesInInRealTimeAndResumesAtOnce) {
  ASSERT_TRUE(click("HUD/PlayerControls/PauseButton"));
  GameObject& pause = dialogs.pause->gameObject();
  ASSERT_TRUE(pause.activeSelf());
  EXPECT_EQ(rt->timeScale(), 0);
  EXPECT_EQ(AudioListener::volume(*rt), 1);  // only PauseGame silences
  EXPECT_EQ(ads->interstitials, 1);
  // The time scale is 0 here, so a fade counted in game time would stay at its start.
  seconds(1.05);
  EXPECT_FLOAT_EQ(dialogs.pause->cGroup->alpha(), 1);
  dialogs.pause->PauseGame();
  EXPECT_EQ(AudioListener::volume(*rt), 0);

  EXPECT_TRUE(click("HUD/PauseDialog/ResumeButton"));
  EXPECT_FALSE(pause.activeSelf());
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(AudioListener::volume(*rt), 1);
}

// Close, restart and home of every dialog: which event is raised, which scene is loaded, and
// that the mission's counters are cleared while the reward stays.
TEST_F(ResultDialogsTest, CloseRestartAndHomeClearTheMissionAndRaiseOnlyTheirOwnEvent) {
  // The values index kPaths, so the two must keep the same order.
  enum Dialog { Dead, OutOfTime, Pause };
  enum Raised { None, DeadFailed, TimeFailed, PauseRestart };
  struct Case {
    Dialog dialog;
    const char* button;
    Raised raised;
    const char* scene;   // "" when nothing is loaded
    double hiddenAfter;  // real seconds; < 0 when the dialog is left to the scene load
  };
  const Case cases[] = {
      {Dead, "CloseButton", DeadFailed, "", 0.5},
      {Dead, "RestartButton", DeadFailed, "OpenWorld", 0.5},
      {Dead, "HomeButton", None, "NewNewMenu", -1},
      {OutOfTime, "CloseButton", TimeFailed, "", 1.1},
      {OutOfTime, "RestartButton", TimeFailed, "OpenWorld", 1.1},
      {OutOfTime, "HomeButton", None, "MainMenu", -1},
      {Pause, "CloseButton", PauseRestart, "", 1.1},
      {Pause, "RestartButton", PauseRestart, "OpenWorld", 1.1},  // the active scene's name
      {Pause, "HomeButton", None, "NewNewMenu", -1},
  };
  const char* kPaths[] = {"HUD/DeadDialog/", "HUD/OutOfTimeDialog/", "HUD/PauseDialog/"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kPaths[c.dialog]) + c.button);
    GameObject& dialog = c.dialog == Dead        ? *gc->deadDialog
                         : c.dialog == OutOfTime ? *gc->outOfTimeDialog
                                                 : dialogs.pause->gameObject();
    dialog.setActive(true);
    seconds(1.2);  // every dialog has stopped the game by now
    ASSERT_EQ(rt->timeScale(), 0);
    setCounters();
    loader->loads.clear();
    // New listeners for each case, gone at its end, so every count starts from 0. All three are
    // watched to show that the other dialogs' events stay silent.
    Raises dead(MDeadDialog::OnMissionFailed(*rt)), late(MOutOfTimeDialog::OnMissionFailed(*rt)),
        restart(MPauseDialog::OnMissionRestart(*rt));

    ASSERT_TRUE(click(kPaths[c.dialog] + std::string(c.button)));
    EXPECT_EQ(dead.n, c.raised == DeadFailed ? 1 : 0);
    EXPECT_EQ(late.n, c.raised == TimeFailed ? 1 : 0);
    EXPECT_EQ(restart.n, c.raised == PauseRestart ? 1 : 0);
    EXPECT_EQ(loader->loads,
              *c.scene ? std::vector<std::string>{c.scene} : std::vector<std::string>{});
    EXPECT_EQ(rt->timeScale(), 1);
    EXPECT_EQ(AudioListener::volume(*rt), 1);
    const MGameManager& m = MGameManager::Instance(*rt);
    EXPECT_EQ(m.GangsterKilledCount + m.TotalGangsterToKill + m.stuntCapturePointCount +
                  m.totalPointsToCapture,
              0);
    EXPECT_EQ(m.MissionType, "");
    EXPECT_EQ(m.reward, 1500);

    if (c.hiddenAfter >= 0) {
      // For 0.5 this checks the dialog at 0.45 s and again at 0.55 s after the click.
      seconds(c.hiddenAfter - 0.05);
      EXPECT_TRUE(dialog.activeSelf());
      seconds(0.1);
      EXPECT_FALSE(dialog.activeSelf());
    } else {
      // The fake loader leaves the scene standing, so the dialog is switched off by hand; a later
      // case needs it closed to open it afresh.
      dialog.setActive(false);
    }
    // An EXPECT that fails does not end the loop, so the clock is set running again whatever the
    // case did.
    rt->setTimeScale(1);
  }
}

TEST_F(ResultDialogsTest, RestartAfterDeathRespawnsThePlayerAndLetsThePoliceComeAgain) {
  const Vec3 spawn = gc->playerSpawnPoint->position();
  gc->player->setPosition(spawn + Vec3(0, 0, 40));
  health().instantKill();
  gc->OnPlayerDeath();
  // Restart respawns within the click itself, with no second of waiting as after a rewarded video.
  EXPECT_TRUE(click("HUD/DeadDialog/RestartButton"));
  EXPECT_FALSE(health().isDead());
  EXPECT_LT(glm::distance(gc->player->position(), spawn), 0.01f);
  EXPECT_FALSE(MGameController::isPlayerdied(*rt));
}

TEST_F(ResultDialogsTest, MissionPassedShowsTheRewardEndsTheMissionAndHidesAfterThreeSeconds) {
  MGameManager::Instance(*rt).reward = 2500;
  Raises passed(MMissionPassed::MissionPassedEvent(*rt));
  MMissionPassed& panel = *dialogs.missionPassed;
  GameObject& reward = panel.rewardText->gameObject();
  AudioSource& extra = *core::MAudioManager::Instance(*rt)->extraAudioSource;
  const size_t sounds = extra.history().size();

  panel.gameObject().setActive(true);
  EXPECT_EQ(panel.rewardText->text(), "$2500");
  EXPECT_EQ(passed.n, 1);
  ASSERT_EQ(extra.history().size(), sounds + 1);
  EXPECT_EQ(extra.history().back(), core::MAudioManager::Instance(*rt)->missionCompleteClip->name);
  // Half of the two-second tween: alpha from 0 to 1 stands at 0.5, and the scale from 1 to 1.5 at
  // 1.25.
  seconds(1.0);
  EXPECT_NEAR(panel.missionPassedText->alpha(), 0.5f, 0.02f);
  EXPECT_NEAR(reward.transform().localScale().x, 1.25f, 0.02f);
  seconds(1.05);
  EXPECT_FLOAT_EQ(panel.missionPassedText->alpha(), 1);
  EXPECT_FLOAT_EQ(reward.transform().localScale().y, 1.5f);
  seconds(0.9);
  EXPECT_TRUE(panel.gameObject().activeSelf());
  seconds(0.1);
  EXPECT_FALSE(panel.gameObject().activeSelf());
  EXPECT_EQ(panel.missionPassedText->alpha(), 0);
  EXPECT_EQ(reward.transform().localScale(), Vec3(1));

  // Hidden half way, the panel is back at rest and its tweens do not write it afterwards.
  panel.gameObject().setActive(true);
  seconds(1.0);
  panel.gameObject().setActive(false);
  // 2.5 s since this second opening, past the two seconds of the tweens, so one left running would
  // have written alpha 1 and scale 1.5.
  seconds(1.5);
  EXPECT_EQ(panel.missionPassedText->alpha(), 0);
  EXPECT_EQ(reward.transform().localScale(), Vec3(1));
  EXPECT_EQ(passed.n, 2);
}

TEST_F(ResultDialogsTest, ReviewPromptComesOnTheThirdPassAndEveryFifthAfter) {
  MMissionPassed& panel = *dialogs.missionPassed;
  FakeReview& review = panel.gameObject().addComponent<FakeReview>();
  // The panel must find it switched off, since only a change to enabled calls onEnable.
  review.setEnabled(false);
  std::vector<int> promptedOn;
  // Thirteen passes take in the third and two steps of five after it: 3, 8, 13.
  for (int pass = 1; pass <= 13; ++pass) {
    const int before = review.enables;
    panel.gameObject().setActive(true);
    if (review.enables > before) promptedOn.push_back(pass);
    panel.gameObject().setActive(false);
    // Hiding the panel turns the prompt off again, without which a later pass could not enable it
    // anew.
    EXPECT_FALSE(review.enabled());
  }
  EXPECT_EQ(promptedOn, (std::vector<int>{3, 8, 13}));
}

TEST_F(ResultDialogsTest, AMissingReviewPromptIsReportedOnce) {
  MMissionPassed& panel = *dialogs.missionPassed;
  // Eight passes reach the third and the eighth, both due for a prompt, so a report on each would
  // count two.
  for (int pass = 1; pass <= 8; ++pass) {
    panel.gameObject().setActive(true);
    panel.gameObject().setActive(false);
  }
  EXPECT_EQ(logs.countContaining("MMissionPassed.InAppReview is not set", log::Level::Error), 1);
}

// --- without the open world ---------------------------------------------------------------

class EndDialogTest : public RuntimeTest {};

TEST_F(EndDialogTest, ShowsTheEndPanelFiveGameSecondsAfterBeingEnabled) {
  GameObject& panel = make("EndPanel");
  panel.setActive(false);
  GameObject& holder = make("Holder");
  // The holder is off until endDialog is set, so the five seconds start when it is switched on
  // below.
  holder.setActive(false);
  auto& end = holder.addComponent<missions::EnableEndDialog>();
  end.endDialog = &panel;
  holder.setActive(true);
  seconds(4.9);
  EXPECT_FALSE(panel.activeSelf());
  seconds(0.15);
  EXPECT_TRUE(panel.activeSelf());

  // Without a panel the fault is reported, not a crash.
  GameObject& bare = make("Bare");
  bare.addComponent<missions::EnableEndDialog>();
  seconds(5.1);
  EXPECT_EQ(logs.countContaining("EnableEndDialog.endDialog is not set", log::Level::Error), 1);
}

TEST_F(EndDialogTest, WithoutALoadingScreenHomeLoadsTheSceneDirectly) {
  rt->registerScene("MainMenu", [](Scene&) {});
  GameObject& o = make("OutOfTime");
  o.addComponent<CanvasGroup>();
  auto& dialog = o.addComponent<MOutOfTimeDialog>();
  dialog.cGroup = o.getComponent<CanvasGroup>();
  // Long enough for the dialog's own pause, so the test also shows that going home undoes it.
  seconds(1.2);
  ASSERT_EQ(rt->timeScale(), 0);
  dialog.GoHome();
  frames(1);
  EXPECT_EQ(rt->activeScene()->name(), "MainMenu");
  EXPECT_EQ(rt->timeScale(), 1);
  EXPECT_EQ(AudioListener::volume(*rt), 1);
}

}  // namespace
}  // namespace citywide::testing
