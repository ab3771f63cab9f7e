#pragma once
// A flat ground a kilometre and a half wide (a box, as the city's is), vehicles on it, and
// fixed steps of 0.02 s: one physics step per frame.
#include <cmath>

#include "platform/physics/physics.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {

class VehicleTest : public RuntimeTest {
 protected:
  static constexpr double kStep = 0.02;
  VehicleTest() {
    GameObject& g = make("Ground");
    g.transform().setPosition({0, -0.5f, 0});
    g.addComponent<BoxCollider>().setSize({1500, 1, 1500});
  }
  VehicleSystem& vehicles() { return rt->system<VehicleSystem>(); }
  VehicleInputs& controls() { return vehicles().playerControls(); }
  void steps(int n) { rt->runFrames(n, kStep); }
  void seconds(double s) { steps(static_cast<int>(std::lround(s / kStep))); }

  GameObject& place(const char* name, const Vec3& at, float yaw) {
    GameObject& o = make(name);
    o.transform().setPositionAndRotation(at, euler(0, yaw, 0));
    return o;
  }
  // A car standing on its wheels, the player's, engine running.
  CarController& playerCar(const Vec3& at = {0, 0.6f, 0}, float yaw = 0) {
    CarController& c = makeCar(place("Car", at, yaw));
    vehicles().registerPlayerVehicle(&c);
    c.startEngine();
    seconds(1);
    return c;
  }
  // Degrees the body is turned about its forward axis from upright (positive: right side down).
  static float roll(const Transform& t) {
    Vec3 f = t.forward();
    f.y = 0;
    f = glm::normalize(f);
    const Vec3 right = glm::cross(kUp, f);
    return glm::degrees(std::atan2(glm::dot(t.up(), right), glm::dot(t.up(), kUp)));
  }
  static float yaw(const Transform& t) {
    const Vec3 f = t.forward();
    return glm::degrees(std::atan2(f.x, f.z));
  }
  static int groundedWheels(const VehicleController& c) {
    int n = 0;
    for (const VehicleWheel* w : c.wheels()) n += w->isGrounded();
    return n;
  }
};

}  // namespace citywide::testing
