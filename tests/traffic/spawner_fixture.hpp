/*
 * Builds a runtime with a traffic spawner in it and steps it frame by frame, checking the
 * spawner's invariant after each step. SpawnerWorld registers the templates, loads an empty scene,
 * lays both loops and indexes them, and then adds the spawner, whose car list refers to the
 * templates by name. The caller's configuration runs last, before the first step. The template
 * registration also works with a bare Runtime, for tests that need a single walker and no roads.
 */
#pragma once
// A small world for the spawner's tests: a square loop of road (four lanes, 200 m a side) and
// a sidewalk loop beside it, car, bike and walker templates, and a spawner at the centre.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/traffic/traffic_car_ai.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "traffic/pedestrian_controller.hpp"
#include "traffic/traffic_spawner.hpp"

namespace citywide::testing {

using namespace citywide::platform;
using traffic::MTSTrafficSpawner;

inline constexpr double kFrame = 1.0 / 60;

// Points from a to b about `spacing` apart, both ends included.
inline std::vector<LanePoint> lanePoints(Vec3 a, Vec3 b, float spacing = 5) {
  std::vector<LanePoint> out;
  // A 200 m side at 5 m gives 40 steps and 41 points; 216 m gives 44 steps of about 4.9 m. The
  // small subtraction keeps a rounding error from adding a step, and the minimum of 1 avoids
  // dividing by zero when a equals b.
  const int n = std::max(1, static_cast<int>(std::ceil(glm::distance(a, b) / spacing - 1e-4f)));
  for (int i = 0; i <= n; ++i) out.push_back({glm::mix(a, b, static_cast<float>(i) / n), 0});
  return out;
}

// A loop of four lanes around the origin, `half` metres from it, each running into the next.
inline void addLoop(RoadNetwork& net, float half, bool sidewalk) {
  const Vec3 c[4] = {{-half, 0, -half}, {half, 0, -half}, {half, 0, half}, {-half, 0, half}};
  // Ids continue from the lanes already present, so each equals its index here: the second loop
  // gets 4 to 7.
  const int first = static_cast<int>(net.lanes.size());
  for (int i = 0; i < 4; ++i) {
    Lane l;
    l.id = first + i;
    l.points = lanePoints(c[i], c[(i + 1) % 4]);
    l.isSidewalk = sidewalk;
    l.speedLimit = sidewalk ? 1.5f : 13.9f;
    // The last lane closes the loop: for first = 4 and i = 3 this is 4 + 4 % 4 = 4.
    l.next = {first + (i + 1) % 4};
    net.lanes.push_back(std::move(l));
  }
}

inline void registerTrafficTemplates(Runtime& rt) {
  auto vehicle = [](GameObject& root, VehicleType type, float length, const char* kind) {
    root.addComponent<MapKind>(kind);
    auto& box = root.addComponent<BoxCollider>();
    box.setSize({1.8f, 1.4f, length});
    // Half the height of 1.4, so the box stands on the root's origin instead of sinking into the
    // road.
    box.setCenter({0, 0.7f, 0});
    root.addComponent<Rigidbody>().setKinematic(true);
    auto& ai = root.addComponent<TrafficCarAI>();
    ai.vehicleType = type;
    ai.length = length;
    ai.driving = DrivingParameters::forType(type);
  };
  // Captured by copy, because the template runs at instantiation, after this function has returned
  // and its locals are gone.
  rt.registerTemplate("Car",
                      [=](GameObject& r) { vehicle(r, VehicleType::Car, 4.5f, core::kinds::car); });
  rt.registerTemplate(
      "Bike", [=](GameObject& r) { vehicle(r, VehicleType::Bike, 2.0f, core::kinds::bike); });
  rt.registerTemplate("Walker", [](GameObject& root) {
    root.setTag(core::tags::Pedestrain);
    root.addComponent<MapKind>(core::kinds::pedestrian);
    auto& capsule = root.addComponent<CapsuleCollider>();
    capsule.setRadius(0.3f);
    capsule.setHeight(1.8f);
    capsule.setCenter({0, 0.9f, 0});
    root.addComponent<Rigidbody>().setKinematic(true);
    root.addComponent<Health>();
    root.addComponent<Animator>();
    auto& ai = root.addComponent<TrafficCarAI>();
    ai.vehicleType = VehicleType::Pedestrian;
    ai.length = 0.6f;
    ai.driving = DrivingParameters::forType(VehicleType::Pedestrian);
    root.addComponent<traffic::PedestrianController>();
  });
}

class SpawnerWorld {
 public:
  using Configure = std::function<void(MTSTrafficSpawner&)>;
  // `threads` as the run's --threads; `configure` sets the spawner up before its start.
  explicit SpawnerWorld(int threads, const Configure& configure = {}, uint64_t seed = 1) {
    Runtime::Options o;
    o.seed = seed;
    o.threads = threads;
    rt = std::make_unique<Runtime>(std::move(o));
    registerTrafficTemplates(*rt);
    rt->registerScene("Test", [](Scene&) {});
    rt->loadScene("Test");
    Scene& s = *rt->activeScene();
    net = &s.createObject("Roads").addComponent<RoadNetwork>();
    addLoop(*net, 100, false);
    addLoop(*net, 108, true);
    // Must follow both loops, so that the index covers all eight lanes.
    net->indexPoints();
    GameObject& o2 = s.createObject("TrafficSpawner");
    spawner = &o2.addComponent<MTSTrafficSpawner>();
    spawner->cars = {{"Car", {}, 20}, {"Bike", {}, 5}, {"Walker", {}, 10}};
    spawner->totalAmountOfCars = 30;
    spawner->amount = 30;
    // Comes after the defaults above, so a test can override any of them.
    if (configure) configure(*spawner);
  }
  ~SpawnerWorld() { rt.reset(); }

  // A failed check returns from this function at the first bad frame, but the calling test goes on
  // unless it checks for fatal failures itself.
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      rt->step(kFrame);
      const std::string fault = spawner ? spawner->checkInvariant() : std::string();
      ASSERT_EQ(fault, "") << "after frame " << rt->frameCount();
    }
  }
  int onRoad() const { return spawner->poolSize() - spawner->totalFarCars(); }
  TrafficCarAI* ai(int slot) const { return spawner->TrafficCars()[slot]; }

  // Owns the scene and so the objects the two pointers below refer to; they are not valid after it
  // is reset.
  std::unique_ptr<Runtime> rt;
  RoadNetwork* net = nullptr;
  MTSTrafficSpawner* spawner = nullptr;
};

}  // namespace citywide::testing
