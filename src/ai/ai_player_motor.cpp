/*
 * Drives one computer-controlled character that stands watch or patrols, notices a target by sight
 * or hearing, then chases and shoots. onEnable finds the player and the components and starts the
 * start-up routine, which hands over to the watch, patrol or attack loop; watch and patrol go back
 * through start-up once huntPlayer is set. The loops share target, the heard and visible flags,
 * speedAmt and attackFinished. CanSeeTarget refreshes the senses on each pass, and TravelToPoint
 * and SetSpeed turn speedAmt into movement and animation. Beside them, update measures the
 * distance and turns the character toward a visible player each frame.
 */
#include "ai/ai_player_motor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "ai/level_clock.hpp"
#include "core/game_controller.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::ai {

using namespace platform;
using core::MGameController;
namespace texts = motor_texts;

namespace {
constexpr double kWatchPeriod = 0.1;   // real seconds between watch ticks
constexpr double kPatrolPeriod = 0.3;  // real seconds between patrol ticks
constexpr double kAttackPeriod = 0.6;  // real seconds between attack iterations
// Early in a scene the attack loop lets the scene settle this long (real seconds) before each
// iteration, for the first game second after a load.
constexpr double kSettleTime = 1, kSettleWait = 0.3;
constexpr float kAgentAcceleration = 60;     // m/s², so a character is at speed at once
constexpr float kHuntSightRange = 2048;      // attackRange of a character that starts hunting
constexpr float kHeardSearchTime = 6;        // game seconds a heard target is searched for
constexpr float kAttackHoldTime = 2;         // game seconds a shot keeps the character attacking
constexpr float kWalkAfterRun = 2;           // game seconds of running before a follower walks
constexpr float kPlayerEarHeight = 1;        // the player is heard at his origin raised this much
constexpr float kSightRayHeight = 2;         // the sight ray starts this far above the origin
constexpr float kTurnRate = 20;              // per second, the slerp factor of the facing turn
constexpr float kExtraShotDuration = 0.75f;  // upper spread of a shot sequence, seconds
// A target nearer than this gets a zero direction, which avoids dividing by a vanishing length.
constexpr float kDirectionEpsilon = 0.00001f;
constexpr double kAngleEpsilon = 1e-15;
// Sight sees through triggers (spawn points, zones) and through the character's own body.
constexpr uint32_t kSightLayers = kAllLayers;

// The same bits: whatever is computed from `a` is what would be computed from `b`.
template <class T>
bool sameBits(const T& a, const T& b) {
  // Compares bytes, not values: 0 and -0 differ, and a NaN matches itself when its bits are the
  // same. T must have no padding, whose bytes could differ between equal values.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Degrees between `a` and `b`; 0 when either is degenerate.
float angleBetween(const Vec3& a, const Vec3& b) {
  // The cosine is the dot product over the product of the lengths. For (1, 0, 0) and (1, 0, 1)
  // that is 1 / sqrt(1 * 2) = 0.707, so 45 degrees.
  const double denominator = std::sqrt(static_cast<double>(glm::dot(a, a)) * glm::dot(b, b));
  if (denominator < kAngleEpsilon) return 0;
  // Rounding can carry the quotient slightly past 1 for parallel vectors, where acos would give
  // NaN; the clamp prevents that.
  const double c = std::clamp(static_cast<double>(glm::dot(a, b)) / denominator, -1.0, 1.0);
  return static_cast<float>(glm::degrees(std::acos(c)));
}
}  // namespace

const char* npcTypeName(NPCType type) {
  switch (type) {
    case NPCType::MelePunch:
      return "MelePunch";
    case NPCType::AssaultRifle:
      return "AssaultRifle";
    case NPCType::AssaultPistol:
      return "AssaultPistol";
    case NPCType::MeleWeapon:
      return "MeleWeapon";
  }
  return "?";
}

// --- helpers ----------------------------------------------------------------------------

double AIPlayerMotor::now() const {
  return runtime().time();
}

Vec3 AIPlayerMotor::position() const {
  return transform().position();
}

Vec3 AIPlayerMotor::eyePoint() const {
  return position() + upVec * eyeHeight;
}

Transform* AIPlayerMotor::playerTf() const {
  GameObject* p = possibleTarget.get();
  return p ? &p->transform() : nullptr;
}

bool AIPlayerMotor::targetIsPlayer() const {
  Transform* t = target.get();
  // The null test is needed: with neither a target nor a player both sides would be null and
  // compare equal.
  return t && t == playerTf();
}

AIWeapon* AIPlayerMotor::weapon() const {
  Component* c = NPCAttackComponent.get();
  // The component is stored under its base type, so the weapon interface is recovered by a cast on
  // each use; null means there is nothing to fire.
  return c ? dynamic_cast<AIWeapon*>(c) : nullptr;
}

void AIPlayerMotor::setAnimState(int value) {
  if (Animator* a = AnimatorComponent.get()) a->setInteger(texts::AnimState, value);
}

void AIPlayerMotor::startBehaviour() {
  startRoutine(InitiateAIBehaviorRoutine(), texts::InitiateAIBehavior);
}

// --- lifecycle --------------------------------------------------------------------------

void AIPlayerMotor::awake() {
  // Created now so that a character built with its scene counts from the scene's load.
  runtime().system<LevelClock>();
}

void AIPlayerMotor::onEnable() {
  // The player is looked up afresh on each enabling; without a controller or a player the
  // character starts with no target.
  possibleTarget.reset();
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (Transform* p = gc->player.get()) possibleTarget = &p->gameObject();
  onEnableEvent.raise();
  // Routines left from before must end ahead of startBehaviour below, or two loops would steer the
  // same agent.
  stopAllRoutines();

  // The animator has to be found before Init, which writes the three animation speed factors to
  // it. Without a configured object the character's own one is searched.
  if (!objectWithAnims) objectWithAnims = &transform();
  AnimatorComponent = objectWithAnims->gameObject().getComponent<Animator>();
  Init();

  playerTransform = playerTf();
  NPCAttackComponent.reset();
  CharacterDamageComponent.reset();
  // The first component of each kind wins. They are recognised by interface, so the concrete
  // weapon or death handler class does not matter here.
  for (const auto& c : gameObject().components()) {
    if (!NPCAttackComponent && dynamic_cast<AIWeapon*>(c.get())) NPCAttackComponent = c.get();
    if (!CharacterDamageComponent && dynamic_cast<AIDeathHandler*>(c.get()))
      CharacterDamageComponent = c.get();
  }
  colliders.clear();
  for (Collider* c : gameObject().getComponentsInChildren<Collider>(true))
    colliders.emplace_back(c);

  attackRangeAmt = attackRange;
  setAnimState(kAnimIdle);
  target = playerTf();
  startBehaviour();
}

void AIPlayerMotor::onDisable() {
  onDisableEvent.raise();
  // The weapon runs routines of its own, so they are stopped on the weapon, separately from the
  // motor's below.
  if (Component* w = NPCAttackComponent.get()) w->stopAllRoutines();
  target.reset();
  possibleTarget.reset();
  if (NavMeshAgent* a = agent.get(); a && a->isActiveAndEnabled()) a->resetPath();
  // Every routine, not only the start-up one: a switched-off motor must not keep steering,
  // animating or shooting from a watch, patrol or attack loop left running.
  stopAllRoutines();
  targetVisible = false;
  sightBlocked = true;
  // A shot cut off halfway leaves attackFinished false. TravelToPoint and SearchTarget return
  // early in that state and the attack loop starts no shot, so a character enabled again would
  // stay rooted without this reset.
  attackFinished = true;
}

void AIPlayerMotor::Init() {
  Random& rng = runtime().random();
  // Drawn anew on each enabling, so characters with equal settings can still differ in how close
  // they come and how long they wait around a shot.
  shootRange = rng.range(minShootRange, maxShootRange);
  shotDuration = rng.range(minShootDuration, maxShootDuration);
  delayShootTime = rng.range(minDelayShootTime, maxDelayShootTime);
  if (Animator* a = AnimatorComponent.get()) {
    a->setFloat(texts::WalkAnimSpeed, walkAnimSpeed);
    a->setFloat(texts::RunAnimSpeed, runAnimSpeed);
    a->setFloat(texts::ShootAnimSpeed, shootAnimSpeed);
  } else {
    reportMissing(*this, "AnimatorComponent");
  }
  myTransform = &transform();
  upVec = kUp;
  // The place where the character is enabled becomes the post that StandWatchRoutine returns to,
  // until GoToPosition or a patrol sets another.
  startPosition = position();
  timeout = 0;
}

void AIPlayerMotor::update() {
  // A known player is put back as target on each frame, so a target cleared by one of the routines
  // stays empty no longer than until the next update.
  if (possibleTarget) target = playerTf();
  Transform* t = target.get();
  if (!t) return;
  const Vec3 here = position();
  distance = platform::distance(here, t->position());
  Transform* player = playerTf();
  if (!targetVisible || distance >= shootRange || !player) return;
  const Vec3 to = player->position() - here;
  const Vec3 flat{to.x, 0, to.z};
  // Straight along an axis the look rotation is left alone for the frame.
  if (flat.x == 0 || flat.z == 0) return;
  Transform& me = transform();
  const Quat from = me.rotation();
  // The share of the remaining turn made in this frame: at 60 frames per second 20 / 60 = 0.33, so
  // the turn is quick at first and eases out.
  const float rate = static_cast<float>(runtime().deltaTime()) * kTurnRate;
  // A character standing and shooting turns by the same inputs frame after frame; the turn
  // they give is kept rather than worked out again.
  if (!turn_.valid || !sameBits(turn_.from, from) || !sameBits(turn_.flat, flat) ||
      !sameBits(turn_.rate, rate)) {
    const Quat turned = slerp(from, lookRotation(flat), rate);
    // Just the yaw of the turned rotation is kept, so the character stays upright.
    turn_ = {true, from, flat, rate, euler(Vec3{0, eulerAngles(turned).y, 0})};
  }
  // Facing that way already: setting it again would change nothing but still count as a move
  // of the character (and of everything under it) for the physics to look at.
  if (!me.parent() && sameBits(glm::normalize(turn_.to), me.localRotation())) return;
  me.setRotation(turn_.to);
}

// --- operations -------------------------------------------------------------------------

void AIPlayerMotor::GoToPosition(const Vec3& position, bool runToPos) {
  // Nothing moves here; the running loop reads the order on a later tick. With runToPos the
  // character runs to the point. Without it the point merely becomes the new post, to which a
  // watching character that follows nobody walks.
  startPosition = position;
  orderedMove = runToPos;
}

void AIPlayerMotor::ChangeFaction(int factionChange) {
  target.reset();
  factionNum = factionChange;
}

void AIPlayerMotor::InitializeAnim() {
  // A latch that fires once. The first call raises animInit, which makes the watch and attack
  // loops wait one frame instead of their full period; the second call lowers it, and
  // animInitialized keeps later calls from raising it again.
  if (animInit || animInitialized) {
    animInit = false;
  } else {
    animInit = true;
    animInitialized = true;
  }
}

// Called on every tick of the watch, patrol and attack loops, mostly with the point it gave
// the last time: the agent keeps its path for a point that has not moved
// (NavMeshAgent::kSameDestination), so a still target costs no path query.
void AIPlayerMotor::TravelToPoint(const Vec3& position) {
  // While a shot is under way requests to move are dropped, so the loops may go on asking without
  // pulling the character out of the shot.
  if (!attackFinished) return;
  if (NavMeshAgent* a = agent.get(); a && a->isOnNavMesh()) {
    a->setDestination(position);
    a->isStopped = false;
    a->speed = speedAmt;
  }
  // SetSpeed looks at the agent's path to choose the animation, so it comes after the destination
  // is set.
  SetSpeed(speedAmt);
}

void AIPlayerMotor::SetSpeed(float speed) {
  NavMeshAgent* a = agent.get();
  // Picks the animation and leaves the agent's own speed alone. A hunter runs at any speed above
  // 0, path or not. Others need a path, and the comparison with walkSpeed is strict: with
  // walkSpeed 2, a speed of 2 walks and 2.5 runs. Idle is set once no shot is under way and the
  // hold after the last one has passed; until then the present animation stays.
  const bool hasPath = a && a->hasPath();
  if ((speed > 0 && huntPlayer) || (speed > walkSpeed && hasPath))
    setAnimState(kAnimRun);
  else if (speed > 0 && hasPath)
    setAnimState(kAnimWalk);
  else if (attackFinished && attackTime < now())
    setAnimState(kAnimIdle);
}

void AIPlayerMotor::StopMoving() {
  speedAmt = 0;
  if (NavMeshAgent* a = agent.get()) a->isStopped = true;
  SetSpeed(0);
  if (attackFinished && attackTime < now()) setAnimState(kAnimIdle);
}

void AIPlayerMotor::SearchTarget() {
  if (!attackFinished) return;
  const bool otherCharacter = TargetAIComponent && TargetAIComponent->enabled();
  // With nobody to look for, a timeout of 0 lies in the past, which lets the timeout test in the
  // attack loop end the search.
  if (!targetIsPlayer() && !otherCharacter) {
    timeout = 0;
    return;
  }
  // A hunter gets its destination from the attack loop itself.
  if (huntPlayer) return;
  Transform* t = target.get();
  if (!t && otherCharacter) t = &TargetAIComponent->transform();
  if (!t) return;
  speedAmt = runSpeed;
  TravelToPoint(t->position());
}

void AIPlayerMotor::FollowPlayer() {
  Transform* player = playerTf();
  if (!player) return;
  const float d = platform::distance(position(), player->position());
  if (d <= pickNextDestDist) {
    StopMoving();
    return;
  }
  const float t = static_cast<float>(now());
  // Two thresholds keep the gait from flickering. With pickNextDestDist 3 the character stops
  // within 3 m and runs beyond 6 m. In between it keeps the speed it has until more than 2 s have
  // passed since it last ran, and then walks.
  if (d > 2 * pickNextDestDist) {
    speedAmt = runSpeed;
    lastRunTime = t;
  } else if (t - lastRunTime > kWalkAfterRun) {
    speedAmt = walkSpeed;
  }
  InitializeAnim();
  TravelToPoint(player->position());
}

std::optional<RaycastHit> AIPlayerMotor::sightRay(const Vec3& origin, const Vec3& direction,
                                                  float length) {
  PhysicsWorld& physics = runtime().system<PhysicsWorld>();
  return physics.raycastIgnoring(transform(), origin, direction, length, kSightLayers,
                                 QueryTriggers::Ignore);
}

void AIPlayerMotor::CanSeeTarget() {
  // 1. A tracked character or object that went away.
  Transform* t = target.get();
  // A tracked character whose motor is switched off counts as gone even while its object is still
  // active in the scene.
  const bool otherGone = TargetAIComponent && !TargetAIComponent->enabled();
  if (otherGone || (t && !t->gameObject().activeInHierarchy())) {
    target.reset();
    TargetAIComponent.reset();
    targetVisible = false;
    heardTarget = false;
    log::info("{}", texts::TrackingDisabled);
    return;
  }

  const double time = now();
  const Vec3 eye = eyePoint();
  Transform* player = playerTf();

  // 2. Hearing the player.
  if (factionNum != kPlayerFaction || playerAttacked) {
    // Hearing is a plain distance test from the eye with no ray, so walls do not matter. It sets
    // the deadline once, until heardPlayer is cleared again, and not while somebody else is
    // tracked. A player heard at 20 s is searched for until 26 s. A character of the player's own
    // faction gets here just when playerAttacked is set.
    if (player && !heardPlayer && !huntPlayer &&
        platform::distance(eye, player->position() + kUp * kPlayerEarHeight) < listenRange &&
        (!t || t == player)) {
      timeout = static_cast<float>(time + kHeardSearchTime);
      heardPlayer = true;
    }
    if (huntPlayer) {
      target = player;
      t = player;
    }
  }

  // 3. Sight.
  const bool otherCharacter = TargetAIComponent && TargetAIComponent->enabled();
  if (t && (t == player || otherCharacter)) {
    targetPos = t->position() + t->up() * targetEyeHeight;
    targetDistance = platform::distance(eye, targetPos);
    targetDirection =
        targetDistance > kDirectionEpsilon ? (targetPos - eye) / targetDistance : Vec3{0, 0, 0};
    // Out of range the target is unseen and no ray is spent on it. The loops set attackRangeAmt
    // before calling, since this test depends on it.
    if (targetDistance > attackRangeAmt) {
      sightBlocked = true;
      targetVisible = false;
      return;
    }
    // Along the facing, not toward the target: what stands in front decides whether the
    // character is looking at anything at all.
    const Vec3 origin = position() + kUp * kSightRayHeight;
    const auto hit = sightRay(origin, transform().forward(), targetDistance);
    GameObject* seen = possibleTarget.get();
    // The ray is as long as the target is far: with the target at 8 m an obstacle at 5 m blocks
    // the view and one at 9 m does not. Hitting a part of the player counts as seeing him.
    if (!hit || (seen && hit->transform().isChildOf(seen->transform()))) {
      sightBlocked = false;
      pursueTarget = true;
      targetVisible = true;
      return;
    }
    sightBlocked = true;
    // A tracked character that is out of sight can still give itself away. Its attackTime lies 2 s
    // after its last shot, so a value above the present time means that it fired within the last
    // two seconds.
    if (AIPlayerMotor* other = TargetAIComponent.get();
        other && !huntPlayer && other->attackTime > time &&
        platform::distance(position(), other->transform().position()) < listenRange) {
      timeout = static_cast<float>(time + kHeardSearchTime);
      heardTarget = true;
    }
  }
  targetVisible = false;
}

Transform* AIPlayerMotor::PickNextWaypoint(Transform* currentWaypoint, int curWaypointNumber) {
  (void)currentWaypoint;
  WaypointGroup* route = waypointGroup.get();
  if (!route || route->wayPoints.empty()) return nullptr;
  const int last = static_cast<int>(route->wayPoints.size()) - 1;
  // The route is walked there and back: four points give the indexes 0, 1, 2, 3, 2, 1, 0, 1, with
  // countBackwards flipped at each end. A route of one point gives -1, which the clamp at the end
  // brings back to 0.
  const int n = std::clamp(curWaypointNumber, 0, last);
  int next;
  if (countBackwards) {
    if (n > 0) {
      next = n - 1;
    } else {
      next = 1;
      countBackwards = false;
    }
  } else {
    if (n < last) {
      next = n + 1;
    } else {
      next = n - 1;
      countBackwards = true;
    }
  }
  return route->at(std::clamp(next, 0, last));
}

// --- routines ---------------------------------------------------------------------------
// The routines start one another (start-up, watch, patrol, attack, shot); the whole machine,
// what each waits for and what ends it: see docs/state-machines.md.

Routine AIPlayerMotor::InitiateAIBehaviorRoutine() {
  NavMeshAgent* a = gameObject().getComponent<NavMeshAgent>();
  agent = a;
  if (!require(*this, a, "agent")) co_return;
  a->setEnabled(false);
  a->setEnabled(true);
  a->speed = runSpeed;
  a->acceleration = kAgentAcceleration;

  if (!a->isOnNavMesh()) {
    // The agent gets one frame to find itself on the mesh, and its handle is read again because it
    // may have gone during the wait. If there is still no mesh, the routine ends without starting
    // a loop.
    co_await nextFrame();
    a = agent.get();
    if (!a || !a->isOnNavMesh()) {
      log::info("{}", texts::NoNavmeshFound);
      co_return;
    }
  }

  // Reached on enabling, or again from the watch or patrol loop once it has set huntPlayer. The
  // loops set that flag and do not clear it, so later passes through start-up come here too.
  if (huntPlayer) {
    factionNum = kHostileFaction;
    Transform* player = playerTf();
    target = player;
    attackRange = kHuntSightRange;
    if (player) lastVisibleTargetPosition = player->position() + player->up() * targetEyeHeight;
    startRoutine(AttackTargetRoutine(), texts::AttackTarget);
    speedAmt = runSpeed;
    co_return;
  }
  WaypointGroup* route = waypointGroup.get();
  // firstWaypoint counts from 1 and at() from 0, so 1 selects the first point. If there is no
  // route or no such point, the character stands watch instead.
  Transform* first = route ? route->at(firstWaypoint - 1) : nullptr;
  if (!standWatch && first) {
    curWayPoint = first;
    speedAmt = runSpeed;
    // The first waypoint also becomes the post, so a patrol that loses its route falls back to
    // watching there.
    startPosition = first->position();
    TravelToPoint(startPosition);
    startRoutine(PatrolRoutine(), texts::Patrol);
    co_return;
  }
  TravelToPoint(startPosition);
  startRoutine(StandWatchRoutine(), texts::StandWatch);
}

Routine AIPlayerMotor::StandWatchRoutine() {
  while (true) {
    // Start-up runs again and this loop returns, so a single loop stays in charge of the
    // character.
    if (huntPlayer) {
      startBehaviour();
      co_return;
    }
    attackRangeAmt = attackRange;
    CanSeeTarget();
    // Sight or either kind of hearing turns the watch into a hunt. The flag is acted on at the top
    // of the next tick, so this tick still finishes its movement.
    if ((target && targetVisible) || heardPlayer || heardTarget) huntPlayer = true;

    // No new movement is ordered during the 2 s hold after a shot.
    if (attackTime < now()) {
      // An order comes before following. With orderedMove the character runs to its post and stops
      // there, even if followPlayer is set. With followPlayer alone it keeps to the player and
      // ignores the post. With neither it walks back whenever it is more than pickNextDestDist
      // away.
      const bool away = platform::distance(position(), startPosition) > pickNextDestDist;
      if (!followPlayer || orderedMove) {
        if (away) {
          speedAmt = orderedMove ? runSpeed : walkSpeed;
          InitializeAnim();
          TravelToPoint(startPosition);
        } else if (!followPlayer) {
          StopMoving();
        }
      }
      if (followPlayer && !orderedMove) FollowPlayer();
      if (followPlayer && orderedMove && !away) StopMoving();
    }

    if (animInit)
      co_await nextFrame();
    else
      co_await waitRealtime(kWatchPeriod);
  }
}

Routine AIPlayerMotor::PatrolRoutine() {
  while (true) {
    if (huntPlayer) {
      startBehaviour();
      co_return;
    }
    WaypointGroup* route = waypointGroup.get();
    Transform* current = curWayPoint.get();
    if (!current || !route) {
      startRoutine(StandWatchRoutine(), texts::StandWatch);
      co_return;
    }
    // W is read before the waypoint changes: the tick that switches still heads for the one
    // just reached, the next tick sends the character on.
    const Vec3 w = current->position();
    const float d = platform::distance(position(), w);
    const int n = route->indexOf(current);
    const int last = static_cast<int>(route->wayPoints.size()) - 1;

    // At the last point a single patrol ends on arrival; at earlier points it goes on through the
    // ordinary branch below.
    if (patrolOnce && n == last) {
      if (d < pickNextDestDist) {
        speedAmt = 0;
        // The post moves to the point just reached; otherwise the watch that follows would send
        // the character back to the older startPosition.
        startPosition = w;
        log::error("{}", texts::PatrolStoppedOnce);
        startRoutine(StandWatchRoutine(), texts::StandWatch);
        co_return;
      }
    } else if (d < pickNextDestDist) {
      // A route of one point has nowhere further to go, so arriving there ends the patrol.
      if (route->wayPoints.size() == 1) {
        speedAmt = 0;
        startPosition = w;
        startRoutine(StandWatchRoutine(), texts::StandWatch);
        log::error("{}", texts::PatrolStopped);
        co_return;
      }
      curWayPoint = PickNextWaypoint(current, n);
      // A spawned character walks from the first waypoint it reaches, however it was configured to
      // get there.
      if (spawned) walkOnPatrol = true;
    }

    attackRangeAmt = attackRange;
    CanSeeTarget();
    // Unlike the watch, a patrol is turned into a hunt by sight alone, and then just when
    // attackOnSeeTarget is set; a heard player does not interrupt it.
    if (target && targetVisible && !sightBlocked && attackOnSeeTarget) {
      log::error("{}", texts::AttackingDuringPatrol);
      huntPlayer = true;
    } else if (attackTime < now()) {
      // Here orderedMove and followPlayer together keep the character on its route. An order alone
      // takes it to startPosition at a run and ends the patrol in a watch there, and followPlayer
      // alone leaves the route for the player.
      if (orderedMove && followPlayer) {
        speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
        TravelToPoint(w);
      } else if (orderedMove) {
        if (platform::distance(position(), startPosition) < pickNextDestDist) {
          StopMoving();
          startRoutine(StandWatchRoutine(), texts::StandWatch);
          co_return;
        }
        speedAmt = runSpeed;
        TravelToPoint(startPosition);
      } else if (followPlayer) {
        FollowPlayer();
      } else {
        speedAmt = walkOnPatrol ? walkSpeed : runSpeed;
        TravelToPoint(w);
      }
    }
    co_await waitRealtime(kPatrolPeriod);
  }
}

Routine AIPlayerMotor::AttackTargetRoutine() {
  LevelClock& clock = runtime().system<LevelClock>();
  while (true) {
    if (clock.timeSinceLevelLoad() < kSettleTime) co_await waitRealtime(kSettleWait);

    // A lost target ends the attack, with the deadline and both heard flags cleared so that
    // nothing stale carries over. A hunter is not stopped by a tracked character being switched
    // off, since it goes for the player.
    if (!target || (TargetAIComponent && !TargetAIComponent->enabled() && !huntPlayer)) {
      TargetAIComponent.reset();
      timeout = 0;
      heardPlayer = heardTarget = false;
      log::info("{}", texts::Breaking);
      co_return;
    }
    const float a = platform::distance(position(), target->position());

    if (huntPlayer) {
      InitializeAnim();
      Transform* player = playerTf();
      target = player;
      speedAmt = runSpeed;
      // Inside shootRange no new destination is given, which lets the character stand and shoot.
      if (player && a > shootRange) TravelToPoint(player->position());
    } else {
      if (heardPlayer && targetIsPlayer()) {
        InitializeAnim();
        speedAmt = runSpeed;
        SearchTarget();
      }
      if (heardTarget) {
        InitializeAnim();
        speedAmt = runSpeed;
        SearchTarget();
      }
      // A character that is not hunting gives up a target beyond its range; a hunter has no such
      // limit here.
      if (a > attackRangeAmt) {
        speedAmt = walkSpeed;
        target.reset();
        co_return;
      }
    }

    if (GameObject* p = possibleTarget.get(); pursueTarget && p)
      lastVisibleTargetPosition = p->transform().position();
    else if (Transform* t = target.get())
      lastVisibleTargetPosition = t->position() + t->up() * targetEyeHeight;

    CanSeeTarget();

    if (targetVisible) {
      // Sight moves the deadline to the present, so once the target is lost the search goes on
      // just if hearing has set a later one.
      timeout = static_cast<float>(now());
      if (a > shootRange) {
        if (!huntPlayer) SearchTarget();
      } else {
        speedAmt = 0;
        SetSpeed(0);
        if (NavMeshAgent* ag = agent.get()) ag->speed = 0;
      }
      // The stop above went to the agent directly. speedAmt is put back because later travel takes
      // its speed from it.
      speedAmt = runSpeed;
      const Vec3 toTarget = lastVisibleTargetPosition - eyePoint();
      // Height is left out, so a target on a roof or in a dip is not refused for its elevation.
      // Facing straight ahead, a target 10 m forward and 2 m aside is about 11.3 degrees off.
      const float angle = angleBetween(transform().forward(), {toTarget.x, 0, toTarget.z});
      if (a < shootRange && angle < minShootAngle) {
        if (attackFinished) {
          // The shot is a routine of its own, and this loop sleeps until the scheduler no longer
          // runs it, so the next pass begins after the whole sequence with its pauses.
          const RoutineHandle shot = startRoutine(ShootRoutine(), texts::Shoot);
          Scheduler& scheduler = runtime().scheduler();
          co_await waitUntil([&scheduler, shot] { return !scheduler.running(shot); });
        } else {
          speedAmt = 0;
          SetSpeed(0);
          if (NavMeshAgent* ag = agent.get()) ag->isStopped = true;
        }
      }
    }

    if (!targetVisible && !huntPlayer && attackFinished) {
      // With a deadline of 26 s, a pass at 24 s runs on after the target, and a pass at 26 s or
      // later forgets what was heard, stops the agent and drops the target.
      if (timeout <= now()) {
        heardPlayer = heardTarget = false;
        speedAmt = 0;
        SetSpeed(0);
        if (NavMeshAgent* ag = agent.get()) ag->isStopped = true;
        target.reset();
        co_return;
      }
      InitializeAnim();
      speedAmt = runSpeed;
      SetSpeed(runSpeed);
      SearchTarget();
    }

    if (animInit)
      co_await nextFrame();
    else
      co_await waitRealtime(kAttackPeriod);
  }
}

Routine AIPlayerMotor::ShootRoutine() {
  // Stays false until the end of this routine. Meanwhile TravelToPoint ignores requests and the
  // attack loop starts no second shot.
  attackFinished = false;
  speedAmt = 0;
  SetSpeed(0);
  if (NavMeshAgent* a = agent.get()) a->isStopped = true;
  setAnimState(kAnimShoot);
  if (Animator* anim = AnimatorComponent.get()) anim->setTrigger(texts::Attack);
  co_await waitRealtime(delayShootTime);

  // The weapon is looked up after the delay, as it may have gone in the meantime; the sequence
  // then still runs to its end, so attackFinished is set again.
  if (AIWeapon* w = weapon())
    w->Fire();
  else
    reportMissing(*this, "NPCAttackComponent");
  // Besides holding back the idle animation and new movement, this time is what lets other
  // characters tracking this one hear the shot in CanSeeTarget.
  attackTime = static_cast<float>(now() + kAttackHoldTime);
  Random& rng = runtime().random();
  // The recovery varies from shot to shot: with delayShootTime 0.5 and shotDuration 1 it lies
  // between 1.5 and 2.25 s.
  co_await wait(delayShootTime + rng.range(shotDuration, shotDuration + kExtraShotDuration));

  attackFinished = true;
  setAnimState(kAnimIdle);
}

// --- state ------------------------------------------------------------------------------

const Fields<AIPlayerMotor>& AIPlayerMotor::fields() {
  using C = AIPlayerMotor;
  constexpr FieldTraits kSpeed{.unit = "m/s", .min = 0, .max = 50};
  constexpr FieldTraits kAnimFactor{.min = 0, .max = 10};
  // The upper limit equals the range a hunter is given, so attackRange stays within its own bounds
  // after hunting has raised it.
  constexpr FieldTraits kRange{.unit = "m", .min = 0, .max = kHuntSightRange};
  constexpr FieldTraits kSeconds{.unit = "s", .min = 0, .max = 60};
  constexpr FieldTraits kHeight{.unit = "m", .min = 0, .max = 10};
  static const auto table =
      Fields<C>()
          // configured
          .field("npcType", &C::npcType, npcTypeName)
          .field("attackOnSeeTarget", &C::attackOnSeeTarget)
          .field("objectWithAnims", &C::objectWithAnims)
          .field("runSpeed", &C::runSpeed, kSpeed)
          .field("walkSpeed", &C::walkSpeed, kSpeed)
          .field("walkAnimSpeed", &C::walkAnimSpeed, kAnimFactor)
          .field("runAnimSpeed", &C::runAnimSpeed, kAnimFactor)
          .field("shootAnimSpeed", &C::shootAnimSpeed, kAnimFactor)
          .field("factionNum", &C::factionNum)
          .field("playerAttacked", &C::playerAttacked)
          .field("huntPlayer", &C::huntPlayer)
          .field("patrolOnce", &C::patrolOnce)
          .field("walkOnPatrol", &C::walkOnPatrol)
          .field("waypointGroup", &C::waypointGroup)
          .field("firstWaypoint", &C::firstWaypoint, {.min = 1, .max = 1000})
          .field("standWatch", &C::standWatch)
          .field("followPlayer", &C::followPlayer)
          .field("orderedMove", &C::orderedMove)
          .field("pickNextDestDist", &C::pickNextDestDist, {.unit = "m", .min = 0, .max = 100})
          .field("minShootRange", &C::minShootRange, kRange)
          .field("maxShootRange", &C::maxShootRange, kRange)
          .field("attackRange", &C::attackRange, kRange)
          .field("listenRange", &C::listenRange, kRange)
          .field("minShootDuration", &C::minShootDuration, kSeconds)
          .field("maxShootDuration", &C::maxShootDuration, kSeconds)
          .field("minShootAngle", &C::minShootAngle, {.unit = "deg", .min = 0, .max = 180})
          .field("minDelayShootTime", &C::minDelayShootTime, kSeconds)
          .field("maxDelayShootTime", &C::maxDelayShootTime, kSeconds)
          .field("eyeHeight", &C::eyeHeight, kHeight)
          .field("targetEyeHeight", &C::targetEyeHeight, kHeight)
          .field("spawned", &C::spawned)
          .field("TargetAIComponent", &C::TargetAIComponent)
          // run time
          .field("possibleTarget", &C::possibleTarget)
          .field("target", &C::target)
          .field("curWayPoint", &C::curWayPoint)
          .field("countBackwards", &C::countBackwards)
          .field("startPosition", &C::startPosition, {.unit = "m"})
          .field("speedAmt", &C::speedAmt, {.unit = "m/s"})
          .field("lastRunTime", &C::lastRunTime, {.unit = "s"})
          .field("shootRange", &C::shootRange, {.unit = "m"})
          .field("shotDuration", &C::shotDuration, {.unit = "s"})
          .field("delayShootTime", &C::delayShootTime, {.unit = "s"})
          .field("attackRangeAmt", &C::attackRangeAmt, {.unit = "m"})
          .field("targetVisible", &C::targetVisible)
          .field("sightBlocked", &C::sightBlocked)
          .field("pursueTarget", &C::pursueTarget)
          .field("heardPlayer", &C::heardPlayer)
          .field("heardTarget", &C::heardTarget)
          .field("lastVisibleTargetPosition", &C::lastVisibleTargetPosition, {.unit = "m"})
          .field("targetDistance", &C::targetDistance, {.unit = "m"})
          .field("distance", &C::distance, {.unit = "m"})
          .field("timeout", &C::timeout, {.unit = "s"})
          .field("attackTime", &C::attackTime, {.unit = "s"})
          .field("attackFinished", &C::attackFinished)
          .field("animInit", &C::animInit)
          .field("animInitialized", &C::animInitialized)
          // The behaviour routine running, the last of the list when several are; null
          // between them.
          .computed("routine", [](const C& c) {
            // The attack loop is still running while it waits for a shot. Shoot comes last in the
            // list and overwrites the name found before it, so the result during a shot is Shoot.
            const char* running = nullptr;
            for (const char* name : {texts::InitiateAIBehavior, texts::StandWatch, texts::Patrol,
                                     texts::AttackTarget, texts::Shoot})
              if (c.isRoutineRunning(name)) running = name;
            return running ? nlohmann::json(running) : nlohmann::json(nullptr);
          });
  return table;
}

}  // namespace citywide::ai
