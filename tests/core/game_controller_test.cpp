/*
 * Drives the central game controller through whole loaded scenes and checks what it does to the
 * player, police, cameras, dialogs and powers. A test loads a scene, calls the controller's
 * methods or sets its public fields, advances time, and reads back object activity, settings and
 * logged messages. Timed behaviour is checked just before and just after its deadline. Several
 * tests change the time scale, because the police window and the advert prompt follow scaled time
 * while a power's hold time follows real time.
 */
#include "core/game_controller.hpp"

#include "core/mission_timer.hpp"
#include "core/powers_handler.hpp"
#include "core/screen_indicator.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/camera.hpp"
#include "police/police_controller.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;

class GameControllerTest : public GameTest {};

TEST_F(GameControllerTest, OpenWorldCreatesTheChosenCharacterAndItsDoubleAtTheSpawnPoint) {
  MGameController& gc = load("OpenWorld");
  EXPECT_EQ(logs.count("Player name==FireManNew1(Clone)"), 1);
  ASSERT_TRUE(gc.p);
  EXPECT_EQ(gc.p->name(), "FireManNew1(Clone)");
  // The controller keeps the created object and its character component separately, and both must
  // refer to the same instance.
  EXPECT_EQ(&gc.player->gameObject(), gc.p.get());
  // On the spawn point, lifted onto the navigation mesh's surface by its agent.
  EXPECT_LT(distance(gc.player->position(), gc.playerSpawnPoint->position()), 0.01f);
  ASSERT_TRUE(gc.CarDrive);
  EXPECT_EQ(gc.CarDrive->name(), "FireManNew1CarDriver(Clone)");
  EXPECT_EQ(gc.abilityPlayerNo, 0);
  EXPECT_EQ(rt->settings().getInt("otp"), 1);
  EXPECT_TRUE(gc.Env->activeInHierarchy());
  EXPECT_TRUE(gc.christmasObject->activeInHierarchy());
  EXPECT_TRUE(gc.crossHair->gameObject().getComponent<CrosshairMonitor>()->enabled());
  EXPECT_FLOAT_EQ(gc.adTime, 45.0f);  // the advertising manager's interval
}

TEST_F(GameControllerTest, PowerDoubleIsChosenByTheCreatedCharactersName) {
  const std::pair<const char*, int> cases[] = {
      {"FireManNew1(Clone)", 0}, {"FireManNew2(Clone)", 1}, {"FireManNew3(Clone)", 2},
      {"FireManRed(Clone)", 3},  {"FireMan(Clone)", 4},     {"FireManGreen(Clone)", 5},
      {"FireManBlue(Clone)", 6}, {"Megan(Clone)", 6},       {"FireManNew2(Clone", 1}};
  // The last entry lacks its closing bracket and still maps to 1, so the lookup has to accept that
  // spelling too. Megan has no index of her own and shares 6 with FireManBlue.
  for (const auto& [name, index] : cases)
    EXPECT_EQ(MGameController::abilityIndexForName(name), index) << name;

  // The name has to be set before loading, because the character already exists when load returns.
  core::MGameManager::Instance(*rt).playerName = "Megan";
  MGameController& gc = load("OpenWorld");
  EXPECT_EQ(gc.p->name(), "Megan(Clone)");
  EXPECT_EQ(gc.abilityPlayerNo, 6);
}

TEST_F(GameControllerTest, OutsideTheOpenWorldOnlyTheCarDriverDoubleIsCreated) {
  MGameController& gc = load("Tutorial");
  EXPECT_FALSE(find("FireManNew1(Clone)"));
  EXPECT_TRUE(find("FireManNew1CarDriver(Clone)"));
  EXPECT_EQ(logs.countContaining("Player name==", log::Level::Info), 0);
  EXPECT_EQ(gc.player->gameObject().name(), "TutorialPlayer");  // configured in the scene
}

TEST_F(GameControllerTest, PoliceCallTimerTurnsKillsInTenSecondsIntoStars) {
  struct Case {
    int kills;
    int stars;  // 0: no chase
  };
  // The cases sit on the edges of the star bands: 3 and 5 kills both give one star, 6 gives two, 8
  // gives three, 10 and 12 both give four, and 13 gives five. Two kills are too few for a chase.
  for (const Case c : {Case{2, 0}, Case{3, 1}, Case{5, 1}, Case{6, 2}, Case{8, 3}, Case{10, 4},
                       Case{12, 4}, Case{13, 5}}) {
    SCOPED_TRACE(c.kills);
    // The scene is loaded again for each case because a chase leaves normalPeopleKilled at its
    // count, which would otherwise add to the next case.
    MGameController& gc = load("OpenWorld");
    // The message counts below are per case, so what loading and earlier cases logged is dropped
    // first.
    logs.clear();
    for (int i = 0; i < c.kills; ++i) gc.StartTimer();
    EXPECT_EQ(logs.count("-----poilce call 1"), c.kills);
    EXPECT_EQ(logs.count("---- yes police checking"), 1);  // later kills only count
    // All kills happen at the same moment, so 9.9 and 10.1 seconds bracket the ten second window
    // opened by the first one.
    seconds(9.9);
    EXPECT_TRUE(gc.isPoliceTimerRunning());
    seconds(0.2);
    EXPECT_FALSE(gc.isPoliceTimerRunning());
    auto* dispatch = gc.policeController->getComponent<police::MPoliceController>();
    if (c.stars == 0) {
      EXPECT_EQ(logs.count("----polce calling time out"), 1);
      // A window that ends without a chase forgets its kills, so the next window starts from zero.
      EXPECT_EQ(gc.normalPeopleKilled, 0);
      EXPECT_FALSE(gc.policeController->activeSelf());
    } else {
      EXPECT_EQ(logs.count("=--------police is called-----"), 1);
      EXPECT_EQ(dispatch->activeStar, c.stars);
      EXPECT_TRUE(gc.policeController->activeInHierarchy());
      EXPECT_EQ(gc.normalPeopleKilled, c.kills);  // only the chase's end clears it
    }
  }
}

TEST_F(GameControllerTest, PoliceWindowIsFrozenWhileTheGameIsPaused) {
  MGameController& gc = load("OpenWorld");
  for (int i = 0; i < 3; ++i) gc.StartTimer();
  rt->setTimeScale(0);
  // Thirty seconds would outlast the window three times over if it ran on real time. No scaled
  // time has been used up before the pause, so nearly the full ten seconds are still due after it.
  seconds(30);
  EXPECT_TRUE(gc.isPoliceTimerRunning());
  rt->setTimeScale(1);
  seconds(10.1);
  EXPECT_FALSE(gc.isPoliceTimerRunning());
}

TEST_F(GameControllerTest, SpawnerFollowsThePlayerAndTheAdvertPromptOpensOnItsStep) {
  MGameController& gc = load("OpenWorld");
  gc.adTime = 30;
  // The height of 3 differs from the spawner's on purpose: the spawner must take over x and z and
  // keep its own y.
  gc.player->setPosition({120, 3, -40});
  Transform& spawner = gc.trafficSpawner->transform();
  const float spawnerY = spawner.position().y;
  // Long enough for one spawner step to run after the player has moved.
  seconds(1.1);
  EXPECT_EQ(spawner.position(), Vec3(120, spawnerY, -40));

  seconds(28.5);  // 29.6 s since enabling
  EXPECT_FALSE(gc.adDialog->activeSelf());
  // The prompt waits for the spawner step after the interval, not the interval itself.
  seconds(1.5);
  EXPECT_TRUE(gc.adDialog->activeSelf());
  const double opened = gc.zeroTime();
  // The prompt opens later than the 30 second interval, but no more than about one spawner step
  // after it.
  EXPECT_GT(opened, 30.0);
  EXPECT_LT(opened, 31.2);

  // Paused by the prompt: scaled time stops, and with it the next check.
  rt->setTimeScale(0);
  // The dialog is closed by hand, so a check that still ran during the pause would open it again
  // within the 60 seconds.
  gc.adDialog->setActive(false);
  seconds(60);
  EXPECT_FALSE(gc.adDialog->activeSelf());
}

TEST_F(GameControllerTest, WithoutATrafficSpawnerTheAdvertPromptNeverOpens) {
  MGameController& gc = load("Tutorial");
  // An interval of one second is long past after ten, so only the absence of the spawner step can
  // keep the dialog closed.
  gc.adTime = 1;
  seconds(10);
  EXPECT_FALSE(gc.adDialog->activeSelf());
}

TEST_F(GameControllerTest, HidingThePlayerSwitchesOnlyTheCameraOfTheCurrentMode) {
  MGameController& gc = load("OpenWorld");
  gc.isPlayerInCar = true;
  // Setting the flag alone is not relied on to show the vehicle camera. It is switched on here so
  // that the later switch-off can be observed.
  gc.vehicleCamera->gameObject().setActive(true);
  gc.DisableOrEnablePlayer(false);
  EXPECT_FALSE(gc.vehicleCamera->gameObject().activeSelf());
  // The player camera must stay untouched in car mode, although the controls are hidden and the
  // dialog panel is shown as on foot.
  EXPECT_TRUE(gc.playerCamera->activeSelf());
  EXPECT_FALSE(gc.playerControls->activeSelf());
  EXPECT_TRUE(gc.dialogPanel->activeSelf());

  gc.isPlayerInCar = false;
  // The same call on foot now reaches the player camera, and the call with true undoes all three
  // switches.
  gc.DisableOrEnablePlayer(false);
  EXPECT_FALSE(gc.playerCamera->activeSelf());
  gc.DisableOrEnablePlayer(true);
  EXPECT_TRUE(gc.playerCamera->activeSelf());
  EXPECT_TRUE(gc.playerControls->activeSelf());
  EXPECT_FALSE(gc.dialogPanel->activeSelf());
}

TEST_F(GameControllerTest, DeathRespawnAndPoliceSwitches) {
  MGameController& gc = load("OpenWorld");
  int deaths = 0, on = 0, off = 0;
  gc.onPlayerDeathEvents.subscribe([&] { ++deaths; });
  // The police events are reached through the class and the runtime, while the death event belongs
  // to this controller instance.
  MGameController::onPoliceActivate(*rt).subscribe([&] { ++on; });
  MGameController::onPoliceDActivate(*rt).subscribe([&] { ++off; });

  auto* health = gc.player->gameObject().getComponent<Health>();
  // Moved away from the spawn point so that the return made by Respawn is visible.
  gc.player->setPosition({50, 0, 50});
  gc.gameObject().setActive(false);  // enabled twice: still one death handler
  gc.gameObject().setActive(true);
  health->instantKill();  // the character's "OnDeath" event
  EXPECT_EQ(logs.count("Dying"), 1);
  EXPECT_TRUE(gc.deadDialog->activeSelf());

  gc.OnPlayerDeath();
  // The counter is read after both the kill and the explicit call, so together they may raise the
  // event just once.
  EXPECT_EQ(deaths, 1);
  EXPECT_TRUE(MGameController::isPlayerdied(*rt));

  gc.Respawn();
  EXPECT_FALSE(health->isDead());
  EXPECT_EQ(gc.player->position(), gc.playerSpawnPoint->position());

  gc.ActivatePolice();
  // The flag and the spawn point object have to change together, so both are checked in one
  // condition.
  EXPECT_TRUE(gc.isPoliceActive && gc.policeSpawnPoint->activeSelf());
  gc.DeActivatePolice();
  EXPECT_FALSE(gc.isPoliceActive || gc.policeSpawnPoint->activeSelf());
  EXPECT_EQ(on, 1);
  EXPECT_EQ(off, 1);
  EXPECT_EQ(logs.count("Police Activate"), 1);
  EXPECT_EQ(logs.count("I AM DeActivate"), 1);

  gc.Busting(false);
  EXPECT_FALSE(gc.bustedObj->activeSelf());
  gc.Busting(true);
  EXPECT_TRUE(gc.isBusting && gc.bustedObj->activeSelf());
}

TEST_F(GameControllerTest, FieldOfViewEasesTowardsTheTargetAndBack) {
  MGameController& gc = load("OpenWorld");
  Camera* cam = gc.playerCamera->getComponent<Camera>();
  ASSERT_EQ(cam, Camera::main(*rt));
  gc.targetFOV = 75;
  gc.targetFOV2 = 60;
  // Setting mycerma1 starts the easing towards targetFOV, and the controller clears it when it is
  // done. One frame must already move the view off 60 without reaching 75.
  gc.mycerma1 = true;
  frames(1);
  EXPECT_GT(cam->fieldOfView, 60.0f);
  EXPECT_LT(cam->fieldOfView, 75.0f);
  seconds(3);
  EXPECT_FALSE(gc.mycerma1);
  EXPECT_EQ(logs.count("exit time one"), 1);
  // The easing may stop slightly short of its target, so up to half a degree is allowed on the way
  // out and a tenth on the way back.
  EXPECT_GE(cam->fieldOfView, 74.5f);

  gc.mycerma2 = true;
  seconds(3);
  EXPECT_FALSE(gc.mycerma2);
  EXPECT_LE(cam->fieldOfView, 60.1f);
}

TEST_F(GameControllerTest, MissionHelpers) {
  MGameController& gc = load("OpenWorld");
  Transform& target = rt->activeScene()->createObject("Target").transform();
  gc.InitScreenIndicator(target);
  gc.isPlayerInCar = true;
  gc.InitScreenIndicator(target);
  ASSERT_EQ(gc.indicatorHolder.size(), 2u);
  auto* first = gc.indicatorHolder[0]->getComponent<core::ScreenIndicator>();
  auto* second = gc.indicatorHolder[1]->getComponent<core::ScreenIndicator>();
  // The camera is chosen when the indicator is created: the first one keeps the player camera even
  // though the mode has since changed to the car.
  EXPECT_EQ(first->cam.get(), gc.Camera_Player.get());
  EXPECT_EQ(second->cam.get(), gc.Camera_Car.get());
  EXPECT_EQ(first->target.get(), &target);
  EXPECT_TRUE(gc.indicatorHolder[0]->activeSelf());
  EXPECT_TRUE(gc.indicatorHolder[0]->transform().isChildOf(gc.playerControls->transform()));
  // MissionComplete empties the holder list, so a separate handle is needed to see that the marker
  // itself is destroyed. The frame that follows lets the destruction finish.
  const Handle<GameObject> kept = gc.indicatorHolder[0];
  gc.MissionComplete();
  frames(1);
  EXPECT_TRUE(gc.indicatorHolder.empty());
  EXPECT_FALSE(kept);

  gc.levelcompelet();
  EXPECT_TRUE(gc.missionCompelet->activeSelf());
  // The settings are read without running a frame, so the call itself must store the quest number
  // and the coins.
  EXPECT_EQ(rt->settings().getInt("QuestNumber"), 1);
  EXPECT_EQ(rt->settings().getInt("coins"), 50);

  gc.MissionBlendAnimation();
  EXPECT_TRUE(gc.blendImage->gameObject().activeSelf());
  // The blend image must still be up after 4.0 seconds and gone by 4.2.
  seconds(4.0);
  EXPECT_TRUE(gc.blendImage->gameObject().activeSelf());
  seconds(0.2);
  EXPECT_FALSE(gc.blendImage->gameObject().activeSelf());
}

TEST_F(GameControllerTest, CountdownRunsOutIntoTheOutOfTimeDialog) {
  MGameController& gc = load("OpenWorld");
  // The second argument counts seconds. With 3 of them the dialog is still closed at 2.5, and at
  // 3.5 the timer is hidden and the dialog open.
  gc.SetTime(0, 3);
  EXPECT_TRUE(gc.timer->gameObject().activeSelf());
  seconds(2.5);
  EXPECT_FALSE(gc.outOfTimeDialog->activeSelf());
  seconds(1.0);
  EXPECT_FALSE(gc.timer->gameObject().activeSelf());
  EXPECT_TRUE(gc.outOfTimeDialog->activeSelf());
}

TEST_F(GameControllerTest, HornPlaysOneOfItsClips) {
  MGameController& gc = load("OpenWorld");
  gc.PlayCarHorn();
  ASSERT_TRUE(gc.hornAudioSource->isPlaying());
  const std::string played = gc.hornAudioSource->clip->name;
  // The clip may be any of the horn sounds, so only the start of its name is fixed. Searching
  // backwards from position 0 matches a prefix and nothing later in the name.
  EXPECT_EQ(played.rfind("sfx/horn_", 0), 0u) << played;
}

TEST_F(GameControllerTest, PerformSwapsThePlayerForItsPowerDoubleForTheHoldTimeInRealTime) {
  MGameController& gc = load("OpenWorld");
  GameObject& holder = *gc.abilityholder[gc.abilityPlayerNo];
  auto* animator = holder.getComponent<Animator>();
  auto* powers = holder.getComponent<core::PowersHandler>();
  std::vector<int> started;
  gc.onPowerStarted.subscribe([&](int num) { started.push_back(num); });
  struct Case {
    int num;
    const char* trigger;  // null: none
    float radius;         // 7: left as it was
    double timeScale;
  };
  const char* kTriggers[] = {"power1", "power4", "power6"};
  // The cases run one after another on the same controller, so each also proves that the previous
  // power was fully handed back. Number 3 shares its trigger with 1 but leaves the radius alone,
  // and 9 fires no trigger yet still swaps the player.
  for (const Case c : {Case{0, "power1", 40, 1}, Case{1, "power4", 5, 1}, Case{2, "power6", 80, 0},
                       Case{3, "power4", 7, 0.5}, Case{9, nullptr, 7, 1}}) {
    SCOPED_TRACE(c.num);
    // Scales of 0 and 0.5 show that the hold time ignores scaling: at 0.5 a scaled hold of 2.5
    // would last five seconds, and at 0 it would never end.
    rt->setTimeScale(c.timeScale);
    // Reset to a value that none of the powers sets, so an untouched radius can be told from one
    // left by the case before.
    powers->radius = 7;
    int before[3];
    // Trigger counts add up over the cases, so each case compares against the count taken just
    // before its power.
    for (int i = 0; i < 3; ++i) before[i] = animator->triggerCount(kTriggers[i]);
    const Vec3 at = gc.player->position() + Vec3(3, 0, 1);
    // A new position and heading per case, so the double cannot pass with the pose it was left in
    // by the previous one.
    gc.player->setPositionAndRotation(at, euler(0, 30.0f * c.num, 0));
    // Raised beforehand so that the hand-back can be seen to clear it.
    CameraController::myfovbool(*rt) = true;
    started.clear();

    gc.perform(c.num, 2.5f);
    EXPECT_TRUE(gc.mycerma1);
    EXPECT_EQ(gc.Playerotp, 1);
    EXPECT_EQ(gc.dummy.get(), gc.player.get());
    EXPECT_FALSE(gc.p->activeSelf());
    EXPECT_TRUE(holder.activeSelf());
    EXPECT_LT(distance(holder.transform().position(), at), 1e-4f);
    EXPECT_LT(angle(holder.transform().rotation(), gc.player->rotation()), 0.01f);
    EXPECT_FLOAT_EQ(powers->radius, c.radius);
    for (int i = 0; i < 3; ++i) {
      const bool fired = c.trigger && std::string(c.trigger) == kTriggers[i];
      EXPECT_EQ(animator->triggerCount(kTriggers[i]), before[i] + (fired ? 1 : 0)) << i;
    }
    EXPECT_EQ(started, std::vector<int>{c.num});

    holder.transform().setPosition(at + Vec3(10, 0, 10));  // the double's moves stay its own
    // 2.4 and 2.6 seconds bracket the hold time of 2.5.
    seconds(2.4);
    EXPECT_FALSE(gc.p->activeSelf());
    seconds(0.2);
    EXPECT_TRUE(gc.p->activeSelf());
    EXPECT_LT(distance(gc.player->position(), at), 1e-4f);
    EXPECT_FALSE(holder.activeSelf());
    EXPECT_EQ(gc.Playerotp, 0);
    EXPECT_TRUE(gc.mycerma2);
    EXPECT_FALSE(CameraController::myfovbool(*rt));
  }
  rt->setTimeScale(1);
}

TEST_F(GameControllerTest, APowerDuringAPowerOnlyReEasesTheCameraAndTheFirstHandBackWins) {
  MGameController& gc = load("OpenWorld");
  GameObject& holder = *gc.abilityholder[gc.abilityPlayerNo];
  auto* animator = holder.getComponent<Animator>();
  int started = 0;
  gc.onPowerStarted.subscribe([&](int) { ++started; });
  gc.perform(0, 2.5f);
  seconds(1);
  // Cleared by hand, because otherwise the flag left by the first power would hide whether the
  // second call sets it again.
  gc.mycerma1 = false;
  gc.perform(1, 2.5f);
  EXPECT_TRUE(gc.mycerma1);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(animator->triggerCount("power4"), 0);
  // The radius of 40 belongs to power 0. Power 1 would have set it to 5, so the second call must
  // not reach the power's own settings.
  EXPECT_FLOAT_EQ(holder.getComponent<core::PowersHandler>()->radius, 40.0f);
  // 2.6 seconds have now passed since the first call but only 1.6 since the second, so the
  // player's return comes from the first.
  seconds(1.6);  // the first power's hold time is over
  EXPECT_TRUE(gc.p->activeSelf());
  EXPECT_FALSE(holder.activeSelf());
  EXPECT_EQ(gc.Playerotp, 0);
  // The second call's hold time ends 3.5 seconds after the first call, within this wait.
  seconds(1);  // the second hand-back finds the player already back
  EXPECT_TRUE(gc.p->activeSelf());
  EXPECT_FALSE(holder.activeSelf());
}

TEST_F(GameControllerTest, WithoutItsPowerDoubleThePlayerStaysAndTheFaultIsReported) {
  MGameController& gc = load("OpenWorld");
  gc.abilityholder[gc.abilityPlayerNo] = {};
  // Performed twice, yet the error is expected once: a missing double is reported on its first use
  // and not repeated.
  gc.perform(0, 2.5f);
  gc.perform(0, 2.5f);
  EXPECT_TRUE(gc.p->activeSelf());
  EXPECT_EQ(gc.Playerotp, 0);
  EXPECT_EQ(logs.countContaining("MGameController.abilityholder is not set", log::Level::Error), 1);
  // Past the 2.5 second hold, in case a hand-back had been scheduled although no swap took place.
  seconds(2.6);
  EXPECT_TRUE(gc.p->activeSelf());
}

TEST_F(GameControllerTest, EffectOperationsWithUnsetEffectFieldsReportEachOnceAndCreateNothing) {
  MGameController& gc = load("OpenWorld");
  GameObject& holder = *gc.abilityholder[gc.abilityPlayerNo];
  auto* powers = holder.getComponent<core::PowersHandler>();
  // No templates, no hand or spawn points.
  for (std::string* name : {&powers->SuperPower1Start, &powers->SuperPower1End, &powers->PowerUp,
                            &powers->BigBang, &powers->FireBall})
    name->clear();
  for (core::PowersHandler::TransformRef* point :
       {&powers->SuperPower1Hand, &powers->EffectHandLeft, &powers->EffectHandRight,
        &powers->HandLeft, &powers->HandRight, &powers->BigBangSpawnPoint})
    point->reset();
  // Taken before the first round, so anything spawned by a round and not removed would show in the
  // later comparison.
  const size_t objects = rt->activeScene()->objectCount();
  // The second round meets the same unset fields again, which is what proves that each is reported
  // once.
  for (int round = 0; round < 2; ++round) {
    gc.perform(0, 0.1f);
    gc.SuperPowerEnd1();
    gc.UltiStartEffect();
    gc.UltiEndEffect();
    gc.SpawnLeftHandFireBall();
    gc.SpawnRightHandFireBall();
    gc.SpawnBigBang();
    // Outlasts the 0.1 second hold, so the player is back before the next round. A power still
    // running would make the next perform skip its effects.
    seconds(0.3);
  }
  EXPECT_EQ(rt->activeScene()->objectCount(), objects);
  EXPECT_FALSE(gc.temp);
  for (const char* field :
       {"SuperPower1Start", "SuperPower1End", "SuperPower1Hand", "EffectHandLeft",
        "EffectHandRight", "PowerUp", "HandLeft", "HandRight", "BigBangSpawnPoint"})
    EXPECT_EQ(logs.countContaining(std::string("PowersHandler.") + field + " is not set",
                                   log::Level::Error),
              1)
        << field;
}

}  // namespace
}  // namespace citywide::testing
