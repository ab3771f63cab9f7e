// Waiting routines: N routines wait on game time; a frame costs the heap's top check plus the
// routines that are due. "none due" gives the cost of waiting routines that are not due (compare
// the frame time with N = 0); "1% due" has N / 100 routines resume and wait again each frame,
// reported per resume. The raw-coroutine loop beside it resumes the same number of bare
// coroutine frames per frame with no scheduler: the floor for one resume.
#include <benchmark/benchmark.h>

#include <coroutine>
#include <cstdint>
#include <vector>

#include "platform/runtime/runtime.hpp"

namespace bench {

using namespace citywide::platform;

constexpr double kFrame = 1.0 / 60;
constexpr int kPeriodFrames = 100;  // each routine is due once per 100 frames: 1% per frame

class Host final : public Component {};

Routine pulse(int firstFrames, int64_t& resumes) {
  co_await wait(firstFrames * kFrame);
  for (;;) {
    ++resumes;
    co_await wait(kPeriodFrames * kFrame);
  }
}

Routine sleeper() {
  co_await wait(1e9);
}

struct Fixture {
  Fixture() {
    rt.registerScene("Bench", [](Scene&) {});
    rt.loadScene("Bench");
    host = &rt.activeScene()->createObject("Host").addComponent<Host>();
  }
  Runtime rt;
  Host* host = nullptr;
};

void BM_FrameWithRoutinesNoneDue(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Fixture f;
  for (int i = 0; i < n; ++i) f.host->startRoutine(sleeper());
  f.rt.runFrames(2);
  for (auto _ : state) f.rt.step(kFrame);
  state.counters["waiting"] = n;
}
BENCHMARK(BM_FrameWithRoutinesNoneDue)->Arg(0)->Arg(10000)->Arg(100000);

void BM_FrameWithRoutinesOnePercentDue(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  Fixture f;
  int64_t resumes = 0;
  // Staggered first waits spread the due times evenly over the period.
  for (int i = 0; i < n; ++i) f.host->startRoutine(pulse(1 + i % kPeriodFrames, resumes));
  f.rt.runFrames(kPeriodFrames + 1);  // every routine has resumed once and waits again
  const int64_t before = resumes;
  for (auto _ : state) f.rt.step(kFrame);
  const auto resumed = static_cast<double>(resumes - before);
  state.counters["resumes_per_frame"] =
      resumed / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["per_resume"] =
      benchmark::Counter(resumed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithRoutinesOnePercentDue)->Arg(10000)->Arg(100000);

// The floor: bare coroutines resumed straight from a vector, 1% per frame.
struct Bare {
  struct promise_type {
    Bare get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
  std::coroutine_handle<promise_type> h;
};

Bare bareLoop(int64_t& resumes) {
  for (;;) {
    ++resumes;
    co_await std::suspend_always{};
  }
}

void BM_BareCoroutineResumes(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  int64_t resumes = 0;
  std::vector<std::coroutine_handle<>> handles;
  for (int i = 0; i < n; ++i) handles.push_back(bareLoop(resumes).h);
  size_t frame = 0;
  for (auto _ : state) {
    for (size_t i = frame % kPeriodFrames; i < handles.size(); i += kPeriodFrames)
      handles[i].resume();
    ++frame;
  }
  state.counters["per_resume"] = benchmark::Counter(
      static_cast<double>(resumes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (auto h : handles) h.destroy();
}
BENCHMARK(BM_BareCoroutineResumes)->Arg(10000)->Arg(100000);

}  // namespace bench
