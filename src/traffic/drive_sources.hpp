#pragma once
// The drive sources: what the player's drive ability calls while the character walks up to a
// vehicle, gets in, drives and gets out. A car or bike has two forms:
//   traffic form: its TrafficCarAI moves the kinematic body, a driver figure sits at the
//     wheel, the vehicle controller, its wheels and the player-form body collider are off;
//   player form: the vehicle controller drives the simulated body on its wheels, the player's
//     in-car double sits in the seat, the car HUD and the vehicle camera are on, the on-foot
//     controls hidden.
// Taking a traffic vehicle empties its pool slot (CarIndex); once the player has left it and
// is more than kReturnDistance away it goes back to the pool, parked.
#include <vector>

#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/traffic/traffic_car_ai.hpp"
#include "platform/vehicles/vehicle_camera.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "traffic/driver_figures.hpp"

namespace citywide::traffic {

// Metres between the player and an abandoned vehicle beyond which it is handed back.
inline constexpr float kReturnDistance = 50;
// Seconds between two looks at that distance.
inline constexpr float kReturnCheckSeconds = 1;
// Above this speed (m/s) getting out plays the tyres' friction sound.
inline constexpr float kExitFrictionSpeed = 15;
// Seconds after getting out before the controller is switched off (the car rolls to a stop).
inline constexpr float kDisableControllerDelay = 2;

// What cars and bikes share; the forms' differences are the two subclasses below.
class VehicleDriveSource : public platform::Component, public platform::DriveSource {
 public:
  // --- configured ---
  platform::Handle<platform::Transform> m_DriverLocation;  // the player's seat
  int m_AnimatorID = 0;
  bool m_UseCarCameraController = true;
  float m_EnteringDelay = 1;                                // seconds from the door to the seat
  platform::Handle<platform::GameObject> trafficCarObject;  // exists in traffic form only
  platform::Handle<platform::Transform> trafficDriverLocation;
  platform::Handle<platform::Transform> enterLocation;  // where the in-car double sits
  bool isTrafficCar = true;
  bool isPoliceCar = false;
  platform::Handle<platform::GameObject> idleCollider;  // non-traffic cars, while nobody drives
  std::vector<platform::Handle<platform::Collider>> m_IgnoreColliders;
  // The player-form body collider and the traffic-form one (traffic cars).
  platform::Handle<platform::Collider> m_MeshCollider, m_SensorBoxCollider;

  // --- DriveSource ---
  void GoingForVehicle(platform::GameObject& character) override;
  void EnterVehicle(platform::GameObject& character) override;
  void EnteredVehicle(platform::GameObject& character) override;
  void ExitVehicle(platform::GameObject& character) override;
  void ExitedVehicle(platform::GameObject& character) override;
  platform::Transform& VehicleTransform() override { return transform(); }
  platform::Transform* DriverLocation() override { return m_DriverLocation.get(); }
  int AnimatorID() const override { return m_AnimatorID; }
  float EnteringDelay() const override { return m_EnteringDelay; }

  // --- other operations ---
  void AddToTrafficSpawner();
  void EnableDisableVehicle(bool enable);
  void EnableWheelCollider();
  void DisableCarController();

  platform::VehicleController* controller() const { return controller_.get(); }
  platform::GameObject* driver() const { return tDriver.get(); }
  platform::GameObject* character() const { return m_Character.get(); }
  // Out of the traffic pool (walked up to, driven or abandoned), not yet handed back.
  bool taken() const { return taken_; }
  bool openedDoor() const { return m_OpenedDoor; }

 protected:
  explicit VehicleDriveSource(bool bike) : bike_(bike) {}
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  // The seated traffic driver leaves (its MTrafficDriver or MBikeTrafficDriver is switched
  // on); no driver is no error.
  void releaseDriver();
  void setPlayerFlag(bool on);
  platform::Handle<platform::GameObject> tDriver;
  platform::Handle<platform::GameObject> m_Character;
  bool m_OpenedDoor = false;

 private:
  void seatDriver();
  void setWheels(bool on);
  void switchCamera(bool enable);
  platform::Routine CheckDistance();
  void startCheckDistance();
  bool beingTaken() const;  // the player's drive ability is on this vehicle

  bool bike_;
  platform::Handle<platform::VehicleController> controller_;
  platform::Handle<platform::Rigidbody> rigid_;
  platform::Handle<platform::Animator> m_Animator;
  platform::Handle<platform::NavMeshObstacle> m_NaveMeshObstacle;
  platform::Handle<platform::TrafficCarAI> m_TrafficCarAI;
  platform::Handle<platform::VehicleCameraConfig> m_CameraConfig;
  bool m_AutoFocus = true;
  bool taken_ = false;
  bool errorLogged_ = false;
};

class CarDriveSource : public VehicleDriveSource {
 public:
  CITYWIDE_FIELDS(CarDriveSource);
  CarDriveSource() : VehicleDriveSource(false) {}
  void OpenCloseDoor() override;
};

class BikeDriveSource : public VehicleDriveSource {
 public:
  CITYWIDE_FIELDS(BikeDriveSource);
  BikeDriveSource() : VehicleDriveSource(true) {}
  void OpenCloseDoor() override;
};

// The tank's and the second helicopter kind's drive sources: the same calls in the same
// order. They seat the character, switch the on-foot controls and log the entry and exit.
class SimpleDriveSource : public platform::Component, public platform::DriveSource {
 public:
  platform::Handle<platform::Transform> m_DriverLocation;
  int m_AnimatorID = 0;
  float m_EnteringDelay = 1;

  void GoingForVehicle(platform::GameObject&) override {}
  void EnterVehicle(platform::GameObject&) override {}
  void OpenCloseDoor() override {}
  void EnteredVehicle(platform::GameObject& character) override;
  void ExitVehicle(platform::GameObject& character) override;
  void ExitedVehicle(platform::GameObject& character) override;
  platform::Transform& VehicleTransform() override { return transform(); }
  platform::Transform* DriverLocation() override { return m_DriverLocation.get(); }
  int AnimatorID() const override { return m_AnimatorID; }
  float EnteringDelay() const override { return m_EnteringDelay; }
  platform::GameObject* character() const { return character_.get(); }

 private:
  platform::Handle<platform::GameObject> character_;
};

class TankDriveSource : public SimpleDriveSource {
 public:
  CITYWIDE_FIELDS(TankDriveSource);
};

class HeliDriveSource : public SimpleDriveSource {
 public:
  CITYWIDE_FIELDS(HeliDriveSource);
};

}  // namespace citywide::traffic
