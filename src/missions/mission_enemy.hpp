#pragma once
// Mission enemies: the armed gangsters a mission places (MEnemyAI, driven by its field-of-view
// scanner MEnemyFOV) and the unarmed targets that run once they see the player
// (MTargetEnemeyAI, driven by TargetFOV). Both walk a waypoint route on the navigation mesh.
//
// A gangster patrols its route, attacks when its scanner sees the player (shots with spread
// from a magazine that reloads), chases the last place it saw the player when the sight
// breaks, goes back to its route 10 s later and, in the gangster-squad mission, counts towards
// the kill target when it dies. Closing the death or the pause dialog destroys it.
#include <string>

#include "ai/waypoint_group.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::missions {

// The waypoint stepping both kinds share: loop or turn back at the ends.
struct RouteWalk {
  bool closePath = false;       // after the last waypoint go to the first
  bool countBackwards = false;  // walking the route backwards
  // The waypoint after number `n` of `group` (null when the route has fewer than two).
  platform::Transform* next(const ai::WaypointGroup& group, int n);
};

class MEnemyAI : public platform::Component {
 public:
  CITYWIDE_FIELDS(MEnemyAI);
  static constexpr float kWaypointReach = 2.5f;  // metres
  static constexpr double kWatchSeconds = 5;
  static constexpr double kAttackDelaySeconds = 1;
  static constexpr double kBackToPatrolSeconds = 10;
  static constexpr float kShotRange = 100;  // metres
  static constexpr const char* kOfficersMission = "MOfficersDealer";

  platform::Handle<platform::NavMeshAgent> agent;
  platform::Handle<ai::WaypointGroup> waypointGroup;
  platform::Handle<platform::Transform> curWayPoint;
  bool closePath = false;
  bool stopAndWatchOnWaypoint = false;
  bool stopAndWatchOnWaypointRandomly = false;
  bool isAttacking = false;
  bool testing = false;      // configured, not used
  float patrolDelay = 2.5f;  // seconds
  platform::Handle<platform::Animator> anim;
  float walkSpeed = 1, runSpeed = 2;  // metres per second
  float shootDelay = 1;               // seconds between shots
  platform::Handle<platform::Transform> shootPoint;
  platform::ClipRef shootClip, reloadClip;
  platform::Handle<platform::AudioSource> audioSource;
  float spreadFactor = 100;  // bound of the offset added to each axis of the shot's direction
  int magazineSize = 30;
  float damage = 3;
  float reloadTime = 1;  // seconds
  platform::Handle<platform::GameObject> muzzleFlash;
  platform::Vec3 direction{0, 0, 0};  // of the last shot
  platform::Handle<platform::Transform> target;

  void SetMe(ai::WaypointGroup& group);
  void Attack();
  void AttackDelay();
  void ChaseEnemey();
  void Shoot();
  // Bound to the enemy's death.
  void Dead();
  void OnDisableMe();
  platform::Transform* PickNextWaypoint(platform::Transform* current, int number);
  void TravelToPoint(const platform::Vec3& position);
  void SetSpeed(float speed);

  int bulletCount() const { return bulletCount_; }
  bool isReloading() const { return isReloading_; }
  bool isStandingWatching() const { return isStandingWatching_; }

 protected:
  void onEnable() override;
  void onDisable() override;
  void update() override;

 private:
  platform::Routine Patrol();
  platform::Routine StopAndWatch();
  platform::Routine Reload();
  platform::Routine GoBackToPatrol();
  platform::Routine DelayedAttack();
  void stopAttacking();
  void face(const platform::Vec3& at);

  int waypointNumber_ = 0;
  bool isStandingWatching_ = false;
  RouteWalk walk_;
  float speedAmt_ = 1;
  float tempDelay_ = 0;
  int bulletCount_ = 0;
  bool isReloading_ = false;
  platform::Subscription failed_ = 0, restart_ = 0;
};

// A gangster's eyes: every 0.25 s, a ray to the player. Its forward axis is the middle of the
// band it sees: the player is seen within 30° of the plane at right angles to it.
class MEnemyFOV : public platform::Component {
 public:
  CITYWIDE_FIELDS(MEnemyFOV);
  static constexpr double kScanSeconds = 0.25;
  static constexpr float kRange = 100;    // metres
  static constexpr float kAimHeight = 1;  // metres above the player's feet
  static constexpr float kHalfBand = 30;  // degrees either side of 90° from forward
  uint32_t ignoreMask = ~0u;              // the layers the ray considers
  platform::Handle<MEnemyAI> enemyAI;

  // The angle in degrees between the forward axis and the way to the player's aim point, and
  // whether the ray along it meets the player (false: it meets something else or nothing).
  struct Sight {
    bool hit = false;
    bool player = false;
    float angle = 0;
  };
  Sight look() const;

 protected:
  void onEnable() override;

 private:
  platform::Routine Scan();
};

class MTargetEnemeyAI : public platform::Component {
 public:
  CITYWIDE_FIELDS(MTargetEnemeyAI);
  static constexpr double kPatrolSeconds = 1;
  static constexpr double kDestroySeconds = 4;

  platform::Handle<platform::NavMeshAgent> agent;
  platform::Handle<ai::WaypointGroup> waypointGroup;
  platform::Handle<platform::Transform> curWayPoint;
  bool closePath = false;
  platform::Handle<platform::Animator> anim;
  bool standWatch = false;
  bool walkOnPatrol = false;
  bool deathByAnimation = false;
  float walkSpeed = 1, runSpeed = 2;

  void SetMe(ai::WaypointGroup& group);
  void OnHit();
  void Dead();
  platform::Transform* PickNextWaypoint(platform::Transform* current, int number);
  void TravelToPoint(const platform::Vec3& position);
  void SetSpeed(float speed);

  bool isPatroling() const { return isPatroling_; }

 protected:
  void onEnable() override;
  void start() override;

 private:
  platform::Routine Patrol();
  void startPatrol();

  int waypointNumber_ = 0;
  RouteWalk walk_;
  float speedAmt_ = 1;
  bool isPatroling_ = false;
};

// A target's eyes: every second until it first sees the player.
class TargetFOV : public platform::Component {
 public:
  CITYWIDE_FIELDS(TargetFOV);
  static constexpr double kScanSeconds = 1;
  uint32_t ignoreMask = ~0u;
  platform::Handle<MTargetEnemeyAI> enemyAI;

 protected:
  void onEnable() override;

 private:
  platform::Routine Scan();
};

// A gangster on `root`: solid, killable, on the navigation mesh, with its scanner, muzzle and
// flash, shown as an enemy on the map. Its death counts it (Dead) and stops it fighting.
MEnemyAI& buildGangster(platform::GameObject& root);

}  // namespace citywide::missions
