/*
 * Flies a helicopter that chases a target, idles near it and strafes around it. One routine,
 * started by start(), alternates refresh(), which updates ranges, sight, mesh flags and speed,
 * with a state step that reads them and picks destinations. The state step only sets doMoveAgent
 * and a goal; the next refresh turns these into agent speed, so the order matters. Movement is
 * split over three transforms: the root travels, the body root holds the height and the sway root
 * banks. Damage and death handlers stand outside the routine, and the field table opens the
 * settings to configuration and dumps.
 */
#include "police/helicopter_ai.hpp"

#include <glm/gtc/quaternion.hpp>

#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/helicopter_gunner.hpp"

namespace citywide::police {

using namespace platform;
using core::MGameController;

namespace {

// Metres: how near the mesh a point must lie to count as on it.
constexpr float kOnMesh = 1;
// Strafe points whose path needs this many corners or more are refused.
constexpr size_t kMaxStrafeCorners = 4;
// Banking: only turns sharper than this (degrees) and, for a grounded player, paths longer than
// this (metres) bank the body.
constexpr float kBankAngle = 30;
constexpr float kBankPathLength = 8;
// The flying height while the player counts as airborne, metres above him.
constexpr float kAirborneYOffset = 2;
// The death's slow motion: after 0.25 s of real time the game runs at a tenth of its speed for
// 2 s of real time.
constexpr double kSlowMotionDelay = 0.25;
constexpr double kSlowMotionScale = 0.1;
constexpr double kSlowMotionSeconds = 2;
// Sight passes through triggers (spawn points, zones), as every other character's does.
constexpr QueryTriggers kSightTriggers = QueryTriggers::Ignore;

// Owned by no object: the helicopter is gone long before the game's speed comes back.
Routine slowMotion(Runtime& rt) {
  // Both waits run on real time: at a tenth of the speed, a two-second wait in game time would
  // last twenty real seconds.
  co_await waitRealtime(kSlowMotionDelay);
  rt.setTimeScale(kSlowMotionScale);
  co_await waitRealtime(kSlowMotionSeconds);
  rt.setTimeScale(1);
}

}  // namespace

// These names are also what configuration files must contain, since enumReader compares against
// them; respelling one breaks the files that use it. A new state needs its own case here and a
// higher count in the field table.
const char* heliStatesName(HeliStates s) {
  switch (s) {
    case HeliStates::Chase:
      return "Chase";
    case HeliStates::Dogde:
      return "Dogde";
    case HeliStates::Strafe:
      return "Strafe";
    case HeliStates::Idle:
      return "Idle";
  }
  return "?";
}

const char* chaseModeName(ChaseMode m) {
  return m == ChaseMode::PathFinding ? "PathFinding" : m == ChaseMode::Manual ? "Manual" : "?";
}

const char* strafeModeName(StrafeMode m) {
  switch (m) {
    case StrafeMode::Slow:
      return "Slow";
    case StrafeMode::Medium:
      return "Medium";
    case StrafeMode::Fast:
      return "Fast";
    case StrafeMode::Custom:
      return "Custom";
  }
  return "?";
}

// --- queries ------------------------------------------------------------------------------

Vec3 HeliAIMotor::playerPosition() const {
  // Without a target the helicopter's own position stands in, so chasing leads nowhere;
  // IsSightBlocked reports blocked in that case, which keeps canShoot off.
  const GameObject* p = possibleTarget.get();
  return p ? p->transform().position() : transform().position();
}

bool HeliAIMotor::agentActive() const {
  const NavMeshAgent* a = agent.get();
  return a && a->isActiveAndEnabled();
}

// Writes onMesh only on success, so a caller must not read it after false; null is allowed when
// just the answer matters.
bool HeliAIMotor::nearMesh(const Vec3& p, float metres, Vec3* onMesh) {
  NavMeshHit hit;
  if (!runtime().system<NavMesh>().samplePosition(p, hit, metres)) return false;
  if (onMesh) *onMesh = hit.position;
  return true;
}

// The height is read from the body root because the root object stays at the level it travels on.
float HeliAIMotor::flyingHeight() const {
  const Transform* body = yTransformRoot.get();
  return body ? body->position().y : transform().position().y;
}

// True when no path can be asked for, so that a missing or idle agent doesn't divert the chase to
// the mesh edge. Otherwise the path must not be partial and the target itself must lie within
// kOnMesh of the mesh.
bool HeliAIMotor::TargetReachable() {
  NavMeshAgent* a = agent.get();
  if (!a || !a->isActiveAndEnabled() || !a->isOnNavMesh()) return true;
  const Vec3 target = playerPosition();
  // path_ is shared scratch: RandomStrafePoint and StrafeTracking overwrite it too, so its result
  // holds only until the next of these calls.
  runtime().system<NavMesh>().calculatePath(a->nextPosition(), target, path_);
  if (path_.status == PathStatus::Partial) return false;
  return nearMesh(target, kOnMesh);
}

bool HeliAIMotor::IsSightBlocked() {
  const GameObject* player = possibleTarget.get();
  const Transform* pivot = heliLookPivot.get();
  // No player counts as blocked, which also sends an idle helicopter back to Chase.
  if (!player) return true;
  const Vec3 from = pivot ? pivot->position() : transform().position();
  const Vec3 to = player->transform().position() + Vec3{0, eyeHeight, 0};
  const float length = distance(from, player->transform().position());
  const Vec3 d = to - from;
  // Normalizing a zero vector would give NaN. The limit is on the squared length, so it catches
  // points closer than 0.00001 m, which count as visible.
  if (glm::dot(d, d) < 1e-10f) return false;
  // The helicopter's own body is not in its way.
  const auto hit = runtime().system<PhysicsWorld>().raycastIgnoring(
      transform(), from, glm::normalize(d), length, ~ignoreLayers, kSightTriggers);
  if (!hit) return false;
  const Transform& struck = hit->transform();
  // Striking the player or a collider on one of his child objects means he is seen; anything else
  // in the way blocks the view.
  return &struck != &player->transform() && !struck.isChildOf(player->transform());
}

// --- start and the routine ----------------------------------------------------------------

void HeliAIMotor::start() {
  // Keeps the configured height aside, because refresh overwrites defaultYOffset on each pass and
  // needs this copy to return to once the player is down.
  yOffset = defaultYOffset;
  agent = gameObject().getComponent<NavMeshAgent>();
  // With no game controller or no player in it, possibleTarget keeps whatever it already held.
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (Transform* p = gc->player.get()) possibleTarget = &p->gameObject();
  // Where the helicopter came in counts as its last point on the mesh until it has flown.
  lastReachablePoint = closeseReachablePoint = transform().position();
  if (Transform* body = yTransformRoot.get()) {
    // The body's resting place: centred sideways, at the configured height, with its own z kept.
    // refresh later uses that z to hold the body over the root.
    defaultYRootPosition = {0, defaultYOffset, body->localPosition().z};
    body->setLocalPosition(defaultYRootPosition);
  } else {
    // Not fatal: the routine still starts, refresh skips the height keeping and flyingHeight falls
    // back to the root's own height.
    reportMissing(*this, "yTransformRoot");
  }
  // Health at this moment counts as full, and OnRecieveDamage measures its fraction against it.
  health = gameObject().getComponentInChildren<Health>();
  if (Health* h = health.get()) maxHealth = h->currentHealth();
  // Started last, since the routine works with the target, agent, offsets and reachable points set
  // above.
  startRoutine(behaviour(), "Behaviour");
}

// The first pass takes the launch state and skips refresh, so its state step sees the flags'
// starting values. Each later pass refreshes first and then steps, so the step acts on readings of
// the same pass.
Routine HeliAIMotor::behaviour() {
  Runtime& rt = runtime();
  bool first = true;
  for (;;) {
    if (first) {
      currentState = initialStateOnLaunch;
      first = false;
    } else {
      // The tick is the nominal time between passes and feeds only the path check timer; a strafe
      // pause is not added to it.
      refresh(useUpdateFrames ? static_cast<float>(rt.deltaTime()) : checkDelay);
    }
    // The state step.
    switch (currentState) {
      case HeliStates::Chase:
        if (!targetInAttackRange || lineOfSightBlocked)
          ChaseTarget(playerPosition());
        else
          currentState = HeliStates::Idle;
        break;
      case HeliStates::Idle:
        // Chase ends inside attackRange but Idle gives up only beyond shootDistance. With 20 m and
        // 30 m, say, the helicopter stops chasing at 20 m and doesn't start again until past 30 m,
        // which keeps it from flickering between the two states.
        if (!targetInShootRange || lineOfSightBlocked) currentState = HeliStates::Chase;
        // Clearing the flag instead of the speed lets refresh slow the agent down gradually.
        if (NavMeshAgent* a = agent.get(); a && a->enabled()) doMoveAgent = false;
        // Drawn once per pass, so strafeChance is not a chance per second: 0.1 with ten passes a
        // second gives about one strafe a second. Coming after the range test, a successful draw
        // overrides a change to Chase made just above.
        if (rt.random().value() <= strafeChance && agentActive() && playerGrounded())
          currentState = HeliStates::Strafe;
        break;
      case HeliStates::Strafe:
        if (!isStrafing) {
          // The old path is dropped before the pause, so the agent doesn't go on following it
          // while the routine sleeps.
          doMoveAgent = false;
          if (NavMeshAgent* a = agent.get(); a && a->isActiveAndEnabled()) a->resetPath();
          // Suspends the whole routine: until it resumes there is no refresh, so height keeping,
          // sight, ranges and banking stand still.
          co_await wait(strafePause());
          Vec3 point;
          // Centred on where the helicopter is after the pause. If no point is found isStrafing
          // stays false, and strafeStepTail decides between another try on the next pass and a
          // return to Chase.
          if (RandomStrafePoint(transform().position(), strafeRadius, point)) {
            // Each strafe starts from rest; refresh then ramps the speed up.
            navmeshMoveSpeed = 0;
            isStrafing = true;
            strafePoint = point;
            StrafeMove();
          }
        }
        strafeStepTail();
        break;
      case HeliStates::Dogde:
        break;
    }
    if (useUpdateFrames)
      co_await nextFrame();
    else
      co_await wait(checkDelay);
  }
}

// Only the custom mode uses the configured waits; the three presets ignore them. The check in the
// field table keeps minStrafeWait from exceeding maxStrafeWait.
float HeliAIMotor::strafePause() {
  Random& rng = runtime().random();
  switch (strafeMode) {
    case StrafeMode::Slow:
      return rng.range(1.5f, 2.0f);
    case StrafeMode::Medium:
      return rng.range(0.5f, 1.5f);
    case StrafeMode::Fast:
      return rng.range(0.1f, 0.2f);
    default:
      return rng.range(minStrafeWait, maxStrafeWait);
  }
}

// Decides whether Strafe goes on. The order counts: an airborne target ends it even in mid-move, a
// move in progress comes next, and only between moves do range and sight matter.
void HeliAIMotor::strafeStepTail() {
  if (targetInAir) {
    currentState = HeliStates::Chase;
    return;
  }
  // A strafe move in progress holds the state whatever the player does.
  if (isStrafing) return;
  // Staying in Strafe with isStrafing false makes the next pass pause and pick a new point.
  if (targetInAttackRange && !lineOfSightBlocked && playerGrounded()) return;
  // Sends the agent off at once instead of leaving it without a goal until the Chase step of the
  // next pass.
  if (NavMeshAgent* a = agent.get(); a && a->isActiveAndEnabled())
    a->setDestination(playerPosition());
  currentState = HeliStates::Chase;
  isStrafing = false;
}

// The refresh step, in the order of docs/state-machines.md.
void HeliAIMotor::refresh(float tick) {
  Runtime& rt = runtime();
  // The frame time, not the time since the last refresh, scales the movement below. With 0.02 s
  // frames and a checkDelay of 0.1 s, a speed of 10 moves 0.2 m per pass, or about 2 m a second,
  // so changing checkDelay or useUpdateFrames also changes how fast the helicopter really moves.
  const float dt = static_cast<float>(rt.deltaTime());
  Transform& root = transform();
  NavMeshAgent* a = agent.get();

  // 1. Off the mesh: slide back towards it.
  if (groundedPathBlocked) {
    // Goes for the nearer of its own last point on the mesh and the mesh edge nearest the player;
    // a tie goes to the former. At 3 m and 5 m it takes the one 3 m away.
    const Vec3 here = root.position();
    const Vec3 goal = distance(here, lastReachablePoint) <= distance(here, closeseReachablePoint)
                          ? lastReachablePoint
                          : closeseReachablePoint;
    root.setPosition(moveTowards(here, goal, dt * moveSpeedOffGroundedTarget));
  }

  // 2, 3. How to chase.
  useNavmeshPathFinding = !targetInAir && !isTargetOutOfBound;
  defaultYOffset = targetInAir ? kAirborneYOffset : yOffset;
  // An airborne player counts as unreachable even with mesh right below him.
  isTargetReachable = TargetReachable() && !targetInAir;

  // 4. Height keeping: the body root glides towards the flying height over the player.
  const Vec3 player = playerPosition();
  if (Transform* body = yTransformRoot.get()) {
    // Only x and z of this point survive, as the next line replaces y; they keep the body over the
    // root while its height changes.
    Vec3 goal = root.transformPoint({0, defaultYRootPosition.y, defaultYRootPosition.z});
    goal.y = root.transformPoint(player + Vec3{0, defaultYOffset, 0}).y;
    body->setPosition(moveTowards(body->position(), goal, dt * yMoveSpeed));
  }

  // 5, 6. Range and sight.
  currentDistance = distance(player, yTransformRoot ? yTransformRoot->position() : root.position());
  // The distance is a slant one, taken from the body root after its glide: 30 m across and 16 m of
  // height make 34 m. Flying higher therefore shortens the reach along the ground.
  targetInShootRange = currentDistance <= shootDistance;
  lineOfSightBlocked = IsSightBlocked();

  // 7. The mesh edge nearest the player, at the helicopter's height.
  {
    const float y = root.position().y;
    const Vec3 level{player.x, y, player.z};
    NavMeshHit edge;
    Vec3 point;
    // Without an edge a random mesh point within twice the strafe radius serves instead; if that
    // fails too, the previous point stays. ChaseTarget heads here when the player is unreachable.
    if (rt.system<NavMesh>().findClosestEdge(level, edge))
      closeseReachablePoint = {edge.position.x, y, edge.position.z};
    else if (RandomStrafePoint(level, 2 * strafeRadius, point))
      closeseReachablePoint = point;
  }

  // 8.
  canShoot = targetInShootRange && !lineOfSightBlocked;
  targetInAttackRange = currentDistance <= attackRange;
  lastPossibleTargetPosition = player + Vec3{0, eyeHeight, 0};

  // 9. Agent switching: every tick until a chase destination is set, then every
  // waitToCheckPath seconds.
  bool switchNow = !setDestinationCalled;
  const bool onMesh = nearMesh(root.position(), kOnMesh);
  if (setDestinationCalled) {
    currentCheckTime += tick;
    // Time is added in whole ticks and the excess is dropped: with a wait of 0.5 s and ticks of
    // 0.2 s the check comes on the third tick, at 0.6 s. chaseMode changes only here, so it can
    // trail the flags above until the next check.
    if (currentCheckTime >= waitToCheckPath) {
      currentCheckTime = 0;
      switchNow = true;
      chaseMode = useNavmeshPathFinding && onMesh ? ChaseMode::PathFinding : ChaseMode::Manual;
    }
  }
  if (switchNow && a) {
    // The agent is switched off for manual flight so that it and ChaseTarget don't both move the
    // root. It is switched on again only near the mesh; away from it, groundedPathBlocked has the
    // next refresh slide the root back first.
    if (!useNavmeshPathFinding) {
      a->setEnabled(false);
    } else if (onMesh) {
      a->setEnabled(true);
      groundedPathBlocked = false;
    } else {
      groundedPathBlocked = true;
    }
  }

  // 10. The agent's speed ramps with the frame time, although the tick is longer.
  navmeshMoveSpeed += doMoveAgent ? dt * accelerationDampGT : -dt * decelerationDampGT;
  // Stops braking at zero and caps the ramp. An acceleration of 5 with a 0.02 s frame adds 0.1 m/s
  // per refresh.
  navmeshMoveSpeed = std::clamp(navmeshMoveSpeed, 0.0f, moveSpeedOnGroundedTarget);
  if (a) a->speed = navmeshMoveSpeed;

  // 11..13.
  if (isStrafing && !targetInAir) StrafeTracking();
  // Runs after StrafeTracking, which may just have ended the strafe, so the body starts to level
  // out in the same pass.
  Banking();
  // Recorded only near the mesh, so step 1 has a place to return to after the helicopter has left
  // it.
  if (nearMesh(root.position(), kOnMesh)) lastReachablePoint = root.position();
}

void HeliAIMotor::ChaseTarget(const Vec3& destination) {
  NavMeshAgent* a = agent.get();
  if (chaseMode == ChaseMode::PathFinding) {
    doMoveAgent = true;
    // An unreachable player is approached by way of the mesh edge nearest to him.
    const Vec3 goal = isTargetReachable ? destination : closeseReachablePoint;
    if (a && a->isActiveAndEnabled() && a->isOnNavMesh()) {
      a->setDestination(goal);
      a->angularSpeed = angularSpeed;
    }
    if (a) a->stoppingDistance = StoppingDistance;
    // Set even if the agent took no destination; from here on refresh goes over to timed checks.
    setDestinationCalled = true;
    return;
  }
  // Manual: straight at the destination, at the helicopter's height; nothing with a blocked
  // ground path and a grounded player.
  if (playerGrounded() && groundedPathBlocked) return;
  Transform& root = transform();
  Vec3 next = root.position();
  // Inside attackRange the root holds its place, even when Chase continues because sight is
  // blocked.
  if (!targetInAttackRange)
    next = moveTowards(next, destination,
                       static_cast<float>(runtime().deltaTime()) * moveSpeedOffGroundedTarget);
  // Discards the climb or descent, since height belongs to the body root. The step is measured in
  // three dimensions first: with the target 30 m across and 40 m below, a 1 m step moves the root
  // only 0.6 m across.
  next.y = root.position().y;
  root.setPosition(next);
}

bool HeliAIMotor::RandomStrafePoint(const Vec3& centre, float radius, Vec3& out) {
  // The sphere reaches above and below the centre as well, so a large radius gives many candidates
  // over 1 m from the mesh, which are refused below. A refusal leaves `out` untouched; callers try
  // again on a later pass or keep their old point.
  const Vec3 candidate = centre + runtime().random().insideUnitSphere() * radius;
  NavMeshAgent* a = agent.get();
  if (!a || !a->isActiveAndEnabled()) return false;
  Vec3 onMesh;
  if (!nearMesh(candidate, kOnMesh, &onMesh)) return false;
  runtime().system<NavMesh>().calculatePath(a->nextPosition(), onMesh, path_);
  // Keeps strafes short and direct: three corners pass, four are refused.
  if (path_.corners.size() >= kMaxStrafeCorners) return false;
  out = onMesh;
  return true;
}

void HeliAIMotor::StrafeMove() {
  NavMeshAgent* a = agent.get();
  if (!a) return;
  if (a->isActiveAndEnabled() && a->isOnNavMesh()) a->setDestination(strafePoint);
  a->angularSpeed = angularSpeed;
  a->stoppingDistance = StoppingDistance;
  // Together with the speed the caller set to zero, this lets refresh accelerate the agent from
  // rest.
  doMoveAgent = true;
}

// Ends a strafe by clearing isStrafing, either because the point can no longer be fully reached or
// because the agent has arrived.
void HeliAIMotor::StrafeTracking() {
  NavMeshAgent* a = agent.get();
  if (!a) return;
  // While the agent's path is pending its remaining distance can't be relied on, so the strafe
  // point is tested with a separate path and the arrival test waits.
  if (!a->enabled() || a->pathPending()) {
    if (a->isActiveAndEnabled()) {
      runtime().system<NavMesh>().calculatePath(a->nextPosition(), strafePoint, path_);
      if (path_.status == PathStatus::Partial) isStrafing = false;
    }
    return;
  }
  const Vec3 v = a->velocity();
  // Being within the stopping distance is not enough: the agent must also have lost its path or
  // stand completely still, so a strafe isn't ended while it is still gliding in.
  if (a->remainingDistance() <= a->stoppingDistance && (!a->hasPath() || glm::dot(v, v) == 0))
    isStrafing = false;
}

void HeliAIMotor::Banking() {
  Transform* sway = swayRoot.get();
  if (!sway) return;
  NavMeshAgent* a = agent.get();
  // Banks towards the player himself when he is off the ground or there is no agent, otherwise
  // towards the point the agent is steering for.
  const Vec3 steer = !playerGrounded() || !a ? playerPosition() : a->steeringTarget();
  const Vec3 forward = sway->forward();
  const Vec3 toSteer = steer - sway->position();
  // A zero-length vector has no direction to measure; an angle of 0 then lets the body level out.
  const bool degenerate =
      glm::dot(forward, forward) < 1e-10f || glm::dot(toSteer, toSteer) < 1e-10f;
  angle = degenerate ? 0 : platform::angle(forward, toSteer);
  // Level is the default, so when any condition below fails the body eases back upright.
  Quat target = identityRotation();
  if (agentActive() && angle > kBankAngle && doMoveAgent && isStrafing &&
      (!playerGrounded() || a->remainingDistance() > kBankPathLength)) {
    // The sign of the cross product's y tells the side: forward (0,0,1) with a target towards
    // (1,0,0) gives y = 1, a turn to the right.
    const bool right = glm::cross(forward, toSteer).y > 0;
    target = euler(0, 0, right ? rightSwayAmount : leftSwayAmount);
  }
  // The share of the remaining tilt covered in this pass: a swaySpeed of 5 and a 0.02 s frame give
  // 0.1, so 20 degrees shrink by 2. The clamp keeps a long frame from overshooting the target.
  const float t = std::clamp(static_cast<float>(runtime().deltaTime()) * swaySpeed, 0.0f, 1.0f);
  sway->setLocalRotation(glm::slerp(sway->localRotation(), target, t));
}

// --- damage and death ---------------------------------------------------------------------

void HeliAIMotor::OnRecieveDamage() {
  // Raised on each hit at or below the threshold, not just the first, so listeners must bear
  // repeats. With a starting health of 200 and a threshold of 0.25 that is from 50 down. The
  // maxHealth test avoids dividing by zero.
  const Health* h = health.get();
  if (h && maxHealth > 0 && h->currentHealth() / maxHealth <= lowHealthThreshold)
    onLowHealthEvents.raise();
}

void HeliAIMotor::OnDie() {
  Runtime& rt = runtime();
  if (!explosionEffectOnDeath.empty()) {
    const Transform* sway = swayRoot.get();
    const Transform* marker = sway ? sway->child(0) : nullptr;
    // The fallback place for the explosion, the root's x and z at the flying height, gives way to
    // the sway root's first child when there is one.
    Vec3 at = transform().position();
    at.y = flyingHeight();
    if (marker) at = marker->position();
    if (GameObject* fx = rt.instantiate(explosionEffectOnDeath, at)) {
      if (auto* effect = fx->getComponent<ParticleEffect>()) effect->Play();
      fx->setActive(true);
    }
  }
  // Runs with or without an explosion effect. The null owner keeps the routine from ending with
  // the helicopter, which would leave the game slowed down.
  rt.scheduler().start(slowMotion(rt), nullptr, "HeliDeathSlowMotion");
}

// --- the table ----------------------------------------------------------------------------

namespace {

template <class E>
using Names = const char* (*)(E);

// Reads an enum written as one of its names.
template <class E, int N>
auto enumReader(E HeliAIMotor::*member, Names<E> name) {
  // Tries the values 0 to N-1 by name, so the enum must count up from 0 and N must match its size;
  // a larger N would make "?" an accepted name. A value that isn't a string matches nothing and
  // gets the same error, by then with the complete list of names.
  return [member, name](HeliAIMotor& c, const nlohmann::json& v, const ConfigSection& at,
                        const std::string& key, std::string& error) {
    std::string allowed;
    for (int i = 0; i < N; ++i) {
      const char* n = name(static_cast<E>(i));
      if (v.is_string() && v.get<std::string>() == n) {
        c.*member = static_cast<E>(i);
        return true;
      }
      allowed += (i ? ", " : "") + std::string(n);
    }
    error = at.fail(key, "expected one of " + allowed);
    return false;
  };
}

bool readLayers(HeliAIMotor& c, const nlohmann::json& v, const ConfigSection& at,
                const std::string& key, std::string& error) {
  // Collected aside and stored only at the end, so a bad entry leaves ignoreLayers as it was.
  // Layers 0 and 3 give 1 + 8 = 9; an empty list gives 0, and then sight ignores no layer.
  uint32_t mask = 0;
  if (!v.is_array()) {
    error = at.fail(key, "expected a list of layers 0..31");
    return false;
  }
  for (const auto& layer : v) {
    // Checked as a 64-bit integer before the shift, because shifting a 32-bit value by 32 or more
    // is undefined.
    if (!layer.is_number_integer() || layer.get<int64_t>() < 0 || layer.get<int64_t>() > 31) {
      error = at.fail(key, "expected a list of layers 0..31");
      return false;
    }
    mask |= 1u << layer.get<unsigned>();
  }
  c.ignoreLayers = mask;
  return true;
}

}  // namespace

// The table is built once, on the first call, and shared by all helicopters. An enum field pairs a
// reader that takes names with a computed entry under the same key, and turns its own dump off so
// the key isn't written twice.
const Fields<HeliAIMotor>& HeliAIMotor::fields() {
  using C = HeliAIMotor;
  constexpr FieldTraits kMetres{.unit = "m", .min = 0, .max = 1000, .config = true};
  constexpr FieldTraits kSpeed{.unit = "m/s", .min = 0, .max = 1000, .config = true};
  constexpr FieldTraits kSeconds{.unit = "s", .min = 0, .max = 60, .config = true};
  constexpr FieldTraits kFraction{.unit = "0..1", .min = 0, .max = 1, .config = true};
  constexpr FieldTraits kDegrees{.unit = "deg", .min = -180, .max = 180, .config = true};
  static const auto table =
      Fields<C>()
          // configured
          .field("heliLookPivot", &C::heliLookPivot)
          .field("yTransformRoot", &C::yTransformRoot)
          .field("swayRoot", &C::swayRoot)
          // Files and dumps write the two enums by name.
          .field("initialStateOnLaunch", &C::initialStateOnLaunch, {.dump = false},
                 enumReader<HeliStates, 4>(&C::initialStateOnLaunch, heliStatesName))
          .computed("initialStateOnLaunch",
                    [](const C& c) { return std::string(heliStatesName(c.initialStateOnLaunch)); })
          .field("strafeMode", &C::strafeMode, {.dump = false},
                 enumReader<StrafeMode, 4>(&C::strafeMode, strafeModeName))
          .computed("strafeMode",
                    [](const C& c) { return std::string(strafeModeName(c.strafeMode)); })
          .field("ignoreLayers", &C::ignoreLayers, {}, readLayers)
          .field("strafeChance", &C::strafeChance, kFraction)
          .field("leftSwayAmount", &C::leftSwayAmount, kDegrees)
          .field("rightSwayAmount", &C::rightSwayAmount, kDegrees)
          .field("strafeRadius", &C::strafeRadius, kMetres)
          .field("swaySpeed", &C::swaySpeed, {.min = 0, .max = 1000, .config = true})
          .field("moveSpeedOnGroundedTarget", &C::moveSpeedOnGroundedTarget, kSpeed)
          .field("accelerationDampGT", &C::accelerationDampGT, kSpeed)
          .field("decelerationDampGT", &C::decelerationDampGT, kSpeed)
          .field("moveSpeedOffGroundedTarget", &C::moveSpeedOffGroundedTarget, kSpeed)
          .field("yMoveSpeed", &C::yMoveSpeed, kSpeed)
          .field("angularSpeed", &C::angularSpeed,
                 {.unit = "deg/s", .min = 0, .max = 10000, .config = true})
          .field("defaultYOffset", &C::defaultYOffset, kMetres)
          .field("shootDistance", &C::shootDistance, kMetres)
          .field("attackRange", &C::attackRange, kMetres)
          .field("StoppingDistance", &C::StoppingDistance, kMetres)
          .field("eyeHeight", &C::eyeHeight, {.unit = "m", .min = -100, .max = 100, .config = true})
          .field("useUpdateFrames", &C::useUpdateFrames, {.config = true})
          .field("checkDelay", &C::checkDelay,
                 {.unit = "s", .min = 0.001, .max = 60, .config = true})
          .field("waitToCheckPath", &C::waitToCheckPath, kSeconds)
          .field("lowHealthThreshold", &C::lowHealthThreshold, kFraction)
          .field("explosionEffectOnDeath", &C::explosionEffectOnDeath, {.config = true})
          .field("minStrafeWait", &C::minStrafeWait, kSeconds)
          .field("maxStrafeWait", &C::maxStrafeWait, kSeconds)
          .field("targetInAir", &C::targetInAir, {.config = true})
          .field("isTargetOutOfBound", &C::isTargetOutOfBound, {.config = true})
          // run time
          .field("possibleTarget", &C::possibleTarget)
          .field("currentState", &C::currentState,
                 [](HeliStates s) { return std::string(heliStatesName(s)); })
          .field("chaseMode", &C::chaseMode,
                 [](ChaseMode m) { return std::string(chaseModeName(m)); })
          .computed("flyingHeight",
                    [](const C& c) { return std::round(c.flyingHeight() * 100) / 100; })
          .field("canShoot", &C::canShoot)
          .field("isTargetReachable", &C::isTargetReachable)
          .field("useNavmeshPathFinding", &C::useNavmeshPathFinding)
          .field("lineOfSightBlocked", &C::lineOfSightBlocked)
          .field("targetInShootRange", &C::targetInShootRange)
          .field("targetInAttackRange", &C::targetInAttackRange)
          .field("doMoveAgent", &C::doMoveAgent)
          .field("isStrafing", &C::isStrafing)
          .field("setDestinationCalled", &C::setDestinationCalled)
          .field("groundedPathBlocked", &C::groundedPathBlocked)
          .field("navmeshMoveSpeed", &C::navmeshMoveSpeed, {.unit = "m/s"})
          .computed("currentDistance",
                    [](const C& c) {
                      // JSON has no number for infinity or NaN, so such a distance is written as
                      // null.
                      return std::isfinite(c.currentDistance) ? nlohmann::json(c.currentDistance)
                                                              : nlohmann::json(nullptr);
                    })
          .field("strafePoint", &C::strafePoint, {.unit = "m"})
          .field("angle", &C::angle, {.unit = "deg"})
          .check([](const C& c) -> std::optional<FieldFault> {
            // Equal waits pass and give a fixed pause in the custom mode.
            if (c.minStrafeWait > c.maxStrafeWait)
              return FieldFault{"minStrafeWait", "must not exceed maxStrafeWait"};
            return std::nullopt;
          })
          .method("OnDie", &C::OnDie)
          .method("OnRecieveDamage", &C::OnRecieveDamage);
  return table;
}

}  // namespace citywide::police
