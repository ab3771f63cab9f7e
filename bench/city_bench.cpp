// The open-world city: generating the default city with its navigation mesh (target: at most
// 1 s), the plan alone beside it, and one idle frame of the open world once it is loaded.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/navigation/navigation.hpp"
#include "platform/runtime/runtime.hpp"
#include "scenes/city.hpp"
#include "scenes/scenes.hpp"
#include "support/open_world.hpp"

namespace {

using namespace citywide;

// The layout as plain data: the part of the build that is ours before the scene and mesh.
void BM_PlanDefaultCity(benchmark::State& state) {
  const scenes::CityConfig config;
  for (auto _ : state) benchmark::DoNotOptimize(scenes::planCity(config, 1));
}
BENCHMARK(BM_PlanDefaultCity)->Unit(benchmark::kMillisecond);

// Objects, colliders, road network and the whole navigation mesh of the default city (the
// runtime's creation and teardown included).
void BM_BuildDefaultCityWithNavMesh(benchmark::State& state) {
  const scenes::CityConfig config;
  for (auto _ : state) {
    platform::Runtime rt;
    rt.registerScene("City", [&](platform::Scene& s) { scenes::buildCity(s, config, 1); });
    rt.loadScene("City");
    rt.step();  // the scene load, then the mesh build at the next frame's start
    platform::NavMesh& nav = rt.system<platform::NavMesh>();
    nav.ensureBuilt();
    benchmark::DoNotOptimize(nav.polygonCount());
  }
}
BENCHMARK(BM_BuildDefaultCityWithNavMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame of the loaded open world with nobody pressing anything.
void BM_OpenWorldIdleFrame(benchmark::State& state) {
  platform::Runtime rt;
  std::string error;
  if (!scenes::registerAll(rt, {bench::assetsDir()}, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  rt.loadScene("OpenWorld");
  rt.runFrames(10);
  for (auto _ : state) rt.step();
}
BENCHMARK(BM_OpenWorldIdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
