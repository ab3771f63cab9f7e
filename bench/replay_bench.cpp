// Replays: the size of a 10-minute replay of the default city with a hundred objects moving
// about (target: under 20 MB), and what one sample of them costs a run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/replay.hpp"
#include "platform/character/character.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/runtime/runtime.hpp"
#include "scenes/city.hpp"

namespace {

using namespace citywide;
using platform::GameObject;
using platform::Vec3;

constexpr int kObjects = 100;
const char* const kKinds[] = {"car", "pedestrian", "police-car", "officer", "helicopter"};

// The default city with kObjects characters that wander, get hurt now and then and are
// switched off and on (pooled traffic), and a HUD timer that counts down each second.
struct World {
  platform::Runtime rt;
  std::vector<GameObject*> objects;
  platform::Text* timer = nullptr;

  World() {
    rt.registerScene("City", [this](platform::Scene& s) {
      scenes::buildCity(s, scenes::CityConfig{}, 1);
      for (int i = 0; i < kObjects; ++i) {
        GameObject& o = s.createObject("Agent" + std::to_string(i));
        o.addComponent<platform::MapKind>(kKinds[i % 5]);
        o.addComponent<platform::Health>();
        objects.push_back(&o);
      }
      GameObject& hud = s.createObject("HUD");
      hud.addComponent<platform::RectTransform>();
      timer = &s.createObject("Timer", &hud.transform()).addComponent<platform::Text>();
    });
    rt.loadScene("City");
  }

  // Moves everything to where it is at sample `n` (a tenth of a second each).
  void advance(int n) {
    const double t = n / 10.0;
    for (int i = 0; i < kObjects; ++i) {
      GameObject& o = *objects[i];
      const double speed = 1.5 + (i % 7) * 2.0;  // walkers to cars, metres per second
      const double a = t * speed / 150 + i;
      o.transform().setPositionAndRotation(
          Vec3(static_cast<float>(400 * std::cos(a)), 0, static_cast<float>(400 * std::sin(a))),
          platform::euler(0, static_cast<float>(-a * 180 / 3.14159265), 0));
      if ((n + i) % 97 == 0) o.getComponent<platform::Health>()->damage(1);
      if ((n + i) % 600 == 0) o.setActive(!o.activeSelf());
    }
    timer->setText(std::to_string(600 - n / 10));
  }
};

void BM_TenMinuteReplaySize(benchmark::State& state) {
  for (auto _ : state) {
    World world;
    app::ReplayRecorder replay({"City", 1, 60, 600, ""});
    for (int n = 0; n <= 6000; ++n) {
      world.advance(n);
      replay.sample(world.rt, n / 10.0);
    }
    const std::string page = replay.html();
    state.counters["MB"] = static_cast<double>(page.size()) / 1e6;
    benchmark::DoNotOptimize(page.data());
  }
}
BENCHMARK(BM_TenMinuteReplaySize)->Unit(benchmark::kMillisecond)->Iterations(1);

// One sample of the hundred objects and the HUD (a run takes ten a second).
void BM_ReplaySample(benchmark::State& state) {
  World world;
  app::ReplayRecorder replay({"City", 1, 60, 600, ""});
  replay.sample(world.rt, 0);  // the first one takes the map, building the navigation mesh
  int n = 1;
  for (auto _ : state) {
    world.advance(n);
    replay.sample(world.rt, n / 10.0);
    ++n;
  }
}
BENCHMARK(BM_ReplaySample)->Unit(benchmark::kMicrosecond);

}  // namespace
