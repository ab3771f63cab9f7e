#pragma once
// Small fixtures shared by the tests: a runtime with a fixed frame step, an in-memory settings
// store and a seeded generator; log capture; and a few builders.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::testing {

using namespace citywide::platform;

inline constexpr double kFrame = 1.0 / 60;

// The date tests read, as `citywide run` gives it (SettingsStore::runDate of the runtime's real
// time): code reading the wall clock (the police patch reseeds the shared generator from it)
// cannot make a test pass or fail by the machine's clock.
inline SettingsStore::WallClock testWallClock(const std::unique_ptr<Runtime>& rt) {
  return [&rt] { return SettingsStore::runDate(rt ? rt->unscaledTime() : 0); };
}

// A fresh runtime per test with one empty scene loaded ("Test"). Everything a test builds lives
// in it, so nothing carries over from one test to the next.
class RuntimeTest : public ::testing::Test {
 protected:
  // Frames longer than the runtime's maximum game time per frame advance it by that much only;
  // tests of what one long frame does pass kUnboundedFrames.
  static constexpr double kUnboundedFrames = std::numeric_limits<double>::infinity();
  explicit RuntimeTest(uint64_t seed = 1, double maximumDeltaTime = 1.0 / 3) {
    Runtime::Options o;
    o.seed = seed;
    o.maximumDeltaTime = maximumDeltaTime;
    o.wallClock = testWallClock(rt);
    rt = std::make_unique<Runtime>(std::move(o));
    rt->registerScene("Test", [](Scene&) {});
    rt->loadScene("Test");
  }
  ~RuntimeTest() override { rt.reset(); }

  Scene& scene() { return *rt->activeScene(); }
  GameObject& make(std::string name, Transform* parent = nullptr) {
    return scene().createObject(std::move(name), parent);
  }
  void frames(int n = 1) { rt->runFrames(n, kFrame); }
  void seconds(double s) { rt->runFor(s, kFrame); }

  log::Capture logs;
  std::unique_ptr<Runtime> rt;
};

}  // namespace citywide::testing
