/*
 * Plays clips through audio sources and looks clips up by name, stepping the runtime in frames of
 * 1/60 s and checking what the source or the clip system then reports. Playback tests give a new
 * source a clip built on the spot, so they need no registration; loading tests register a name
 * first or ask for one that is absent. Positions follow from frame counts, for example 30 frames
 * at normal pitch are 0.5 s. Messages gathered in `logs` show that a repeated mistake is reported
 * once.
 */
#include "platform/media/audio.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// The clip is built directly and never enters the clip system, so its name only has to match what
// the test later reads back. The length is in seconds.
ClipRef clipOf(std::string name, double length) {
  return std::make_shared<AudioClip>(AudioClip{std::move(name), length});
}

using History = std::vector<std::string>;

class AudioTest : public RuntimeTest {
 protected:
  // Every call makes another object and another source. A test that needs the same source again
  // must keep the reference, as a second call would give it a silent new one.
  AudioSource& source() { return make("Speaker").addComponent<AudioSource>(); }
  AudioClips& clips() { return rt->system<AudioClips>(); }
};

// A death cry cuts the previous one: setting a clip and playing restarts the source.
TEST_F(AudioTest, PlayRestartsFromTheStartAndCutsThePreviousClip) {
  AudioSource& s = source();
  s.clip = clipOf("menDie1", 2);
  s.play();
  frames(30);
  EXPECT_NEAR(s.time(), 0.5, 1e-9);

  s.clip = clipOf("menDie2", 2);
  s.play();
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.time(), 0);
  EXPECT_EQ(s.clip->name, "menDie2");
  frames(6);
  EXPECT_NEAR(s.time(), 0.1, 1e-9);

  s.play();  // the same clip again starts over
  EXPECT_EQ(s.time(), 0);
  // The history takes one entry per start, not per distinct clip, so the replay adds "menDie2" a
  // second time and the count reaches 3.
  EXPECT_EQ(s.history(), (History{"menDie1", "menDie2", "menDie2"}));
  EXPECT_EQ(s.playCount(), 3);
}

TEST_F(AudioTest, PlayWithoutAClipDoesNothing) {
  AudioSource& s = source();
  s.play();
  EXPECT_FALSE(s.isPlaying());
  EXPECT_TRUE(s.history().empty());
  EXPECT_EQ(s.playCount(), 0);
}

// Mission-complete and pick-up sounds play over whatever the source plays.
TEST_F(AudioTest, OneShotsOverlapWithoutTouchingTheCurrentClip) {
  AudioSource& s = source();
  s.clip = clipOf("exitFriction", 3);
  s.play();
  // 12 frames put the clip at 0.2 s. The position is read again after both one-shots, so a
  // one-shot that restarted or replaced the clip would show up there.
  frames(12);
  s.playOneShot(clipOf("missionComplete", 1));
  s.playOneShot(clipOf("objectCollect", 1), 0.5f);
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.clip->name, "exitFriction");
  EXPECT_NEAR(s.time(), 0.2, 1e-9);
  EXPECT_EQ(s.history(), (History{"exitFriction", "missionComplete", "objectCollect"}));
  EXPECT_EQ(s.playCount(), 3);

  AudioSource& idle = source();
  idle.playOneShot(clipOf("objectCollect", 1));
  // `isPlaying` speaks only for the clip started by `play()`. A source that has only sounded a
  // one-shot counts one play and still reports that it is not playing.
  EXPECT_FALSE(idle.isPlaying());
  EXPECT_EQ(idle.playCount(), 1);
}

TEST_F(AudioTest, NullOneShotIsReportedOncePerSource) {
  AudioSource& s = source();
  s.playOneShot(nullptr);
  s.playOneShot(nullptr);
  // The second null call adds no message, and neither call counts as a play.
  EXPECT_EQ(logs.count("Speaker: AudioSource.playOneShot was given no clip"), 1);
  EXPECT_EQ(s.playCount(), 0);
}

TEST_F(AudioTest, HistoryKeepsTheNewestEntries) {
  AudioSource& s = source();
  // Six plays beyond the cap push out exactly shot0 to shot5, which leaves shot6 as the oldest
  // entry.
  const int plays = static_cast<int>(AudioSource::kHistoryCap) + 6;
  for (int i = 0; i < plays; ++i) s.playOneShot(clipOf("shot" + std::to_string(i), 1));
  ASSERT_EQ(s.history().size(), AudioSource::kHistoryCap);
  EXPECT_EQ(s.history().front(), "shot6");
  EXPECT_EQ(s.history().back(), "shot" + std::to_string(plays - 1));
  // The count goes on past the cap, so it can't be derived from the size of the history.
  EXPECT_EQ(s.playCount(), plays);
}

TEST_F(AudioTest, VolumeIsKeptWithinZeroToOne) {
  // The rows cover both limits, values beyond them and two special floats. NaN compares false with
  // either limit, so a clamp made only of comparisons could let it through; it has to come out as
  // 0.
  const struct {
    float set;
    float want;
  } cases[] = {{0.3f, 0.3f},
               {1.0f, 1.0f},
               {1.1f, 1.0f},
               {-0.1f, 0.0f},
               {std::numeric_limits<float>::infinity(), 1.0f},
               {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  AudioSource& s = source();
  for (const auto& c : cases) {
    s.setVolume(c.set);
    EXPECT_EQ(s.volume(), c.want) << "set " << c.set;
  }
  // The radio's volume buttons step by 0.1 and rely on the clamp at both ends.
  s.setVolume(0.95f);
  // 0.95 + 0.1 is about 1.05, which must be stored as exactly 1.
  s.setVolume(s.volume() + 0.1f);
  EXPECT_EQ(s.volume(), 1.0f);
}

// A dialog pauses the game with time scale 0; the sounds go on in real time.
TEST_F(AudioTest, ClipsRunInRealTimeAndEndAtTheirLength) {
  // A 0.5 s clip lasts 30 frames at pitch 1. Pitch 2 moves the position 1/30 s per frame, so the
  // same clip ends on frame 15. Each row holds one frame less than that, and the single frame
  // after it must end the clip.
  const struct {
    const char* label;
    double timeScale;
    float pitch;
    int framesStillPlaying;  // 1/60 s frames after which the clip still plays
  } cases[] = {
      {"normal", 1, 1, 29},
      {"paused game", 0, 1, 29},
      {"slow motion", 0.25, 1, 29},
      {"double pitch", 1, 2, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one runtime and the time scale outlives a row, so every row sets its own.
    rt->setTimeScale(c.timeScale);
    AudioSource& s = source();
    s.clip = clipOf("door", 0.5);
    s.pitch = c.pitch;
    s.play();
    frames(c.framesStillPlaying);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_LT(s.time(), 0.5);
    frames(1);
    EXPECT_FALSE(s.isPlaying());
    // A clip that ran out leaves the position at 0, not at its length.
    EXPECT_EQ(s.time(), 0);
  }
}

TEST_F(AudioTest, LoopingClipWrapsAndKeepsPlaying) {
  AudioSource& s = source();
  s.clip = clipOf("siren", 0.5);
  s.loop = true;
  s.play();
  frames(40);  // 0.5 s and 1/6 s more
  EXPECT_TRUE(s.isPlaying());
  EXPECT_NEAR(s.time(), 40.0 / 60 - 0.5, 1e-9);
  // Wrapping round is not a new start, so the count stays at 1.
  EXPECT_EQ(s.playCount(), 1);
}

TEST_F(AudioTest, PauseHoldsThePositionAndUnPauseGoesOn) {
  AudioSource& s = source();
  s.clip = clipOf("song", 10);
  s.play();
  frames(30);
  s.pause();
  EXPECT_FALSE(s.isPlaying());
  EXPECT_TRUE(s.isPaused());
  // A whole second goes by while paused. The position must still be 0.5 s afterwards, and 30 more
  // frames after resuming bring it to 1.0 s.
  frames(60);
  EXPECT_NEAR(s.time(), 0.5, 1e-9);
  s.unPause();
  EXPECT_TRUE(s.isPlaying());
  frames(30);
  EXPECT_NEAR(s.time(), 1.0, 1e-9);

  s.stop();
  s.unPause();  // nothing to resume after a stop
  EXPECT_FALSE(s.isPlaying());
  EXPECT_EQ(s.time(), 0);
}

TEST_F(AudioTest, PlayOnAwakeStartsAtCreationAndDeactivationStops) {
  GameObject* obj = nullptr;
  {
    // The clip and the flags are assigned after `addComponent`, so the automatic start has to wait
    // until this scope closes. That is why the checks come after the block.
    Runtime::BuildScope scope(*rt);
    obj = &make("Ambience");
    AudioSource& s = obj->addComponent<AudioSource>();
    s.clip = clipOf("wind", 5);
    s.loop = true;
    s.playOnAwake = true;
    // This one has a clip but no `playOnAwake`, which shows that a clip alone does not start a
    // source.
    AudioSource& quiet = obj->addComponent<AudioSource>();
    quiet.clip = clipOf("rain", 5);
  }
  auto sources = obj->getComponents<AudioSource>();
  // An assertion that ends the test, because the lines below index into the result.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_TRUE(sources[0]->isPlaying());
  EXPECT_FALSE(sources[1]->isPlaying());
  EXPECT_EQ(sources[0]->history(), History{"wind"});

  frames(3);
  obj->setActive(false);
  EXPECT_FALSE(sources[0]->isPlaying());
  // Deactivation acts like a stop and not like a pause: the position is lost.
  EXPECT_EQ(sources[0]->time(), 0);
}

TEST_F(AudioTest, DescribeReportsThePlayingState) {
  AudioSource& s = source();
  s.clip = clipOf("radioSong", 120);
  s.setVolume(0.4f);
  s.play();
  frames(6);
  nlohmann::json j;
  s.describe(j);
  EXPECT_EQ(j["clip"], "radioSong");
  EXPECT_EQ(j["isPlaying"], true);
  EXPECT_EQ(j["isPaused"], false);
  EXPECT_NEAR(j["time"].get<double>(), 0.1, 1e-9);
  // The volume is a float, and 0.4f differs from the double 0.4 by about 6e-9, so the 1e-9
  // tolerance used for the time would fail here.
  EXPECT_NEAR(j["volume"].get<double>(), 0.4, 1e-6);
  EXPECT_EQ(j["playCount"], 1);
  EXPECT_EQ(j["lastPlayed"], "radioSong");
}

// --- clips by name ------------------------------------------------------------------------

TEST_F(AudioTest, LoadReturnsRegisteredClipsAndReportsUnknownNamesOnce) {
  clips().registerClip("Song1", 180.5);
  ASSERT_TRUE(clips().has("Song1"));
  const ClipRef a = clips().load("Song1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "Song1");
  EXPECT_EQ(a->length, 180.5);
  // This compares the pointers, so a second load has to return the same object and not an equal
  // copy.
  EXPECT_EQ(clips().load("Song1"), a);  // one clip per name

  EXPECT_FALSE(clips().has("Song9"));
  EXPECT_EQ(clips().load("Song9"), nullptr);
  EXPECT_EQ(clips().load("Song9"), nullptr);
  EXPECT_EQ(logs.count("no audio clip named 'Song9'"), 1);
}

TEST_F(AudioTest, InvalidClipLengthIsRejected) {
  clips().registerClip("Broken", -1);
  clips().registerClip("Endless", std::numeric_limits<double>::infinity());
  EXPECT_FALSE(clips().has("Broken"));
  EXPECT_FALSE(clips().has("Endless"));
  EXPECT_EQ(logs.countContaining("audio clip 'Broken': length", log::Level::Error), 1);
  EXPECT_EQ(logs.countContaining("audio clip 'Endless': length", log::Level::Error), 1);
}

TEST_F(AudioTest, AsyncLoadCompletesAfterItsFramesAndNotBefore) {
  clips().registerClip("Song1", 200);
  // With n = 1 the inner loop does not run and the first frame must finish the load. With n = 4
  // the request is found unfinished after frames 1, 2 and 3 and done after the fourth.
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    clips().setLoadFrames(n);
    const auto request = clips().loadAsync("Song1");
    for (int i = 1; i < n; ++i) {
      frames(1);
      EXPECT_FALSE(request->isDone) << "after frame " << i;
      EXPECT_EQ(request->clip, nullptr);
    }
    frames(1);
    EXPECT_TRUE(request->isDone);
    ASSERT_TRUE(request->clip);
    EXPECT_EQ(request->clip->name, "Song1");
    EXPECT_EQ(clips().pendingLoads(), 0u);
  }
  EXPECT_EQ(clips().loadFrames(), 4);
}

TEST_F(AudioTest, AsyncLoadWithZeroFramesCompletesAtOnce) {
  clips().registerClip("Song1", 200);
  // A negative count is stored as 0, and the request is then already filled in when `loadAsync`
  // returns, with no frame run.
  clips().setLoadFrames(-3);
  EXPECT_EQ(clips().loadFrames(), 0);
  const auto request = clips().loadAsync("Song1");
  EXPECT_TRUE(request->isDone);
  EXPECT_TRUE(request->clip);
}

TEST_F(AudioTest, AsyncLoadOfAnUnknownNameCompletesWithNoClipAndOneError) {
  // The number of load frames is left at its default here. The checks below pin that to two: still
  // pending after one frame, done after the next.
  const auto first = clips().loadAsync("Missing");
  const auto second = clips().loadAsync("Missing");
  frames(1);
  EXPECT_FALSE(first->isDone);
  // An unknown name is reported when the load completes, not when it is requested.
  EXPECT_EQ(logs.count("no audio clip named 'Missing'"), 0);
  frames(1);
  EXPECT_TRUE(first->isDone);
  EXPECT_TRUE(second->isDone);
  EXPECT_EQ(first->clip, nullptr);
  EXPECT_EQ(second->clip, nullptr);
  EXPECT_EQ(clips().load("Missing"), nullptr);
  // Two asynchronous loads and one direct load of the same name share a single message.
  EXPECT_EQ(logs.count("no audio clip named 'Missing'"), 1);
}

// The radio's song loader: a routine starts the load, checks it once per frame and plays the
// clip when it is done.
TEST_F(AudioTest, RoutineLoadsASongAndPlaysIt) {
  clips().registerClip("Song2", 200);
  AudioSource& radio = source();
  struct Loader : Component {
    AudioSource* radio = nullptr;
    int framesWaited = 0;
    Routine load(AudioClips& clips) {
      // With the default load of two frames the loop waits twice: once in the step that starts the
      // routine and once after frame 1. The check in frame 2 finds the request done, so the song
      // starts in that same frame.
      const auto request = clips.loadAsync("Song2");
      while (!request->isDone) {
        ++framesWaited;
        co_await nextFrame();
      }
      radio->clip = request->clip;
      radio->play();
    }
  };
  auto& loader = radio.gameObject().addComponent<Loader>();
  loader.radio = &radio;
  loader.startRoutine(loader.load(clips()), "load");
  EXPECT_FALSE(radio.isPlaying());
  frames(2);
  EXPECT_TRUE(radio.isPlaying());
  EXPECT_EQ(radio.clip->name, "Song2");
  EXPECT_EQ(loader.framesWaited, 2);
}

}  // namespace
}  // namespace citywide::testing
