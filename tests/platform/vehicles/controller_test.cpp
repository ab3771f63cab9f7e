// Cars and bikes on the raycast vehicle: how the default car drives (acceleration, a sharp turn,
// braking, reverse, nitrous), what stops it driving, its readings, the two-wheelers' balance,
// the body leaving and rejoining the world, and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/vehicles/ai_driver.hpp"
#include "platform/vehicles/fixture.hpp"

namespace citywide::testing {
namespace {

TEST_F(VehicleTest, TheDefaultCarReaches100KmhInUnder10SecondsShiftingUp) {
  CarController& car = playerCar({0, 0.6f, -700});  // a long way of ground ahead
  ASSERT_EQ(groundedWheels(car), 4);
  EXPECT_EQ(car.currentGear(), 0);
  controls().throttle = 1;
  double t = 0;
  int highestGear = 0;
  float highestRpm = 0;
  while (car.speed() < 100 && t < 20) {
    steps(1);
    t += kStep;
    highestGear = std::max(highestGear, car.currentGear());
    highestRpm = std::max(highestRpm, car.engineRpm());
    ASSERT_EQ(groundedWheels(car), 4) << "at " << t << " s";
  }
  EXPECT_LT(t, 10.0);
  EXPECT_GT(t, 3.0);  // brisk, not a rocket
  EXPECT_GE(highestGear, 1);
  EXPECT_LE(highestRpm, car.tuning.maxRpm);
  // Straight ahead: the reading is the body's speed in km/h.
  EXPECT_NEAR(car.speed(), glm::length(car.rigidbody()->velocity()) * 3.6f, 0.5f);
  // And it keeps to its top speed.
  seconds(20);
  EXPECT_GT(car.speed(), 150);
  EXPECT_LT(car.speed(), car.tuning.maxSpeed + 1);
}

TEST_F(VehicleTest, AFullLockTurnAt50KmhSlidesRoundWithoutRollingOver) {
  CarController& car = playerCar();
  controls().throttle = 1;
  while (car.speed() < 50) steps(1);
  controls().throttle = 0.6f;
  controls().steer = 1;
  const float startYaw = yaw(car.transform());
  float worstRoll = 0, turned = 0, lastYaw = startYaw;
  for (int i = 0; i < 300; ++i) {
    steps(1);
    worstRoll = std::max(worstRoll, std::abs(roll(car.transform())));
    float d = yaw(car.transform()) - lastYaw;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    turned += d;
    lastYaw = yaw(car.transform());
  }
  EXPECT_LT(worstRoll, 5);
  EXPECT_GT(turned, 270);  // to the right, most of the way round
  EXPECT_EQ(groundedWheels(car), 4);
  EXPECT_GT(car.speed(), 20);
}

TEST_F(VehicleTest, BrakingStopsTheCarAndItStaysStopped) {
  CarController& car = playerCar();
  controls().throttle = 1;
  while (car.speed() < 100) steps(1);
  controls().throttle = 0;
  controls().brake = 1;
  const Vec3 from = car.transform().position();
  int n = 0;
  while (car.speed() > 1 && n++ < 500) steps(1);
  const float stoppingDistance = glm::length(car.transform().position() - from);
  EXPECT_LT(stoppingDistance, 50);  // about 1 g
  EXPECT_GT(stoppingDistance, 25);
  controls().brake = 0;
  const Vec3 stopped = car.transform().position();
  seconds(2);
  EXPECT_LT(glm::length(car.transform().position() - stopped), 0.3f);
}

TEST_F(VehicleTest, TheBrakeHeldAtAStandstillDrivesBackwardsUpToTheReverseLimit) {
  CarController& car = playerCar();
  controls().brake = 1;
  seconds(6);
  EXPECT_EQ(car.currentGear(), -1);
  EXPECT_LT(car.forwardSpeed(), -5);
  EXPECT_NEAR(car.speed(), car.tuning.maxReverseSpeed, 2);
  EXPECT_LT(car.transform().position().z, -10);
  // Throttle brakes the backward roll, then drives forwards in first gear.
  controls().brake = 0;
  controls().throttle = 1;
  seconds(4);
  EXPECT_EQ(car.currentGear() >= 0, true);
  EXPECT_GT(car.forwardSpeed(), 5);
}

TEST_F(VehicleTest, NitrousAddsSpeedFromItsTanksUntilTheyAreEmpty) {
  VehicleTuning tuning = VehicleTuning::car();
  tuning.nitrousTanks = 2;
  tuning.nitrousTankSeconds = 1.5f;
  CarController& boosted = makeCar(place("Boosted", {0, 0.6f, 0}, 0), tuning);
  CarController& plain = makeCar(place("Plain", {20, 0.6f, 0}, 0), tuning);
  CarController& without = makeCar(place("Without", {40, 0.6f, 0}, 0));  // no tanks
  for (CarController* c : {&boosted, &plain, &without}) {
    c->externalController = true;
    c->startEngine();
    c->externalInputs.throttle = 1;
  }
  boosted.externalInputs.nitrous = without.externalInputs.nitrous = true;
  seconds(1);
  EXPECT_TRUE(boosted.hasNitrous());
  EXPECT_FALSE(without.hasNitrous());
  EXPECT_TRUE(boosted.nitrousActive());
  EXPECT_FALSE(without.nitrousActive());
  EXPECT_EQ(boosted.nitrousTanks(), 2);
  EXPECT_NEAR(boosted.nitrousTimeLeft(), 0.5f, 0.03f);
  seconds(2.5);  // both tanks spent
  EXPECT_EQ(boosted.nitrousTanks(), 0);
  EXPECT_FALSE(boosted.nitrousActive());
  EXPECT_GT(boosted.speed(), plain.speed() + 10);
  EXPECT_NEAR(without.speed(), plain.speed(), 0.5f);
  boosted.refillNitrous();
  EXPECT_EQ(boosted.nitrousTanks(), 2);
  EXPECT_FLOAT_EQ(boosted.nitrousTimeLeft(), 1.5f);
}

// Whatever stops a car from driving, it still stands on its wheels.
TEST_F(VehicleTest, NoDriveWithTheEngineOffTheControllerOffControlOffOrNoDriver) {
  struct Case {
    const char* name;
    void (*setUp)(CarController&, VehicleSystem&);
    bool idling;  // the engine still turns, at idle
  };
  const Case cases[] = {
      {"engine off", [](CarController& c, VehicleSystem&) { c.stopEngine(); }, false},
      {"controller off", [](CarController& c, VehicleSystem&) { c.setEnabled(false); }, false},
      {"control off", [](CarController& c, VehicleSystem&) { c.canControl = false; }, true},
      {"not the player's",
       [](CarController&, VehicleSystem& v) { v.registerPlayerVehicle(nullptr); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CarController& car = playerCar({0, 0.6f, 0});
    const float rideHeight = car.transform().position().y;
    k.setUp(car, vehicles());
    controls() = {};
    controls().throttle = 1;
    seconds(3);
    EXPECT_LT(car.speed(), 0.5f);
    EXPECT_EQ(car.engineRpm(), k.idling ? car.tuning.idleRpm : 0);
    EXPECT_EQ(groundedWheels(car), 4);
    EXPECT_NEAR(car.transform().position().y, rideHeight, 0.02f);
    controls() = {};
    rt->destroy(car.gameObject());
    steps(1);
  }
  // And with all of it in order, the same car drives.
  CarController& car = playerCar();
  controls().throttle = 1;
  seconds(1);
  EXPECT_GT(car.speed(), 10);
}

TEST_F(VehicleTest, WheelsReadTheirRpmContactAndTheEngineItsGearRatio) {
  CarController& car = playerCar();
  for (const VehicleWheel* w : car.wheels()) {
    EXPECT_TRUE(w->isGrounded());
    EXPECT_EQ(w->ground(), make("Probe").scene().find("Ground")->getComponent<BoxCollider>());
    EXPECT_GT(w->compression(), 0);
    EXPECT_NEAR(w->contactPoint().y, 0, 1e-3f);
  }
  controls().throttle = 0.5f;
  seconds(3);
  const float v = car.forwardSpeed();
  const float wheelRpm = v / car.tuning.wheelRadius * 60 / (2 * 3.14159265f);
  for (const VehicleWheel* w : car.wheels()) EXPECT_NEAR(w->rpm(), wheelRpm, wheelRpm * 0.02f);
  const float ratio = car.tuning.gearRatios[car.currentGear()] * car.tuning.finalDriveRatio;
  EXPECT_NEAR(car.engineRpm(), std::max(car.tuning.idleRpm, wheelRpm * ratio),
              0.03f * car.engineRpm());
  EXPECT_GT(car.wheels()[0]->rotation(), 360);

  // Steering turns the front wheels only, to the right for a positive input, less when fast.
  controls().steer = 1;
  seconds(1);
  EXPECT_GT(car.wheels()[0]->steerAngle(), 0);
  EXPECT_LT(car.wheels()[0]->steerAngle(), car.tuning.maxSteerAngle);
  EXPECT_EQ(car.wheels()[2]->steerAngle(), 0);

  // Lifted off the ground the wheels leave it and wind down.
  controls() = {};
  car.rigidbody()->setVelocity({0, 0, 0});
  car.transform().setPosition(car.transform().position() + Vec3(0, 30, 0));
  steps(3);
  EXPECT_EQ(groundedWheels(car), 0);
  EXPECT_FALSE(car.isGrounded());
  EXPECT_EQ(car.wheels()[0]->ground(), nullptr);
}

TEST_F(VehicleTest, ControlsAreTakenWithinTheirRanges) {
  CarController& car = playerCar();
  controls().throttle = 7;
  controls().steer = -3;
  controls().brake = std::numeric_limits<float>::quiet_NaN();
  controls().handbrake = -1;
  steps(1);
  EXPECT_EQ(car.inputs().throttle, 1);
  EXPECT_EQ(car.inputs().steer, -1);
  EXPECT_EQ(car.inputs().brake, 0);
  EXPECT_EQ(car.inputs().handbrake, 0);
}

// The traffic form parks the body (kinematic) and switches the wheels off; pools switch whole
// cars off. Each way the car comes back to drive on its wheels.
TEST_F(VehicleTest, ACarComesBackFromKinematicFromWheelsOffAndFromBeingSwitchedOff) {
  CarController& car = playerCar();
  const float rideHeight = car.transform().position().y;
  Rigidbody& body = *car.rigidbody();

  body.setKinematic(true);
  car.transform().setPosition({0, 5, 0});  // moved by its lane, not by its wheels
  seconds(1);
  EXPECT_FLOAT_EQ(car.transform().position().y, 5);
  body.setKinematic(false);
  seconds(3);
  EXPECT_NEAR(car.transform().position().y, rideHeight, 0.02f);

  for (VehicleWheel* w : car.wheels()) w->setEnabled(false);
  seconds(2);
  EXPECT_LT(car.transform().position().y, rideHeight - 0.2f);  // down on its chassis
  EXPECT_FALSE(car.isGrounded());
  for (VehicleWheel* w : car.wheels()) w->setEnabled(true);
  seconds(2);
  EXPECT_NEAR(car.transform().position().y, rideHeight, 0.02f);

  car.gameObject().setActive(false);
  steps(2);
  car.gameObject().setActive(true);
  controls().throttle = 1;
  seconds(2);
  EXPECT_GT(car.speed(), 20);
  EXPECT_EQ(groundedWheels(car), 4);
}

// What a scene or game code can get wrong is reported once, naming the object and field, and
// the rest goes on: a controller with no body, a driver with no car, a tuning with no gears.
TEST_F(VehicleTest, ConfigurationFaultsAreReportedOnceAndNothingCrashes) {
  GameObject& bare = place("Bare", {50, 1, 0}, 0);
  bare.addComponent<CarController>();
  GameObject& walker = place("Walker", {60, 1, 0}, 0);
  walker.addComponent<CarAIDriver>().target = &walker.transform();
  CarController& car = playerCar();
  car.tuning.gearRatios.clear();
  car.applyTuning();
  controls().throttle = 1;
  seconds(2);
  EXPECT_EQ(logs.count("Bare: CarController.rigidbody is not set (configuration fault)"), 1);
  EXPECT_EQ(logs.count("Walker: CarAIDriver.controller is not set (configuration fault)"), 1);
  EXPECT_EQ(logs.count("Car: CarController.tuning has no gears or no wheel radius "
                       "(configuration fault); its engine does not drive"),
            1);
  EXPECT_LT(car.speed(), 0.5f);
  EXPECT_EQ(groundedWheels(car), 4);  // it still stands on its wheels
  // Brakes and steering still work; so does the engine once it has gears again.
  car.tuning = VehicleTuning::car();
  car.applyTuning();
  seconds(2);
  EXPECT_GT(car.speed(), 20);
}

class BikeTest : public VehicleTest, public ::testing::WithParamInterface<bool> {
 protected:
  BikeController& bike() {
    GameObject& o = place("Bike", {0, 0.6f, 0}, 0);
    BikeController& b = GetParam() ? static_cast<BikeController&>(makeMotorcycle(o))
                                   : static_cast<BikeController&>(makeBicycle(o));
    vehicles().registerPlayerVehicle(&b);
    return b;
  }
};

TEST_P(BikeTest, StaysUprightRidingTurningAndAfterAPush) {
  BikeController& b = bike();
  seconds(2);  // standing
  EXPECT_LT(std::abs(roll(b.transform())), 1);
  EXPECT_EQ(b.rigidbody()->constraints(), kFreezeNone);  // held up by torque, no frozen axis
  controls().throttle = GetParam() ? 0.3f : 1.0f;
  seconds(5);
  const float riding = b.speed();
  EXPECT_GT(riding, 15);
  EXPECT_LT(std::abs(b.lean()), 1);

  // A shove to the left: it leans over, rights itself and rides on.
  Rigidbody& body = *b.rigidbody();
  const float shove = 0.15f * body.mass();  // newton seconds at a metre above the centre
  body.addTorque(b.transform().forward() * shove, ForceMode::Impulse);
  float worst = 0;
  for (int i = 0; i < 100; ++i) {
    steps(1);
    worst = std::max(worst, std::abs(b.lean()));
  }
  EXPECT_GT(worst, 3);  // the shove moved it: the roll is free
  EXPECT_LT(worst, 30);
  EXPECT_LT(std::abs(b.lean()), 1.5f);
  EXPECT_EQ(groundedWheels(b), 2);

  // Into a turn it leans to the inside, and stays up.
  controls().steer = 0.3f;
  seconds(3);
  EXPECT_GT(b.lean(), 3);
  EXPECT_LT(b.lean(), b.tuning.maxLean + 5);
  EXPECT_EQ(groundedWheels(b), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BikeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Motorcycle" : "Bicycle"; });

// The rider's hands learn the handlebar grips whenever the bike's controller is enabled.
class GripsReceiver : public Component {
 public:
  BikeGrips got;
  int calls = 0;

 protected:
  void joined() override { expose("UpdateBikeHanks", &GripsReceiver::take); }

 private:
  void take(BikeGrips g) {
    got = g;
    ++calls;
  }
};

TEST_F(VehicleTest, ABikeTellsItsRiderTheGripsWhenItsControllerIsEnabled) {
  GameObject& o = place("Bike", {0, 0.6f, 0}, 0);
  MotorcycleController& bike = makeMotorcycle(o);
  GameObject& rider = make("Rider", &o.transform());
  GameObject& hands = make("Hands", &rider.transform());
  auto& receiver = hands.addComponent<GripsReceiver>();
  bike.rider = &rider;
  bike.leftGrip = &make("LeftGrip", &o.transform()).transform();
  bike.rightGrip = &make("RightGrip", &o.transform()).transform();
  bike.setEnabled(false);
  bike.setEnabled(true);
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.got.left, bike.leftGrip.get());
  EXPECT_EQ(receiver.got.right, bike.rightGrip.get());
}

// The same inputs give the same poses, bit for bit.
TEST(VehicleDeterminism, TwoRunsOfTheSameDriveGiveTheSamePoses) {
  auto run = [] {
    Runtime rt;
    rt.registerScene("Test", [](Scene& s) {
      GameObject& g = s.createObject("Ground");
      g.transform().setPosition({0, -0.5f, 0});
      g.addComponent<BoxCollider>().setSize({1500, 1, 1500});
    });
    rt.loadScene("Test");
    Scene& s = *rt.activeScene();
    GameObject& carObject = s.createObject("Car");
    carObject.transform().setPosition({0, 0.6f, 0});
    CarController& car = makeCar(carObject);
    GameObject& bikeObject = s.createObject("Bike");
    bikeObject.transform().setPosition({5, 0.6f, 0});
    MotorcycleController& bike = makeMotorcycle(bikeObject);
    car.startEngine();
    VehicleSystem& v = rt.system<VehicleSystem>();
    v.registerPlayerVehicle(&car);
    bike.externalController = true;
    std::vector<Vec3> poses;
    for (int i = 0; i < 600; ++i) {
      v.playerControls().throttle = i < 300 ? 1.0f : 0.2f;
      v.playerControls().steer = std::sin(i * 0.02f);
      bike.externalInputs.throttle = 0.5f;
      bike.externalInputs.steer = std::cos(i * 0.03f) * 0.4f;
      rt.step(0.02);
      if (i % 50 == 0) {
        poses.push_back(carObject.transform().position());
        poses.push_back(carObject.transform().eulerAngles());
        poses.push_back(bikeObject.transform().position());
        poses.push_back(bikeObject.transform().eulerAngles());
      }
    }
    return poses;
  };
  const std::vector<Vec3> first = run(), second = run();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].x, second[i].x) << i;
    EXPECT_EQ(first[i].y, second[i].y) << i;
    EXPECT_EQ(first[i].z, second[i].z) << i;
  }
  EXPECT_GT(glm::length(first[first.size() - 4]), 20);  // the car went somewhere
}

}  // namespace
}  // namespace citywide::testing
