/*
 * Runs a character's body: its hit points, walking on the navigation mesh, getting in and out of
 * vehicles, respawning and the follow camera. The drive ability is a state machine advanced by its
 * update: it walks to the door through Locomotion, times the entering, seats the rider, and later
 * times the exit and stands the rider beside the vehicle. Control over the body passes between the
 * two through setControlled, which switches the navigation agent off for the ride. Components find
 * each other on the same object at the moment of use, and nearly all of those lookups tolerate a
 * missing one.
 */
#include "platform/character/character.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/media/camera.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {

void Health::awake() {
  // Replaces the current value, so a maxHealth configured before awake takes effect.
  current_ = maxHealth;
}

void Health::damage(float amount, const Vec3& position, const Vec3& force, GameObject* attacker) {
  if (dead_ || amount <= 0) return;
  // Clamped at 0, while the event below carries the full amount: a hit of 40 on 15 points leaves 0
  // and reports 40.
  current_ = std::max(0.0f, current_ - amount);
  onDamage.raise(amount);
  if (current_ <= 0) die(position, force, attacker);
}

void Health::instantKill(const Vec3& position, const Vec3& force, GameObject* attacker) {
  if (dead_) return;
  current_ = 0;
  die(position, force, attacker);
}

void Health::die(const Vec3& position, const Vec3& force, GameObject* attacker) {
  // Set before the events go out, so damage or a second kill coming from a handler is ignored.
  // Handlers of onDeath run before those of the character's OnDeath, which alone carries the
  // position, force and attacker.
  dead_ = true;
  onDeath.raise();
  if (auto* events = gameObject().getComponent<CharacterEvents>())
    events->OnDeath.raise(position, force, Handle<GameObject>(attacker));
}

void Health::ResetMe() {
  // Raises no event; whoever shows health has to read it again.
  dead_ = false;
  current_ = maxHealth;
}

const Fields<Health>& Health::fields() {
  static const auto table = Fields<Health>()
                                .field("maxHealth", &Health::maxHealth, {.min = 0})
                                .field("currentHealth", &Health::current_)
                                .field("isDead", &Health::dead_)
                                .method("ImmediateDeath", &Health::immediateDeath);
  return table;
}

// --- locomotion ---------------------------------------------------------------------------

namespace {
constexpr float kGoalSearchDistance = 5;  // metres around a requested goal to find the mesh
constexpr double kReachTolerance = 0.6;   // metres from the driver's place that count as there
}  // namespace

void Locomotion::awake() {
  agent_ = gameObject().getComponent<NavMeshAgent>();
  // An object without an agent gets one here, so after awake agent() is null only if the agent has
  // since gone.
  if (!agent_) agent_ = &gameObject().addComponent<NavMeshAgent>();
}

NavMeshAgent* Locomotion::agent() const {
  return agent_.get();
}

bool Locomotion::moveTo(const Vec3& point, bool run) {
  NavMeshAgent* a = agent();
  // Refused while something else, such as a vehicle seat, controls the body.
  if (!a || controlled_) return false;
  NavMeshHit hit;
  // The goal is moved to the nearest ground found, so the walk may end up to kGoalSearchDistance
  // from the requested point. Callers who need to be at the point itself must check the distance.
  if (!runtime().system<NavMesh>().samplePosition(point, hit, kGoalSearchDistance)) {
    log::warning("{}: no walkable ground near ({:.1f}, {:.1f}, {:.1f})", gameObject().path(),
                 point.x, point.y, point.z);
    return false;
  }
  a->speed = run ? runSpeed : walkSpeed;
  a->stoppingDistance = arriveDistance;
  a->isStopped = false;
  if (!a->setDestination(hit.position)) {
    log::warning("{}: no path to ({:.1f}, {:.1f}, {:.1f})", gameObject().path(), point.x, point.y,
                 point.z);
    return false;
  }
  // Reached only once the agent has accepted the destination; a refused goal leaves these three as
  // they were.
  goal_ = hit.position;
  moving_ = true;
  arrived_ = false;
  return true;
}

void Locomotion::stop() {
  // Leaves arrived_ alone and raises nothing. As moveTo cleared arrived_, a walk cut short reads
  // as neither moving nor arrived, which DriveAbility::update uses to tell it from a finished one.
  moving_ = false;
  if (NavMeshAgent* a = agent()) a->resetPath();
}

void Locomotion::update() {
  if (!moving_) return;
  NavMeshAgent* a = agent();
  if (!a || a->pathPending()) return;
  // The extra millimetre absorbs rounding, as the agent itself stops at arriveDistance. A walk
  // whose path no longer exists also ends here.
  if (a->remainingDistance() > arriveDistance + 1e-3f && a->hasPath()) return;
  // Both flags change before the event, so a handler can call moveTo at once and its new walk is
  // kept.
  moving_ = false;
  arrived_ = true;
  onArrived.raise();
}

void Locomotion::setControlled(bool controlled) {
  controlled_ = controlled;
  // The path is dropped while the agent is still enabled.
  if (controlled) stop();
  if (NavMeshAgent* a = agent()) {
    a->setEnabled(!controlled);
    // The body may have been carried far since the agent was switched off, so the agent restarts
    // from where the body is now. Callers must therefore place the body before giving control
    // back.
    if (!controlled) a->warp(transform().position());
  }
}

std::vector<Collider*> Locomotion::colliders() const {
  return gameObject().getComponentsInChildren<Collider>(true);
}

void Locomotion::addIgnoredCollider(Collider& c) {
  const Handle<Collider> h(&c);
  // Kept free of duplicates. Handles are stored, so a collider destroyed meanwhile leaves an empty
  // entry and no dangling pointer.
  if (std::find(ignored_.begin(), ignored_.end(), h) == ignored_.end()) ignored_.push_back(h);
}

void Locomotion::removeIgnoredCollider(Collider& c) {
  std::erase(ignored_, Handle<Collider>(&c));
}

const Fields<Locomotion>& Locomotion::fields() {
  using L = Locomotion;
  static const auto table =
      Fields<L>()
          .field("moving", &L::moving_)
          .field("arrived", &L::arrived_)
          .field("controlled", &L::controlled_)
          .field("goal", &L::goal_, {.unit = "m"})
          // Those still alive.
          .computed("ignoredColliders", [](const L& l) {
            return std::count_if(l.ignored_.begin(), l.ignored_.end(),
                                 [](const Handle<Collider>& h) { return bool(h); });
          });
  return table;
}

// --- drive ability ------------------------------------------------------------------------

void getOutAtOnce(DriveSource& source, GameObject& rider) {
  // Goes through the ability when it holds this vehicle, so that its state is cleaned up too;
  // otherwise the vehicle just gets the two exit calls in their usual order.
  auto* ability = rider.getComponent<DriveAbility>();
  if (ability && ability->vehicle() == &source) {
    ability->leaveAtOnce();
  } else {
    source.ExitVehicle(rider);
    source.ExitedVehicle(rider);
  }
}

DriveSource* DriveAbility::vehicle() const {
  Component* c = vehicle_.get();
  // The handle refers to a Component, and DriveSource is another base of the same object, hence
  // the cast across. Null when the vehicle is gone or none is held.
  return c ? dynamic_cast<DriveSource*>(c) : nullptr;
}

bool DriveAbility::enter(Component& vehicleComponent) {
  auto* source = dynamic_cast<DriveSource*>(&vehicleComponent);
  if (state_ != State::Idle || !source) return false;
  // Set before GoingForVehicle, so vehicle() already answers during that call.
  vehicle_ = &vehicleComponent;
  doorEvents_ = 0;
  source->GoingForVehicle(gameObject());
  Transform* seatAt = source->DriverLocation();
  const Vec3 door = seatAt ? seatAt->position() : source->VehicleTransform().position();
  state_ = State::GoingFor;
  stateTime_ = 0;
  auto* loco = gameObject().getComponent<Locomotion>();
  // Already at the door, or nothing to walk with: start at once.
  if (!loco || distance(transform().position(), door) <= kReachTolerance ||
      !loco->moveTo(door, true))
    beginEntering();
  return true;
}

void DriveAbility::beginEntering() {
  DriveSource* source = vehicle();
  if (!source) {
    state_ = State::Idle;
    return;
  }
  if (auto* loco = gameObject().getComponent<Locomotion>()) loco->stop();
  state_ = State::Entering;
  stateTime_ = 0;
  doorEvents_ = 0;
  if (auto* events = gameObject().getComponent<CharacterEvents>()) {
    // The handler captures a handle by value, so a door event raised after the vehicle is
    // destroyed does nothing.
    Handle<Component> vehicleRef = vehicle_;
    doorSubscription_ = events->OnAnimatorOpenCloseDoor.subscribe([vehicleRef] {
      if (Component* c = vehicleRef.get())
        if (auto* s = dynamic_cast<DriveSource*>(c)) s->OpenCloseDoor();
    });
  }
  source->EnterVehicle(gameObject());
}

void DriveAbility::seat() {
  DriveSource* source = vehicle();
  // Control is taken first, so the agent is off before the body is attached to the seat.
  if (auto* loco = gameObject().getComponent<Locomotion>()) loco->setControlled(true);
  if (Transform* at = source ? source->DriverLocation() : nullptr) {
    transform().setParent(at, false);
    transform().setLocalPosition({0, 0, 0});
    transform().setLocalRotation(identityRotation());
  }
  // Changed before EnteredVehicle, so the vehicle may already ask for exit() inside that call.
  state_ = State::Driving;
  stateTime_ = 0;
  if (source) source->EnteredVehicle(gameObject());
}

bool DriveAbility::exit() {
  DriveSource* source = vehicle();
  if (state_ != State::Driving || !source) return false;
  state_ = State::Exiting;
  stateTime_ = 0;
  doorEvents_ = 0;
  // Only begins the exit: update counts exitingDelay and then calls stand().
  source->ExitVehicle(gameObject());
  return true;
}

bool DriveAbility::leaveAtOnce() {
  DriveSource* source = vehicle();
  if (!source || (state_ != State::Driving && state_ != State::Exiting)) return false;
  // While Exiting, exit() has already sent ExitVehicle, so only the closing ExitedVehicle is still
  // due.
  if (state_ == State::Driving) source->ExitVehicle(gameObject());
  finishExit(source);
  return true;
}

void DriveAbility::stand() {
  DriveSource* source = vehicle();
  // With the vehicle gone the rider's own transform stands in, so the rider steps aside from the
  // present place.
  Transform& vehicleT = source ? source->VehicleTransform() : transform();
  const Transform* seatAt = source ? source->DriverLocation() : nullptr;
  const Vec3 from = seatAt ? seatAt->position() : vehicleT.position();
  transform().setParent(nullptr);
  // Puts the rider to the left of the seat. The product with (1, 0, 1) drops the height, so a
  // tilted vehicle does not leave the rider leaning: a forward of (0.6, 0.5, 0.6) becomes (0.6, 0,
  // 0.6).
  transform().setPositionAndRotation(from - vehicleT.right() * exitSideDistance,
                                     lookRotation(vehicleT.forward() * Vec3(1, 0, 1)));
  finishExit(source);
}

void DriveAbility::finishExit(DriveSource* source) {
  if (auto* events = gameObject().getComponent<CharacterEvents>())
    events->OnAnimatorOpenCloseDoor.unsubscribe(doorSubscription_);
  doorSubscription_ = 0;
  if (auto* loco = gameObject().getComponent<Locomotion>()) loco->setControlled(false);
  state_ = State::Idle;
  stateTime_ = 0;
  // State and vehicle are cleared before ExitedVehicle, so a handler can start a new enter(). This
  // is why the vehicle comes in as a parameter.
  vehicle_.reset();
  if (source) source->ExitedVehicle(gameObject());
}

void DriveAbility::stopAbility() {
  // Only the walk can be called off; once entering has begun this does nothing.
  if (state_ != State::GoingFor) return;
  if (auto* loco = gameObject().getComponent<Locomotion>()) loco->stop();
  state_ = State::Idle;
  vehicle_.reset();
}

void DriveAbility::update() {
  if (state_ == State::Idle || state_ == State::Driving) return;
  DriveSource* source = vehicle();
  if (!source) {  // the vehicle is gone: let go of it
    if (state_ == State::GoingFor || state_ == State::Entering) {
      if (auto* loco = gameObject().getComponent<Locomotion>()) loco->stop();
      state_ = State::Idle;
    } else {
      stand();
    }
    return;
  }
  stateTime_ += runtime().deltaTime();
  if (state_ == State::GoingFor) {
    auto* loco = gameObject().getComponent<Locomotion>();
    Transform* seatAt = source->DriverLocation();
    const Vec3 door = seatAt ? seatAt->position() : source->VehicleTransform().position();
    const Vec3 d = transform().position() - door;
    // Height is ignored because the seat is above the ground: with a door at (0.3, 1.2, 0.4) from
    // the rider, the distance counts as 0.5 and is within reach, though the straight line is 1.3.
    const bool there = std::sqrt(d.x * d.x + d.z * d.z) <= kReachTolerance;
    // An arrived walk counts even outside the tolerance, since the mesh may end some way from the
    // door.
    if (there || !loco || (!loco->moving() && loco->arrived()))
      beginEntering();
    else if (!loco->moving())
      stopAbility();  // the walk ended short of the door
    return;
  }
  // The door opens at a third of the way and closes at two thirds, as the animations do.
  const double duration = state_ == State::Entering ? std::max(0.0f, source->EnteringDelay())
                                                    : std::max(0.0f, exitingDelay);
  auto* events = gameObject().getComponent<CharacterEvents>();
  // With a duration of 1.5 s the events come at 0.5 s and 1.0 s. The loop lets one long frame, or
  // a duration of 0, raise both, so neither is skipped before the rider is seated or stood up.
  while (doorEvents_ < 2 && stateTime_ >= duration * (doorEvents_ + 1) / 3.0) {
    ++doorEvents_;
    if (events) events->OnAnimatorOpenCloseDoor.raise();
  }
  if (stateTime_ < duration) return;
  if (state_ == State::Entering)
    seat();
  else
    stand();
}

const Fields<DriveAbility>& DriveAbility::fields() {
  static const auto table =
      Fields<DriveAbility>()
          .field("state", &DriveAbility::state_,
                 [](State s) {
                   // Indexed by the state's value, so the names must follow the order of the State
                   // enumerators.
                   static constexpr const char* kNames[] = {"Idle", "GoingFor", "Entering",
                                                            "Driving", "Exiting"};
                   return kNames[static_cast<int>(s)];
                 })
          .computed("vehicle", [](const DriveAbility& c) -> std::optional<std::string> {
            if (Component* v = c.vehicle_.get()) return v->gameObject().path();
            return std::nullopt;
          });
  return table;
}

// --- respawner ----------------------------------------------------------------------------

void Respawner::awake() {
  // The fallback for Respawn when no respawnPoint is set or it has gone.
  startPosition_ = transform().position();
  startRotation_ = transform().rotation();
}

const Fields<Respawner>& Respawner::fields() {
  static const auto table = Fields<Respawner>().method("Respawn", &Respawner::Respawn);
  return table;
}

void Respawner::Respawn() {
  const Vec3 at = respawnPoint ? respawnPoint->position() : startPosition_;
  const Quat facing = respawnPoint ? respawnPoint->rotation() : startRotation_;
  if (auto* health = gameObject().getComponent<Health>()) health->ResetMe();
  // The walk is dropped before the move, so the old goal does not draw the character away from the
  // respawn place.
  if (auto* loco = gameObject().getComponent<Locomotion>()) loco->stop();
  transform().setPositionAndRotation(at, facing);
  if (auto* agent = gameObject().getComponent<NavMeshAgent>()) agent->warp(at);
}

// --- camera controller --------------------------------------------------------------------

void CameraController::awake() {
  runtime().setInstance<CameraController>(*this);
}

void CameraController::lateUpdate() {
  Transform* t = target.get();
  if (!t) return;
  // The offset is in the target's own space, so the camera swings round as the target turns. It
  // aims 1.5 above the target's origin, not at its feet.
  transform().setPosition(t->transformPoint(offset));
  transform().lookAt(t->position() + Vec3(0, 1.5f, 0));
}

const Fields<CameraController>& CameraController::fields() {
  using C = CameraController;
  static const auto table =
      Fields<C>()
          .computed("myfovbool", [](const C& c) { return myfovbool(c.runtime()); })
          .computed("isSniperActive", [](const C& c) { return isSniperActive(c.runtime()); });
  return table;
}

}  // namespace citywide::platform
