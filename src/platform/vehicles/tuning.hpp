#pragma once
// What makes a car drive like a car: the tuning of a drivable vehicle as plain values, with a
// field table so that a scene's configuration can set them. One struct serves cars,
// motorcycles and bicycles; each kind has its own defaults (VehicleTuning::car() and so on).
//
// A configuration writes them under "vehicles", one object per kind, keys as the fields below:
//
//   "vehicles": {"car": {"maxSpeed": 160, "gearRatios": [3.1, 2.0, 1.4, 1.05]},
//                "motorcycle": {"maxLean": 40}}
//
// A key left out keeps the kind's default.
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/config_file.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"

namespace citywide::platform {

struct VehicleTuning {
  CITYWIDE_STRUCT_FIELDS(VehicleTuning);

  // The body. The centre of mass is the vehicle object's origin; the chassis box sits above it,
  // so the mass is carried low, as a real car's engine and floor carry it.
  float mass = 1200;                // kg
  Vec3 bodySize{1.8f, 0.9f, 4.2f};  // the chassis box: width, height, length (metres)
  float bodyHeight = 0.55f;         // centre of the box above the centre of mass, metres

  // Wheels and suspension. Stiffness and damping are per kilogram of the vehicle, as Bullet's
  // raycast vehicle takes them: with n wheels the body sinks g / (n × stiffness) at rest.
  float wheelBase = 2.7f;                     // front to rear axle, metres
  float trackWidth = 1.56f;                   // left to right wheel, metres; 0: one wheel per axle
  float wheelHeight = 0.15f;                  // suspension mounts above the centre of mass, metres
  float wheelRadius = 0.34f;                  // metres
  float suspensionRestLength = 0.3f;          // metres
  float suspensionTravel = 0.25f;             // the most the suspension compresses, metres
  float suspensionStiffness = 35;             // 1/s²
  float suspensionCompressionDamping = 4.4f;  // 1/s, while the spring shortens
  float suspensionReboundDamping = 2.6f;      // 1/s, while it lengthens
  float tireGrip = 1.6f;  // friction coefficient of the tyres; above 1 grips better than rubber
  // 0..1: how much of the tyres' sideways force rolls the body (1 is the physical amount).
  // Arcade cars keep it low, so a sharp turn slides instead of rolling the car over.
  float rollInfluence = 0.1f;

  // Engine and automatic gearbox.
  float maxEngineTorque = 260;         // N·m, flat up to 3/4 of maxRpm, 60 % at maxRpm
  float idleRpm = 900, maxRpm = 6500;  // the engine turns at least idleRpm; no torque past maxRpm
  float shiftUpRpm = 6000, shiftDownRpm = 2800;
  std::vector<float> gearRatios{3.3f, 2.1f, 1.5f, 1.15f, 0.92f};  // first gear first
  float reverseRatio = 3.2f;
  float finalDriveRatio = 3.7f;
  float drivetrainEfficiency = 0.85f;  // 0..1 of the engine's torque that reaches the wheels
  float maxSpeed = 180;                // km/h; the engine stops pushing above it
  float maxReverseSpeed = 30;          // km/h

  // Brakes, steering and resistance.
  float brakeForce = 12000;       // newtons, all wheels together, at full brake
  float handbrakeForce = 8000;    // newtons, on the wheels marked for it
  float handbrakeGrip = 0.5f;     // 0..1 of tireGrip the handbraked wheels keep (they slide)
  float maxSteerAngle = 35;       // degrees, at a standstill
  float highSpeedSteerAngle = 8;  // degrees at maxSpeed; in between, linear in speed
  float steerSpeed = 150;         // degrees per second the front wheels turn
  float airDrag = 0.4f;           // newtons per (m/s)²
  float rollingResistance = 250;  // newtons, with throttle and brake released

  // Nitrous: while held, extra push and a higher top speed, drawn from tanks of a few seconds.
  int nitrousTanks = 0;          // 0: the vehicle has no nitrous
  float nitrousTankSeconds = 3;  // seconds of boost in one tank
  float nitrousForce = 5000;     // newtons
  float nitrousSpeedBonus = 40;  // km/h above maxSpeed while boosting

  // Two-wheelers: a torque about the body's forward axis that holds the lean the speed and turn
  // call for (upright when going straight), a damped spring on the roll angle.
  float balanceFrequency = 10;        // rad/s of the spring; 0: no balance
  float balanceDamping = 0.9f;        // damping ratio of the spring
  float maxLean = 35;                 // degrees into a turn at most
  float maxBalanceAcceleration = 60;  // rad/s², the strongest the balance turns the body

  static VehicleTuning car();
  static VehicleTuning motorcycle();
  static VehicleTuning bicycle();
};

// The tunings of the three kinds, as a configuration's "vehicles" object holds them.
struct VehicleTunings {
  CITYWIDE_STRUCT_FIELDS(VehicleTunings);
  VehicleTuning car = VehicleTuning::car();
  VehicleTuning motorcycle = VehicleTuning::motorcycle();
  VehicleTuning bicycle = VehicleTuning::bicycle();
};

// Reads the "vehicles" object of `top` into `out` (kinds and keys left out keep what `out`
// holds). False with "<file>:<line>: <key>: <reason>" in `error`, `out` untouched, when the
// section is malformed, names an unknown key or sets a value out of range or out of order (a
// gear ratio not below the one before, shift points outside the engine's range, ...).
bool readVehicleTunings(const ConfigSection& top, VehicleTunings& out, std::string& error);

}  // namespace citywide::platform
