// Police helicopters in the full open world: a traffic pool of 300 cars and 100 pedestrians
// around the player (worker on), two police helicopters over him strafing and firing bursts,
// every shot sequence followed by a missile salvo, so missiles are in flight and exploding
// through the measured frames; beside it the same world without helicopters. Frame times over
// 600 frames (p50 and p99, microseconds of wall time on the game thread, which includes what it
// waits for at the worker's join). Target: p99 at most 1 ms with the helicopters. And the frame in
// which ten helicopters land, beside the same frame with none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/helicopter_ai.hpp"
#include "police/helicopter_gunner.hpp"
#include "police/wanted_level.hpp"
#include "scenes/scenes.hpp"
#include "support/allocations.hpp"
#include "support/open_world.hpp"

namespace {

using namespace citywide;
using namespace citywide::platform;
using Clock = std::chrono::steady_clock;

struct World {
  const Runtime* self = nullptr;  // for the run's clock
  World(const World&) = delete;   // the clock holds on to `self`
  World& operator=(const World&) = delete;
  std::unique_ptr<Runtime> rt;
  std::vector<police::HeliShootController*> guns;
  bool loaded = false;

  explicit World(int helicopters) {
    Runtime::Options o = bench::runOptions(self);
    o.threads = 2;
    rt = std::make_unique<Runtime>(std::move(o));
    self = rt.get();
    std::string error;
    if (!scenes::registerAll(
            *rt, {bench::assetsDir(), bench::trafficConfig("air_bench", 300, 0, 100)}, error))
      return;
    rt->loadScene("OpenWorld");
    rt->runFor(20);  // the traffic's ring fills up
    Transform& playerTransform = *core::MGameController::Instance(*rt)->player;
    const Vec3 player = playerTransform.position();
    // Two helicopters kill the player within seconds, and his death pauses the game; he stands
    // it here, so every measured frame is one of the chase.
    if (auto* health = playerTransform.gameObject().getComponent<Health>()) {
      health->maxHealth = 1e9f;
      health->ResetMe();
    }
    // Within shooting range of the player (the body flies 7 m up), in sight over the plaza.
    const Vec3 offsets[] = {{12, 0, 6}, {-10, 0, 9}};
    for (int i = 0; i < helicopters; ++i) {
      NavMeshHit ground;
      Vec3 at = player + offsets[i % 2];
      if (rt->system<NavMesh>().samplePosition(at, ground, 10)) at = ground.position;
      GameObject* h = rt->instantiate(police::kPoliceHelicopterTemplate, at);
      if (!h) return;
      auto* gun = h->getComponentInChildren<police::HeliShootController>();
      gun->mizzileLaunchChance = 1;  // a salvo after every sequence
      guns.push_back(gun);
    }
    rt->runFor(4);  // the first bursts and salvos are under way
    loaded = true;
  }
};

double percentile(std::vector<double>& us, double fraction) {
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1,
                     static_cast<size_t>(static_cast<double>(us.size()) * fraction))];
}

// Argument: helicopters (0 or 2).
void BM_HelicopterChase(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)));
  if (!w.loaded) {
    state.SkipWithError("the open world did not load");
    return;
  }
  int shotsBefore = 0, missilesBefore = 0;
  for (auto* g : w.guns) shotsBefore += g->totalShots, missilesBefore += g->missilesLaunched;
  std::vector<double> us;
  us.reserve(1024);
  int64_t canShootFrames = 0;
  const double gameBefore = w.rt->time();
  const uint64_t allocationsBefore = bench::heapAllocations();
  std::vector<double> cpu;
  cpu.reserve(1024);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = bench::threadCpuMicros();
    w.rt->step(1.0 / 60);
    cpu.push_back(bench::threadCpuMicros() - c0);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    for (auto* g : w.guns)
      if (const auto* m = g->HeliMotorComponent.get(); m && m->canShoot) ++canShootFrames;
  }
  int shots = -shotsBefore, missiles = -missilesBefore;
  for (auto* g : w.guns) shots += g->totalShots, missiles += g->missilesLaunched;
  state.counters["p50_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.counters["cpu_p50_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::heapAllocations() - allocationsBefore) /
      static_cast<double>(us.size());
  state.counters["game_s"] = w.rt->time() - gameBefore;
  state.counters["shots"] = shots;
  state.counters["missiles"] = missiles;
  state.counters["can_shoot_share"] =
      w.guns.empty()
          ? 0
          : static_cast<double>(canShootFrames) / static_cast<double>(us.size() * w.guns.size());
}
BENCHMARK(BM_HelicopterChase)
    ->ArgName("helicopters")
    ->Arg(0)
    ->Arg(2)
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// The frame in which N helicopters land (created between frames, as a wanted-level patch
// does): their first tick, the guns' missile pools, the agents' first placement.
void BM_HelicoptersLanding(benchmark::State& state) {
  World w(0);
  if (!w.loaded) return state.SkipWithError("the open world did not load");
  const int n = static_cast<int>(state.range(0));
  const Vec3 player = core::MGameController::Instance(*w.rt)->player->position();
  std::vector<double> us;
  std::vector<GameObject*> made;
  for (auto _ : state) {
    state.PauseTiming();
    made.clear();
    for (int i = 0; i < n; ++i)
      made.push_back(w.rt->instantiate(police::kPoliceHelicopterTemplate,
                                       player + Vec3{30.0f + 3.0f * static_cast<float>(i), 0, 0}));
    state.ResumeTiming();
    const auto t0 = Clock::now();
    w.rt->step(1.0 / 60);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    state.PauseTiming();
    for (GameObject* h : made)
      if (h) w.rt->destroy(*h);
    w.rt->runFrames(3);
    state.ResumeTiming();
  }
  state.counters["p50_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_HelicoptersLanding)
    ->ArgName("helicopters")
    ->Arg(0)
    ->Arg(10)
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
