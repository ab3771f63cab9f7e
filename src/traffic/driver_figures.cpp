/*
 * Takes a traffic driver from its seat to a run across the navigation mesh and back into its pool,
 * and plays the door for the player's in-car double. Enabling a figure's component is the signal
 * to leave: onEnable detaches it, schedules DisableMe and starts ActivateMe, which begins the run.
 * DisableMe leads to returnToPool, which undoes the release and switches the component off again,
 * so a seated or pooled figure must have it off. released_ is true from release until returnToPool
 * and guards against returning a figure that never left.
 */
#include "traffic/driver_figures.hpp"

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::traffic {

using namespace platform;
using core::MGameController;

namespace {
constexpr const char* kOpenCloseDoor = "OpenCloseDoor";
constexpr const char* kCarExit = "CarExit";

// A missing driver pool is reported once per run, not once per figure.
struct PoolFaults {
  // One flag per kind, so a report about the car pool does not silence the one about the bike
  // pool.
  bool car = false, bike = false;
};
}  // namespace

// --- both traffic figures -----------------------------------------------------------------

void TrafficDriverFigure::awake() {
  anim_ = gameObject().getComponent<Animator>();
  capsule_ = gameObject().getComponent<CapsuleCollider>();
  // An agent that was configured is kept; only an empty handle is filled from the object itself.
  if (!agent) agent = gameObject().getComponent<NavMeshAgent>();
}

// Searches around a point one radius to the figure's left. With radius 10, the figure at the
// origin and its right along +x, the search centres on x = -10 and reaches 10 m from there.
Vec3 TrafficDriverFigure::RandomNavmeshLocation(float radius) {
  const Vec3 around = transform().position() - transform().right() * radius;
  NavMeshHit hit;
  if (runtime().system<NavMesh>().samplePosition(around, hit, radius, kDriverAreaMask))
    return hit.position;
  return {0, 0, 0};
}

void TrafficDriverFigure::stepOut() {
  Transform& t = transform();
  // Read before detaching, which loses the parent; the seat's axes are still needed for the
  // sidestep.
  Transform* seat = t.parent();
  t.setParent(nullptr);  // keeps the world pose
  if (!seat) return;
  const Vec3 side = seat->right() * -kDriverExitSide;
  // The height part is dropped, so a tilted vehicle does not lift the figure or push it into the
  // ground.
  t.setPosition(t.position() + Vec3{side.x, 0, side.z});
}

void TrafficDriverFigure::release(double returnSeconds) {
  released_ = true;
  // The return is scheduled now rather than at the end of the run: a delayed call goes on
  // whatever becomes of the run (a routine ends with its object's deactivation), so a
  // released figure always comes back.
  cancelInvoke("DisableMe");
  invoke("DisableMe", returnSeconds);
  if (Animator* a = anim_.get()) a->setTrigger(kExitTrigger);
  if (auto* kind = gameObject().getComponent<MapKind>()) kind->setEnabled(true);
}

// Sends the figure to dest, which the caller must have set beforehand.
void TrafficDriverFigure::run(float speed) {
  // The body exists only during a run: returnToPool destroys it and clears the handle, so the next
  // release adds a new one.
  if (!rigid) {
    if (CapsuleCollider* c = capsule_.get()) c->setEnabled(true);
    // Kinematic: the agent moves the figure, and the body lets the player's car and the
    // queries meet it; a simulated one would fight the agent for the transform.
    Rigidbody& body = gameObject().addComponent<Rigidbody>();
    body.setKinematic(true);
    rigid = &body;
  }
  NavMeshAgent* a = agent.get();
  if (!a) return;
  a->setEnabled(true);
  a->speed = speed;
  a->setDestination(dest);
}

void TrafficDriverFigure::returnToPool(Transform* fallback, bool bike) {
  if (!released_) return;  // seated or pooled: there is nothing to go back from
  // The return can also be called ahead of its time, and the scheduled one must not then strike a
  // figure seated again.
  cancelInvoke("DisableMe");
  stopAllRoutines();
  if (NavMeshAgent* a = agent.get()) a->setEnabled(false);
  if (CapsuleCollider* c = capsule_.get()) c->setEnabled(false);
  if (Rigidbody* body = rigid.get()) runtime().destroy(*body);
  rigid.reset();
  if (Animator* a = anim_.get()) a->setTrigger(kDriverTrigger);
  if (auto* kind = gameObject().getComponent<MapKind>()) kind->setEnabled(false);
  gameObject().setActive(false);
  // Off while pooled, so that seatDriver can activate the object without setting off another exit.
  setEnabled(false);
  released_ = false;
  // The pool noted by seatDriver comes first; the game controller's pool serves figures that were
  // given none.
  if (Transform* home = pool ? pool.get() : fallback) {
    transform().setParent(home, false);
    return;
  }
  // Left at the scene's root it would never be seated again, while every vehicle placed
  // without a driver copies a new one: the figure goes instead.
  PoolFaults& faults = runtime().service<PoolFaults>();
  // A reference to the flag of this kind, so setting it below marks the shared record.
  if (bool& reported = bike ? faults.bike : faults.car; !reported) {
    log::error(
        "{}: MGameController.{} is not set (configuration fault); released drivers are "
        "destroyed",
        gameObject().path(), bike ? "bikeTrafficDriverPool" : "trafficDriverPool");
    reported = true;
  }
  runtime().destroy(gameObject());
}

namespace {
template <class D>
Fields<D> figureFields() {
  using B = TrafficDriverFigure;
  return Fields<D>()
      .field("agent", static_cast<Handle<NavMeshAgent> D::*>(&B::agent))
      .field("dest", static_cast<Vec3 D::*>(&B::dest), {.unit = "m"})
      .field("rigid", static_cast<Handle<Rigidbody> D::*>(&B::rigid))
      .field("pool", static_cast<Handle<Transform> D::*>(&B::pool))
      .computed("released", [](const D& d) { return d.released(); });
}
}  // namespace

// --- the car's driver ---------------------------------------------------------------------

void MTrafficDriver::onEnable() {
  // Has to come first, while the figure is still parented to its seat.
  stepOut();
  release(kCarDriverReturnSeconds);
  startRoutine(ActivateMe(), "ActivateMe");
}

// The cry and the colliders come 1 s after leaving the seat, the run 2 s later, at 3 s. The
// destination is picked only then, from where the figure stands at that moment.
Routine MTrafficDriver::ActivateMe() {
  co_await wait(1);
  if (auto* audio = core::MAudioManager::Instance(runtime())) {
    if (isMaleGender)
      audio->PlayMenDieAudio();
    else
      audio->PlayWomenDieAudio();
  }
  for (const auto& h : colliders)
    if (Collider* c = h.get()) c->setEnabled(true);
  if (NavMeshAgent* a = agent.get()) a->setEnabled(true);
  co_await wait(2);
  dest = RandomNavmeshLocation(kCarDriverRunRadius);
  run(kCarDriverRunSpeed);
}

void MTrafficDriver::DisableMe() {
  // Tested here too, because the colliders are switched off before returnToPool makes its own
  // test.
  if (!released()) return;
  for (const auto& h : colliders)
    if (Collider* c = h.get()) c->setEnabled(false);
  MGameController* gc = MGameController::Instance(runtime());
  returnToPool(gc ? gc->trafficDriverPool.get() : nullptr, false);
}

const Fields<MTrafficDriver>& MTrafficDriver::fields() {
  static const auto table = figureFields<MTrafficDriver>()
                                .field("colliders", &MTrafficDriver::colliders)
                                .field("isMaleGender", &MTrafficDriver::isMaleGender)
                                .method("DisableMe", &MTrafficDriver::DisableMe);
  return table;
}

// --- the bike's rider ---------------------------------------------------------------------

void MBikeTrafficDriver::onEnable() {
  Transform* parent = transform().parent();
  if (parent) log::info("{}", parent->gameObject().name());
  // A start point under the parent fixes where the rider stands; without one it steps aside as a
  // car's driver does.
  if (Transform* start = parent ? parent->find(kAbilityStartLocation) : nullptr) {
    transform().setPosition(start->position());
    transform().setParent(nullptr);
  } else {
    stepOut();
  }
  // Chosen after the move, so the search starts beside the bike and not at the saddle.
  dest = RandomNavmeshLocation(kBikeDriverRunRadius);
  release(kBikeDriverReturnSeconds);
  startRoutine(ActivateMe(), "ActivateMe");
}

Routine MBikeTrafficDriver::ActivateMe() {
  // Puts the run off until onEnable has finished.
  co_await nextFrame();
  run(kBikeDriverRunSpeed);
}

void MBikeTrafficDriver::DisableMe() {
  MGameController* gc = MGameController::Instance(runtime());
  returnToPool(gc ? gc->bikeTrafficDriverPool.get() : nullptr, true);
}

const Fields<MBikeTrafficDriver>& MBikeTrafficDriver::fields() {
  static const auto table =
      figureFields<MBikeTrafficDriver>().method("DisableMe", &MBikeTrafficDriver::DisableMe);
  return table;
}

// --- the player's in-car double -----------------------------------------------------------

void CarDriver::awake() {
  anim = gameObject().getComponent<Animator>();
}

void CarDriver::onEnable() {
  if (auto* audio = core::MAudioManager::Instance(runtime())) audio->OpenCarDoorClip();
  Transform* car = transform().parent();
  // Looked up at each activation, since the double moves from car to car.
  carAnim = car ? car->gameObject().getComponent<Animator>() : nullptr;
  if (Animator* a = carAnim.get()) a->setTrigger(kOpenCloseDoor);
  // A close still pending from an earlier entry would fire too soon for this one.
  cancelInvoke("CloseDoor");
  invoke("CloseDoor", kCloseDoorSeconds);
}

// The door has a single trigger, so this second firing closes what onEnable opened.
void CarDriver::CloseDoor() {
  if (auto* audio = core::MAudioManager::Instance(runtime())) audio->CloseCarDoorClip();
  if (Animator* a = carAnim.get()) a->setTrigger(kOpenCloseDoor);
}

// Uses the double's own animator, not the car's.
void CarDriver::onDisable() {
  if (Animator* a = anim.get()) a->setTrigger(kCarExit);
}

const Fields<CarDriver>& CarDriver::fields() {
  static const auto table = Fields<CarDriver>()
                                .field("anim", &CarDriver::anim)
                                .field("carAnim", &CarDriver::carAnim)
                                .method("CloseDoor", &CarDriver::CloseDoor);
  return table;
}

}  // namespace citywide::traffic
