// The traffic package: vehicle updates per second on one core with 500 vehicles, on a 10 × 10
// street grid and on the default city's network (target: at least 20 times SUMO's rate on the
// same grid, bench/sumo/compare.py); the game thread's pose step; the cost of one reservation.
//
//   traffic_bench --export-sumo DIR   writes the grid's roads as SUMO plain nodes and edges
//                                     (DIR/grid.nod.xml, DIR/grid.edg.xml) and exits
//   traffic_bench --drive-grid S      drives 500 cars on the grid for S seconds of game time
//                                     and prints "<vehicle updates> <wall seconds> <rate>"
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/physics/physics.hpp"
#include "platform/runtime/random.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/traffic/traffic_car_ai.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "scenes/city.hpp"
#include "support/allocations.hpp"

namespace {

using namespace citywide;
using namespace citywide::platform;

constexpr int kVehicles = 500;
constexpr float kStep = 0.02f;  // the runtime's fixed step, seconds

// Ten streets each way, 100 m apart, one lane each way, no avenues: a 10 × 10 grid of
// junctions with 87 m of road between neighbouring ones.
scenes::CityConfig gridConfig() {
  scenes::CityConfig c;
  c.citySize = 950;
  c.blockSize = 87;
  c.avenueEvery = 0;
  c.plazaCount = 1;
  return c;
}

// A runtime with one network and `count` cars placed as the spawner places them.
struct Traffic {
  explicit Traffic(const scenes::CityConfig& config, int count = kVehicles) {
    rt.registerScene("Bench", [](Scene&) {});
    rt.loadScene("Bench");
    Scene& scene = *rt.activeScene();
    plan = scenes::planCity(config, 1);
    net = &scene.createObject("Roads").addComponent<RoadNetwork>();
    net->lanes = plan.lanes;
    net->indexPoints();
    Random random(11);
    while (static_cast<int>(cars.size()) < count) {
      const int lane = random.range(0, static_cast<int>(net->lanes.size()));
      const Lane& l = net->lanes[lane];
      if (!l.accepts(VehicleType::Car) || l.isJunction || l.points.size() < 4) continue;
      const int point = random.range(0, static_cast<int>(l.points.size()) - 3);
      if (!spare) spare = &scene.createObject("Car").addComponent<TrafficCarAI>();
      TrafficCarAI& ai = *spare;
      ai.multithreading = true;
      ai.setLanes(net);
      ai.setRandom(random_);
      std::vector<int> run;
      if (!net->reserve(ai.id(), lane, point, 1.5f * (ai.length + 3), run)) continue;
      ai.setReservedPoints(lane, run);
      ai.initializeWaypoint(lane, point + static_cast<int>(run.size()) - 1, point, point, false);
      ai.enableAI();
      cars.push_back(&ai);
      spare = nullptr;
    }
  }
  void step() {
    for (TrafficCarAI* c : cars) c->fixedStepUpdate(kStep);
  }
  Runtime rt;
  Random random_{5};
  scenes::CityPlan plan;
  RoadNetwork* net = nullptr;
  TrafficCarAI* spare = nullptr;
  std::vector<TrafficCarAI*> cars;
};

// One fixed step of every car (what the worker runs); warmed up for 20 s of game time first,
// so queues and junction waits have formed.
void vehicleUpdates(benchmark::State& state, const scenes::CityConfig& config) {
  Traffic t(config);
  for (int i = 0; i < 1000; ++i) t.step();
  const uint64_t before = bench::heapAllocations();
  for (auto _ : state) t.step();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.cars.size()));
  state.counters["allocs/step"] = static_cast<double>(bench::heapAllocations() - before) /
                                  static_cast<double>(state.iterations());
  double moving = 0;
  for (TrafficCarAI* c : t.cars) moving += c->speed() > 0;
  state.counters["moving"] = moving / t.cars.size();
}

void BM_VehicleUpdatesGrid10x10(benchmark::State& state) {
  vehicleUpdates(state, gridConfig());
}
BENCHMARK(BM_VehicleUpdatesGrid10x10)->Unit(benchmark::kMicrosecond);

void BM_VehicleUpdatesDefaultCity(benchmark::State& state) {
  vehicleUpdates(state, scenes::CityConfig{});
}
BENCHMARK(BM_VehicleUpdatesDefaultCity)->Unit(benchmark::kMicrosecond);

// The game thread's share: putting 500 objects where their last step left them.
void BM_ApplyPose500(benchmark::State& state) {
  Traffic t(scenes::CityConfig{});
  for (int i = 0; i < 200; ++i) t.step();
  for (auto _ : state) {
    state.PauseTiming();
    t.step();
    state.ResumeTiming();
    for (TrafficCarAI* c : t.cars) c->applyPose();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.cars.size()));
}
BENCHMARK(BM_ApplyPose500)->Unit(benchmark::kMicrosecond);

// The game thread's whole share of a frame with 300 cars on kinematic bodies (box colliders):
// their poses, then the frame itself, whose physics step moves the bodies after them (about
// 0.83 fixed steps a frame at 60 frames a second). The cars' own steps run untimed, as the
// worker would run them.
void BM_PosesAndPhysicsFrame300(benchmark::State& state) {
  Traffic t(scenes::CityConfig{}, 300);
  for (TrafficCarAI* c : t.cars) {
    auto& body = c->gameObject().addComponent<Rigidbody>();
    body.setKinematic(true);
    c->gameObject().addComponent<BoxCollider>().setSize({1.8f, 1.4f, 4.5f});
  }
  auto frame = [&] {
    for (TrafficCarAI* c : t.cars) c->applyPose();
    t.rt.step(1.0 / 60);
  };
  for (int i = 0; i < 200; ++i) t.step(), frame();
  for (auto _ : state) {
    state.PauseTiming();
    t.step();
    state.ResumeTiming();
    frame();
  }
  state.counters["cars"] = static_cast<double>(t.cars.size());
}

// The same frames with the cars standing: what the moves themselves cost is the difference.
BENCHMARK(BM_PosesAndPhysicsFrame300)->Unit(benchmark::kMicrosecond);

void BM_StandingPhysicsFrame300(benchmark::State& state) {
  Traffic t(scenes::CityConfig{}, 300);
  for (TrafficCarAI* c : t.cars) {
    auto& body = c->gameObject().addComponent<Rigidbody>();
    body.setKinematic(true);
    c->gameObject().addComponent<BoxCollider>().setSize({1.8f, 1.4f, 4.5f});
    c->applyPose();
  }
  for (int i = 0; i < 200; ++i) t.rt.step(1.0 / 60);
  for (auto _ : state) t.rt.step(1.0 / 60);
}
BENCHMARK(BM_StandingPhysicsFrame300)->Unit(benchmark::kMicrosecond);

// One reservation as the spawner makes it (a run of 1.5 × (4.5 + 3) m from a random road
// point of the default city, with its conflict zones), and its release.
void BM_Reservation(benchmark::State& state) {
  Traffic t(scenes::CityConfig{}, 0);
  RoadNetwork& net = *t.net;
  std::vector<std::pair<int, int>> starts;
  Random random(3);
  while (starts.size() < 4096) {
    const int lane = random.range(0, static_cast<int>(net.lanes.size()));
    const Lane& l = net.lanes[lane];
    if (l.isSidewalk || l.points.size() < 4) continue;
    starts.push_back({lane, random.range(0, static_cast<int>(l.points.size()) - 3)});
  }
  std::vector<int> run;
  run.reserve(16);
  size_t k = 0, taken = 0;
  for (auto _ : state) {
    const auto [lane, point] = starts[k++ & 4095];
    taken += net.reserve(1, lane, point, 11.25f, run);
    net.releaseAll(1);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["taken"] = static_cast<double>(taken) / state.iterations();
}
BENCHMARK(BM_Reservation);

// The index and the conflict zones of the default city, found once when the city is built.
void BM_IndexDefaultCityNetwork(benchmark::State& state) {
  Traffic t(scenes::CityConfig{}, 0);
  for (auto _ : state) {
    t.net->indexPoints();
    benchmark::DoNotOptimize(t.net->zoneCount());
  }
  state.counters["zones"] = static_cast<double>(t.net->zoneCount());
}
BENCHMARK(BM_IndexDefaultCityNetwork)->Unit(benchmark::kMillisecond);

// --- the SUMO export --------------------------------------------------------------------------

// Nodes at the street crossings, an edge for each stretch of street and way with as many
// lanes as ours has there, at our speed limit.
int exportSumo(const std::string& dir) {
  const scenes::CityPlan plan = scenes::planCity(gridConfig(), 1);
  std::vector<float> xs, zs;
  for (const scenes::CityStreet& s : plan.streets) (s.alongX ? zs : xs).push_back(s.at);
  auto nearest = [](const std::vector<float>& v, float x) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(v.size()); ++i)
      if (std::abs(v[i] - x) < std::abs(v[best] - x)) best = i;
    return best;
  };
  auto node = [&](const Vec3& p) {
    return "n" + std::to_string(nearest(xs, p.x)) + "_" + std::to_string(nearest(zs, p.z));
  };
  struct Edge {
    int lanes = 0;
    float speed = 0;
  };
  std::map<std::pair<std::string, std::string>, Edge> edges;
  for (const Lane& l : plan.lanes) {
    if (l.isSidewalk || l.isJunction || l.points.size() < 2) continue;
    Edge& e = edges[{node(l.points.front().position), node(l.points.back().position)}];
    ++e.lanes;
    e.speed = l.speedLimit;
  }
  std::ofstream nod(dir + "/grid.nod.xml"), edg(dir + "/grid.edg.xml");
  if (!nod || !edg) {
    std::fprintf(stderr, "traffic_bench: cannot write in %s\n", dir.c_str());
    return 1;
  }
  // SUMO's y is our z; its junctions are priority junctions (no traffic lights), as ours
  // are first come, first served.
  nod << "<nodes>\n";
  for (size_t i = 0; i < xs.size(); ++i)
    for (size_t j = 0; j < zs.size(); ++j)
      nod << "  <node id=\"n" << i << "_" << j << "\" x=\"" << xs[i] << "\" y=\"" << zs[j]
          << "\" type=\"priority\"/>\n";
  nod << "</nodes>\n";
  edg << "<edges>\n";
  for (const auto& [ends, e] : edges)
    edg << "  <edge id=\"" << ends.first << "-" << ends.second << "\" from=\"" << ends.first
        << "\" to=\"" << ends.second << "\" numLanes=\"" << e.lanes << "\" speed=\"" << e.speed
        << "\"/>\n";
  edg << "</edges>\n";
  std::printf("%zu nodes, %zu edges\n", xs.size() * zs.size(), edges.size());
  return 0;
}

// The side-by-side run: the same grid, the same number of vehicles, the same simulated time,
// timed as a whole (placement and index excluded, as SUMO's own figure excludes loading).
int driveGrid(double seconds) {
  if (!(seconds > 0)) {
    std::fprintf(stderr, "traffic_bench: --drive-grid needs a number of seconds above 0\n");
    return 2;
  }
  Traffic t(gridConfig());
  const int64_t steps = static_cast<int64_t>(std::llround(seconds / kStep));
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < steps; ++i) t.step();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double updates = static_cast<double>(steps) * t.cars.size();
  std::printf("%.0f %.6f %.0f\n", updates, wall, updates / wall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--export-sumo") == 0) return exportSumo(argv[i + 1]);
    if (std::strcmp(argv[i], "--drive-grid") == 0) return driveGrid(std::atof(argv[i + 1]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
