#pragma once
// A runtime with the game's scenes and templates registered from assets/, as for a fresh start
// (the game manager, the controller's broadcasts and the reported faults are the runtime's).
#include <string>

#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "platform/runtime/config.hpp"
#include "scenes/scenes.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {

class GameTest : public ::testing::Test {
 protected:
  explicit GameTest(double maximumDeltaTime = 1.0 / 3) {
    Runtime::Options o;
    o.seed = 7;
    o.maximumDeltaTime = maximumDeltaTime;
    o.wallClock = testWallClock(rt);
    rt = std::make_unique<Runtime>(std::move(o));
    std::string error;
    if (!scenes::registerAll(*rt, {CITYWIDE_ASSETS_DIR}, error)) ADD_FAILURE() << error;
  }
  ~GameTest() override {
    rt.reset();
  }

  // Loads a scene and steps one frame so every start has run.
  core::MGameController& load(const std::string& scene) {
    rt->loadScene(scene);
    rt->step(kFrame);
    auto* gc = core::MGameController::Instance(*rt);
    if (!gc) throw std::runtime_error("no game controller in " + scene);
    return *gc;
  }
  GameObject* find(const std::string& path) { return rt->find(path); }
  void frames(int n = 1) { rt->runFrames(n, kFrame); }
  void seconds(double s) { rt->runFor(s, kFrame); }

  log::Capture logs;
  std::unique_ptr<Runtime> rt;
};

}  // namespace citywide::testing
