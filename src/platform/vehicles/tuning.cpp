/*
 * Supplies the default driving values of cars, motorcycles and bicycles and lets a configuration
 * override them within checked limits. The defaults build on each other: a car is the struct's own
 * initial values, a motorcycle overrides some of these, and a bicycle overrides some of the
 * motorcycle's. The field table gives single values their units and ranges, and checkTuning adds
 * the rules that tie values together. readVehicleTunings reads through these tables into a copy
 * and hands it over only once the whole section is accepted.
 */
#include "platform/vehicles/tuning.hpp"

#include <fmt/format.h>

namespace citywide::platform {

// The values are the struct's member initialisers, so a change there also moves whatever
// motorcycle() and bicycle() leave unset.
VehicleTuning VehicleTuning::car() {
  return {};
}

// What is not set here stays as for a car: handbrakeGrip, the nitrous values and the balance
// values with maxLean.
VehicleTuning VehicleTuning::motorcycle() {
  VehicleTuning t;
  t.mass = 250;  // the bike and its rider
  t.bodySize = {0.5f, 0.8f, 2.0f};
  t.bodyHeight = 0.45f;
  t.wheelBase = 1.45f;
  t.trackWidth = 0;
  t.wheelHeight = 0.2f;
  t.wheelRadius = 0.32f;
  t.suspensionRestLength = 0.25f;
  t.suspensionTravel = 0.2f;
  // On two wheels the body settles 9.81 / (2 × 45) = 0.11 m at rest, which leaves part of the 0.2
  // m travel for bumps.
  t.suspensionStiffness = 45;
  t.suspensionCompressionDamping = 7;
  t.suspensionReboundDamping = 4;
  t.tireGrip = 1.4f;
  t.rollInfluence = 1;  // the balance does the rest: a bike leans into its turns
  t.maxEngineTorque = 70;
  t.idleRpm = 1200;
  t.maxRpm = 10000;
  t.shiftUpRpm = 9000;
  t.shiftDownRpm = 5000;
  // A shift must not land below shiftDownRpm, or the gearbox would shift straight back: leaving
  // first gear at 9000 rpm gives 9000 × 1.9 / 2.6 = 6577 rpm in second, above 5000.
  t.gearRatios = {2.6f, 1.9f, 1.5f, 1.25f, 1.08f, 0.96f};
  t.reverseRatio = 2.6f;
  t.finalDriveRatio = 5.2f;
  t.drivetrainEfficiency = 0.9f;
  t.maxSpeed = 160;
  t.maxReverseSpeed = 10;
  t.brakeForce = 3500;
  t.handbrakeForce = 1500;
  t.maxSteerAngle = 30;
  t.highSpeedSteerAngle = 6;
  t.steerSpeed = 120;
  t.airDrag = 0.25f;
  t.rollingResistance = 80;
  return t;
}

VehicleTuning VehicleTuning::bicycle() {
  // Suspension stiffness and damping, trackWidth, rollInfluence, maxSteerAngle and steerSpeed come
  // from the motorcycle unchanged, so retuning them there retunes the bicycle too.
  VehicleTuning t = motorcycle();
  t.mass = 90;
  t.bodySize = {0.4f, 0.9f, 1.7f};
  t.bodyHeight = 0.5f;
  t.wheelBase = 1.05f;
  t.wheelHeight = 0.15f;
  t.wheelRadius = 0.34f;
  t.suspensionRestLength = 0.2f;
  t.suspensionTravel = 0.1f;
  t.tireGrip = 1.2f;
  // The rider's legs: "rpm" is the pedals' cadence and the gears are the chain's.
  t.maxEngineTorque = 60;
  t.idleRpm = 20;
  t.maxRpm = 130;
  t.shiftUpRpm = 110;
  t.shiftDownRpm = 55;
  // With a final drive of 1 these are pedal turns per wheel turn. At 35 km/h the 0.34 m wheel
  // makes about 273 rpm, so top gear asks for 273 × 0.42 = 115 rpm, still under maxRpm.
  t.gearRatios = {1.0f, 0.85f, 0.72f, 0.62f, 0.54f, 0.47f, 0.42f};
  t.reverseRatio = 1.0f;
  t.finalDriveRatio = 1.0f;
  t.drivetrainEfficiency = 0.95f;
  t.maxSpeed = 35;
  t.maxReverseSpeed = 5;
  t.brakeForce = 1200;
  t.handbrakeForce = 500;
  t.highSpeedSteerAngle = 10;
  t.airDrag = 0.3f;
  t.rollingResistance = 15;
  return t;
}

namespace {

// Returns the first broken rule, or nullopt when all hold. The comparisons are written as the
// negation of what must be true, so a NaN fails them as well.
std::optional<FieldFault> checkTuning(const VehicleTuning& t) {
  for (int i = 0; i < 3; ++i)
    if (!(t.bodySize[i] > 0)) return FieldFault{"bodySize", "every side must be above 0"};
  if (t.gearRatios.empty()) return FieldFault{"gearRatios", "at least one gear is needed"};
  for (size_t i = 0; i < t.gearRatios.size(); ++i) {
    if (!(t.gearRatios[i] > 0))
      return FieldFault{fmt::format("gearRatios[{}]", i), "a ratio must be above 0"};
    // Equal ratios are refused too: {3.3, 2.1, 2.1} faults gearRatios[2], since a shift between
    // them would not lower the rpm.
    if (i > 0 && !(t.gearRatios[i] < t.gearRatios[i - 1]))
      return FieldFault{fmt::format("gearRatios[{}]", i),
                        "each gear must be longer (a smaller ratio) than the one before"};
  }
  if (!(t.idleRpm < t.shiftDownRpm)) return FieldFault{"shiftDownRpm", "must be above idleRpm"};
  // With these two crossed, one rpm could call for a shift up and a shift down at once, and the
  // gearbox would keep swapping gears.
  if (!(t.shiftDownRpm < t.shiftUpRpm))
    return FieldFault{"shiftUpRpm", "must be above shiftDownRpm"};
  // Equality is allowed. The engine gives no torque from maxRpm on, so with a higher shift point
  // it could not push the vehicle to the rpm where it changes up.
  if (!(t.shiftUpRpm <= t.maxRpm)) return FieldFault{"shiftUpRpm", "must not exceed maxRpm"};
  // The steering limit runs linearly from maxSteerAngle to this one as speed rises; the other way
  // round it would widen with speed.
  if (!(t.highSpeedSteerAngle <= t.maxSteerAngle))
    return FieldFault{"highSpeedSteerAngle", "must not exceed maxSteerAngle"};
  return std::nullopt;
}

}  // namespace

const Fields<VehicleTuning>& VehicleTuning::fields() {
  using T = VehicleTuning;
  // For values where zero is a real setting, such as balanceFrequency 0 for no balance or
  // nitrousTanks 0 for no nitrous.
  auto pos = [](const char* unit, double max = 1e9) {
    return FieldTraits{.unit = unit, .min = 0, .max = max, .config = true};
  };
  auto above = [](const char* unit, double max = 1e9) {
    // Zero would divide somewhere (a mass, a radius, a ratio).
    return FieldTraits{.unit = unit, .min = 1e-3, .max = max, .config = true};
  };
  // Built on the first call and shared afterwards. bodySize and gearRatios carry no range here
  // because checkTuning tests their elements; bodyHeight and wheelHeight may be negative, which
  // puts them below the centre of mass.
  static const auto table =
      Fields<T>()
          .field("mass", &T::mass, above("kg", 1e6))
          .field("bodySize", &T::bodySize, {.unit = "m", .config = true})
          .field("bodyHeight", &T::bodyHeight, {.unit = "m", .min = -10, .max = 10, .config = true})
          .field("wheelBase", &T::wheelBase, pos("m", 20))
          .field("trackWidth", &T::trackWidth, pos("m", 10))
          .field("wheelHeight", &T::wheelHeight,
                 {.unit = "m", .min = -10, .max = 10, .config = true})
          .field("wheelRadius", &T::wheelRadius, above("m", 5))
          .field("suspensionRestLength", &T::suspensionRestLength, pos("m", 5))
          .field("suspensionTravel", &T::suspensionTravel, pos("m", 5))
          .field("suspensionStiffness", &T::suspensionStiffness, above("1/s2", 1e4))
          .field("suspensionCompressionDamping", &T::suspensionCompressionDamping, pos("1/s", 1e3))
          .field("suspensionReboundDamping", &T::suspensionReboundDamping, pos("1/s", 1e3))
          .field("tireGrip", &T::tireGrip, pos("", 100))
          .field("rollInfluence", &T::rollInfluence, pos("0..1", 1))
          .field("maxEngineTorque", &T::maxEngineTorque, pos("N m", 1e5))
          .field("idleRpm", &T::idleRpm, pos("rpm", 1e5))
          .field("maxRpm", &T::maxRpm, above("rpm", 1e5))
          .field("shiftUpRpm", &T::shiftUpRpm, above("rpm", 1e5))
          .field("shiftDownRpm", &T::shiftDownRpm, pos("rpm", 1e5))
          .field("gearRatios", &T::gearRatios, {.config = true})
          .field("reverseRatio", &T::reverseRatio, above("", 100))
          .field("finalDriveRatio", &T::finalDriveRatio, above("", 100))
          .field("drivetrainEfficiency", &T::drivetrainEfficiency, pos("0..1", 1))
          .field("maxSpeed", &T::maxSpeed, pos("km/h", 1000))
          .field("maxReverseSpeed", &T::maxReverseSpeed, pos("km/h", 1000))
          .field("brakeForce", &T::brakeForce, pos("N", 1e7))
          .field("handbrakeForce", &T::handbrakeForce, pos("N", 1e7))
          .field("handbrakeGrip", &T::handbrakeGrip, pos("0..1", 1))
          .field("maxSteerAngle", &T::maxSteerAngle, pos("deg", 80))
          .field("highSpeedSteerAngle", &T::highSpeedSteerAngle, pos("deg", 80))
          .field("steerSpeed", &T::steerSpeed, pos("deg/s", 1e4))
          .field("airDrag", &T::airDrag, pos("N s2/m2", 1e4))
          .field("rollingResistance", &T::rollingResistance, pos("N", 1e6))
          .field("nitrousTanks", &T::nitrousTanks, pos("", 1000))
          .field("nitrousTankSeconds", &T::nitrousTankSeconds, above("s", 1e4))
          .field("nitrousForce", &T::nitrousForce, pos("N", 1e7))
          .field("nitrousSpeedBonus", &T::nitrousSpeedBonus, pos("km/h", 1000))
          .field("balanceFrequency", &T::balanceFrequency, pos("rad/s", 100))
          .field("balanceDamping", &T::balanceDamping, pos("", 10))
          .field("maxLean", &T::maxLean, pos("deg", 80))
          .field("maxBalanceAcceleration", &T::maxBalanceAcceleration, pos("rad/s2", 1e4))
          .check(checkTuning);
  return table;
}

const Fields<VehicleTunings>& VehicleTunings::fields() {
  using T = VehicleTunings;
  static const auto table = Fields<T>()
                                .field("car", &T::car, {.config = true})
                                .field("motorcycle", &T::motorcycle, {.config = true})
                                .field("bicycle", &T::bicycle, {.config = true});
  return table;
}

bool readVehicleTunings(const ConfigSection& top, VehicleTunings& out, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object("vehicles", section, error)) return false;
  // A configuration without the section is valid and changes nothing.
  if (!section) return true;
  // The copy starts from the caller's values, not from fresh defaults, so keys left out keep them,
  // and a failure halfway through leaves no half-read tuning behind.
  VehicleTunings read = out;
  if (!VehicleTunings::fields().read(read, top.child("vehicles", *section), error)) return false;
  out = std::move(read);
  return true;
}

}  // namespace citywide::platform
