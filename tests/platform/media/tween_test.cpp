/*
 * Runs tweens and path movers in frames of 1/60 s and compares the animated values with ones
 * worked out for chosen moments. A tween is created through the tween system for an object or a
 * callback, set up by chained calls and then advanced by the frames alone. The tests watch
 * completion callbacks and the number of live tweens beside the values, because a finished tween
 * must complete once and leave, while a cancelled one or one whose target is gone must leave
 * without completing.
 */
#include "platform/media/tween.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/media/ui.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

class TweenTest : public RuntimeTest {
 protected:
  TweenSystem& tweens() { return Tweens::of(*rt); }
  // Runs frames until `t` seconds of real time have passed since the test began.
  void until(double t) { seconds(t - rt->unscaledTime()); }
};

TEST_F(TweenTest, AlphaFadesTheCanvasGroupElseTheGraphicAndArrivesOnTime) {
  GameObject& panel = make("Panel");
  // The panel has both a group and an image, the label only a text, so the two fades take
  // different routes to their alpha.
  CanvasGroup& group = panel.addComponent<CanvasGroup>();
  Image& panelImage = panel.addComponent<Image>();
  GameObject& label = make("Label");
  Text& text = label.addComponent<Text>();
  text.setColor({1, 0, 0, 1});

  int completed = 0;
  tweens().alpha(panel, 0, 1).setOnComplete([&] { ++completed; });
  tweens().alpha(label, 0.5f, 1);

  until(0.5);
  EXPECT_NEAR(group.alpha(), 0.5f, 1e-4f);
  EXPECT_EQ(panelImage.color().a, 1) << "the group takes the fade, not the graphic under it";
  // The label goes from 1 to 0.5, so half way it stands at 0.75.
  EXPECT_NEAR(text.color().a, 0.75f, 1e-4f);

  frames(29);  // one frame short of the second
  EXPECT_GT(group.alpha(), 0);
  EXPECT_TRUE(tweens().isTweening(panel));
  EXPECT_EQ(completed, 0);

  frames(1);
  // The end value is compared exactly: the last step must land on the target and not merely near
  // it.
  EXPECT_EQ(group.alpha(), 0);
  EXPECT_EQ(text.color(), (Color{1, 0, 0, 0.5f}));
  EXPECT_FALSE(tweens().isTweening(panel));
  EXPECT_EQ(completed, 1);
  frames(5);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(tweens().count(), 0u);
}

// Starts a tween from inside its frame step, as game code does.
struct FadeOnFirstFrame : Component {
  double startedAt = -1, doneAt = -1;
  void update() override {
    // `startedAt` doubles as the flag for having started. Without this check each frame would add
    // another fade.
    if (startedAt >= 0) return;
    startedAt = runtime().time();
    Tweens::of(runtime()).alpha(gameObject(), 0, 0.5).setOnComplete([this] {
      doneAt = runtime().time();
      // Chained from a completion: it must neither disturb the step nor start early.
      Tweens::of(runtime()).alpha(gameObject(), 1, 0.5).setOnComplete([this] {
        chainDoneAt = runtime().time();
      });
    });
  }
  double chainDoneAt = -1;
};

TEST_F(TweenTest, TweensMadeDuringAFrameCountFromTheTimeTheyWereMade) {
  GameObject& obj = make("Fader");
  obj.addComponent<CanvasGroup>();
  // These frames move the clock away from zero, so a tween that counted from the start of the run
  // would finish at the wrong time.
  frames(3);
  auto& f = obj.addComponent<FadeOnFirstFrame>();
  seconds(1.5);
  ASSERT_GE(f.startedAt, 0);
  // The tolerance is far below one frame. A tween that already advanced in the frame that made it
  // would finish 1/60 s early and fail here.
  EXPECT_NEAR(f.doneAt - f.startedAt, 0.5, 1e-9);
  EXPECT_NEAR(f.chainDoneAt - f.doneAt, 0.5, 1e-9);
  EXPECT_EQ(obj.getComponent<CanvasGroup>()->alpha(), 1);
}

TEST_F(TweenTest, GameTimeTweensFreezeAtTimeScaleZeroRealTimeOnesDoNot) {
  float game = 0, real = 0;
  // Both run from 0 to 1 in one second. The game-time one gains 0.25 at normal speed, nothing
  // during the 0.5 s freeze and 0.5 in the last 0.25 s at double speed, so it ends at 0.75. The
  // real-time one just follows the clock to 1.
  tweens().value(0, 1, 1, [&](float v) { game = v; });
  tweens().value(0, 1, 1, [&](float v) { real = v; }).setUseRealTime();
  until(0.25);
  rt->setTimeScale(0);
  until(0.75);
  EXPECT_NEAR(game, 0.25f, 1e-4f);
  EXPECT_NEAR(real, 0.75f, 1e-4f);
  rt->setTimeScale(2);
  until(1.0);
  EXPECT_NEAR(game, 0.75f, 1e-4f);
  EXPECT_EQ(real, 1);
}

TEST_F(TweenTest, DelayedTweenStartsFromWhereTheTargetIsWhenTheDelayEnds) {
  GameObject& obj = make("Door");
  int completed = 0;
  tweens().move(obj, {10, 0, 0}, 0.5).setDelay(0.5).setOnComplete([&] { ++completed; });
  until(0.25);
  EXPECT_EQ(obj.transform().position(), Vec3(0, 0, 0)) << "nothing moves during the delay";
  obj.transform().setPosition({0, 4, 0});  // moved by other code before the tween starts
  until(0.75);
  // Half of the 0.5 s move is done at 0.75 s. From (0, 4, 0) to (10, 0, 0) that is (5, 2, 0); a
  // start position taken when the tween was made would give y = 0.
  const Vec3 mid = obj.transform().position();
  EXPECT_NEAR(mid.x, 5, 1e-3f);
  EXPECT_NEAR(mid.y, 2, 1e-3f);
  until(1.0);
  EXPECT_EQ(obj.transform().position(), Vec3(10, 0, 0));
  EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, LoopsPingPongThereAndBackOrRestart) {
  struct Sample {
    // Seconds since the row began, not since the test began.
    double at;
    float value;
  };
  // A pass takes 0.5 s. There and back counts as one ping-pong loop, so two loops need 2 s and end
  // at 0, while two clamp loops are two passes, need 1 s and end at 1.
  const struct {
    const char* name;
    std::function<void(TweenRef&)> loop;
    // For the eased row, 0.1 s is progress 0.2, and ease in-out turns that into 2 * 0.2 * 0.2 =
    // 0.08. At 0.6 s the way back has the same progress, which gives 1 - 0.08 = 0.92.
    std::vector<Sample> samples;
    double completesAt;  // negative: never
  } cases[] = {
      {"ping-pong twice",
       [](TweenRef& r) { r.setLoopPingPong(2); },
       {{0.25, 0.5f}, {0.5, 1}, {0.75, 0.5f}, {1.0, 0}, {1.5, 1}, {1.75, 0.5f}, {2.0, 0}, {3, 0}},
       2.0},
      {"ping-pong for ever",
       [](TweenRef& r) { r.setLoopPingPong(); },
       {{0.5, 1}, {1.0, 0}, {10.25, 0.5f}, {10.5, 1}},
       -1},
      {"ping-pong eased",
       [](TweenRef& r) { r.setLoopPingPong(1).setEaseInOut(); },
       {{0.1, 0.08f}, {0.25, 0.5f}, {0.6, 0.92f}, {1.0, 0}},
       1.0},
      {"clamp twice",
       [](TweenRef& r) { r.setLoopClamp(2); },
       {{0.25, 0.5f}, {0.75, 0.5f}, {1.0, 1}, {2.0, 1}},
       1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float v = -1;
    double completedAt = -1;
    // The clock runs on from row to row, so each row takes its own zero.
    const double t0 = rt->unscaledTime();
    TweenRef ref = tweens().value(0, 1, 0.5, [&](float x) { v = x; });
    ref.setOnComplete([&] { completedAt = rt->unscaledTime() - t0; });
    c.loop(ref);
    for (const Sample& s : c.samples) {
      until(t0 + s.at);
      EXPECT_NEAR(v, s.value, 1e-4f) << "at " << s.at;
    }
    if (c.completesAt >= 0) {
      EXPECT_NEAR(completedAt, c.completesAt, 1e-9);
    } else {
      EXPECT_TRUE(tweens().isTweening(ref.id()));
      EXPECT_LT(completedAt, 0);
      // The callbacks refer to `v` and `completedAt`, which end with this pass of the loop. A
      // tween that never completes by itself has to be cancelled before that.
      tweens().cancel(ref.id());
    }
  }
}

TEST_F(TweenTest, CancelStopsWhereItIsWithoutCompleting) {
  GameObject& a = make("A");
  GameObject& b = make("B");
  int completed = 0;
  // Cancelling by id ends this one tween; cancelling by object has to end both tweens of B.
  const TweenId byId =
      tweens().moveLocal(a, {0, 0, 10}, 1).setOnComplete([&] { ++completed; }).id();
  tweens().scale(b, {3, 3, 3}, 1).setOnComplete([&] { ++completed; });
  tweens().moveLocalY(b, 5, 1).setOnComplete([&] { ++completed; });
  until(0.5);
  tweens().cancel(byId);
  tweens().cancel(b);
  EXPECT_FALSE(tweens().isTweening(a));
  EXPECT_FALSE(tweens().isTweening(b));
  EXPECT_FALSE(tweens().isTweening(byId));
  until(2);
  // Each value stays where half the duration had taken it: 5 of 10, scale 2 between 1 and 3, and
  // 2.5 of 5.
  EXPECT_NEAR(a.transform().localPosition().z, 5, 1e-3f);
  EXPECT_NEAR(b.transform().localScale().x, 2, 1e-3f);
  EXPECT_NEAR(b.transform().localPosition().y, 2.5f, 1e-3f);
  EXPECT_EQ(completed, 0);
}

TEST_F(TweenTest, DestroyedTargetEndsQuietlyInactiveTargetKeepsTweening) {
  GameObject& doomed = make("Doomed");
  doomed.addComponent<Image>();
  GameObject& hidden = make("Hidden");
  int completed = 0;
  tweens().color(doomed, {0, 0, 0, 0}, 1).setOnComplete([&] { ++completed; });
  tweens().move(doomed, {1, 1, 1}, 1).setOnComplete([&] { ++completed; });
  tweens().moveY(hidden, 4, 1).setOnComplete([&] { ++completed; });
  hidden.setActive(false);
  until(0.5);
  rt->destroy(doomed);
  until(2);
  // The one completion belongs to the hidden object. The two tweens of the destroyed object end
  // without calling back and without logging.
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(hidden.transform().position().y, 4);
  EXPECT_EQ(tweens().count(), 0u);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(TweenTest, TweensOfOneTargetAllRunAndTheLaterWritesLast) {
  GameObject& obj = make("Timer");
  CanvasGroup& group = obj.addComponent<CanvasGroup>();
  // This fade loses 0.5 per second, so it is at 0.75 when the second tween starts and would show
  // 0.5 at 1 s, just when the second reaches 1.
  tweens().alpha(obj, 0, 2);
  until(0.5);
  tweens().alpha(obj, 1, 0.5);
  until(1.0);
  EXPECT_EQ(group.alpha(), 1) << "the first tween wrote 0.5 in this frame, the later one after it";
  frames(1);
  // With the second tween gone, the first shows its own value for frame 61 of 120, about 0.492.
  EXPECT_NEAR(group.alpha(), 1 - 61.0f / 120, 1e-4f) << "the first one runs on, on its own course";
}

TEST_F(TweenTest, LocalRotationTurnsTheShortWayRound) {
  GameObject& obj = make("Door");
  // From 350 to 10 degrees the short way is 20 degrees through 0, so half way the door has no
  // rotation at all. Blending the plain numbers would pass through 180.
  obj.transform().setLocalEulerAngles({0, 350, 0});
  tweens().rotateLocal(obj, {0, 10, 0}, 1);
  until(0.5);
  EXPECT_LT(angle(obj.transform().localRotation(), identityRotation()), 0.01f);
  until(1);
  EXPECT_NEAR(obj.transform().localEulerAngles().y, 10, 1e-3f);
}

TEST_F(TweenTest, MissingGraphicIsReportedOncePerObject) {
  GameObject& obj = make("Empty");
  tweens().alpha(obj, 0, 1);
  tweens().color(obj, {0, 0, 0, 1}, 1);
  frames(2);
  EXPECT_EQ(logs.countContaining("Empty: alpha tween: the object has no CanvasGroup or Graphic",
                                 log::Level::Error),
            1);
  // The colour tween lacks a graphic as well, but the object was already reported, so the log
  // holds one line in total.
  EXPECT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(tweens().count(), 0u);
}

// --- path mover ---------------------------------------------------------------------------

TEST_F(TweenTest, PathMoverRunsAtItsSpeedFacingTheWayItGoes) {
  GameObject& obj = make("ObjectiveCamera");
  PathMover& mover = obj.addComponent<PathMover>();
  // Two legs of 10 m at 5 m/s take 4 s of game time.
  mover.points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
  mover.speed = 5;
  int completed = 0;
  mover.onPathComplete.subscribe([&] { ++completed; });
  // Far off the path, to show that `play()` puts the object on the first point at once, before any
  // frame runs.
  obj.transform().setPosition({50, 50, 50});
  mover.play();
  EXPECT_EQ(obj.transform().position(), Vec3(0, 0, 0));

  until(1);
  EXPECT_NEAR(obj.transform().position().x, 5, 1e-3f);
  EXPECT_LT(angle(obj.transform().forward(), {1, 0, 0}), 0.01f);
  // 3 s are 15 m: 10 m to the corner and 5 m along the second leg.
  until(3);  // round the corner without losing distance there
  EXPECT_NEAR(obj.transform().position().x, 10, 1e-3f);
  EXPECT_NEAR(obj.transform().position().z, 5, 1e-3f);
  EXPECT_LT(angle(obj.transform().forward(), {0, 0, 1}), 0.01f);

  // The frozen second moves the arrival from 4 s to 5 s of real time, so the check at 5.5 s lies
  // past the end.
  rt->setTimeScale(0);
  until(4);
  EXPECT_NEAR(obj.transform().position().z, 5, 1e-3f);
  rt->setTimeScale(1);
  until(5.5);
  EXPECT_EQ(obj.transform().position(), Vec3(10, 0, 10));
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(mover.playing());
  until(6);
  EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, LoopingPathMoverGoesRoundAndEmptyPathIsReported) {
  GameObject& obj = make("Patrol");
  PathMover& mover = obj.addComponent<PathMover>();
  // Without points `play()` reports the problem and stays stopped. The same mover can still be
  // given a path and started afterwards, as below.
  mover.play();
  EXPECT_FALSE(mover.playing());
  EXPECT_EQ(logs.count("Patrol: PathMover.points is empty, nothing to follow"), 1);

  mover.points = {{0, 0, 0}, {10, 0, 0}};
  mover.loop = true;
  int completed = 0;
  mover.onPathComplete.subscribe([&] { ++completed; });
  mover.play();
  // The speed is not set in this test, so 15 m in 3 s also pins the default to 5 m/s.
  until(rt->unscaledTime() + 3);  // 15 m: out, and half way back
  EXPECT_NEAR(obj.transform().position().x, 5, 1e-3f);
  EXPECT_LT(angle(obj.transform().forward(), {-1, 0, 0}), 0.01f);
  EXPECT_TRUE(mover.playing());
  // Turning back at the last point of a looping path does not count as completing it.
  EXPECT_EQ(completed, 0);
}

}  // namespace
}  // namespace citywide::testing
