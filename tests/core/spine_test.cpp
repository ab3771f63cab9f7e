// The mission timer, pools, the trigger relay and the audio manager, on small scenes.
#include <cmath>
#include <limits>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/mission_timer.hpp"
#include "core/my_event.hpp"
#include "core/pooler.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/tween.hpp"
#include "platform/physics/physics.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using namespace core;

// --- mission timer ------------------------------------------------------------------------

class MissionTimerTest : public GameTest {
 protected:
  MTimer& timer() { return *load("OpenWorld").timer; }
  // What the display showed at each whole second change, starting now.
  std::vector<std::string> shown(MTimer& t, double secondsToRun) {
    std::vector<std::string> out;
    for (int i = 0; i < static_cast<int>(secondsToRun * 60); ++i) {
      frames(1);
      const std::string& now = t.mission_time_text->text();
      if (out.empty() || out.back() != now) out.push_back(now);
    }
    return out;
  }
};

TEST_F(MissionTimerTest, CountsDownAndRollsMinutes) {
  MTimer& t = timer();
  t.gameObject().setActive(true);
  t.StartTime(1, 30);
  const auto seen = shown(t, 31.5);
  ASSERT_GE(seen.size(), 31u);
  EXPECT_EQ(seen.front(), "01:30");
  EXPECT_EQ(seen[29], "01:01");
  EXPECT_EQ(seen[30], "00:59");

  t.StartTime(2, 0);
  frames(1);
  EXPECT_EQ(t.mission_time_text->text(), "01:59");
}

// Frames longer than a second: the runtime bounds the game time of a frame (a third of a
// second), so the countdown still shows every second; and where frames are not bounded, the
// seconds past 0 are carried into the next minute. Either way no negative second is shown and
// the mission fails when the time is up.
struct LongFrames {
  const char* what;
  double maximumDeltaTime;
  double frameSeconds;  // real seconds of each frame
  double timeScale;
};
class MissionTimerLongFrames : public MissionTimerTest,
                               public ::testing::WithParamInterface<LongFrames> {};

TEST_P(MissionTimerLongFrames, NeverShowNegativeSecondsAndFailWhenTheTimeIsUp) {
  const LongFrames c = GetParam();
  // A runtime of the case's own, so its frames are bounded or not as the case says.
  rt.reset();
  Runtime::Options o;
  o.seed = 7;
  o.maximumDeltaTime = c.maximumDeltaTime;
  rt = std::make_unique<Runtime>(std::move(o));
  std::string error;
  ASSERT_TRUE(citywide::scenes::registerAll(*rt, {CITYWIDE_ASSETS_DIR}, error)) << error;
  MGameController& gc = load("OpenWorld");
  // The timed advert would pause the game at 45 s, before the mission's time is up.
  gc.adTime = 1e6;
  MTimer& t = *gc.timer;
  gc.SetTime(1, 3);
  rt->setTimeScale(c.timeScale);
  bool failed = false;
  for (int i = 0; i < 400 && !failed; ++i) {
    rt->step(c.frameSeconds);
    EXPECT_EQ(t.mission_time_text->text().find('-'), std::string::npos)
        << c.what << ": " << t.mission_time_text->text();
    failed = !t.isTimeStart;
  }
  EXPECT_TRUE(failed) << c.what;
  EXPECT_TRUE(gc.outOfTimeDialog->activeSelf()) << c.what;
  // 63 s of game: bounded frames take a third of a second each.
  if (std::isfinite(c.maximumDeltaTime)) {
    EXPECT_NEAR(rt->time(), 63, 1) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissionTimerLongFrames,
    ::testing::Values(LongFrames{"0.5 fps", 1.0 / 3, 2.0, 1},
                      LongFrames{"time scale 100", 1.0 / 3, 1.0 / 60, 100},
                      LongFrames{"unbounded 0.5 fps", std::numeric_limits<double>::infinity(),
                                 2.0, 1},
                      LongFrames{"unbounded 7 s frames", std::numeric_limits<double>::infinity(),
                                 7.0, 1}));

TEST_F(MissionTimerTest, FiveSecondsFailWithoutEverTurningRed) {
  MGameController& gc = load("OpenWorld");
  MTimer& t = *gc.timer;
  gc.SetTime(0, 5);
  const auto seen = shown(t, 6);
  EXPECT_EQ(seen, (std::vector<std::string>{"00:05", "00:04", "00:03", "00:02", "00:01"}));
  EXPECT_FALSE(t.isTimeStart);
  EXPECT_TRUE(gc.outOfTimeDialog->activeSelf());
  EXPECT_EQ(t.mission_time_text->color(), (Color{0, 0, 0, 1}));
  EXPECT_EQ(t.beepAudioSource->playCount(), 0);
}

TEST_F(MissionTimerTest, LastTenSecondsTurnRedAndBeep) {
  MGameController& gc = load("OpenWorld");
  MTimer& t = *gc.timer;
  gc.SetTime(0, 30);
  seconds(19.5);
  EXPECT_EQ(t.mission_time_text->text(), "00:11");
  EXPECT_EQ(t.beepAudioSource->playCount(), 0);
  seconds(1.0);
  EXPECT_EQ(t.mission_time_text->text(), "00:10");
  EXPECT_EQ(t.mission_time_text->color().r, 1.0f);
  EXPECT_TRUE(t.beepAudioSource->isPlaying());

  // Starting again sets the colour back but leaves the blink running.
  t.StartTime(0, 30);
  frames(1);
  const Color c = t.mission_time_text->color();
  EXPECT_EQ(c.r + c.g + c.b, 0.0f);  // the blink keeps moving the alpha
  EXPECT_TRUE(Tweens::of(*rt).isTweening(t.mission_time_text->gameObject()));

  // Paused: the countdown freezes.
  rt->setTimeScale(0);
  const std::string before = t.mission_time_text->text();
  seconds(5);
  EXPECT_EQ(t.mission_time_text->text(), before);
}

// --- pools --------------------------------------------------------------------------------

TEST_F(GameTest, PooledObjectsKeepTheControllerCountsRight) {
  rt->loadScene("OpenWorld");
  frames(1);
  MGameController& gc = *MGameController::Instance(*rt);
  Scene& s = *rt->activeScene();

  GameObject& car = s.createObject("PlayerCar");
  car.addComponent<MPooler>().poolName = MPooler::PoolName::PlayerCarPool;
  gc.spawnedPlayerCars = 1;
  car.setActive(false);
  EXPECT_EQ(gc.spawnedPlayerCars, 0);
  seconds(11.9);
  EXPECT_FALSE(car.transform().isChildOf(*gc.playerCarPool));
  seconds(0.2);
  EXPECT_EQ(car.transform().parent(), gc.playerCarPool.get());
  EXPECT_EQ(gc.spawnedPlayerCars, 0);  // returning does not count again

  GameObject& heli = s.createObject("Heli");
  heli.addComponent<MPooler>().poolName = MPooler::PoolName::HeliPool;
  gc.spawnedHeliCount = 0;  // the helicopter spawner may have placed one by now
  heli.setActive(false);
  EXPECT_EQ(gc.spawnedHeliCount, -1);  // no lower bound for helicopters
  seconds(12.1);
  EXPECT_EQ(heli.transform().parent(), gc.heliPool.get());

  for (auto pool : {MPooler::PoolName::PoliceCarPool, MPooler::PoolName::PoliceDriverPool}) {
    GameObject& police = s.createObject("Police");
    police.addComponent<MPooler>().poolName = pool;
    gc.policeCarCount = 1;
    police.setActive(false);
    EXPECT_EQ(gc.policeCarCount, 0);
    police.setActive(true);
    police.setActive(false);
    EXPECT_EQ(gc.policeCarCount, 0);  // never below 0
    seconds(12.1);
    EXPECT_EQ(police.transform().parent(), nullptr);  // police objects are not re-parented
  }
}

// --- trigger relay ------------------------------------------------------------------------

TEST_F(RuntimeTest, TriggerRelayAcceptsItsTwoTagsOnly) {
  GameObject& relayObject = make("Relay");
  relayObject.setActive(false);
  auto& relay = relayObject.addComponent<MyEvent>();
  relay.Tags = "Player";
  relay.Tags2 = "CarPlayer";
  int entered = 0, exited = 0, enabled = 0;
  bool activeWhenEntered = true;
  relay.onTriggerEnter.subscribe([&] {
    ++entered;
    activeWhenEntered = relayObject.activeSelf();
  });
  relay.OntriggerExit.subscribe([&] { ++exited; });
  relay.Onenable.subscribe([&] { ++enabled; });
  relayObject.setActive(true);
  EXPECT_EQ(enabled, 1);

  auto collider = [&](const char* tag) -> Collider& {
    GameObject& o = make(tag);
    o.setTag(tag);
    return o.addComponent<BoxCollider>();
  };
  Collider& player = collider("Player");
  Collider& car = collider("CarPlayer");
  Collider& pedestrian = collider("Pedestrain");

  sendTriggerEnter(relayObject, pedestrian);
  sendTriggerExit(relayObject, pedestrian);
  EXPECT_EQ(entered + exited, 0);
  sendTriggerEnter(relayObject, player);
  sendTriggerExit(relayObject, car);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(exited, 1);
  EXPECT_TRUE(activeWhenEntered);

  relay.destroy = true;
  sendTriggerEnter(relayObject, car);
  EXPECT_EQ(entered, 2);
  EXPECT_FALSE(activeWhenEntered);  // switched off before the callbacks run
}

// --- game state ---------------------------------------------------------------------------

TEST(GameManagerTest, ResetClearsTheMissionCountersOnly) {
  Runtime rt;
  MGameManager& m = MGameManager::Instance(rt);
  EXPECT_EQ(&m, &MGameManager::Instance(rt));
  EXPECT_EQ(m.playerName, "FireManNew1");
  EXPECT_EQ(m.reward, 1000);
  m.GangsterKilledCount = 3;
  m.TotalGangsterToKill = 5;
  m.stuntCapturePointCount = 2;
  m.totalPointsToCapture = 4;
  m.MissionType = "MOfficersDealer";
  m.reward = 2500;
  m.playerName = "Megan";
  m.ResetMe();
  EXPECT_EQ(m.GangsterKilledCount + m.TotalGangsterToKill + m.stuntCapturePointCount +
                m.totalPointsToCapture,
            0);
  EXPECT_EQ(m.MissionType, "");
  EXPECT_EQ(m.reward, 2500);
  EXPECT_EQ(m.playerName, "Megan");
}

// --- audio manager ------------------------------------------------------------------------

class AudioManagerTest : public GameTest {};

TEST_F(AudioManagerTest, RadioPlaysASongInTheOpenWorldOnly) {
  load("Tutorial");
  MAudioManager& am = *MAudioManager::Instance(*rt);
  am.PlayRadioSong();
  frames(5);
  EXPECT_FALSE(am.radioAudioSource->isPlaying());

  load("OpenWorld");  // the controller starts the radio at its first frame
  MAudioManager& world = *MAudioManager::Instance(*rt);
  frames(3);
  ASSERT_TRUE(world.radioAudioSource->isPlaying());
  EXPECT_EQ(world.radioAudioSource->clip->name, world.songsName[world.songIndex]);
}

TEST_F(AudioManagerTest, NextAndPreviousWrapAround) {
  load("OpenWorld");
  MAudioManager& am = *MAudioManager::Instance(*rt);
  const int last = static_cast<int>(am.songsName.size()) - 1;
  am.songIndex = last;
  am.PlayNextSong();
  EXPECT_EQ(am.songIndex, 0);
  am.PlayPreviousSong();
  EXPECT_EQ(am.songIndex, last);
  frames(3);
  EXPECT_EQ(am.radioAudioSource->clip->name, am.songsName[last]);
}

TEST_F(AudioManagerTest, PositionedSoundsUseThePoolInTurn) {
  load("OpenWorld");
  MAudioManager& am = *MAudioManager::Instance(*rt);
  ASSERT_EQ(am.policeAudioSourcePool.size(), 3u);
  ClipRef clip = rt->system<AudioClips>().load("sfx/horn_1");
  for (int i = 0; i < 4; ++i) am.PlayAudioClip(clip, {float(i), 0, 0});
  EXPECT_EQ(am.policeAudioSourcePool[0]->playCount(), 2);
  EXPECT_EQ(am.policeAudioSourcePool[0]->transform().position(), Vec3(3, 0, 0));
  EXPECT_EQ(am.policeAudioSourcePool[1]->playCount(), 1);
  EXPECT_EQ(am.policeAudioSourcePool[2]->playCount(), 1);
}

TEST_F(AudioManagerTest, SoundBoardCutsCriesAndOverlapsOneShots) {
  load("OpenWorld");
  MAudioManager& am = *MAudioManager::Instance(*rt);
  am.PlayMenDieAudio();
  am.PlayWomenDieAudio();
  ASSERT_TRUE(am.hitAudioSource->isPlaying());
  EXPECT_EQ(am.hitAudioSource->clip->name.rfind("sfx/women_die", 0), 0u);
  am.PlayExitCarFrictionClip();
  am.PlayMissionCompleteAudio();
  am.PlayObjectCollectedAudio();
  EXPECT_EQ(am.extraAudioSource->clip->name, "sfx/exit_car_friction");  // one-shots keep it
  EXPECT_EQ(am.extraAudioSource->playCount(), 3);
}

TEST_F(AudioManagerTest, RadioPanelButtons) {
  load("OpenWorld");
  MAudioManager& am = *MAudioManager::Instance(*rt);
  GameObject& panel = *find("HUD/Radio");
  auto& radio = *panel.getComponent<MRadio>();
  seconds(2.1);  // the panel starts a song 2 s after it opens
  EXPECT_EQ(radio.Songname->text(), am.currentSongName());

  radio.NextSong();
  EXPECT_EQ(radio.Songname->text(), am.currentSongName());
  frames(3);
  radio.PauseOrResume();
  EXPECT_TRUE(radio.paused());
  EXPECT_TRUE(am.radioAudioSource->isPaused());
  EXPECT_EQ(radio.ResumePauseImage->sprite, radio.pauseSprite);
  radio.PauseOrResume();
  EXPECT_TRUE(am.radioAudioSource->isPlaying());

  am.radioAudioSource->setVolume(0.95f);
  radio.VolumeUp();
  EXPECT_FLOAT_EQ(am.radioAudioSource->volume(), 1.0f);

  radio.CloseRadio();
  EXPECT_FALSE(panel.activeSelf());
  EXPECT_FALSE(am.radioAudioSource->isPlaying());
  seconds(1.1);  // back after 1 s, with a new song
  EXPECT_TRUE(panel.activeSelf());
}

}  // namespace
}  // namespace citywide::testing
