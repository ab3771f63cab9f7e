#pragma once
// The brain and legs of an armed non-player character (police officers on foot, armed people):
// it stands watch, patrols a route of waypoints, follows the player, or hunts and shoots the
// player, driving the character's navigation agent and animator. Behaviour runs as routines
// that look at the situation every 0.1 s (watch), 0.3 s (patrol) or 0.6 s (attack) of real
// time; the only per-frame work is turning toward a visible target in shooting range.
//
// Shots go to the character's weapon and death to its death handler, both components on the
// same object that the motor finds through the two interfaces below; the motor itself never
// needs to know what they are.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/waypoint_group.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::ai {

// The character's fighting style; a label for the weapons and the scene, the motor does not
// branch on it.
enum class NPCType : int32_t { MelePunch = 0, AssaultRifle = 1, AssaultPistol = 2, MeleWeapon = 3 };
// "MelePunch", ...; the number for a value outside the four.
const char* npcTypeName(NPCType type);

// The gun on the character (AIFireBrain). The motor's shot routine calls Fire() once per shot
// sequence; the weapon's own burst driver fires the rest. The motor stops the weapon's
// routines when it is disabled.
class AIWeapon {
 public:
  virtual ~AIWeapon() = default;
  virtual void Fire() = 0;
};

// The character's death handler (CharacterDamage). It stops the motor when the character
// dies (stopping its routines, disabling it); the motor only keeps a reference to it.
class AIDeathHandler {
 public:
  virtual ~AIDeathHandler() = default;
};

// Texts the motor writes, as the game has always worded them.
namespace motor_texts {
// Animator parameters.
inline constexpr const char* AnimState = "AnimState";  // integer, the AnimStates below
inline constexpr const char* Attack = "Attack";        // trigger, a shot sequence starts
inline constexpr const char* WalkAnimSpeed = "WalkAnimSpeed";
inline constexpr const char* RunAnimSpeed = "RunAnimSpeed";
inline constexpr const char* ShootAnimSpeed = "ShootAnimSpeed";
// Routine started and stopped by name.
inline constexpr const char* InitiateAIBehavior = "InitiateAIBehavior";
// The other routines' names, for stopping and for state dumps.
inline constexpr const char* StandWatch = "StandWatch";
inline constexpr const char* Patrol = "Patrol";
inline constexpr const char* AttackTarget = "AttackTarget";
inline constexpr const char* Shoot = "Shoot";
// Log lines (info unless marked).
inline constexpr const char* TrackingDisabled = "Tracking Disabled";
inline constexpr const char* NoNavmeshFound = "No Navmesh found";
inline constexpr const char* Breaking = "Breaking";
inline constexpr const char* PatrolStoppedOnce = "Patroling Stoppped on Patrol Once";  // error
inline constexpr const char* PatrolStopped = "Patroling Stoppped";                     // error
inline constexpr const char* AttackingDuringPatrol = "Attacking during patrol";        // error
}  // namespace motor_texts

// Values of "AnimState".
enum AnimStates : int { kAnimIdle = 0, kAnimWalk = 1, kAnimRun = 2, kAnimShoot = 3 };

class AIPlayerMotor final : public platform::Component {
 public:
  CITYWIDE_FIELDS(AIPlayerMotor);
  template <class T>
  using Ref = platform::Handle<T>;

  // Factions: the player's side (default) and hostile. A character of the player's side does
  // not hear the player unless playerAttacked is set; hunting makes a character hostile.
  static constexpr int kPlayerFaction = 1;
  static constexpr int kHostileFaction = 2;

  // --- configured (distances in metres, times in seconds) ---
  platform::Event<> onEnableEvent;
  platform::Event<> onDisableEvent;
  NPCType npcType = NPCType::MelePunch;
  bool attackOnSeeTarget = false;  // a patrolling character hunts as soon as it sees the player
  Ref<platform::Transform> objectWithAnims;  // carries the animator; the own transform when unset
  float runSpeed = 6;                        // agent speed running, m/s
  float walkSpeed = 1;                       // agent speed walking, m/s
  float walkAnimSpeed = 1, runAnimSpeed = 1, shootAnimSpeed = 1;  // animation speed factors
  int factionNum = kPlayerFaction;
  bool playerAttacked = false;  // lets a character of the player's side hear and pursue him
  bool huntPlayer = false;      // hunt from the start; set at run time when he is seen or heard
  bool patrolOnce = false;      // stop at the last waypoint instead of turning back
  bool walkOnPatrol = true;     // walk, not run, between waypoints
  Ref<WaypointGroup> waypointGroup;
  int firstWaypoint = 1;                        // 1-based
  bool standWatch = false;                      // never patrol; stand at the start position
  bool followPlayer = false;                    // keep near the player when not fighting
  bool orderedMove = false;                     // run to the start position
  float pickNextDestDist = 2.5;                 // arrival radius for waypoints, home and following
  float minShootRange = 4, maxShootRange = 10;  // bounds of shootRange
  float attackRange = 30;                       // sight range
  float listenRange = 30;                       // hearing range
  float minShootDuration = 1, maxShootDuration = 2;  // bounds of shotDuration
  float minShootAngle = 3;                           // degrees off the facing it shoots within
  float minDelayShootTime = 0.2f, maxDelayShootTime = 0.5f;  // bounds of delayShootTime
  float eyeHeight = 0.4f;                                    // above the character's origin
  float targetEyeHeight = 1;  // aim height above the target's origin (a chest, by default)
  bool spawned = false;       // created at run time: runs to its first waypoint, then walks
  Ref<AIPlayerMotor> TargetAIComponent;  // optional: another character as the target

  // --- run time ---
  Ref<platform::GameObject> possibleTarget;           // the player
  Ref<platform::Transform> playerTransform;           // the player's transform at enable
  Ref<platform::Transform> target;                    // what is tracked
  Ref<platform::Component> NPCAttackComponent;        // the AIWeapon on the object
  Ref<platform::Component> CharacterDamageComponent;  // the AIDeathHandler on the object
  Ref<platform::NavMeshAgent> agent;
  Ref<platform::Animator> AnimatorComponent;
  std::vector<Ref<platform::Collider>> colliders;  // all below the object, inactive ones too
  Ref<platform::Transform> myTransform;
  platform::Vec3 upVec{0, 1, 0};
  platform::Vec3 startPosition{0, 0, 0};  // home
  Ref<platform::Transform> curWayPoint;
  bool countBackwards = false;
  float speedAmt = 1;                          // the speed the next move applies, m/s
  float lastRunTime = 0;                       // game time of the last run while following
  float shootRange = 15;                       // drawn from the bounds at every enable
  float shotDuration = 0, delayShootTime = 0;  // drawn at every enable
  float attackRangeAmt = 30;                   // the sight range in force
  bool targetVisible = false, sightBlocked = false, pursueTarget = false;
  bool heardPlayer = false, heardTarget = false;
  platform::Vec3 targetPos{0, 0, 0}, targetDirection{0, 0, 0};
  platform::Vec3 lastVisibleTargetPosition{0, 0, 0};
  float targetDistance = 0, distance = 0;
  float timeout = 0;           // game time until which a lost target is still searched
  float attackTime = -16;      // game time until which the character counts as attacking
  bool attackFinished = true;  // no shot sequence running
  bool animInit = false, animInitialized = false;

  // --- operations ---
  // Draws the per-character ranges and resets state (also run at every enable).
  void Init();
  // Makes `position` the home and, with `runToPos`, has the character run there.
  void GoToPosition(const platform::Vec3& position, bool runToPos);
  // Drops the target and joins `factionChange`.
  void ChangeFaction(int factionChange);
  // Perception: updates targetVisible, sightBlocked, the heard flags and the target.
  void CanSeeTarget();
  // The back-and-forth step over the route from waypoint number `curWaypointNumber`.
  platform::Transform* PickNextWaypoint(platform::Transform* currentWaypoint,
                                        int curWaypointNumber);
  // Sends the agent to `position` at speedAmt; ignored while a shot sequence runs.
  void TravelToPoint(const platform::Vec3& position);
  // "AnimState" for moving at `speed`.
  void SetSpeed(float speed);

  AIWeapon* weapon() const;
  // The player's transform (from possibleTarget); null when there is none.
  platform::Transform* playerTf() const;
  bool targetIsPlayer() const;

 protected:
  void awake() override;
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  platform::Routine InitiateAIBehaviorRoutine();
  platform::Routine StandWatchRoutine();
  platform::Routine PatrolRoutine();
  platform::Routine AttackTargetRoutine();
  platform::Routine ShootRoutine();

  void InitializeAnim();
  void StopMoving();
  void SearchTarget();
  void FollowPlayer();
  void setAnimState(int value);
  void startBehaviour();  // a fresh start-up routine
  platform::Vec3 position() const;
  platform::Vec3 eyePoint() const;
  double now() const;
  // The last facing turn of update(): from `from` toward `flat` at `rate`, giving `to`.
  struct Turn {
    bool valid = false;
    platform::Quat from{1, 0, 0, 0};
    platform::Vec3 flat{0, 0, 0};
    float rate = 0;
    platform::Quat to{1, 0, 0, 0};
  };
  Turn turn_;

  // The sight ray's nearest hit that is not one of the character's own colliders.
  std::optional<platform::RaycastHit> sightRay(const platform::Vec3& origin,
                                               const platform::Vec3& direction, float length);
};

}  // namespace citywide::ai
