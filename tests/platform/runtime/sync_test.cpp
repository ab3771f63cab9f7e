#include "platform/runtime/sync.hpp"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// Upper bound of polling rounds while waiting for another thread. Reaching it means the
// condition never came true; the count only keeps a broken build from hanging the suite.
constexpr int kPollRounds = 2'000'000;

bool spinUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < kPollRounds; ++i) {
    if (condition()) return true;
    std::this_thread::yield();
  }
  return condition();
}

// A worker thread that sends one piece of work and notes what send returned.
class Worker {
 public:
  Worker(GameThreadContext& ctx, std::function<void()> work) : ctx_(ctx) {
    thread_ = std::thread([this, work = std::move(work)]() mutable {
      result_ = ctx_.send(std::move(work));
      finished_ = true;
    });
  }
  // A worker that a faulty context left blocked is served here so the test can end.
  ~Worker() {
    for (int i = 0; i < kPollRounds && !finished_; ++i) {
      ctx_.pump();
      std::this_thread::yield();
    }
    thread_.join();
  }
  bool finished() const { return finished_; }
  bool waitFinished() const {
    return spinUntil([&] { return finished(); });
  }
  // Read after waitFinished(): the atomic store of finished_ orders it.
  bool result() const { return result_; }

 private:
  GameThreadContext& ctx_;
  std::thread thread_;
  bool result_ = false;
  std::atomic<bool> finished_{false};
};

class GameThreadTest : public RuntimeTest {
 protected:
  GameThreadContext& ctx() { return rt->system<GameThreadContext>(); }
  bool waitQueued(size_t n) {
    return spinUntil([&] { return ctx().waiting() == n; });
  }
};

TEST_F(GameThreadTest, WorkerSendRunsOnTheGameThreadInTheNextFrame) {
  GameThreadContext& c = ctx();
  const std::thread::id gameThread = std::this_thread::get_id();
  std::thread::id ranOn;
  int64_t ranInFrame = -1;
  bool ranInsideFrame = false;
  std::vector<int> placements;  // game state the work changes

  Worker w(c, [&] {
    ranOn = std::this_thread::get_id();
    ranInFrame = rt->frameCount();
    ranInsideFrame = rt->inFrame();
    placements.push_back(7);
  });
  ASSERT_TRUE(waitQueued(1));
  EXPECT_FALSE(w.finished());  // blocked until the game thread serves it
  EXPECT_TRUE(placements.empty());

  frames(1);
  ASSERT_TRUE(w.waitFinished());
  EXPECT_TRUE(w.result());
  EXPECT_EQ(ranOn, gameThread);
  EXPECT_EQ(ranInFrame, 1);
  EXPECT_TRUE(ranInsideFrame);
  EXPECT_EQ(placements, std::vector<int>{7});
}

TEST_F(GameThreadTest, SendReturnsOnlyAfterTheWorkRan) {
  GameThreadContext& c = ctx();
  int value = 0;  // plain int: the thread sanitizer checks send orders the write and the read
  int seen = -1;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    const bool ok = c.send([&] { value = 42; });
    seen = ok ? value : -2;
    done = true;
  });
  bool finished = false;
  for (int i = 0; i < kPollRounds && !(finished = done.load()); ++i) {
    frames(1);
    std::this_thread::yield();
  }
  if (!finished) c.stop();
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(seen, 42);
}

TEST_F(GameThreadTest, WaitingSendsRunInArrivalOrder) {
  GameThreadContext& c = ctx();
  std::vector<std::string> order;
  Worker first(c, [&] { order.push_back("first"); });
  ASSERT_TRUE(waitQueued(1));
  Worker second(c, [&] { order.push_back("second"); });
  ASSERT_TRUE(waitQueued(2));
  c.pump();
  ASSERT_TRUE(first.waitFinished());
  ASSERT_TRUE(second.waitFinished());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(c.waiting(), 0u);
}

TEST_F(GameThreadTest, SendOnTheGameThreadRunsAtOnceAlsoFromPumpedWork) {
  GameThreadContext& c = ctx();
  std::vector<std::string> order;
  EXPECT_TRUE(c.send([&] { order.push_back("direct"); }));
  EXPECT_EQ(order, std::vector<std::string>{"direct"});

  Worker w(c, [&] {
    order.push_back("outer");
    c.send([&] { order.push_back("inner"); });
    c.pump();  // nested: serves nothing, must not disturb the batch being run
    order.push_back("outer done");
  });
  ASSERT_TRUE(waitQueued(1));
  frames(1);
  ASSERT_TRUE(w.waitFinished());
  EXPECT_TRUE(w.result());
  EXPECT_EQ(order, (std::vector<std::string>{"direct", "outer", "inner", "outer done"}));
}

TEST_F(GameThreadTest, SendAfterStopReturnsFalseAtOnceWithoutRunning) {
  GameThreadContext& c = ctx();
  c.stop();
  EXPECT_TRUE(c.stopped());
  bool ran = false;
  Worker w(c, [&] { ran = true; });
  // No frame is stepped: the send must come back on its own.
  ASSERT_TRUE(w.waitFinished());
  EXPECT_FALSE(w.result());
  EXPECT_FALSE(c.send([&] { ran = true; }));  // from the game thread as well
  frames(1);
  EXPECT_FALSE(ran);
}

TEST_F(GameThreadTest, StopReleasesAWaitingSender) {
  GameThreadContext& c = ctx();
  bool ran = false;
  Worker w(c, [&] { ran = true; });
  ASSERT_TRUE(waitQueued(1));
  c.stop();
  ASSERT_TRUE(w.waitFinished());
  EXPECT_FALSE(w.result());
  EXPECT_EQ(c.waiting(), 0u);
  frames(1);
  EXPECT_FALSE(ran);
}

TEST_F(GameThreadTest, RuntimeShutdownStopsTheContext) {
  GameThreadContext& c = ctx();
  bool ran = false;
  Worker w(c, [&] { ran = true; });
  ASSERT_TRUE(waitQueued(1));
  rt->shutdown();
  EXPECT_TRUE(c.stopped());
  ASSERT_TRUE(w.waitFinished());
  EXPECT_FALSE(w.result());
  EXPECT_FALSE(ran);
}

TEST_F(GameThreadTest, DestroyingTheRuntimeReleasesAWaitingSender) {
  bool ran = false;
  std::atomic<bool> done{false};
  bool result = true;
  GameThreadContext& c = ctx();
  std::thread worker([&] {
    result = c.send([&] { ran = true; });
    done = true;
  });
  EXPECT_TRUE(waitQueued(1));  // not fatal: the thread must still be joined below
  rt.reset();  // stops the context and waits for the sender to leave before freeing it
  const bool finished = spinUntil([&] { return done.load(); });
  worker.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
}

TEST_F(GameThreadTest, WorkThatThrowsIsReportedAndItsSenderGetsFalse) {
  GameThreadContext& c = ctx();
  Worker w(c, [] { throw std::runtime_error("no free lane"); });
  ASSERT_TRUE(waitQueued(1));
  frames(1);
  ASSERT_TRUE(w.waitFinished());
  EXPECT_FALSE(w.result());
  EXPECT_EQ(logs.count("work sent to the game thread failed: no free lane"), 1);
  EXPECT_TRUE(c.send([] {}));  // the context goes on serving
}

}  // namespace
}  // namespace citywide::testing
