#pragma once
// Drivable cars, motorcycles and bicycles on Bullet's raycast vehicle: the least of the
// vehicle-physics packages the game calls.
//
// Model
// - A vehicle is an object with a simulated Rigidbody (its centre of mass is the object's
//   origin), its solid colliders (the chassis), a controller (CarController, MotorcycleController
//   or BicycleController) and VehicleWheel components on child objects. Each enabled wheel on an
//   active object is a suspension ray from the wheel object's place, straight down the body.
//   Contacts, queries and the replay see the body like any other.
// - The wheels carry the body whenever it is simulated, the controller enabled or not (a
//   switched-off car stands on its wheels and rolls to a stop); a kinematic body (a traffic car
//   moved along its lane) is left alone. The controller adds engine, brakes and steering while
//   it is enabled; its engine drives only while running (startEngine, or the first throttle with
//   autoStartEngine).
// - Inputs: with canControl off the controls are released. Otherwise an external controller
//   (an AI driver, game code) writes externalInputs; else the vehicle registered as the
//   player's reads the player's controls, which the HUD's driving buttons write
//   (VehicleSystem::playerControls). Any other vehicle gets released controls.
// - Brake held at a standstill drives backwards (reverse gear); throttle returns to first gear.
//   The gearbox is automatic.
// - Two-wheelers (BikeController) are held up by a torque about their forward axis that keeps
//   the lean the speed and turn call for: a damped spring with a bounded strength, so a hard
//   enough shove still knocks the bike down, and it rises again from there.
// - All of it runs right after each physics step (the place Bullet runs its own vehicles), in
//   the order the controllers were created: same inputs, same poses.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/vehicles/tuning.hpp"

namespace citywide::platform {

class VehicleController;

// Metres per second to the units the gauges show.
inline constexpr float kMetresPerSecondToKmh = 3.6f;
inline constexpr float kMetresPerSecondToMph = 2.23694f;

// What a driver does with the controls.
struct VehicleInputs {
  CITYWIDE_STRUCT_FIELDS(VehicleInputs);
  float throttle = 0;   // 0..1
  float brake = 0;      // 0..1; held at a standstill, drives backwards
  float steer = 0;      // -1 full left .. 1 full right
  float handbrake = 0;  // 0..1
  bool nitrous = false;
  // The same with each value within its range (NaN reads as 0).
  VehicleInputs clamped() const;
};

// One wheel: a suspension ray from this object's place in the vehicle, down the vehicle's up
// axis, rest length plus radius long (VehicleTuning). Switching it off (or its object) takes it
// out of the vehicle; the vehicle's readings then show it in the air, turning at 0 rpm.
class VehicleSystem;

class VehicleWheel final : public Component {
 public:
  CITYWIDE_FIELDS(VehicleWheel);
  bool steers = false;     // turns with the steering (the front wheels)
  bool powered = true;     // the engine drives it
  bool handbrake = false;  // the handbrake holds it (the rear wheels)

  bool isGrounded() const { return grounded_; }
  // Turns per minute about the axle, positive rolling forwards; in the air it winds down.
  float rpm() const { return rpm_; }
  // Degrees turned about the axle since the vehicle was built, positive forwards.
  float rotation() const { return rotation_; }
  // Degrees the wheel is steered, positive to the right.
  float steerAngle() const { return steerAngle_; }
  // Metres the spring is compressed from its rest length (negative: stretched).
  float compression() const { return compression_; }
  // 0 while the tyre grips .. 1 sliding: for skid marks and tyre sounds.
  float skid() const { return skid_; }
  // Where the tyre touches the ground and the ground's normal (while grounded).
  Vec3 contactPoint() const { return contactPoint_; }
  Vec3 contactNormal() const { return contactNormal_; }
  // What the tyre stands on, null in the air.
  Collider* ground() const { return ground_.get(); }
  VehicleController* controller() const;
  // Its place in the order wheels were made (VehicleSystem::wheelJoins), from 1.
  uint64_t joinNumber() const { return joinNumber_; }
  ~VehicleWheel() override;

 protected:
  void joined() override;
  void onEnable() override;
  void onDisable() override;

 private:
  friend class VehicleController;
  void markDirty();
  int index_ = -1;  // place in the raycast vehicle; -1 while out of it
  VehicleSystem* system_ = nullptr;
  uint64_t joinNumber_ = 0;
  bool grounded_ = false;
  float rpm_ = 0, rotation_ = 0, steerAngle_ = 0, compression_ = 0, skid_ = 0;
  Vec3 contactPoint_{0, 0, 0}, contactNormal_{0, 1, 0};
  Handle<Collider> ground_;
};

// The engine, gearbox, brakes and steering of a vehicle, and its readings.
class VehicleController : public Component {
 public:
  CITYWIDE_FIELDS(VehicleController);
  ~VehicleController() override;

  enum class Kind { Car, Motorcycle, Bicycle };
  Kind kind() const { return kind_; }

  // Read when the vehicle is (re)built: at its first step and after applyTuning().
  VehicleTuning tuning;
  bool canControl = true;           // off: the controls are released
  bool externalController = false;  // the controls come from externalInputs
  VehicleInputs externalInputs;
  bool autoStartEngine = false;        // the engine starts at the first throttle
  uint32_t groundLayers = kAllLayers;  // what the wheels stand on (triggers never)

  void startEngine();
  void stopEngine();
  bool engineRunning() const { return engineRunning_; }
  // Makes the next step rebuild the vehicle from `tuning` (mass, wheels, suspension).
  void applyTuning() { dirty_ = true; }

  // Readings of the last step.
  float speed() const { return std::abs(forwardSpeed_) * kMetresPerSecondToKmh; }  // km/h
  float forwardSpeed() const { return forwardSpeed_; }  // m/s along the body, negative back
  int currentGear() const { return gear_; }             // 0 is first gear, -1 reverse
  int gearCount() const { return static_cast<int>(tuning.gearRatios.size()); }
  float engineRpm() const { return rpm_; }                  // 0 with the engine off
  const VehicleInputs& inputs() const { return applied_; }  // what the last step applied
  float steerAngle() const { return steer_; }               // degrees of the steered wheels
  bool isGrounded() const;                                  // any wheel on the ground
  bool isPlayerVehicle() const;

  bool hasNitrous() const { return tuning.nitrousTanks > 0; }
  float nitrousFullTankSeconds() const { return tuning.nitrousTankSeconds; }
  float nitrousTimeLeft() const { return nitrousLeft_; }  // in the tank in use, seconds
  int nitrousTanks() const { return nitrousTanks_; }      // tanks left, the one in use included
  bool nitrousActive() const { return nitrousActive_; }
  void refillNitrous();

  // Every wheel of the vehicle, switched on or not, in child order.
  const std::vector<VehicleWheel*>& wheels() const { return allWheels_; }
  Rigidbody* rigidbody() const { return body_.get(); }

  // One step of the vehicle, after the physics step; VehicleSystem calls it.
  void physicsStep(float dt);

 protected:
  explicit VehicleController(Kind kind);
  void joined() override;
  void awake() override;
  // Bikes add their balance here, once the wheels have pushed.
  virtual void afterWheels(float dt) { (void)dt; }

 private:
  struct Impl;
  void rebuild();
  VehicleInputs gatherInputs() const;
  void drive(const VehicleInputs& in, float dt);
  void readWheels(float dt);
  float wheelRpmOfSpeed() const;  // of a wheel rolling at the body's forward speed

  Kind kind_;
  VehicleSystem* system_ = nullptr;
  Handle<Rigidbody> body_;
  std::vector<VehicleWheel*> allWheels_;
  std::vector<Handle<VehicleWheel>> active_;  // in raycast-vehicle order
  std::unique_ptr<Impl> impl_;
  bool dirty_ = true;
  bool engineRunning_ = false;
  int gear_ = 0;
  float rpm_ = 0, forwardSpeed_ = 0, steer_ = 0;
  float shiftTimer_ = 0;  // seconds until the gearbox may shift again
  float nitrousLeft_ = 0;
  int nitrousTanks_ = 0;
  bool nitrousActive_ = false;
  bool nitrousFilled_ = false;
  bool tuningFaultReported_ = false;
  VehicleInputs applied_;
  friend class VehicleWheel;
  friend class VehicleSystem;
};

class CarController : public VehicleController {
 public:
  CITYWIDE_FIELDS(CarController);
  CarController() : VehicleController(Kind::Car) { tuning = VehicleTuning::car(); }
};

// The handlebar grips a rider's hands hold, sent to the rider by name ("UpdateBikeHanks",
// BikeGrips) when a bike's controller is enabled.
struct BikeGrips {
  Transform* left = nullptr;
  Transform* right = nullptr;
};

// A two-wheeler, held up by its balance torque.
class BikeController : public VehicleController {
 public:
  CITYWIDE_FIELDS(BikeController);
  static constexpr const char* kGripsMessage = "UpdateBikeHanks";
  // The rider figure shown while someone rides (the game switches it); told of the grips.
  Handle<GameObject> rider;
  Handle<Transform> leftGrip, rightGrip;
  // Degrees the body leans to the right (negative: to the left), from upright.
  float lean() const { return lean_; }
  float targetLean() const { return targetLean_; }

 protected:
  explicit BikeController(Kind kind);
  void onEnable() override;
  void afterWheels(float dt) override;

 private:
  float lean_ = 0, targetLean_ = 0;
};

class MotorcycleController : public BikeController {
 public:
  CITYWIDE_FIELDS(MotorcycleController);
  MotorcycleController();
};

class BicycleController : public BikeController {
 public:
  CITYWIDE_FIELDS(BicycleController);
  BicycleController();
};

// The vehicles of one runtime: steps them after every physics step, and holds the player's
// controls and vehicle. Runtime::system<VehicleSystem>().
class VehicleSystem final : public FrameSystem {
 public:
  explicit VehicleSystem(Runtime& runtime);

  // What the HUD's driving buttons write and the player's vehicle reads.
  VehicleInputs& playerControls() { return controls_; }
  // The vehicle the player drives (null: none); it reads playerControls.
  void registerPlayerVehicle(VehicleController* vehicle) { player_ = vehicle; }
  VehicleController* playerVehicle() const { return player_.get(); }

  size_t vehicleCount() const { return vehicles_.size(); }
  // Every vehicle wheel there is, in the order they were made.
  const std::vector<VehicleWheel*>& wheels() const { return wheels_; }
  // How many wheels have been made so far, gone ones included: a wheel's joinNumber() is the
  // count when it was made, so those made since a reading `n` are the ones numbered above it,
  // at the end of wheels().
  uint64_t wheelJoins() const { return wheelJoins_; }
  void afterFixedStep(double fixedDeltaTime) override;

 private:
  friend class VehicleController;
  friend class VehicleWheel;
  std::vector<VehicleController*> vehicles_;  // creation order
  std::vector<VehicleWheel*> wheels_;         // creation order
  uint64_t wheelJoins_ = 0;
  VehicleInputs controls_;
  Handle<VehicleController> player_;
};

// Makes `root` a drivable vehicle of `tuning`: a simulated Rigidbody, the chassis box on a
// child "Body", wheels on children "WheelFL", "WheelFR", "WheelRL", "WheelRR" (a car) or
// "WheelF", "WheelR" (a bike), and the controller. The car drives all four wheels, steers the
// front ones and handbrakes the rear ones; a bike drives its rear wheel.
CarController& makeCar(GameObject& root, const VehicleTuning& tuning = VehicleTuning::car());
MotorcycleController& makeMotorcycle(GameObject& root,
                                     const VehicleTuning& tuning = VehicleTuning::motorcycle());
BicycleController& makeBicycle(GameObject& root,
                               const VehicleTuning& tuning = VehicleTuning::bicycle());

}  // namespace citywide::platform
