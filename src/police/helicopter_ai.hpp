#pragma once
// The attack helicopter's flight: a ground agent on the navigation mesh that carries the body
// at a height above it. The root follows mesh paths (or moves straight at its goal when no path
// serves), the body root (yTransformRoot) glides up and down to keep the body above the
// player's height, and the sway root banks while strafing turns. A timed routine ticks every
// checkDelay seconds and chooses between chasing the player, hovering (Idle) and strafing to
// random nearby points; it also works out whether the player can be shot (canShoot), which the
// gunner (helicopter_gunner.hpp) reads. The states and their moves: docs/state-machines.md.
#include <cstdint>
#include <limits>
#include <string>

#include "platform/navigation/navigation.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::platform {
class Health;
}

namespace citywide::police {

enum class HeliStates : int32_t { Chase = 0, Dogde = 1, Strafe = 2, Idle = 3 };
enum class ChaseMode : int32_t { PathFinding = 0, Manual = 1 };
// The pause before each strafe move: Slow 1.5..2 s, Medium 0.5..1.5 s, Fast 0.1..0.2 s; any
// other value uses minStrafeWait..maxStrafeWait.
enum class StrafeMode : int32_t { Slow = 0, Medium = 1, Fast = 2, Custom = 3 };
// Declared with the helicopter; nothing in its behaviour uses it.
enum class StrafeDirections : int32_t {
  Left = 0,
  Right = 1,
  Forward = 2,
  backward = 3,
  Upward = 4,
  Downward = 5
};

const char* heliStatesName(HeliStates s);
const char* chaseModeName(ChaseMode m);
const char* strafeModeName(StrafeMode m);

class HeliAIMotor final : public platform::Component {
 public:
  CITYWIDE_FIELDS(HeliAIMotor);
  template <class T>
  using Ref = platform::Handle<T>;

  // --- configured (distances in metres, times in game seconds) ---
  Ref<platform::Transform> heliLookPivot;   // where the line of sight starts
  Ref<platform::Transform> yTransformRoot;  // carries the body at the flying height
  Ref<platform::Transform> swayRoot;        // banks; its first child marks the explosion point
  HeliStates initialStateOnLaunch = HeliStates::Chase;
  StrafeMode strafeMode = StrafeMode::Slow;
  uint32_t ignoreLayers = 0;  // layers the line of sight looks through
  float strafeChance = 1;     // 0..1, chance per Idle tick of starting to strafe
  float leftSwayAmount = 30, rightSwayAmount = -30;  // roll when turning, degrees
  float strafeRadius = 20;
  float swaySpeed = 3;                                   // banking's interpolation per second
  float moveSpeedOnGroundedTarget = 3;                   // top agent speed, m/s
  float accelerationDampGT = 3, decelerationDampGT = 3;  // agent speed gained / lost, m/s²
  float moveSpeedOffGroundedTarget = 1;                  // direct moves, m/s
  float yMoveSpeed = 0.1f;                               // the body's height changes, m/s
  float angularSpeed = 10;                               // agent turning, degrees/s
  float defaultYOffset = 7;                              // flying height above the player
  float shootDistance = 20;                              // in shooting range at or below this
  float attackRange = 30;                                // in attack range at or below this
  float StoppingDistance = 20;                           // the agent's
  float eyeHeight = 0;                                   // aim height above the player's position
  bool useUpdateFrames = false;         // tick every frame rather than every checkDelay
  float checkDelay = 0.2f;              // tick period, s
  float waitToCheckPath = 2;            // period of the path re-evaluation once chasing, s
  float lowHealthThreshold = 0;         // 0..1 of maxHealth
  platform::Event<> onLowHealthEvents;  // raised on damage while health is that low
  std::string explosionEffectOnDeath;   // template created where the body explodes
  float minStrafeWait = 0.1f, maxStrafeWait = 0.2f;  // for StrafeMode::Custom, s
  bool targetInAir = false;         // treat the player as airborne (nothing sets it)
  bool isTargetOutOfBound = false;  // treat the player as off the mesh (nothing sets it)

  // --- run time ---
  Ref<platform::GameObject> possibleTarget;  // the player
  HeliStates currentState = HeliStates::Chase;
  ChaseMode chaseMode = ChaseMode::PathFinding;
  float yOffset = 0;
  platform::Vec3 defaultYRootPosition{0, 0, 0};  // local position of the body root
  bool canShoot = false;
  bool isTargetReachable = true;
  bool useNavmeshPathFinding = false;
  bool lineOfSightBlocked = false;
  bool targetInShootRange = false;
  bool targetInAttackRange = false;
  bool doMoveAgent = true;
  bool isStrafing = false;
  bool setDestinationCalled = false;
  bool groundedPathBlocked = true;
  float currentCheckTime = 0;
  float navmeshMoveSpeed = 0;
  float currentDistance = std::numeric_limits<float>::infinity();
  platform::Vec3 strafePoint{0, 0, 0};
  platform::Vec3 lastReachablePoint{0, 0, 0};
  platform::Vec3 closeseReachablePoint{0, 0, 0};
  platform::Vec3 lastPossibleTargetPosition{0, 0, 0};
  float angle = 0;  // between the sway root's facing and the steering point, degrees
  float maxHealth = 0;
  Ref<platform::NavMeshAgent> agent;
  Ref<platform::Health> health;

  // --- operations ---
  void OnDie();
  void OnRecieveDamage();
  bool IsSightBlocked();
  bool TargetReachable();
  // The body's height above the world's origin, metres (what a watcher reads off the replay).
  float flyingHeight() const;

 protected:
  void start() override;

 private:
  platform::Routine behaviour();
  void refresh(float tick);
  void ChaseTarget(const platform::Vec3& destination);
  bool RandomStrafePoint(const platform::Vec3& centre, float radius, platform::Vec3& out);
  void StrafeMove();
  void StrafeTracking();
  void Banking();
  // Ends a strafe that failed to find a point, returning to Chase when the player is out of
  // reach: the second half of the Strafe state's step.
  void strafeStepTail();
  float strafePause();
  platform::Vec3 playerPosition() const;
  bool playerGrounded() const { return !targetInAir && !isTargetOutOfBound; }
  bool agentActive() const;
  bool nearMesh(const platform::Vec3& p, float metres, platform::Vec3* onMesh = nullptr);

  platform::NavMeshPath path_;  // scratch of the path tests
};

}  // namespace citywide::police
