// The spawner's worker, lock-stepped to the frames: hand-offs are served only at the join, in
// the order the worker asked; a stop at any point ends the thread and refuses what waits.
#include "traffic/spawner_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace citywide::traffic {
namespace {

// A stand-in for the per-car update: each pass moves every "car" by a step that depends on the
// pass's ticks and on the hand-offs the game thread served before, and hands one placement per
// pass to the game thread, which records it. Any race would show in the record.
struct FakeTraffic {
  std::vector<int64_t> cars = std::vector<int64_t>(50, 0);
  std::vector<int64_t> placed;  // game thread's record of hand-offs
  SpawnerWorker worker;

  void pass(int64_t ticks) {
    for (size_t i = 0; i < cars.size(); ++i) cars[i] += ticks % 7 + static_cast<int64_t>(i);
    const int64_t value = cars[ticks % cars.size()];
    std::function<void()> work = [this, value] { placed.push_back(value + placed.size()); };
    worker.handOff(work);
  }

  std::vector<int64_t> run(int frames) {
    worker.start([this](int64_t t) { pass(t); });
    for (int f = 0; f < frames; ++f) {
      worker.kick(f * 166667);
      worker.join();
    }
    worker.stop();
    std::vector<int64_t> out = placed;
    out.insert(out.end(), cars.begin(), cars.end());
    return out;
  }
};

TEST(SpawnerWorker, LockStepRunsAreIdenticalAndServeHandOffsOnlyAtTheJoin) {
  FakeTraffic a, b;
  const auto ra = a.run(300);
  const auto rb = b.run(300);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(a.placed.size(), 300u);
  EXPECT_EQ(a.worker.passes(), 300u);

  // Between kick and join nothing the worker hands off has run.
  SpawnerWorker w;
  std::atomic<bool> ran{false};
  std::atomic<bool> asked{false};
  w.start([&](int64_t) {
    std::function<void()> work = [&] { ran = true; };
    asked = true;
    EXPECT_TRUE(w.handOff(work));
  });
  w.kick(1);
  while (!asked) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran);
  w.join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(w.passOpen());
}

// Stopping at every point of a pass's life ends the thread; a hand-off that has not been
// served is refused and never runs; a stop from inside a hand-off finishes at the join.
TEST(SpawnerWorker, StopEndsTheWorkerWhereverThePassIs) {
  enum class At { BeforeKick, WhileWaitingForHandOff, InsideHandOff, AfterJoin };
  for (At at : {At::BeforeKick, At::WhileWaitingForHandOff, At::InsideHandOff, At::AfterJoin}) {
    SCOPED_TRACE(static_cast<int>(at));
    SpawnerWorker w;
    std::atomic<bool> asked{false};
    std::atomic<int> runs{0};
    std::atomic<int> refused{0};
    std::atomic<int> afterRefusal{0};
    w.start([&](int64_t) {
      std::function<void()> work = [&] {
        ++runs;
        if (at == At::InsideHandOff) w.stop();
      };
      asked = true;
      if (!w.handOff(work)) ++refused;
      // A pass that goes on after a refusal may ask again: refused at once.
      if (w.closing() && !w.handOff(work)) ++afterRefusal;
    });
    if (at == At::BeforeKick) {
      w.stop();
      w.kick(1);  // ignored
      w.join();   // returns at once
      EXPECT_EQ(runs, 0);
    } else {
      w.kick(1);
      if (at == At::WhileWaitingForHandOff) {
        while (!asked) std::this_thread::yield();
        w.stop();
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(refused, 1);
        w.join();  // nothing left to serve
        EXPECT_EQ(runs, 0);
      } else {
        w.join();
        EXPECT_EQ(runs, 1);
        if (at == At::AfterJoin) w.stop();
      }
    }
    EXPECT_FALSE(w.running());
    EXPECT_FALSE(w.passOpen());
    // Stopped for good: a new start is refused, kicks do nothing.
    EXPECT_FALSE(w.start([](int64_t) {}));
    w.kick(2);
    w.join();
  }
}

TEST(SpawnerWorker, AHandOffFromTheGameThreadRunsAtOnce) {
  SpawnerWorker w;
  int ran = 0;
  EXPECT_TRUE(w.handOff([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace citywide::traffic
