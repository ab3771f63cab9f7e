// Timed routines: the clocks they wait on, when they resume, and every way they end.
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// Coroutines wait on the runtime's clocks and write what they see into variables owned by the
// test, which then steps frames and compares frame numbers, counts and order. The host component
// owns the routines, so stopping, deactivating or destroying it is how the tests end them early.
// Its update step starts or changes things from inside a frame, before that frame's routines
// resume. The coroutines hold references to the test's variables, so these must outlive every
// resume and the destruction of the coroutine's frame.
class Host : public Component {
 public:
  std::function<void()> onUpdate;
  int fixedSteps = 0;

 protected:
  void update() override {
    if (!onUpdate) return;
    const auto f = onUpdate;  // it may replace itself
    f();
  }
  void fixedUpdate() override { ++fixedSteps; }
};

// Counts the destruction of a routine's frame.
struct FrameGuard {
  // A reference, since the guard dies with the coroutine's frame and the count has to be read
  // afterwards. The destructor runs whether the coroutine finishes or is destroyed while suspended
  // at a wait.
  int& destroyed;
  ~FrameGuard() { ++destroyed; }
};

// The awaiter is taken by value so that it lives in the coroutine's own frame; a reference to the
// caller's temporary would dangle after the first suspension.
Routine countAfter(WaitAwaiter w, int& count) {
  co_await std::move(w);
  ++count;
}

// Waits `times` times, noting the frame of each resume.
Routine noteFrames(const Runtime& rt, WaitAwaiter w, int times, std::vector<int64_t>& frames) {
  for (int i = 0; i < times; ++i) {
    // Awaits a fresh copy on each pass, so `w` stays unused and can serve the next one.
    co_await WaitAwaiter(w);
    frames.push_back(rt.frameCount());
  }
}

Routine tickEvery(double seconds, int& ticks, int& destroyed) {
  FrameGuard guard{destroyed};
  // The loop has no exit, so `destroyed` can rise only when something else ends the routine.
  for (;;) {
    co_await wait(seconds);
    ++ticks;
  }
}

// One long frame is part of what is tested: frames are not bounded.
class RoutineTest : public RuntimeTest {
 protected:
  RoutineTest() : RuntimeTest(1, kUnboundedFrames) {}
  Host& host = make("H").addComponent<Host>();
};

TEST_F(RoutineTest, GameTimeWaitsStopAtTimeScaleZeroWhileRealTimeWaitsGoOn) {
  int game = 0, real = 0;
  host.startRoutine(countAfter(wait(1), game));
  host.startRoutine(countAfter(waitRealtime(1), real));
  rt->setTimeScale(0);
  seconds(2);
  EXPECT_EQ(game, 0);
  EXPECT_EQ(real, 1);
  EXPECT_EQ(rt->time(), 0);

  rt->setTimeScale(1);
  // No game time passed at scale 0, so the whole second was still to be waited.
  seconds(1);
  EXPECT_EQ(game, 1);
}

TEST_F(RoutineTest, AGameTimeWaitEndsOnTheExactFrame) {
  struct Case {
    double seconds, timeScale;
    int64_t frame;  // of a wait made between frames, at 60 frames per second
  };
  // Frames are game seconds divided by the scale, times 60: 10 s at scale 0.5 takes 20 real
  // seconds, or 1200 frames, and at scale 2 it takes 5, or 300.
  for (const Case c : {Case{10, 1, 600}, Case{10, 0.5, 1200}, Case{10, 2, 300},
                       Case{100, 1, 6000}}) {  // the last one beyond a minute
    SCOPED_TRACE(std::to_string(c.seconds) + " s at scale " + std::to_string(c.timeScale));
    rt->setTimeScale(c.timeScale);
    std::vector<int64_t> at;
    const int64_t base = rt->frameCount();
    host.startRoutine(noteFrames(*rt, wait(c.seconds), 1, at));
    // Stops one frame short to show that the wait is not early. Two more frames then bracket the
    // expected one, and the recorded number tells which of them it was.
    frames(static_cast<int>(c.frame) - 1);
    EXPECT_TRUE(at.empty());
    frames(2);
    EXPECT_EQ(at, (std::vector<int64_t>{base + c.frame}));
  }
}

Routine noteAfter(double seconds, std::string name, std::vector<std::string>& order) {
  co_await wait(seconds);
  order.push_back(name);
}

TEST_F(RoutineTest, WaitsDueInOneFrameResumeInDueOrder) {
  std::vector<std::string> order;
  // Started first but due last, so resuming in order of creation would fail. The two equal waits
  // below it must keep their order of creation.
  host.startRoutine(noteAfter(0.301, "later", order));
  host.startRoutine(noteAfter(0.3, "sooner", order));
  host.startRoutine(noteAfter(0.3, "sooner, made second", order));
  host.startRoutine(noteAfter(90, "after a long frame", order));
  host.startRoutine(noteAfter(150, "not yet", order));
  rt->step(0.5);
  EXPECT_EQ(order, (std::vector<std::string>{"sooner", "sooner, made second", "later"}));
  // The clock reaches 100.5 s, past the wait of 90 s but short of the one of 150 s. The step after
  // it reaches 150.5 s.
  rt->step(100);  // one long frame passes every slot of the first minute and beyond
  EXPECT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), "after a long frame");
  rt->step(50);
  EXPECT_EQ(order.back(), "not yet");
}

TEST_F(RoutineTest, ZeroAndFrameWaitsResumeInTheNextFrameNeverTheSame) {
  struct Case {
    const char* name;
    std::function<WaitAwaiter()> make;
  };
  const std::vector<Case> cases = {
      {"wait(0)", [] { return wait(0); }},
      {"waitRealtime(0)", [] { return waitRealtime(0); }},
      {"nextFrame", [] { return nextFrame(); }},
      {"waitUntil(true)", [] { return waitUntil([] { return true; }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames(3);
    const int64_t f = rt->frameCount();
    std::vector<int64_t> fromUpdate, fromBetween;
    host.startRoutine(noteFrames(*rt, c.make(), 3, fromBetween));
    host.onUpdate = [&] {
      host.onUpdate = nullptr;
      // This runs in frame f + 1, so the first resume is expected in f + 2, one later than for the
      // routine started between frames. Five frames are enough for the last one, in f + 4.
      host.startRoutine(noteFrames(*rt, c.make(), 3, fromUpdate));
    };
    frames(5);
    EXPECT_EQ(fromBetween, (std::vector<int64_t>{f + 1, f + 2, f + 3}));
    EXPECT_EQ(fromUpdate, (std::vector<int64_t>{f + 2, f + 3, f + 4}));
  }
}

TEST_F(RoutineTest, StoppedRoutinesNeverResume) {
  int blinkA = 0, blinkB = 0, other = 0, byHandle = 0;
  // Two routines share a name, and stopping by that name must end both.
  host.startRoutine(countAfter(wait(1), blinkA), "Blink");
  host.startRoutine(countAfter(wait(1), blinkB), "Blink");
  host.startRoutine(countAfter(wait(1), other), "Other");
  const RoutineHandle h = host.startRoutine(countAfter(wait(1), byHandle));
  EXPECT_TRUE(host.isRoutineRunning("Blink"));

  host.stopRoutine("Blink");
  host.stopRoutine(h);
  EXPECT_FALSE(host.isRoutineRunning("Blink"));
  EXPECT_TRUE(host.isRoutineRunning("Other"));
  EXPECT_FALSE(rt->scheduler().running(h));
  seconds(2);
  EXPECT_EQ(blinkA + blinkB + byHandle, 0);
  EXPECT_EQ(other, 1);
}

Routine stopsItself(Host& host, int& reached, int& destroyed) {
  FrameGuard guard{destroyed};
  co_await nextFrame();
  // The coroutine is executing at this moment, so its frame cannot be destroyed under it. The stop
  // takes effect when it next suspends, which leaves `reached` at 1 and still runs the guard once.
  host.stopRoutine("Self");
  ++reached;  // runs on to its next wait
  co_await nextFrame();
  ++reached;  // never
}

TEST_F(RoutineTest, ARoutineStoppedFromInsideItselfEndsAtItsNextWait) {
  int reached = 0, destroyed = 0;
  host.startRoutine(stopsItself(host, reached, destroyed), "Self");
  frames(3);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(host.isRoutineRunning("Self"));
}

TEST_F(RoutineTest, DeactivationAndDestructionEndRoutinesForGood) {
  int ticks = 0, destroyed = 0;
  host.startRoutine(tickEvery(0.1, ticks, destroyed), "Tick");
  host.setEnabled(false);  // a disabled component keeps its routines
  seconds(0.5);
  EXPECT_EQ(ticks, 5);

  host.gameObject().setActive(false);
  // Checked before any frame is stepped: deactivation ends the routine and destroys its frame at
  // once.
  EXPECT_FALSE(host.isRoutineRunning("Tick"));
  EXPECT_EQ(destroyed, 1);
  host.gameObject().setActive(true);
  host.setEnabled(true);
  seconds(1);
  // Reactivation does not bring the routine back, so a full second adds no ticks to the five made
  // at 0.1 s intervals.
  EXPECT_EQ(ticks, 5);

  // Destruction ends them at the end of the frame it was asked in.
  Host& other = make("Other").addComponent<Host>();
  int otherTicks = 0, otherDestroyed = 0;
  other.startRoutine(tickEvery(0.1, otherTicks, otherDestroyed));
  host.onUpdate = [&] {
    host.onUpdate = nullptr;
    rt->destroy(other.gameObject());
  };
  frames(1);
  EXPECT_EQ(otherDestroyed, 1);
  // Ended routines must leave no entry behind in the scheduler.
  EXPECT_EQ(rt->scheduler().waitingCount(), 0u);
}

Routine waitFor(const Runtime& rt, std::function<bool()> condition, int64_t& resumedAt) {
  co_await waitUntil(std::move(condition));
  resumedAt = rt.frameCount();
}

TEST_F(RoutineTest, WaitUntilTestsItsConditionOncePerFrameUntilItHolds) {
  bool open = false;
  int tests = 0;
  int64_t resumedAt = -1;
  host.startRoutine(waitFor(*rt, 
      [&] {
        ++tests;
        return open;
      },
      resumedAt));
  frames(4);
  EXPECT_EQ(tests, 4);
  EXPECT_EQ(resumedAt, -1);

  // Opens the condition in frame 5 before that frame's test, so the routine resumes in the same
  // frame. The two frames after it must not test again, which keeps the count at 5.
  host.onUpdate = [&] { open = rt->frameCount() == 5; };  // the frame step runs before routines
  frames(3);
  EXPECT_EQ(resumedAt, 5);
  EXPECT_EQ(tests, 5);
}

Routine onEachFixedStep(Host& host, std::vector<int>& stepsSeen) {
  for (;;) {
    co_await nextFixedStep();
    stepsSeen.push_back(host.fixedSteps);
  }
}

TEST_F(RoutineTest, NextFixedStepResumesAfterEachFixedStep) {
  std::vector<int> stepsSeen;
  host.startRoutine(onEachFixedStep(host, stepsSeen));
  seconds(1);
  ASSERT_EQ(host.fixedSteps, 50);  // 0.02 s each
  // Must stop the test on a mismatch, since the loop below indexes up to 49.
  ASSERT_EQ(stepsSeen.size(), 50u);
  // Resuming before the host's own fixed step would record i instead of i + 1.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(stepsSeen[i], i + 1);  // after that step's update

  rt->setTimeScale(0);
  seconds(1);
  EXPECT_EQ(stepsSeen.size(), 50u);
}

TEST_F(RoutineTest, ARoutineIsNotStartedOnAnInactiveObject) {
  int count = 0;
  host.gameObject().setActive(false);
  const RoutineHandle h = host.startRoutine(countAfter(nextFrame(), count), "Blink");
  // A refused start still returns a handle, which simply reads as not running. Activating the
  // object afterwards does not start the routine late.
  EXPECT_FALSE(rt->scheduler().running(h));
  EXPECT_EQ(logs.count("H: routine 'Blink' not started, object is inactive"), 1);
  host.gameObject().setActive(true);
  frames(2);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace citywide::testing
