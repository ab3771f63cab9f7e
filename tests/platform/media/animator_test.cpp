/*
 * Steps an Animator through chosen frame lengths and checks which clip events it sends, in what
 * order and how often. The fixture puts the Animator and an EventLog on one object; events go out
 * as named messages, and the log receives them through the methods it exposes when it wakes. Tests
 * play a clip, advance the runtime and compare the recorded names and times. Through onCall a test
 * can act in the middle of a delivery, which is how clip changes and disabling inside a step are
 * tried. The remaining tests cover parameters, layer weights, error reports and the JSON
 * description.
 */
#include "platform/media/animator.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// Receives animation events as messages and notes when each arrived (game time of the frame
// and the animator's position in the clip).
class EventLog : public Component {
 public:
  struct Call {
    std::string method;
    double gameTime;
    double clipTime;
  };
  // May stay null; the clip time is then noted as -1.
  Animator* animator = nullptr;
  std::vector<Call> calls;
  // Runs after the call has been recorded, so a handler that switches the clip or disables the
  // animator cannot alter the entry it reacts to.
  std::function<void(const std::string&)> onCall;

  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.method);
    return out;
  }

 protected:
  void awake() override {
    // The name must equal the one written in a clip's event. A name not exposed here, such as
    // "Greet" in a later test, finds no receiver.
    expose("Hit", &EventLog::hit);
    expose("Step", &EventLog::step);
    expose("Land", &EventLog::land);
  }

 private:
  void note(const std::string& m) {
    // The clip time is read during delivery. The animator stands at the event's own time then, not
    // at the end of the step, and the large-step test relies on this.
    calls.push_back({m, runtime().time(), animator ? animator->clipTime() : -1});
    if (onCall) onCall(m);
  }
  void hit() { note("Hit"); }
  void step() { note("Step"); }
  void land() { note("Land"); }
};

using Names = std::vector<std::string>;

// Large steps are part of what is tested: frames are not bounded.
class AnimatorTest : public RuntimeTest {
 protected:
  AnimatorTest() : RuntimeTest(1, kUnboundedFrames) {
    // The object's name matters: the animator's log messages begin with it, and the tests compare
    // them as whole strings.
    GameObject& o = make("Officer");
    anim = &o.addComponent<Animator>();
    events = &o.addComponent<EventLog>();
    events->animator = anim;
    // Events listed out of order on purpose: they fire by time.
    anim->addClip({"Punch", 1.0, false, {{0.5, "Land"}, {0.25, "Hit"}}});
    // A clip is given as name, length in seconds, whether it loops, and its events as time and
    // message.
    anim->addClip({"Walk", 1.0, true, {{0.5, "Step"}}});
    // Its events sit exactly at the start and at the full length, the two boundaries that a
    // half-open time interval would miss at one end.
    anim->addClip({"Kick", 0.5, false, {{0, "Hit"}, {0.5, "Land"}}});
  }

  Animator* anim = nullptr;
  EventLog* events = nullptr;
};

TEST_F(AnimatorTest, EventsFireAtTheirTimesOncePerPass) {
  anim->play("Punch");
  // Eighths of a second are exact in binary, so the frame times add up without rounding and can be
  // compared with EXPECT_EQ.
  rt->runFrames(1, 0.125);
  EXPECT_TRUE(events->calls.empty());
  rt->runFrames(1, 0.125);  // 0.25: exactly on the frame boundary
  ASSERT_EQ(events->methods(), Names{"Hit"});
  EXPECT_EQ(events->calls[0].gameTime, 0.25);
  EXPECT_EQ(events->calls[0].clipTime, 0.25);
  rt->runFrames(2, 0.125);
  EXPECT_EQ(events->methods(), (Names{"Hit", "Land"}));
  EXPECT_EQ(events->calls[1].gameTime, 0.5);

  // Another 2.5 s pass, far beyond the 1 s length, so a clip that wrapped round would send both
  // events again.
  rt->runFrames(20, 0.125);  // past the end of a clip that does not loop
  EXPECT_EQ(events->methods(), (Names{"Hit", "Land"}));
  EXPECT_TRUE(anim->isClipFinished());
  EXPECT_EQ(anim->clipTime(), 1.0);
  EXPECT_EQ(anim->currentClip(), "Punch");

  // Finished, the animator sleeps through the frames; a clip played wakes it.
  anim->play("Kick");
  rt->runFrames(1, 0.125);
  // The third event is Kick's Hit at time 0, sent in the first frame after play() although that
  // frame ends at 0.125 s.
  EXPECT_EQ(events->methods(), (Names{"Hit", "Land", "Hit"}));
}

TEST_F(AnimatorTest, EventsAtTheStartAndTheEndOfAClipFire) {
  anim->play("Kick");
  frames(1);
  EXPECT_EQ(events->methods(), Names{"Hit"});
  // With the frame above this makes 30 frames, the clip's 0.5 s at 60 frames a second.
  frames(29);
  EXPECT_EQ(events->methods(), (Names{"Hit", "Land"}));
}

// Rows: how the clip is played and how time runs; what must have been sent at the end.
TEST_F(AnimatorTest, EventsFollowGameTimeSpeedAndLargeSteps) {
  // An event is due once the sum of frame length, time scale and speed reaches its time. Walk over
  // 2.75 s passes 0.5, 1.5 and 2.5, giving three Steps whether in one step or in 22 frames of
  // 0.125 s. At half speed Punch has reached 0.1875 s after three frames, short of Hit at 0.25,
  // and exactly 0.25 s after four.
  const struct {
    const char* label;
    const char* clip;
    float speed;
    double timeScale;
    int frames;
    double frameSeconds;
    Names want;
  } cases[] = {
      {"one large step over a whole clip", "Punch", 1, 1, 1, 5.0, {"Hit", "Land"}},
      {"one large step over three loops", "Walk", 1, 1, 1, 2.75, {"Step", "Step", "Step"}},
      {"looping, frame by frame", "Walk", 1, 1, 22, 0.125, {"Step", "Step", "Step"}},
      {"double speed reaches 0.25 s of clip in 0.125 s", "Punch", 2, 1, 1, 0.125, {"Hit"}},
      {"half speed", "Punch", 0.5, 1, 3, 0.125, {}},
      {"half speed, later", "Punch", 0.5, 1, 4, 0.125, {"Hit"}},
      {"game paused", "Walk", 1, 0, 120, 1.0 / 60, {}},
      {"slow motion", "Punch", 1, 0.5, 4, 0.125, {"Hit"}},
      {"negative speed holds the clip", "Walk", -1, 1, 10, 0.125, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The rows share one animator, so the log, speed, time scale and clip are all set anew; play()
    // also brings the clip back to its start.
    events->calls.clear();
    anim->speed = c.speed;
    rt->setTimeScale(c.timeScale);
    anim->play(c.clip);
    rt->runFrames(c.frames, c.frameSeconds);
    EXPECT_EQ(events->methods(), c.want);
  }
}

TEST_F(AnimatorTest, LargeStepSendsEachLoopsEventAtItsOwnClipTime) {
  anim->play("Walk");
  rt->step(2.75);
  ASSERT_EQ(events->calls.size(), 3u);
  for (const auto& call : events->calls) EXPECT_EQ(call.clipTime, 0.5);
  // Two whole loops of 1 s are taken off the 2.75 s, which leaves 0.75.
  EXPECT_EQ(anim->clipTime(), 0.75);
}

TEST_F(AnimatorTest, PlayRestartsAndAHandlerThatSwitchesClipsEndsTheOldPass) {
  anim->play("Punch");
  rt->runFrames(3, 0.125);  // Hit sent
  anim->play("Punch");      // from the start again: Hit is due again
  EXPECT_EQ(anim->clipTime(), 0);
  rt->runFrames(2, 0.125);
  EXPECT_EQ(events->methods(), (Names{"Hit", "Hit"}));

  // A large step would cover Hit and Land; Hit's handler starts another clip, so Land of the
  // old clip is never sent and the new clip starts from its beginning next frame.
  events->calls.clear();
  anim->play("Punch");
  // The handler is also called for Walk's Step, so it has to look at the name before it switches.
  events->onCall = [&](const std::string& m) {
    if (m == "Hit") anim->play("Walk");
  };
  rt->step(0.75);
  EXPECT_EQ(events->methods(), Names{"Hit"});
  EXPECT_EQ(anim->currentClip(), "Walk");
  // The 0.5 s of the step left over after Hit are not passed on to the new clip. Walk therefore
  // needs a full 0.5 s of later frames to reach its Step.
  EXPECT_EQ(anim->clipTime(), 0);
  events->onCall = nullptr;
  rt->runFrames(4, 0.125);
  EXPECT_EQ(events->methods(), (Names{"Hit", "Step"}));
}

TEST_F(AnimatorTest, DisablingTheAnimatorStopsItsEventsUntilEnabledAgain) {
  anim->play("Punch");
  // Disabling happens inside the delivery of Hit, in a step long enough to reach Land as well, so
  // the rest of that step must be dropped.
  events->onCall = [&](const std::string&) { anim->setEnabled(false); };
  rt->step(0.75);
  EXPECT_EQ(events->methods(), Names{"Hit"});
  events->onCall = nullptr;
  // Time passes for the runtime but not for the disabled clip, which would otherwise have run well
  // past Land.
  rt->step(0.75);
  EXPECT_EQ(events->methods(), Names{"Hit"});
  // It resumes where Hit left it (0.25 s into the clip), and Hit is not sent again.
  anim->setEnabled(true);
  rt->step(0.125);
  EXPECT_EQ(events->methods(), Names{"Hit"});
  // From 0.25 s the two steps lead to 0.375 and then 0.5, where Land is due.
  rt->step(0.125);
  EXPECT_EQ(events->methods(), (Names{"Hit", "Land"}));
}

TEST_F(AnimatorTest, OverridesReplaceClipsByName) {
  anim->overrideClip("Punch", "Kick");
  anim->play("Punch");
  // The current clip is reported under the name of the clip really played, not the one asked for.
  EXPECT_EQ(anim->currentClip(), "Kick");
  rt->step(0.5);
  EXPECT_EQ(events->methods(), (Names{"Hit", "Land"}));

  anim->overrideClip("Punch", "");  // removed
  anim->play("Punch");
  EXPECT_EQ(anim->currentClip(), "Punch");
}

TEST_F(AnimatorTest, UnknownClipsAreReportedOnceAndChangeNothing) {
  anim->play("Walk");
  rt->step(0.25);
  anim->play("Dance");
  anim->play("Dance");
  EXPECT_EQ(logs.count("Officer: Animator has no clip named 'Dance'"), 1);
  EXPECT_EQ(anim->currentClip(), "Walk");
  // A failed play() neither restarts the running clip nor moves its position.
  EXPECT_EQ(anim->clipTime(), 0.25);

  anim->overrideClip("Walk", "Run");
  anim->play("Walk");
  // With an override in between, the message names both the missing clip and the one it stands in
  // for, so it is counted separately from the plain one.
  EXPECT_EQ(logs.count("Officer: Animator has no clip named 'Run' (override of 'Walk')"), 1);
  EXPECT_EQ(anim->currentClip(), "Walk");
}

TEST_F(AnimatorTest, InvalidClipsAreRejectedWithTheFieldNamed) {
  anim->addClip({"Zero", 0, true, {}});
  anim->addClip({"Late", 1, false, {{1.5, "Hit"}}});
  // NaN compares false with everything, so a test such as "time < 0 or time > length" would let it
  // pass; it has to be caught in its own right.
  anim->addClip({"Never", 1, false, {{std::numeric_limits<double>::quiet_NaN(), "Hit"}}});
  EXPECT_EQ(logs.countContaining("Officer: Animator clip 'Zero': length 0", log::Level::Error), 1);
  EXPECT_EQ(logs.countContaining("Officer: Animator clip 'Late': event 'Hit' at 1.5 s",
                                 log::Level::Error),
            1);
  EXPECT_EQ(logs.countContaining("Animator clip 'Never': event 'Hit'", log::Level::Error), 1);
  for (const char* name : {"Zero", "Late", "Never"}) {
    anim->play(name);
    // A rejected clip is not registered at all, so playing it afterwards finds nothing to switch
    // to.
    EXPECT_NE(anim->currentClip(), name);
  }
}

TEST_F(AnimatorTest, EventWithoutAReceiverIsReportedOnce) {
  anim->addClip({"Wave", 0.5, true, {{0.25, "Greet"}}});
  anim->play("Wave");
  // One second covers two passes of the 0.5 s loop. The event comes due twice and is still
  // reported once.
  rt->runFrames(4, 0.25);
  EXPECT_EQ(logs.count("Officer: Animator event 'Greet' of clip 'Wave' has no receiver"), 1);
}

TEST_F(AnimatorTest, ReplacingThePlayingClipRestartsIt) {
  anim->play("Walk");
  rt->step(0.75);
  EXPECT_EQ(events->methods(), Names{"Step"});
  anim->addClip({"Walk", 2.0, true, {{1.0, "Land"}}});
  // The position is back at 0 right after addClip(), before any step. Of the new clip, Land at 1.0
  // s then needs the whole next step.
  EXPECT_EQ(anim->clipTime(), 0);
  rt->step(1.0);
  EXPECT_EQ(events->methods(), (Names{"Step", "Land"}));
}

TEST_F(AnimatorTest, ParametersAndTriggerCounts) {
  anim->setInteger("State", 3);
  anim->setFloat("Speed", 2.5f);
  anim->setBool("isDriving", true);
  EXPECT_EQ(anim->getInteger("State"), 3);
  EXPECT_EQ(anim->getFloat("Speed"), 2.5f);
  EXPECT_TRUE(anim->getBool("isDriving"));
  anim->setBool("isDriving", false);
  EXPECT_FALSE(anim->getBool("isDriving"));
  // Never set: zero and false.
  EXPECT_EQ(anim->getInteger("Other"), 0);
  EXPECT_EQ(anim->getFloat("Other"), 0);
  EXPECT_FALSE(anim->getBool("Other"));

  EXPECT_FALSE(anim->isTriggerSet("power1"));
  EXPECT_EQ(anim->triggerCount("power1"), 0);
  for (int i = 0; i < 3; ++i) anim->setTrigger("power1");
  EXPECT_TRUE(anim->isTriggerSet("power1"));
  // Resetting clears the flag but not the count, which tells how often the trigger was set over
  // its whole life: three here, four after one more set.
  anim->resetTrigger("power1");
  anim->resetTrigger("power2");  // never set: nothing happens
  EXPECT_FALSE(anim->isTriggerSet("power1"));
  EXPECT_FALSE(anim->isTriggerSet("power2"));
  EXPECT_EQ(anim->triggerCount("power1"), 3);
  EXPECT_EQ(anim->triggerCount("power2"), 0);
  anim->setTrigger("power1");
  EXPECT_EQ(anim->triggerCount("power1"), 4);
}

TEST_F(AnimatorTest, LayerWeightsAreKeptWithinZeroToOne) {
  // The base layer starts at full weight, the others at none until they are set.
  EXPECT_EQ(anim->getLayerWeight(0), 1);
  EXPECT_EQ(anim->getLayerWeight(1), 0);
  // Values beyond the ends go to the nearer end. NaN has no nearer end and would slip through a
  // plain clamp, so it is taken as 0.
  const struct {
    float set;
    float want;
  } cases[] = {{0.5f, 0.5f}, {1.5f, 1}, {-2, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    anim->setLayerWeight(1, c.set);
    EXPECT_EQ(anim->getLayerWeight(1), c.want) << "set " << c.set;
  }
  anim->setLayerWeight(-1, 1);
  anim->setLayerWeight(-1, 1);
  // Setting the same bad layer twice gives one message.
  EXPECT_EQ(logs.count("Officer: Animator has no layer -1"), 1);
}

TEST_F(AnimatorTest, DescribeWritesParametersAndTheCurrentClip) {
  nlohmann::json before;
  anim->describe(before);
  EXPECT_TRUE(before["currentClip"].is_null());

  anim->setInteger("State", 2);
  // This value and the layer weight below are exact in both float and double, so they survive the
  // way into JSON and can be compared for equality.
  anim->setFloat("Speed", 0.5f);
  anim->setBool("isDead", true);
  anim->setTrigger("power1");
  anim->setLayerWeight(1, 0.25f);
  anim->play("Walk");
  rt->step(0.25);
  nlohmann::json j;
  anim->describe(j);
  EXPECT_EQ(j["parameters"]["integers"]["State"], 2);
  EXPECT_EQ(j["parameters"]["floats"]["Speed"], 0.5);
  EXPECT_EQ(j["parameters"]["bools"]["isDead"], true);
  EXPECT_EQ(j["parameters"]["triggers"]["power1"]["set"], true);
  EXPECT_EQ(j["parameters"]["triggers"]["power1"]["count"], 1);
  // The layer index is written as a string, since JSON object keys cannot be numbers.
  EXPECT_EQ(j["layerWeights"]["1"], 0.25);
  EXPECT_EQ(j["currentClip"], "Walk");
  EXPECT_EQ(j["clipTime"], 0.25);
}

}  // namespace
}  // namespace citywide::testing
