#pragma once
// Street furniture that reacts to vehicles and powers and puts itself back when nobody is
// looking. A car driven into a tree, pole, cone or road block (or a power's blast) knocks it
// over: the prop gets a rigid body with a mass for its kind and falls; once the player is 50 m
// away it stands again where it stood. Loose objects pushed by the player or a traffic car snap
// back to their place 7 s after the last push. A few small components support such props: a
// pool of coloured trash objects, objects that vanish 2 s after they appear, a tag-filtered
// trigger that raises scene events, and a capsule that is solid only while something is in it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::traffic {

// The kind of a falling prop, which sets its mass once knocked over.
enum class FallingObj : int32_t { Tree = 0, poll = 1, cone = 2, roadblock = 3, others = 4 };
const char* fallingObjName(FallingObj kind);
// Kilograms: 50, 10, 1, 5, 30.
float fallingObjMass(FallingObj kind);
// A prop without FallingPhysics falls with this mass (and never stands up again), kg.
inline constexpr float kUnknownPropMass = 5;

// On a standing prop (tagged "prop" while it stands): its kind and the pose it goes back to.
class FallingPhysics : public platform::Component {
 public:
  CITYWIDE_FIELDS(FallingPhysics);
  static constexpr double kCheckPeriod = 5;  // game seconds between distance checks
  static constexpr const char* kCheckDistance = "CheckDistance";

  FallingObj Myphyscis = FallingObj::others;
  platform::Vec3 Position{0, 0, 0};  // the standing pose, recorded at start
  platform::Quat rotation{1, 0, 0, 0};
  float distfromPlayer = 0;     // last measured, metres; 0 after a reset
  float MaxDisFromPlayer = 50;  // metres the player must be away for the prop to stand again
  bool Setbackbool = false;     // unused, kept for scenes that set it

  // Stands the prop up again where it stood (only while it lies, with its rigid body).
  void SetBack();
  // Starts the routine that stands the prop up once the player is far enough.
  void StartCheckDistance();
  // A power's blast or beam: knocks the standing prop over, away from the player.
  void ImmediateDeath();
  // Down: it has the rigid body its fall gave it.
  bool isDown() const;

 protected:
  void start() override;

 private:
  platform::Routine CheckDistance();
  float playerDistance() const;  // infinite without a player
};

// On the player's car, beside its controller: knocks over the props its trigger meets when the
// car goes fast enough.
class PoleCollision : public platform::Component {
 public:
  CITYWIDE_FIELDS(PoleCollision);
  float minforcetofall = 1;                           // km/h: the car speed above which props fall
  platform::Handle<platform::Rigidbody> propphysics;  // the body last given to a prop

  // Knocks `prop` over when the car is faster than minforcetofall.
  void CheckProp(platform::GameObject& prop);
  // The car's speed in km/h, as the vehicle controllers report it: the body it rides on.
  float speed() const;
};

// On a trigger volume around the car: hands props that enter it to the car's PoleCollision.
class CollisionDetataction : public platform::Component {
 public:
  CITYWIDE_FIELDS(CollisionDetataction);
  platform::Handle<PoleCollision> polcol;

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

// On a loose object with a rigid body: pushed by the player or a traffic car, it snaps back to
// where it started 7 s after the last push.
class RigidObject : public platform::Component {
 public:
  CITYWIDE_FIELDS(RigidObject);
  static constexpr double kResetDelay = 7;  // game seconds
  static constexpr const char* kReset = "ResetPosition";

  platform::Handle<platform::Rigidbody> rigid;
  // Where it started. The design keeps these in a hidden empty scene object; a pose needs no
  // object of its own here.
  platform::Vec3 startPosition{0, 0, 0};
  platform::Quat startRotation{1, 0, 0, 0};
  bool isRunning = false;  // a reset is pending

 protected:
  void awake() override;
  void onEnable() override;
  void onCollisionEntered(const platform::Collision& collision) override;

 private:
  platform::Routine ResetPosition();
};

// The scene's trash objects, which scene events put where something was thrown away.
class MRigidbodies : public platform::Component {
 public:
  CITYWIDE_FIELDS(MRigidbodies);
  static MRigidbodies* Instance(platform::Runtime& rt) { return rt.instance<MRigidbodies>(); }
  platform::Handle<platform::GameObject> blueTrashRigidBody, greenTrashRigidBody, redTrashRigidBody,
      yellowTrashRigidBody;
  // Moves the trash object of `tag` ("TrashBlue", "TrashGreen", "TrashRed", "TrashYellow") to
  // `position`'s place and switches it on; any other tag does nothing.
  void ActivateTrash(const platform::Transform& position, std::string_view tag);

 protected:
  void awake() override;
};

// Switches its own object off 2 s after each enable.
class MTRigid : public platform::Component {
 public:
  CITYWIDE_FIELDS(MTRigid);
  static constexpr double kLifetime = 2;  // game seconds
  void DeActivate();

 protected:
  void onEnable() override;
};

// A trigger that raises scene events for colliders with one tag, or (as a player detector) for
// the player and whatever carries him.
class TaggedCollision : public platform::Component {
 public:
  CITYWIDE_FIELDS(TaggedCollision);
  bool isPlayerDetector = false;
  bool resetPlayer = true;  // lift the player out of what carried him in, and switch that off
  std::string tagDetector;
  float TriggerEventWait = 0;  // seconds from the entry to the events
  platform::Event<> onTriggerEnterEvents;
  float TriggerExtiWait = 0;              // unused, kept for scenes that set it
  platform::Event<> onTriggerExitEvents;  // unused

  void DelayedTriggerEvent();  // raises onTriggerEnterEvents

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

// A capsule that is solid only while something is inside its trigger.
class TriggerToCollider : public platform::Component {
 public:
  CITYWIDE_FIELDS(TriggerToCollider);
  platform::Handle<platform::CapsuleCollider> collider;

 protected:
  void start() override;
  void onTriggerEntered(platform::Collider& other) override;
  void onTriggerExited(platform::Collider& other) override;
  void onCollisionExited(const platform::Collision& collision) override;

 private:
  void leave();
  bool switching_ = false;  // the exits its own switch to solid delivers are not leavings
};

}  // namespace citywide::traffic
