// A traffic car whose health runs out leaves a wreck and goes back to its pool: its slot is
// parked, not lost, and the car comes back on the road whole.
#include <gtest/gtest.h>

#include "spawner_fixture.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::testing {
namespace {

TEST(TrafficCarHealth, AWreckedCarReturnsToItsPoolAndComesBackWhole) {
  SpawnerWorld w(1, [](MTSTrafficSpawner& s) {
    s.cars = {{"Car", {}, 1}};
    s.totalAmountOfCars = 12;
    s.amount = 12;
  });
  // The fixture's car with the game's health setup, as the open world's car template has it.
  w.rt->registerTemplate("Car", [](GameObject& root) {
    root.addComponent<MapKind>(core::kinds::car);
    auto& box = root.addComponent<BoxCollider>();
    box.setSize({1.8f, 1.4f, 4.5f});
    box.setCenter({0, 0.7f, 0});
    root.addComponent<Rigidbody>().setKinematic(true);
    auto& ai = root.addComponent<TrafficCarAI>();
    ai.vehicleType = VehicleType::Car;
    ai.length = 4.5f;
    ai.driving = DrivingParameters::forType(VehicleType::Car);
    traffic::installVehicleHealth(root);
  });
  traffic::registerVehicleHealthTemplates(*w.rt);
  w.frames(600);
  ASSERT_EQ(w.onRoad(), 12);
  TrafficCarAI* victim = w.ai(3);
  GameObject& car = victim->gameObject();
  ASSERT_TRUE(car.activeSelf());
  car.getComponent<Health>()->damage(1000);
  EXPECT_FALSE(car.activeSelf());
  ASSERT_NE(w.rt->activeScene()->find("DestroyedCar(Clone)"), nullptr);
  // Its slot is parked and spawned from again (the pool's invariant is checked every frame).
  const uint64_t spawned = w.spawner->spawned();
  for (int i = 0; i < 60 * 60 && !car.activeSelf(); ++i) w.frames(1);
  EXPECT_GT(w.spawner->spawned(), spawned);
  EXPECT_EQ(w.ai(3), victim) << "the same car in the same slot";
  EXPECT_EQ(w.onRoad(), 12);
  ASSERT_TRUE(car.activeSelf()) << "spawned again within a minute";
  EXPECT_FALSE(car.getComponent<Health>()->isDead());
  EXPECT_FLOAT_EQ(car.getComponent<Health>()->currentHealth(), 100);
  EXPECT_FALSE(car.getComponent<traffic::CarCrashDamage>()->wrecked);
}

}  // namespace
}  // namespace citywide::testing
