// Frame-step dispatch: one runtime frame over N components whose update bumps a counter,
// beside a plain loop making the same virtual call through a pointer over N objects. Read the
// "per_object" counters side by side; the runtime's share is the list walk and its checks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace bench {

using namespace citywide::platform;

class Counter final : public Component {
 public:
  int64_t count = 0;

 protected:
  void update() override { ++count; }
};

void BM_RuntimeFrameStep(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Runtime rt;
  rt.registerScene("Bench", [](Scene&) {});
  rt.loadScene("Bench");
  std::vector<Counter*> counters;
  for (int i = 0; i < n; ++i)
    counters.push_back(&rt.activeScene()->createObject("o").addComponent<Counter>());
  // Starts, and the first fixed and late steps that take components off lists they do not
  // use, happen in the first frames.
  rt.runFrames(3);
  for (auto _ : state) rt.step(1.0 / 60);
  benchmark::DoNotOptimize(counters.front()->count);
  state.counters["per_object"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RuntimeFrameStep)->Arg(10000);

// The plain loop. External linkage and a second override keep the compiler from proving the
// target, so this is a real indirect call as in the runtime.
struct Ticker {
  virtual ~Ticker() = default;
  virtual void tick() = 0;
};
struct PlainCounter final : Ticker {
  int64_t count = 0;
  void tick() override { ++count; }
};
struct PlainOther final : Ticker {
  int64_t count = 0;
  void tick() override { count += 2; }
};

[[gnu::noinline]] Ticker* makeTicker(bool other) {
  if (other) return new PlainOther();
  return new PlainCounter();
}

void BM_PlainVirtualLoop(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Ticker>> objects;
  for (int i = 0; i < n; ++i) objects.emplace_back(makeTicker(false));
  for (auto _ : state) {
    for (auto& o : objects) o->tick();
    benchmark::ClobberMemory();
  }
  state.counters["per_object"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainVirtualLoop)->Arg(10000);

}  // namespace bench
