/*
 * Watches the game's average frame rate for its first seconds after being enabled and lowers the
 * load when it is poor. Enabling starts one routine, which measures again before each cut, so a
 * later cut can come without an earlier one. The cuts shorten the cameras' far clip and lower the
 * spawner's amount.
 */
#include "traffic/gameplay_performance.hpp"

#include "platform/media/camera.hpp"
#include "platform/runtime/runtime.hpp"
#include "traffic/traffic_spawner.hpp"

namespace citywide::traffic {

void GameplayPerformance::onEnable() {
  startRoutine(guard(), "GameplayPerformance");
}

bool GameplayPerformance::slow() {
  // The average covers the whole game so far: 300 frames after 15 s give 20, below 24. At time
  // zero the rate is 0, which counts as slow.
  const double t = runtime().time();
  avgFrameRate = t > 0 ? static_cast<float>(static_cast<double>(runtime().frameCount()) / t) : 0;
  return avgFrameRate < kMinFrameRate;
}

void GameplayPerformance::setFarClip(float metres) {
  for (const auto& c : allCamera)
    if (platform::Camera* camera = c.get()) camera->farClipPlane = metres;
}

platform::Routine GameplayPerformance::guard() {
  co_await platform::wait(10);
  if (slow()) setFarClip(250);
  co_await platform::wait(5);
  if (slow())
    if (auto* s = trafficSpawner.get()) s->setAmount(10);
  co_await platform::wait(5);
  if (slow()) {
    if (auto* s = trafficSpawner.get()) s->setAmount(7);
    setFarClip(150);
  }
}

const platform::Fields<GameplayPerformance>& GameplayPerformance::fields() {
  using G = GameplayPerformance;
  static const auto table = platform::Fields<G>()
                                .field("allCamera", &G::allCamera)
                                .field("trafficSpawner", &G::trafficSpawner)
                                .field("avgFrameRate", &G::avgFrameRate);
  return table;
}

}  // namespace citywide::traffic
