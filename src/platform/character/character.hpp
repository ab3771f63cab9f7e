#pragma once
// The least of the third-person character-controller package that the game calls: health
// with its death and damage events, the character's named events, locomotion on the
// navigation mesh, the drive ability that takes vehicles through their drive sources, a
// respawner, the camera controller and the crosshair monitor; and the vehicle and flight
// camera components of the vehicle packages.
#include <string>
#include <vector>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

// Hit points of a character or vehicle. "ImmediateDeath" (a message, often sent upward from
// a child collider) kills at once.
class Health final : public Component {
 public:
  CITYWIDE_FIELDS(Health);
  float maxHealth = 100;
  float currentHealth() const { return current_; }
  bool isDead() const { return dead_; }

  // Lowers health by `amount` (ignored when dead or not positive); dies at 0.
  void damage(float amount, const Vec3& position = {}, const Vec3& force = {},
              GameObject* attacker = nullptr);
  void instantKill(const Vec3& position = {}, const Vec3& force = {},
                   GameObject* attacker = nullptr);
  void immediateDeath() { instantKill(); }
  // Back to full health and alive.
  void ResetMe();

  Event<float> onDamage;  // amount
  Event<> onDeath;

 protected:
  void awake() override;

 private:
  void die(const Vec3& position, const Vec3& force, GameObject* attacker);
  float current_ = 100;
  bool dead_ = false;
};

// The character's named events. "OnDeath" carries the hit position, the force and the
// attacker (which may be gone by the time a handler runs).
class CharacterEvents final : public Component {
 public:
  Event<Vec3, Vec3, Handle<GameObject>> OnDeath;
  Event<> OnAnimatorOpenCloseDoor;
};

class Collider;
class NavMeshAgent;

// Walks or runs the character to a point over the navigation mesh (through a navigation agent
// on the same object, added when missing). Keeps the colliders the character must not collide
// with, such as those of the vehicle it drives.
class Locomotion final : public Component {
 public:
  CITYWIDE_FIELDS(Locomotion);
  float walkSpeed = 2;          // m/s
  float runSpeed = 5;           // m/s
  float arriveDistance = 0.3f;  // metres from the goal at which the move counts as done

  // Starts a walk (or run) to the mesh point nearest `point`; false when no mesh point is
  // within 5 m of it or no path leads there.
  bool moveTo(const Vec3& point, bool run = false);
  void stop();
  bool moving() const { return moving_; }
  bool arrived() const { return arrived_; }
  const Vec3& goal() const { return goal_; }
  // Stops moving on its own and hands the body to something else (a vehicle seat), or back.
  void setControlled(bool controlled);
  bool controlled() const { return controlled_; }

  // The character's own colliders (its object and children).
  std::vector<Collider*> colliders() const;
  const std::vector<Handle<Collider>>& ignoredColliders() const { return ignored_; }
  void addIgnoredCollider(Collider& c);
  void removeIgnoredCollider(Collider& c);

  Event<> onArrived;

 protected:
  void awake() override;
  void update() override;

 private:
  NavMeshAgent* agent() const;
  Handle<NavMeshAgent> agent_;
  std::vector<Handle<Collider>> ignored_;
  Vec3 goal_{0, 0, 0};
  bool moving_ = false, arrived_ = false, controlled_ = false;
};

// A vehicle the drive ability can take: cars, bikes, tanks, helicopters and jet packs carry a
// component that implements this. The ability calls it in this order: GoingForVehicle (once
// per attempt, before the character moves), EnterVehicle (at the door), OpenCloseDoor (each
// time the character's "OnAnimatorOpenCloseDoor" fires), EnteredVehicle (seated),
// ExitVehicle (the player asks to get out), ExitedVehicle (standing beside it).
class DriveSource {
 public:
  virtual ~DriveSource() = default;
  virtual void GoingForVehicle(GameObject& character) = 0;
  virtual void EnterVehicle(GameObject& character) = 0;
  virtual void OpenCloseDoor() = 0;
  virtual void EnteredVehicle(GameObject& character) = 0;
  virtual void ExitVehicle(GameObject& character) = 0;
  virtual void ExitedVehicle(GameObject& character) = 0;
  // The vehicle's object and transform.
  virtual Transform& VehicleTransform() = 0;
  // Where the driver sits; the character walks to it and is seated there.
  virtual Transform* DriverLocation() = 0;
  virtual int AnimatorID() const = 0;
  virtual float EnteringDelay() const = 0;  // seconds from the door to the seat
};

// The character's ability to take and leave vehicles.
class DriveAbility final : public Component {
 public:
  CITYWIDE_FIELDS(DriveAbility);
  enum class State { Idle, GoingFor, Entering, Driving, Exiting };
  // How far beside the driver's place the character stands after leaving, metres.
  float exitSideDistance = 1.5f;
  // Seconds to get out (the door opens and closes within it).
  float exitingDelay = 1.0f;

  // Starts taking `vehicle`, a component implementing DriveSource. False when busy or when the
  // component is not a drive source.
  bool enter(Component& vehicle);
  // Gets out of the vehicle being driven. False when not driving.
  bool exit();
  // Ends a drive or an exit under way at once, the character left where it stands (its vehicle,
  // going away, put it there): no door, no wait; the vehicle hears of the exit as after a full
  // one, while it is still there to. False when neither driving nor getting out.
  bool leaveAtOnce();
  // Stops an attempt that has not reached the door yet.
  void stopAbility();
  State state() const { return state_; }
  DriveSource* vehicle() const;

  // The table's rows, then the path of the vehicle's object while there is one: a dump has no
  // "vehicle" key without a vehicle, and a table row is always written.

 protected:
  void update() override;

 private:
  void beginEntering();
  void seat();
  void stand();
  // What every way out ends with: on foot, the door events let go, and `source` (when it is
  // still there) told of the exit.
  void finishExit(DriveSource* source);
  Handle<Component> vehicle_;
  State state_ = State::Idle;
  double stateTime_ = 0;  // game seconds in the current state
  int doorEvents_ = 0;    // door events raised in the current entry or exit
  Subscription doorSubscription_ = 0;
};

// Takes `rider` out of `source` at once (a vehicle switched off or destroyed with its rider
// aboard): through the rider's drive ability when it is on this source, so that the ability's
// state ends too; else by the source's own exit calls.
void getOutAtOnce(DriveSource& source, GameObject& rider);

// Puts the character back at its respawn location with full health.
class Respawner : public Component {
 public:
  CITYWIDE_FIELDS(Respawner);
  Handle<Transform> respawnPoint;  // null: where the character stood when created
  void Respawn();

 protected:
  void awake() override;

 private:
  Vec3 startPosition_{0, 0, 0};
  Quat startRotation_{1, 0, 0, 0};
};

// The third-person camera's controller, with the static flags the game sets on it.
class CameraController : public Component {
 public:
  CITYWIDE_FIELDS(CameraController);
  // The game's static flags, one set per runtime.
  struct Flags {
    bool myfovbool = false;       // a power is easing the field of view
    bool isSniperActive = false;  // the sniper scope is up
  };
  static bool& myfovbool(Runtime& rt) { return rt.service<Flags>().myfovbool; }
  static bool& isSniperActive(Runtime& rt) { return rt.service<Flags>().isSniperActive; }
  static CameraController* instance(Runtime& rt) { return rt.instance<CameraController>(); }

  Handle<Transform> target;
  Vec3 offset{0, 2.5f, -5};  // metres behind and above the target, in its frame

 protected:
  void awake() override;
  void lateUpdate() override;

 private:
};

// The crosshair's monitor: the game switches it on at start.
class CrosshairMonitor : public Component {};

// Cameras that the vehicle and flight packages bring; the game switches their objects.
class VehicleCamera : public Component {};
class BikeCamera : public Component {};
class FlightCamera : public Component {};

}  // namespace citywide::platform
