// The traffic spawner's cost: the open world with a pool of 300 cars and 100 pedestrians around the
// player, frame by frame, with the worker and on the game thread alone, beside the same open
// world without traffic; and the cost of one spawn decision.
//
// Game thread's share of a frame = frame time with traffic − frame time without (the worker's
// pass overlaps the rest of the frame; what the game thread waits for at the join counts).
// The whole traffic frame = that share + the worker's own time per frame (its passes, clocked).
// Targets: the share at most 0.1 ms, the whole at most 0.3 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/runtime/runtime.hpp"
#include "scenes/scenes.hpp"
#include "support/allocations.hpp"
#include "support/open_world.hpp"
#include "traffic/traffic_spawner.hpp"

namespace {

using namespace citywide;
using namespace citywide::platform;

struct World {
  std::unique_ptr<Runtime> rt;
  traffic::MTSTrafficSpawner* spawner = nullptr;
  World(int threads, int cars, int pedestrians) {
    Runtime::Options o;
    o.threads = threads;
    rt = std::make_unique<Runtime>(std::move(o));
    std::string error;
    if (!scenes::registerAll(
            *rt, {bench::assetsDir(), bench::trafficConfig("traffic_bench", cars, 0, pedestrians)},
            error))
      return;
    rt->loadScene("OpenWorld");
    rt->runFor(20);  // the ring fills up
    spawner = traffic::MTSTrafficSpawner::mainInstance(*rt);
  }
};

// Arguments: threads (1 or 2), cars, pedestrians. Reports the frame time, the cars on the
// road and, with the worker, its time per frame.
void BM_OpenWorldFrame(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
          static_cast<int>(state.range(2)));
  if (!w.spawner) {
    state.SkipWithError("the open world did not load");
    return;
  }
  const double workerBefore = w.spawner->workerSeconds();
  const uint64_t allocationsBefore = bench::heapAllocations();
  int64_t frames = 0;
  for (auto _ : state) {
    w.rt->step(1.0 / 60);
    ++frames;
  }
  state.counters["allocs_per_frame"] =
      frames ? static_cast<double>(bench::heapAllocations() - allocationsBefore) /
                   static_cast<double>(frames)
             : 0;
  state.counters["on_road"] = w.spawner->poolSize() - w.spawner->totalFarCars();
  state.counters["worker_us_per_frame"] =
      frames ? (w.spawner->workerSeconds() - workerBefore) * 1e6 / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_OpenWorldFrame)
    ->ArgNames({"threads", "cars", "pedestrians"})
    ->Args({2, 0, 0})
    ->Args({2, 300, 100})
    ->Args({1, 300, 100})
    ->Args({2, 60, 40})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3);

// One spawn decision on the game thread (threads 1): a random candidate of the ring, a parked
// car the lane takes, the reservation and the placement; failures included, as they come.
// Every 64 decisions every car is parked again and the ring refreshed (untimed).
void BM_SpawnDecision(benchmark::State& state) {
  World w(1, 300, 100);
  if (!w.spawner) {
    state.SkipWithError("the open world did not load");
    return;
  }
  auto& s = *w.spawner;
  const Vec3 home = s.transform().position();
  auto parkAll = [&] {
    s.transform().setPosition(home + Vec3{100000, 0, 0});
    s.RecordPositions();
    for (int i = 0; i < s.poolSize(); ++i) s.CheckFarCarsSingleThread();
    s.transform().setPosition(home);
    s.RecordPositions();
  };
  parkAll();
  uint64_t placed = s.spawned();
  int64_t n = 0;
  for (auto _ : state) {
    s.AddCar();
    // The ring holds the last hundred candidates the scan found: once they are taken, the
    // road is full for this ring; park everything and scan a frame's worth again.
    if (++n % 64 == 0 || s.poolSize() - s.totalFarCars() >= s.Amount()) {
      state.PauseTiming();
      parkAll();
      s.CheckNearLanesStep(251);
      state.ResumeTiming();
    }
  }
  state.counters["placed_share"] =
      static_cast<double>(s.spawned() - placed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpawnDecision)->Unit(benchmark::kNanosecond);

}  // namespace
