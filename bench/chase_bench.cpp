// A frame of a five-star chase: the open world with a traffic pool of 300 cars and 100
// pedestrians on the road around the player, 5 police cars pursuing him and 10 officers on foot
// shooting at him. The player drives (he is moved round a circle of 15 m at 8 m/s, with the game
// controller's in-a-car flag set, so the cars pursue without ever stopping) and cannot die (the
// officers' hits land on a health too big to empty).
//
// Reported: the game thread's time per frame, wall and CPU (the wall time includes what the game
// thread waits for the traffic worker at its join), p50 and p99 over the measured frames, in
// microseconds; the shots the officers fired and the cars still pursuing. Target: p99 at most
// 1 ms.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/police_units.hpp"
#include "police/wanted_level.hpp"
#include "scenes/scenes.hpp"
#include "support/open_world.hpp"
#include "traffic/traffic_spawner.hpp"

namespace {

using namespace citywide;
using namespace citywide::platform;
using Clock = std::chrono::steady_clock;

constexpr int kPoliceCars = 5;
constexpr int kOfficers = 10;
constexpr float kCircle = 15;      // metres, the player's circle
constexpr float kPlayerSpeed = 8;  // m/s along it

double percentile(std::vector<double> us, double fraction) {
  std::sort(us.begin(), us.end());
  return us[std::min(us.size() - 1,
                     static_cast<size_t>(static_cast<double>(us.size()) * fraction))];
}

struct Chase {
  const Runtime* self = nullptr;  // for the run's clock
  Chase(const Chase&) = delete;   // the clock holds on to `self`
  Chase& operator=(const Chase&) = delete;
  std::unique_ptr<Runtime> rt;
  core::MGameController* gc = nullptr;
  Vec3 centre{0, 0, 0};
  double angle = 0;
  std::vector<police::MPoliceCar*> cars;
  std::vector<police::MPoliceMan*> officers;

  Chase(int trafficCars, int pedestrians, bool police) {
    rt = std::make_unique<Runtime>(bench::runOptions(self));
    self = rt.get();
    std::string error;
    if (!scenes::registerAll(
            *rt,
            {bench::assetsDir(), bench::trafficConfig("chase_bench", trafficCars, 0, pedestrians)},
            error))
      return;
    rt->loadScene("OpenWorld");
    rt->runFor(20);  // the ring fills up
    gc = core::MGameController::Instance(*rt);
    if (!gc || !gc->player) return;
    if (auto* health = gc->player->gameObject().getComponent<Health>()) {
      health->maxHealth = 1e30f;
      health->ResetMe();
    }
    gc->isPlayerInCar = true;
    centre = gc->player->position();
    if (!police) return;
    NavMesh& nav = rt->system<NavMesh>();
    auto near = [&](float radius, float at) {
      NavMeshHit hit;
      const Vec3 p = centre + Vec3{std::cos(at) * radius, 0, std::sin(at) * radius};
      return nav.samplePosition(p, hit, 10) ? hit.position : p;
    };
    for (int i = 0; i < kPoliceCars; ++i)
      if (GameObject* o = rt->instantiate(police::kPoliceCarTemplate,
                                          near(60, i * 6.283f / kPoliceCars) + Vec3{0, 0.6f, 0}))
        cars.push_back(o->getComponent<police::MPoliceCar>());
    for (int i = 0; i < kOfficers; ++i)
      if (GameObject* o =
              rt->instantiate(police::kPoliceManTemplate, near(12, i * 6.283f / kOfficers)))
        officers.push_back(o->getComponent<police::MPoliceMan>());
    // The cars set off, the officers turn to him and fire their first shots.
    for (int i = 0; i < 120; ++i) step();
  }
  bool ok() const { return gc != nullptr; }
  // One frame, the player a little further round his circle.
  void step() {
    angle += kPlayerSpeed / kCircle / 60.0;
    gc->player->setPosition(centre + Vec3{std::cos(angle) * kCircle, 0, std::sin(angle) * kCircle});
    rt->step(1.0 / 60);
  }
  int pursuing() const {
    int n = 0;
    for (auto* c : cars) n += c && c->state() == police::MPoliceCar::State::Pursuing;
    return n;
  }
  int shots() const {
    int n = 0;
    for (auto* o : officers) n += o ? o->shotsFired : 0;
    return n;
  }
};

// Arguments: traffic cars, pedestrians, police (0 or 1).
void BM_ChaseFrame(benchmark::State& state) {
  Chase c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
  if (!c.ok()) return state.SkipWithError("the open world did not load");
  std::vector<double> wall, cpu;
  wall.reserve(4096);
  cpu.reserve(4096);
  const int shotsBefore = c.shots();
  for (auto _ : state) {
    const double cpu0 = bench::threadCpuMicros();
    const auto t0 = Clock::now();
    c.step();
    wall.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    cpu.push_back(bench::threadCpuMicros() - cpu0);
  }
  state.counters["p50_us"] = percentile(wall, 0.5);
  state.counters["p99_us"] = percentile(wall, 0.99);
  state.counters["cpu_p50_us"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
  state.counters["pursuing"] = c.pursuing();
  state.counters["shots"] = c.shots() - shotsBefore;
}
BENCHMARK(BM_ChaseFrame)
    ->ArgNames({"cars", "pedestrians", "police"})
    ->Args({300, 100, 1})
    ->Args({300, 100, 0})
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
