/*
 * Steers two kinds of mission enemy with named routines and a periodic sight check. A scanner
 * casts a ray at the player and calls into the AI it holds: Attack and ChaseEnemey for the
 * gangster, OnHit for the target. Attack halts the patrol and, a second later, sets isAttacking,
 * after which update turns and shoots; ChaseEnemey clears that flag and schedules the return to
 * the route. Scanner, patrol and update share isAttacking, so it must be cleared before a patrol
 * can run again.
 */
#include "missions/mission_enemy.hpp"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/names.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/character/character.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::missions {

using namespace platform;
using core::MGameController;

namespace {

// Names the routines run under, so that a later event can stop just one of them. AnimState,
// Attack, Speed and Died are animator parameters instead.
constexpr const char* kPatrol = "Patrol";
constexpr const char* kStopAndWatch = "StopAndWatch";
constexpr const char* kReload = "Reload";
constexpr const char* kGoBack = "GoBackToPatrol";
constexpr const char* kAttackDelay = "AttackDelay";
constexpr const char* kScan = "Scan";
constexpr const char* kAnimState = "AnimState";
constexpr const char* kAttack = "Attack";
constexpr const char* kSpeed = "Speed";
constexpr const char* kDied = "Died";
// "AnimState" values.
constexpr int kIdle = 0, kWalk = 1, kRun = 2, kShoot = 3;

Transform* playerOf(Runtime& rt) {
  MGameController* gc = MGameController::Instance(rt);
  return gc ? gc->player.get() : nullptr;
}

// The view angle and the ray of a scanner at `eye` (forward `forward`) towards the player.
MEnemyFOV::Sight lookAtPlayer(const Component& scanner, uint32_t mask) {
  MEnemyFOV::Sight s;
  Transform* player = playerOf(scanner.runtime());
  if (!player) return s;
  const Vec3 eye = scanner.transform().position();
  const Vec3 aim = player->position() + Vec3(0, MEnemyFOV::kAimHeight, 0);
  const Vec3 dir = aim - eye;
  const float len = glm::length(dir);
  // With the eye exactly on the aim point there is no direction to divide by; the angle stays 0,
  // which inBand rejects since 90 is not below 30.
  if (len > 0) {
    // Rounding can push the dot product of two unit vectors slightly past 1, and acos would then
    // give NaN.
    const float c = std::clamp(glm::dot(dir / len, scanner.transform().forward()), -1.0f, 1.0f);
    s.angle = glm::degrees(std::acos(c));
  }
  // Past the scanner's own character, which it stands inside.
  const Transform& self = scanner.transform().root();
  const auto hit = scanner.runtime().system<PhysicsWorld>().raycastIgnoring(
      self, eye, dir, MEnemyFOV::kRange, mask, QueryTriggers::Ignore);
  if (!hit) return s;
  s.hit = true;
  const std::string& tag = hit->collider->gameObject().tag();
  s.player = tag == core::tags::Player || tag == core::tags::CarPlayer;
  return s;
}

// Strict on both sides: 61 degrees passes, 60 does not. With eyes 1.6 m up looking straight up and
// a player 10 m off on level ground, the aim point lies 0.6 m lower: the angle is about 93.4, and
// 3.4 < 30.
bool inBand(float angle) {
  return std::abs(90.0f - angle) < MEnemyFOV::kHalfBand;
}

}  // namespace

// Number n is the waypoint just reached; countBackwards carries the direction from call to call,
// so each walker needs a RouteWalk of its own. An open route of three goes 0, 1, 2, 1, 0, 1: the
// flag is set at 2 and cleared at 0. With closePath it goes 0, 1, 2, 0.
Transform* RouteWalk::next(const ai::WaypointGroup& group, int n) {
  const int count = static_cast<int>(group.wayPoints.size());
  // A single waypoint has to leave here, since the turn at the end would ask the group for number
  // -1.
  if (count < 2) return group.at(0);
  if (closePath && n + 1 == count) return group.at(0);
  if (countBackwards) {
    if (n != 0) return group.at(n - 1);
    countBackwards = false;
    return group.at(1);
  }
  if (n < count - 1) return group.at(n + 1);
  countBackwards = true;
  return group.at(n - 1);
}

// --- the armed enemy ------------------------------------------------------------------------

void MEnemyAI::onEnable() {
  bulletCount_ = magazineSize;
  if (!target) target = playerOf(runtime());
  // The callbacks hold a handle, not this, so an event raised after the gangster has gone finds
  // null.
  Handle<MEnemyAI> self(this);
  auto remove = [self] {
    if (auto* e = self.get()) e->OnDisableMe();
  };
  failed_ = MDeadDialog::OnMissionFailed(runtime()).subscribe(remove);
  restart_ = MPauseDialog::OnMissionRestart(runtime()).subscribe(remove);
}

void MEnemyAI::onDisable() {
  MDeadDialog::OnMissionFailed(runtime()).unsubscribe(failed_);
  MPauseDialog::OnMissionRestart(runtime()).unsubscribe(restart_);
}

void MEnemyAI::OnDisableMe() {
  runtime().destroy(gameObject());
}

// The old patrol is stopped first so that two of them do not steer the agent at once. During an
// attack the new patrol ends at its first check, and GoBackToPatrol later picks up the new group.
void MEnemyAI::SetMe(ai::WaypointGroup& group) {
  waypointGroup = &group;
  curWayPoint = group.at(0);
  stopRoutine(std::string_view(kPatrol));
  startRoutine(Patrol(), kPatrol);
}

Routine MEnemyAI::Patrol() {
  while (true) {
    if (isAttacking) co_return;
    Transform* wp = curWayPoint.get();
    if (wp && glm::distance(transform().position(), wp->position()) < kWaypointReach) {
      waypointNumber_ = waypointGroup ? std::max(0, waypointGroup->indexOf(wp)) : 0;
      if (!stopAndWatchOnWaypoint) {
        curWayPoint = PickNextWaypoint(wp, waypointNumber_);
      } else if (!isStandingWatching_) {
        // With the random option only a draw of 1 makes it stop. The draw is made once per
        // arrival, as the flag keeps later steps out while it watches.
        const bool watch = !stopAndWatchOnWaypointRandomly || runtime().random().range(0, 3) == 1;
        if (watch) {
          if (NavMeshAgent* a = agent.get()) {
            a->isStopped = true;
            a->speed = 0;
          }
          SetSpeed(0);
          // Marked at once, so this same step does not walk on.
          isStandingWatching_ = true;
          startRoutine(StopAndWatch(), kStopAndWatch);
        } else {
          curWayPoint = PickNextWaypoint(wp, waypointNumber_);
        }
      }
    }
    // TravelToPoint also lifts the stop that a watch put on the agent. The SetSpeed after it has
    // the last word on the animation.
    if (!isStandingWatching_ && curWayPoint) {
      TravelToPoint(curWayPoint->position());
      SetSpeed(walkSpeed);
    }
    co_await wait(patrolDelay);
  }
}

// Changes only the goal and the flag; the walking resumes at Patrol's next step. waypointNumber_
// still holds the number stored on arrival, as Patrol skips that code while the flag is set.
Routine MEnemyAI::StopAndWatch() {
  isStandingWatching_ = true;
  co_await wait(kWatchSeconds);
  curWayPoint = PickNextWaypoint(curWayPoint.get(), waypointNumber_);
  isStandingWatching_ = false;
}

Transform* MEnemyAI::PickNextWaypoint(Transform* current, int number) {
  if (!waypointGroup) return current;
  walk_.closePath = closePath;
  return walk_.next(*waypointGroup, number);
}

void MEnemyAI::TravelToPoint(const Vec3& position) {
  if (NavMeshAgent* a = agent.get()) {
    a->setDestination(position);
    a->isStopped = false;
    a->speed = speedAmt_;
  }
  SetSpeed(speedAmt_);
}

// Picks the animation only. With walkSpeed 1, a speed of 2 gives the run while the agent has a
// path and the walk without one; 0 gives idle.
void MEnemyAI::SetSpeed(float speed) {
  Animator* a = anim.get();
  if (!a) return;
  const bool hasPath = agent && agent->hasPath();
  a->setInteger(kAnimState, speed > walkSpeed && hasPath ? kRun : speed > 0 ? kWalk : kIdle);
}

// The scanner calls this on every sighting in the band until isAttacking is set, several times
// within the 1 s delay, so repeating it must do no harm. It stops the routines that could move the
// gangster or end the attack: a leftover GoBackToPatrol would break off the new fight when its 10
// s ran out.
void MEnemyAI::Attack() {
  if (Animator* a = anim.get()) a->setBool(kAttack, true);
  stopRoutine(std::string_view(kPatrol));
  stopRoutine(std::string_view(kStopAndWatch));
  stopRoutine(std::string_view(kGoBack));
  stopRoutine(std::string_view(kReload));
  // A reload cut short would leave the gun empty for good: it ends with a full magazine.
  if (isReloading_) {
    isReloading_ = false;
    bulletCount_ = magazineSize;
  }
  isStandingWatching_ = false;
  // Scans keep seeing the player during the delay: the first attack's delay stands.
  if (!isRoutineRunning(kAttackDelay)) startRoutine(DelayedAttack(), kAttackDelay);
  if (NavMeshAgent* a = agent.get()) {
    a->isStopped = true;
    a->speed = 0;
  }
  if (Transform* p = playerOf(runtime())) face(p->position());
}

Routine MEnemyAI::DelayedAttack() {
  co_await wait(kAttackDelaySeconds);
  AttackDelay();
}

void MEnemyAI::AttackDelay() {
  isAttacking = true;
}

// Dropping the height difference keeps the gangster upright. A point straight above or below
// leaves no direction, so the old one stays.
void MEnemyAI::face(const Vec3& at) {
  Vec3 flat = at - transform().position();
  flat.y = 0;
  if (glm::length(flat) > 1e-4f) transform().lookAt(transform().position() + flat);
}

void MEnemyAI::update() {
  if (!isAttacking) return;
  if (Transform* t = target.get()) face(t->position());
  if (!isReloading_) Shoot();
}

// Adds up frame time and fires on the first frame past shootDelay. With a delay of 1 s and frames
// of 0.3 s the shot comes at 1.2 s, and the reset drops the extra 0.2 s. The sum is kept between
// attacks.
void MEnemyAI::Shoot() {
  tempDelay_ += static_cast<float>(runtime().deltaTime());
  if (tempDelay_ <= shootDelay) return;
  tempDelay_ = 0;
  // Stays lit between shots, until the magazine is empty or the attack stops.
  if (GameObject* f = muzzleFlash.get()) f->setActive(true);
  if (Animator* a = anim.get()) {
    a->setInteger(kAnimState, kShoot);
    a->setBool(kAttack, true);
  }
  if (AudioSource* src = audioSource.get(); src && shootClip) src->playOneShot(shootClip);
  const Transform& muzzle = shootPoint ? *shootPoint.get() : transform();
  Random& r = runtime().random();
  // Each axis gets its own offset, and the result is not scaled back to length 1. With a spread of
  // 0.1, (0, 0, 1) might become (0.1, -0.05, 1).
  direction = muzzle.forward();
  direction.x += r.range(-spreadFactor, spreadFactor);
  direction.y += r.range(-spreadFactor, spreadFactor);
  direction.z += r.range(-spreadFactor, spreadFactor);
  const auto hit = runtime().system<PhysicsWorld>().raycastIgnoring(
      transform(), muzzle.position(), direction, kShotRange, kAllLayers, QueryTriggers::Ignore);
  if (hit && hit->collider->gameObject().tag() == core::tags::Player) {
    GameObject& o = hit->collider->gameObject();
    // The collider may sit on a child of the object that holds the health.
    Health* h = o.getComponent<Health>();
    if (!h) h = o.getComponentInParent<Health>();
    if (h) h->damage(damage, hit->point);
  }
  // A magazine of 30 gives 30 shots: the 30th brings the count to 0 and goes on to the reload.
  if (--bulletCount_ > 0) return;
  if (GameObject* f = muzzleFlash.get()) f->setActive(false);
  if (AudioSource* src = audioSource.get(); src && reloadClip) src->playOneShot(reloadClip);
  startRoutine(Reload(), kReload);
}

// ChaseEnemey lets this run on, so the magazine can fill during the chase. Attack stops it and
// must then reset the flag and the count itself.
Routine MEnemyAI::Reload() {
  isReloading_ = true;
  co_await wait(reloadTime);
  isReloading_ = false;
  bulletCount_ = magazineSize;
}

// The pending delay has to go too: left running, it would set isAttacking again in the middle of a
// chase.
void MEnemyAI::stopAttacking() {
  stopRoutine(std::string_view(kAttackDelay));
  isAttacking = false;
  if (Animator* a = anim.get()) a->setBool(kAttack, false);
  if (GameObject* f = muzzleFlash.get()) f->setActive(false);
}

// The destination is set once, so the gangster runs to where the target stands at this moment
// rather than following it. A new sighting on the way leads to Attack, which cancels the return
// started here.
void MEnemyAI::ChaseEnemey() {
  stopAttacking();
  if (NavMeshAgent* a = agent.get()) {
    a->isStopped = false;
    a->speed = runSpeed;
  }
  SetSpeed(runSpeed);
  if (NavMeshAgent* a = agent.get())
    if (Transform* t = target.get()) a->setDestination(t->position());
  // One return to the route, however often the sight breaks.
  stopRoutine(std::string_view(kGoBack));
  startRoutine(GoBackToPatrol(), kGoBack);
}

// Ends the chase after 10 s, arrived or not, and restarts the route at its first waypoint, not the
// nearest. isAttacking must be false before Patrol starts, or Patrol ends at once.
Routine MEnemyAI::GoBackToPatrol() {
  co_await wait(kBackToPatrolSeconds);
  stopAttacking();
  curWayPoint = waypointGroup ? waypointGroup->at(0) : nullptr;
  if (NavMeshAgent* a = agent.get()) a->speed = walkSpeed;
  SetSpeed(walkSpeed);
  stopRoutine(std::string_view(kPatrol));
  startRoutine(Patrol(), kPatrol);
}

// Counts one kill per call, so the caller must see that a death leads here once. With a total of
// 5, the fifth kill completes the mission.
void MEnemyAI::Dead() {
  core::MGameManager& m = core::MGameManager::Instance(runtime());
  if (m.MissionType != kOfficersMission) return;
  ++m.GangsterKilledCount;
  log::info("gangster killed: {} of {}", m.GangsterKilledCount, m.TotalGangsterToKill);
  if (m.GangsterKilledCount < m.TotalGangsterToKill) return;
  if (MGameController* gc = MGameController::Instance(runtime()))
    gc->MissionComplete();
  else
    reportMissing(*this, "MGameController instance");
}

const Fields<MEnemyAI>& MEnemyAI::fields() {
  using C = MEnemyAI;
  static const auto table =
      Fields<C>()
          .field("agent", &C::agent)
          .field("waypointGroup", &C::waypointGroup)
          .field("curWayPoint", &C::curWayPoint)
          .field("closePath", &C::closePath)
          .field("stopAndWatchOnWaypoint", &C::stopAndWatchOnWaypoint)
          .field("stopAndWatchOnWaypointRandomly", &C::stopAndWatchOnWaypointRandomly)
          .field("isAttacking", &C::isAttacking)
          .field("patrolDelay", &C::patrolDelay, {.unit = "s"})
          .field("walkSpeed", &C::walkSpeed, {.unit = "m/s"})
          .field("runSpeed", &C::runSpeed, {.unit = "m/s"})
          .field("shootDelay", &C::shootDelay, {.unit = "s"})
          .field("spreadFactor", &C::spreadFactor)
          .field("magazineSize", &C::magazineSize)
          .field("damage", &C::damage)
          .field("reloadTime", &C::reloadTime, {.unit = "s"})
          .field("direction", &C::direction)
          .field("target", &C::target)
          .computed("bulletCount", [](const C& c) { return c.bulletCount_; })
          .computed("isReloading", [](const C& c) { return c.isReloading_; })
          .computed("isStandingWatching", [](const C& c) { return c.isStandingWatching_; })
          .method("Attack", &C::Attack)
          .method("ChaseEnemey", &C::ChaseEnemey)
          .method("Dead", &C::Dead)
          .method("OnDisableMe", &C::OnDisableMe);
  return table;
}

// --- the scanners ---------------------------------------------------------------------------

MEnemyFOV::Sight MEnemyFOV::look() const {
  return lookAtPlayer(*this, ignoreMask);
}

void MEnemyFOV::onEnable() {
  startRoutine(Scan(), kScan);
}

// The wait comes first in the loop, so each continue below still lets time pass.
Routine MEnemyFOV::Scan() {
  while (true) {
    co_await wait(kScanSeconds);
    MEnemyAI* e = enemyAI.get();
    if (!e) continue;
    const Sight s = look();
    // A ray that meets nothing, as with a player beyond 100 m in the open, leaves a running attack
    // as it is.
    if (!s.hit) continue;
    // The band matters only for starting an attack. Once it runs, a chase needs an obstacle in the
    // ray, whatever the angle.
    if (s.player) {
      if (inBand(s.angle) && !e->isAttacking) e->Attack();
    } else if (e->isAttacking) {
      log::info("Chase");
      e->ChaseEnemey();
    }
  }
}

const Fields<MEnemyFOV>& MEnemyFOV::fields() {
  static const auto table = Fields<MEnemyFOV>().field("enemyAI", &MEnemyFOV::enemyAI);
  return table;
}

void TargetFOV::onEnable() {
  startRoutine(Scan(), kScan);
}

// The first sighting in the band ends the routine, since OnHit sets a lasting run speed.
Routine TargetFOV::Scan() {
  while (true) {
    co_await wait(kScanSeconds);
    const MEnemyFOV::Sight s = lookAtPlayer(*this, ignoreMask);
    if (s.hit && s.player && inBand(s.angle)) {
      if (MTargetEnemeyAI* t = enemyAI.get()) t->OnHit();
      co_return;
    }
  }
}

const Fields<TargetFOV>& TargetFOV::fields() {
  static const auto table = Fields<TargetFOV>().field("enemyAI", &TargetFOV::enemyAI);
  return table;
}

// --- the running target ---------------------------------------------------------------------

void MTargetEnemeyAI::onEnable() {
  if (waypointGroup) curWayPoint = waypointGroup->at(0);
}

void MTargetEnemeyAI::start() {
  if (!walkOnPatrol) return;
  curWayPoint = waypointGroup ? waypointGroup->at(0) : nullptr;
  speedAmt_ = walkSpeed;
  startPatrol();
}

void MTargetEnemeyAI::startPatrol() {
  stopRoutine(std::string_view(kPatrol));
  startRoutine(Patrol(), kPatrol);
}

// A target on standWatch gets its route but stays put; OnHit later sends it running along it.
void MTargetEnemeyAI::SetMe(ai::WaypointGroup& group) {
  waypointGroup = &group;
  curWayPoint = group.at(0);
  if (standWatch) return;
  speedAmt_ = walkSpeed;
  startPatrol();
}

Routine MTargetEnemeyAI::Patrol() {
  while (true) {
    isPatroling_ = true;
    Transform* wp = curWayPoint.get();
    if (wp && glm::distance(transform().position(), wp->position()) < MEnemyAI::kWaypointReach) {
      waypointNumber_ = waypointGroup ? std::max(0, waypointGroup->indexOf(wp)) : 0;
      curWayPoint = PickNextWaypoint(wp, waypointNumber_);
    }
    if (curWayPoint) TravelToPoint(curWayPoint->position());
    SetSpeed(speedAmt_);
    co_await wait(kPatrolSeconds);
  }
}

Transform* MTargetEnemeyAI::PickNextWaypoint(Transform* current, int number) {
  if (!waypointGroup) return current;
  walk_.closePath = closePath;
  return walk_.next(*waypointGroup, number);
}

void MTargetEnemeyAI::TravelToPoint(const Vec3& position) {
  if (NavMeshAgent* a = agent.get()) {
    a->setDestination(position);
    a->isStopped = false;
    a->speed = speedAmt_;
  }
  SetSpeed(speedAmt_);
}

void MTargetEnemeyAI::SetSpeed(float speed) {
  if (Animator* a = anim.get()) a->setFloat(kSpeed, speed > 0 ? speed : 0);
}

// Patrol steps read speedAmt_, so the run lasts from here on. Setting the agent and the animation
// as well saves waiting up to 1 s for the next step.
void MTargetEnemeyAI::OnHit() {
  if (!isPatroling_) startPatrol();
  speedAmt_ = runSpeed;
  if (NavMeshAgent* a = agent.get()) a->speed = runSpeed;
  SetSpeed(runSpeed);
}

// Does nothing unless deathByAnimation is set. The routines stop before the agent does, because
// another patrol step would send it off again.
void MTargetEnemeyAI::Dead() {
  if (!deathByAnimation) return;
  if (Animator* a = anim.get()) a->setLayerWeight(1, 1);
  stopAllRoutines();
  isPatroling_ = false;
  speedAmt_ = 0;
  SetSpeed(0);
  log::error("Gangster Died");
  if (NavMeshAgent* a = agent.get()) a->isStopped = true;
  if (Animator* a = anim.get()) a->setTrigger(kDied);
  runtime().destroy(gameObject(), kDestroySeconds);
}

const Fields<MTargetEnemeyAI>& MTargetEnemeyAI::fields() {
  using C = MTargetEnemeyAI;
  static const auto table = Fields<C>()
                                .field("agent", &C::agent)
                                .field("waypointGroup", &C::waypointGroup)
                                .field("curWayPoint", &C::curWayPoint)
                                .field("closePath", &C::closePath)
                                .field("standWatch", &C::standWatch)
                                .field("walkOnPatrol", &C::walkOnPatrol)
                                .field("deathByAnimation", &C::deathByAnimation)
                                .field("walkSpeed", &C::walkSpeed, {.unit = "m/s"})
                                .field("runSpeed", &C::runSpeed, {.unit = "m/s"})
                                .computed("isPatroling", [](const C& c) { return c.isPatroling_; })
                                .method("OnHit", &C::OnHit)
                                .method("Dead", &C::Dead);
  return table;
}

// --- the template ---------------------------------------------------------------------------

MEnemyAI& buildGangster(GameObject& root) {
  // The finished gangster has no route yet: the caller starts its patrol with SetMe.
  root.setTag(core::tags::Enemy);
  root.addComponent<MapKind>(core::kinds::enemy);
  Health& health = root.addComponent<Health>();
  auto& body = root.addComponent<CapsuleCollider>();
  body.setRadius(0.4f);
  body.setHeight(1.8f);
  // Half the height up, so the capsule reaches from the feet at 0 to 1.8 m.
  body.setCenter({0, 0.9f, 0});
  root.addComponent<Rigidbody>().setKinematic(true);
  auto& agent = root.addComponent<NavMeshAgent>();
  auto& animator = root.addComponent<Animator>();
  auto& audio = root.addComponent<AudioSource>();
  auto& e = root.addComponent<MEnemyAI>();
  e.agent = &agent;
  e.anim = &animator;
  e.audioSource = &audio;
  GameObject& muzzle = core::child(root, "ShootPoint");
  muzzle.transform().setLocalPosition({0.2f, 1.5f, 0.6f});
  e.shootPoint = &muzzle.transform();
  e.muzzleFlash = &core::child(muzzle, "MuzzleFlash", false);
  // The eyes look up: the band they see is all around, within 30° of level.
  GameObject& eyes = core::child(root, "FOV");
  eyes.transform().setLocalPosition({0, 1.6f, 0});
  eyes.transform().setLocalRotation(euler(-90, 0, 0));
  auto& fov = eyes.addComponent<MEnemyFOV>();
  fov.enemyAI = &e;
  Handle<MEnemyAI> ref(&e);
  Handle<MEnemyFOV> eyesRef(&fov);
  health.onDeath.subscribe([ref, eyesRef] {
    // A dead gangster counts once and fights no more.
    if (MEnemyFOV* f = eyesRef.get()) f->setEnabled(false);
    if (MEnemyAI* a = ref.get()) {
      // The agent is a component of its own, so it is stopped separately from the AI.
      a->Dead();
      a->setEnabled(false);
      if (NavMeshAgent* n = a->agent.get()) n->isStopped = true;
    }
  });
  return e;
}

}  // namespace citywide::missions
