// The flight controller: it hovers where it is, lift climbs and descends, thrust flies it
// along its heading and drag bounds its speed, it turns level, it measures its height above the
// ground layers only, and once disabled it falls. The camera sits behind and above it.
#include "platform/vehicles/flight.hpp"

#include <gtest/gtest.h>

#include "platform/vehicles/fixture.hpp"

namespace citywide::testing {
namespace {

class FlightTest : public VehicleTest {
 protected:
  FlightController& gadget(const Vec3& at = {0, 10, 0}, float yaw = 0) {
    GameObject& o = place("JetPack", at, yaw);
    auto& body = o.addComponent<BoxCollider>();
    body.setSize({0.8f, 1.6f, 0.6f});
    o.addComponent<Rigidbody>().setMass(80);
    FlightController& c = o.addComponent<FlightController>();
    c.groundLayers = 1u << 0;
    return c;
  }
  FlightInputs& controls() { return FlightController::playerControls(*rt); }
};

TEST_F(FlightTest, HoversClimbsAndDescendsByLift) {
  FlightController& c = gadget();
  Transform& t = c.transform();
  seconds(5);
  EXPECT_NEAR(t.position().y, 10, 0.2f) << "no lift holds the height";
  EXPECT_NEAR(c.height(), 10, 0.3f);
  controls().lift = 1;
  seconds(3);
  // The climb tends to lift / damping = 3 m/s.
  EXPECT_GT(t.position().y, 16);
  EXPECT_LT(t.position().y, 20);
  controls().lift = 0;
  seconds(3);
  const float held = t.position().y;
  seconds(3);
  EXPECT_NEAR(t.position().y, held, 0.2f) << "letting go of the lift hovers again";
  controls().lift = -1;
  seconds(12);
  EXPECT_NEAR(t.position().y, 0.8f, 0.2f) << "a full descent lands it on the ground";
}

TEST_F(FlightTest, ThrustMovesAlongTheHeadingAndDragBoundsTheSpeed) {
  FlightController& c = gadget({0, 10, 0}, 90);  // heading +x
  controls().forward = 1;
  seconds(2);
  EXPECT_GT(c.transform().position().x, 10);
  EXPECT_NEAR(c.transform().position().z, 0, 0.1f);
  seconds(20);
  // Top speed thrust / drag = 20 m/s, approached from below.
  EXPECT_LT(c.speed(), 20.01f);
  EXPECT_GT(c.speed(), 19.5f);
  EXPECT_NEAR(c.transform().position().y, 10, 0.3f) << "thrust does not change the height";
  controls().forward = 0;
  seconds(10);
  EXPECT_LT(c.speed(), 0.1f) << "drag brings it to a stop";
}

TEST_F(FlightTest, TurnsLevelAtItsTurnRate) {
  FlightController& c = gadget();
  controls().turn = 1;
  seconds(1);
  EXPECT_NEAR(yaw(c.transform()), 90, 3) << "90 degrees a second to the right";
  EXPECT_NEAR(roll(c.transform()), 0, 0.5f);
  EXPECT_NEAR(c.transform().up().y, 1, 1e-3f);
}

TEST_F(FlightTest, ExternalInputsAndDisabledController) {
  FlightController& c = gadget();
  controls().lift = 1;  // the player's controls are not this gadget's
  c.externalController = true;
  c.externalInputs.forward = 1;
  seconds(2);
  EXPECT_NEAR(c.transform().position().y, 10, 0.2f);
  EXPECT_GT(c.transform().position().z, 10);
  c.setEnabled(false);
  seconds(3);
  EXPECT_NEAR(c.transform().position().y, 0.8f, 0.1f) << "switched off it falls to the ground";
}

TEST_F(FlightTest, HeightIsMeasuredOverTheGroundLayersOnly) {
  GameObject& roof = make("Roof");  // not ground for this controller
  roof.setLayer(5);
  roof.transform().setPosition({0, 4, 0});
  roof.addComponent<BoxCollider>().setSize({4, 0.2f, 4});
  FlightController& c = gadget({0, 10, 0});
  c.maxHeight = 12;
  frames(2);
  EXPECT_NEAR(c.height(), 10, 0.3f);
  controls().lift = 1;
  seconds(6);
  EXPECT_NEAR(c.transform().position().y, 12, 0.3f) << "no higher than maxHeight";
}

TEST_F(FlightTest, CameraStandsBehindAndAboveLookingDown) {
  FlightController& c = gadget({5, 10, 0}, 0);
  GameObject& camObject = make("DroneCamera");
  auto& cam = camObject.addComponent<FlightChaseCamera>();
  cam.height = 3;
  cam.distance = 8;
  cam.angle = 30;
  cam.setTarget(&c);
  frames(1);
  const Vec3 p = camObject.transform().position();
  EXPECT_NEAR(p.x, 5, 0.01f);
  EXPECT_NEAR(p.y, 13, 0.05f);
  EXPECT_NEAR(p.z, -8, 0.05f);
  EXPECT_NEAR(angle(camObject.transform().forward(), kForward), 30, 0.1f);
}

}  // namespace
}  // namespace citywide::testing
