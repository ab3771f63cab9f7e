// The tuning's configuration reader (errors name file, line and key; nothing half-applied) and
// the chase camera with its per-vehicle configuration.
#include <gtest/gtest.h>

#include <string>

#include "platform/media/camera.hpp"
#include "platform/vehicles/fixture.hpp"
#include "platform/vehicles/tuning.hpp"
#include "platform/vehicles/vehicle_camera.hpp"

namespace citywide::testing {
namespace {

// Parses the text in memory under the name openworld.json, which is the name error messages then
// begin with. A syntax error returns before the tuning reader runs, so out is untouched. Otherwise
// the result and the error are the reader's own.
bool read(const std::string& text, VehicleTunings& out, std::string& error) {
  ConfigFile file("openworld.json");
  if (!file.parseText(text, error)) return false;
  return readVehicleTunings({file, file.root(), ""}, out, error);
}

TEST(VehicleTuningConfig, SetsWhatItNamesAndKeepsEachKindsDefaults) {
  VehicleTunings t;
  std::string error;
  ASSERT_TRUE(read(R"({"vehicles": {
      "car": {"maxSpeed": 150, "gearRatios": [3.0, 2.0, 1.2], "nitrousTanks": 2},
      "bicycle": {"maxLean": 20}}})",
                   t, error))
      << error;
  EXPECT_EQ(t.car.maxSpeed, 150);
  // A list replaces the default gears as a whole: three ratios in the text leave three gears.
  EXPECT_EQ(t.car.gearRatios.size(), 3u);
  EXPECT_EQ(t.car.nitrousTanks, 2);
  // The car section is present but does not name mass, so mass must still equal the car's own
  // default. The motorcycle has no section at all and is checked the same way below.
  EXPECT_EQ(t.car.mass, VehicleTuning::car().mass);
  EXPECT_EQ(t.bicycle.maxLean, 20);
  EXPECT_EQ(t.bicycle.maxSpeed, VehicleTuning::bicycle().maxSpeed);
  EXPECT_EQ(t.motorcycle.mass, VehicleTuning::motorcycle().mass);
  // No section: nothing changes.
  ASSERT_TRUE(read(R"({"city": {}})", t, error));
  // t still holds the first read's values. Finding 150 here shows that a read writes over what it
  // is given and does not reset it to the defaults first.
  EXPECT_EQ(t.car.maxSpeed, 150);
}

TEST(VehicleTuningConfig, RefusesBadValuesNamingFileLineAndKeyAndChangesNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"vehicles": [1]})", "openworld.json:1: vehicles: expected an object"},
      {"{\"vehicles\": {\n \"tank\": {}}}", "openworld.json:2: vehicles.tank: unknown key"},
      {"{\"vehicles\": {\"car\": {\n \"topSpeed\": 1}}}",
       "openworld.json:2: vehicles.car.topSpeed: unknown key"},
      {R"({"vehicles": {"car": {"mass": 0}}})",
       "openworld.json:1: vehicles.car.mass: 0 is outside 0.001..1000000"},
      {R"({"vehicles": {"car": {"maxSpeed": "fast"}}})",
       "openworld.json:1: vehicles.car.maxSpeed: expected a number"},
      {R"({"vehicles": {"car": {"nitrousTanks": 1.5}}})",
       "openworld.json:1: vehicles.car.nitrousTanks: 1.5 is not a whole number"},
      {R"({"vehicles": {"car": {"gearRatios": []}}})",
       "openworld.json:1: vehicles.car.gearRatios: at least one gear is needed"},
      {R"({"vehicles": {"car": {"gearRatios": [3, 3.5]}}})",
       "openworld.json:1: vehicles.car.gearRatios[1]: each gear must be longer (a smaller ratio) "
       "than the one before"},
      {R"({"vehicles": {"car": {"shiftUpRpm": 7000}}})",
       "openworld.json:1: vehicles.car.shiftUpRpm: must not exceed maxRpm"},
      {R"({"vehicles": {"motorcycle": {"shiftDownRpm": 9500}}})",
       "openworld.json:1: vehicles.motorcycle.shiftUpRpm: must be above shiftDownRpm"},
      {R"({"vehicles": {"car": {"bodySize": [1, 0, 4]}}})",
       "openworld.json:1: vehicles.car.bodySize: every side must be above 0"},
      {R"({"vehicles": {"car": {"maxSteerAngle": 5}}})",
       "openworld.json:1: vehicles.car.highSpeedSteerAngle: must not exceed maxSteerAngle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VehicleTunings t;
    // Set before the read, so the last check covers a value the caller put there as well as the
    // defaults.
    t.motorcycle.maxSpeed = 99;
    std::string error;
    EXPECT_FALSE(read(c.text, t, error));
    // The whole message is compared, so rewording an error in the reader means changing the table
    // too.
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(t.car.maxSpeed, VehicleTuning::car().maxSpeed);
    EXPECT_EQ(t.motorcycle.maxSpeed, 99);
  }
}

TEST_F(VehicleTest, TheChaseCameraFollowsItsVehicleAndTakesItsConfiguration) {
  CarController& car = playerCar({0, 0.6f, 0}, 90);  // facing +x
  GameObject& camObject = make("VehicleCamera");
  camObject.addComponent<Camera>();
  auto& cam = camObject.addComponent<VehicleChaseCamera>();
  cam.setTarget(&car);
  steps(1);
  // At once behind (at -x) and above the car, looking at it.
  const Vec3 carAt = car.transform().position();
  const Vec3 camAt = camObject.transform().position();
  EXPECT_LT(camAt.x, carAt.x - 4);
  EXPECT_NEAR(camAt.z, carAt.z, 0.1f);
  EXPECT_GT(camAt.y, carAt.y + 1);
  // A dot product above 0.95 means the view is within about 18 degrees of the line to the car.
  EXPECT_GT(glm::dot(camObject.transform().forward(), glm::normalize(carAt - camAt)), 0.95f);

  // Driving away, it catches up and stays behind.
  controls().throttle = 1;
  seconds(4);
  controls().throttle = 0.3f;
  seconds(2);
  // Points from the camera to the car, so it lines up with the car's forward axis when the camera
  // is behind. Height is dropped to leave the ground distance.
  Vec3 behind = car.transform().position() - camObject.transform().position();
  behind.y = 0;
  EXPECT_GT(glm::length(behind), 4);
  EXPECT_LT(glm::length(behind), 12);
  EXPECT_GT(glm::dot(glm::normalize(behind), car.transform().forward()), 0.95f);

  // The vehicle's configuration, while enabled, sets the distance.
  auto& config = car.gameObject().addComponent<VehicleCameraConfig>();
  config.distance = 15;
  config.height = 5;
  // Controls keep their values between steps. Clearing them first stops the 0.3 throttle from
  // working against the brake.
  controls() = {};
  controls().brake = 1;
  while (car.speed() > 1) steps(1);
  controls() = {};
  // 200 steps for the camera to settle at the new distance behind a slow car.
  seconds(4);
  behind = car.transform().position() - camObject.transform().position();
  EXPECT_NEAR(glm::length(Vec2(behind.x, behind.z)), 15, 0.5f);
  config.setEnabled(false);
  cam.autoFocus = false;
  cam.distance = 3;
  seconds(4);
  behind = car.transform().position() - camObject.transform().position();
  EXPECT_NEAR(glm::length(Vec2(behind.x, behind.z)), 3, 0.3f);

  // Without a target it stays where it is.
  cam.setTarget(nullptr);
  // Read after the target is cleared, then compared exactly while the throttle is on: no drift is
  // allowed.
  const Vec3 still = camObject.transform().position();
  controls().throttle = 1;
  seconds(1);
  EXPECT_EQ(camObject.transform().position(), still);
}

}  // namespace
}  // namespace citywide::testing
