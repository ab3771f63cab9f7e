#pragma once
// The figures that sit in vehicles: the seated driver of a traffic car (MTrafficDriver) or
// traffic bike (MBikeTrafficDriver), and the player's in-car double (CarDriver).
//
// A traffic driver figure is pooled (inactive, a child of its pool), seated (a child of a
// vehicle's driver seat, active, its driver component off) or released: the drive source
// switches the driver component on when the player takes the vehicle, and the figure gets out,
// screams, runs off on the navigation mesh and goes back to its pool, switched off, where the
// next vehicle placed without a driver finds it. Templates carry the driver component off,
// since switching it on is what releases the figure.
#include <vector>

#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::traffic {

// Game seconds from release to the pool: a car's driver gets out (1 s), stands (2 s) and runs
// (10 s); a bike's rider runs at once.
inline constexpr double kCarDriverReturnSeconds = 13;
inline constexpr double kBikeDriverReturnSeconds = 10;
// Metres to the figure's left where the run-off destination is looked for (and how far from
// there the mesh is searched), and the run-off speed in m/s.
inline constexpr float kCarDriverRunRadius = 50, kCarDriverRunSpeed = 1;
inline constexpr float kBikeDriverRunRadius = 350, kBikeDriverRunSpeed = 5;
// The navigation areas a driver runs on (area mask 1: the walkable area).
inline constexpr int kDriverAreaMask = 1 << platform::kWalkableArea;
// Animator triggers of the driver figures' controllers.
inline constexpr const char* kExitTrigger = "Exit";
inline constexpr const char* kDriverTrigger = "Driver";
// The bike's child the rider steps to before running.
inline constexpr const char* kAbilityStartLocation = "AbilityStartLocation";
// Metres to the seat's left where a figure stands once out of its vehicle: where the authored
// exit animation would leave it, clear of the body (the animators here move nothing).
inline constexpr float kDriverExitSide = 1.5f;

// What the two traffic driver figures share: the run-off on the navigation mesh and the way
// back to a pool.
class TrafficDriverFigure : public platform::Component {
 public:
  platform::Handle<platform::NavMeshAgent> agent;
  platform::Vec3 dest{0, 0, 0};                 // the run-off destination
  platform::Handle<platform::Rigidbody> rigid;  // added for the run, destroyed on return
  // The pool the figure goes back to: the one the seat drew it for. Empty: the game
  // controller's pool of its kind. A drive source that seats figures from a pool of its own
  // (police cars) sets it, so that its figures come back there and not to the traffic's.
  platform::Handle<platform::Transform> pool;

  // Back to the pool now (it is called by name 13 s or 10 s after the release).
  virtual void DisableMe() = 0;
  // The mesh point nearest the point `radius` metres to the figure's left, searched within
  // `radius`; the world origin when there is none.
  platform::Vec3 RandomNavmeshLocation(float radius);
  // Released and not yet back in a pool.
  bool released() const { return released_; }

 protected:
  void awake() override;
  // Out of the seat to its left (kDriverExitSide), at the scene's root.
  void stepOut();
  // Schedules the return, marks the figure on the map and fires "Exit".
  void release(double returnSeconds);
  // The steps both kinds take on the way back (none unless released); `fallback` is the game
  // controller's pool of the figure's kind.
  void returnToPool(platform::Transform* fallback, bool bike);
  // The capsule on, a body for the run (when the figure has none), the agent on and sent to
  // `dest` at `speed`.
  void run(float speed);

  platform::Handle<platform::Animator> anim_;
  platform::Handle<platform::CapsuleCollider> capsule_;

 private:
  bool released_ = false;
};

class MTrafficDriver : public TrafficDriverFigure {
 public:
  CITYWIDE_FIELDS(MTrafficDriver);
  std::vector<platform::Handle<platform::Collider>> colliders;  // switched on for the run
  bool isMaleGender = true;                                     // which scream it gives

  void DisableMe() override;

 protected:
  void onEnable() override;

 private:
  platform::Routine ActivateMe();
};

class MBikeTrafficDriver : public TrafficDriverFigure {
 public:
  CITYWIDE_FIELDS(MBikeTrafficDriver);

  void DisableMe() override;

 protected:
  void onEnable() override;

 private:
  platform::Routine ActivateMe();
};

// The player's in-car double: it opens the car's door as it is seated and closes it a second
// later; getting out plays its "CarExit".
class CarDriver : public platform::Component {
 public:
  CITYWIDE_FIELDS(CarDriver);
  // Seconds between the door opening and closing again.
  static constexpr double kCloseDoorSeconds = 1;
  platform::Handle<platform::Animator> anim;     // its own
  platform::Handle<platform::Animator> carAnim;  // the car's it sits in

  void CloseDoor();

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
};

}  // namespace citywide::traffic
