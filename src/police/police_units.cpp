/*
 * Takes a police car through pursuit, stop and parking, and lets out an officer who walks after
 * the player and shoots at him in range. A broadcast or a delayed call made on enabling starts a
 * pursuit; another broadcast, or the player on foot close by, ends it. The stop then runs on
 * delayed calls that release the vehicle controller, put the officer beside the car and park it,
 * so a new pursuit has to cancel those still pending. Once out, the officer acts from his own
 * update. The remaining code reads tuning values from configuration, copies them onto units and
 * assembles the parts of both templates.
 */
#include "police/police_units.hpp"

#include <nlohmann/json.hpp>

#include "core/audio_manager.hpp"
#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/wanted_level.hpp"

namespace citywide::police {

using namespace platform;
using core::MGameController;

namespace {
// The check is started, queried and stopped by this name, so all three must use the same text.
constexpr const char* kProximityCheck = "ProximityCheck";
constexpr const char* kReload = "Reload";
// The door swings open this far (degrees of yaw), after a pause, in a moment; it closes slower.
constexpr float kDoorOpenYaw = 70;
// Counted from OpenDoor, the door stands fully open after 0.75 + 0.3 = 1.05 s.
constexpr double kDoorOpenPause = 0.75, kDoorOpenSeconds = 0.3, kDoorCloseSeconds = 0.5;
// A car dying with the player in it kills him whatever his health.
constexpr float kCarDeathDamage = 10000;
// Metres beside the car where a released officer is put down.
constexpr float kExitSide = 2;
// Metres the player must move before a walking officer is sent after him anew: the agent plans
// a path for each new destination.
constexpr float kReorderDistance = 1;
// Shots pass through triggers (spawn points, zones), as the AI guns' do.
constexpr QueryTriggers kShotTriggers = QueryTriggers::Ignore;

// Null without a game controller as well as without a player, so callers test one pointer for
// both.
Transform* playerOf(Runtime& rt) {
  MGameController* gc = MGameController::Instance(rt);
  return gc ? gc->player.get() : nullptr;
}
}  // namespace

// --- the police car -----------------------------------------------------------------------

const char* MPoliceCar::stateName(State s) {
  switch (s) {
    case State::Inactive:
      return "inactive";
    case State::Pursuing:
      return "pursuing";
    case State::Stopped:
      return "stopped";
    case State::Parked:
      return "parked";
  }
  return "inactive";
}

// The subscriptions hold a handle instead of the bare pointer, so a broadcast that outlives the
// car finds null and does nothing.
void MPoliceCar::onEnable() {
  Handle<MPoliceCar> self(this);
  activateSub_ = MGameController::onPoliceActivate(runtime()).subscribe([self] {
    if (auto* c = self.get()) c->OnPoliceActivated();
  });
  deactivateSub_ = MGameController::onPoliceDActivate(runtime()).subscribe([self] {
    if (auto* c = self.get()) c->OnPoliceDeActivated();
  });
  // onDisable leaves isActivated as it is, so a car switched off in mid-pursuit queues no second
  // activation when it comes back.
  if (!isActivated) invoke("OnPoliceActivated", kActivationDelay);
  // The check also runs before the pursuit begins: a player on foot close to a waiting car takes
  // it straight to the stop, which drops the queued activation.
  startProximityCheck();
}

void MPoliceCar::onDisable() {
  MGameController::onPoliceActivate(runtime()).unsubscribe(activateSub_);
  MGameController::onPoliceDActivate(runtime()).unsubscribe(deactivateSub_);
  activateSub_ = deactivateSub_ = 0;
  stopRoutine(kProximityCheck);
  // Delayed calls outlive a switched-off object: a car taken back to a pool or switched off at
  // the player's death would otherwise set off, or let its officer out, while it is gone. (Its
  // own parking switches it off with nothing left pending.)
  cancelInvoke("OnPoliceActivated");
  cancelInvoke("GetOutFromCar");
  cancelInvoke("ParkCar");
}

// Climbs from the player through his parents, so he counts as inside at any depth below the car.
// Without a player the loop is not entered and the answer is false.
bool MPoliceCar::playerInThisCar() const {
  const Transform* player = playerOf(runtime());
  for (const Transform* t = player; t; t = t->parent())
    if (t == &transform()) return true;
  return false;
}

void MPoliceCar::OnPoliceActivated() {
  // The player driving this car away keeps it: a broadcast does not throw him out.
  if (playerInThisCar()) return;
  // A stop in progress gives way to the new pursuit; its later steps would otherwise park a
  // car that is chasing again.
  cancelInvoke("DisableCarController");
  cancelInvoke("GetOutFromCar");
  cancelInvoke("ParkCar");
  // A broadcast can come before the delayed call from onEnable; dropping that call keeps the
  // pursuit from being set off twice.
  cancelInvoke("OnPoliceActivated");
  isActivated = true;
  state_ = State::Pursuing;
  gameObject().setLayer(core::layers::kPursuingPolice);
  if (auto* body = gameObject().getComponent<Rigidbody>()) body->setKinematic(false);
  VehicleController* car = carController.get();
  if (require(*this, carController, "carController")) {
    // Stays set through the stop as well; DisableCarController clears it together with
    // externalInputs.
    car->externalController = true;
  }
  // This source and the pursuit driver take turns: it goes off here and comes back on when the car
  // stops.
  if (Component* source = driveSource.get()) source->setEnabled(false);
  if (car) {
    car->setEnabled(true);
    car->canControl = true;
    car->startEngine();
  }
  if (require(*this, aiDriver, "aiDriver")) {
    // Looked up anew for each pursuit and set before the driver is enabled, so it does not start
    // on an old target.
    aiDriver->target = playerOf(runtime());
    aiDriver->setEnabled(true);
  }
  if (GameObject* lights = policeObjects.get()) lights->setActive(true);
  // A running check is left alone because a restart would begin its wait again, and frequent
  // broadcasts could keep putting the test off. After a stop there is none running, so it has to
  // be started here.
  if (!isRoutineRunning(kProximityCheck)) startProximityCheck();
}

void MPoliceCar::OnPoliceDeActivated() {
  // Comes before the state test, so a car already stopped or parked still loses a queued
  // activation.
  cancelInvoke("OnPoliceActivated");
  // Without this a second broadcast would queue the officer's exit and the parking again and raise
  // onCarStopped twice for one stop.
  if (state_ == State::Stopped || state_ == State::Parked) return;
  isActivated = false;
  state_ = State::Stopped;
  stopRoutine(kProximityCheck);
  if (CarAIDriver* ai = aiDriver.get()) ai->setEnabled(false);
  if (VehicleController* car = carController.get()) {
    car->stopEngine();
    // Its brakes hold until the controller goes off, so that it halts where it stopped
    // chasing instead of coasting on into the player it stopped for.
    car->externalInputs = {};
    car->externalInputs.brake = 1;
    car->externalInputs.handbrake = 1;
  }
  // Two delayed sequences start from here: this one releases the controller, while GetOutFromCar
  // further down goes on to queue ParkCar.
  invoke("DisableCarController", kControllerOffDelay);
  if (Component* source = driveSource.get()) source->setEnabled(true);
  if (GameObject* lights = policeObjects.get()) lights->setActive(false);
  if (Animator* a = anim.get()) a->setTrigger(unit_texts::PoliceOpen);
  invoke("GetOutFromCar", kGetOutDelay);
  // Raised last, so listeners find the state set and the delayed steps queued. The door opens
  // through this event.
  onCarStopped.raise();
}

void MPoliceCar::DisableCarController() {
  // The player may have taken the car in the meantime; his drive leaves the controller on.
  if (playerInThisCar()) return;
  if (VehicleController* car = carController.get()) {
    car->externalController = false;
    // Clears the full brake and handbrake set by the stop, which would otherwise still be there
    // for the next use of these inputs.
    car->externalInputs = {};
    car->setEnabled(false);
  }
}

void MPoliceCar::GetOutFromCar() {
  if (GameObject* officer = driver.get()) {
    // The officer fights on foot. A driver of the NPC activator's kind is asked instead, as
    // the activator decides what its character does once its car has stopped.
    if (auto* man = officer->getComponent<MPoliceMan>()) {
      // Out on the side that faces the player, so that the car is not in the line of fire.
      Vec3 side = transform().right() * kExitSide;
      // The sign of the dot product tells the player's side. With the car's right along +x, side
      // is (2, 0, 0); a player at (-5, 0, 3) from the car gives -10, so side flips to (-2, 0, 0).
      // With no player the officer gets out on the right.
      if (const Transform* player = playerOf(runtime());
          player && glm::dot(player->position() - transform().position(), side) < 0)
        side = -side;
      const Vec3 at = transform().position() + side;
      // Uses the car's own height, because the right axis of a tilted car has a vertical part that
      // would put the officer above or below it.
      man->PoliceDriver({at.x, transform().position().y, at.z});
      if (auto* wanted = PoliceWantedLevelController::instance(runtime()))
        wanted->AddDriverAgent(officer);
    } else {
      // NpcActivation is looked for by cast among the components, and each one that implements it
      // is asked.
      for (const auto& c : officer->components())
        if (auto* activation = dynamic_cast<core::NpcActivation*>(c.get()))
          activation->ActivateDriverNPC();
    }
  }
  if (auto* obstacle = gameObject().getComponent<NavMeshObstacle>()) obstacle->setEnabled(true);
  // The officer leaves only once: a later stop of this car finds no driver and goes on to parking.
  driver.reset();
  invoke("ParkCar", kParkDelay);
}

void MPoliceCar::ParkCar() {
  state_ = State::Parked;
  // The player driving it off has it on his own layer.
  if (!playerInThisCar()) gameObject().setLayer(core::layers::kUndrivenVehicle);
  // Switching off runs onDisable, which drops the broadcast subscriptions, so a parked car ignores
  // new alarms. The stop cleared isActivated, so enabling the component again queues a fresh
  // activation.
  setEnabled(false);
}

// Stops any earlier check first, so that two never run side by side under the one name.
void MPoliceCar::startProximityCheck() {
  stopRoutine(kProximityCheck);
  startRoutine(ProximityCheck(), kProximityCheck);
}

// Only a player on foot counts; one driving, riding or flying past does not stop the car however
// close he comes. The limit itself is outside the range.
bool MPoliceCar::playerOnFootWithin(float metres) const {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || !gc->player) return false;
  if (gc->isPlayerInCar || gc->isPlayerOnBike || gc->isPlayerFlying) return false;
  return distance(gc->player->position(), transform().position()) < metres;
}

Routine MPoliceCar::ProximityCheck() {
  while (true) {
    // Waits before testing, so the first test comes one period after the start, and a player who
    // comes and goes between two tests is not noticed.
    co_await wait(kProximityPeriod);
    if (!playerOnFootWithin(stoppingDistance)) continue;
    // This call stops the very routine it is made from, so put no further work after it.
    OnPoliceDeActivated();
    co_return;
  }
}

// The event is raised even when the car has no door object. The yaw is a target in the door's
// local space, not an added turn, so opening an open door leaves it at 70 degrees.
void MPoliceCar::OpenDoor() {
  onDoorOpen.raise();
  Transform* door = doorObject.get();
  if (!door) return;
  Tweens::of(runtime())
      .rotateLocal(door->gameObject(), {0, kDoorOpenYaw, 0}, kDoorOpenSeconds)
      .setDelay(kDoorOpenPause);
}

void MPoliceCar::CloseDoor() {
  onDoorClose.raise();
  Transform* door = doorObject.get();
  if (!door) return;
  // Closed means zero local rotation, so a door model has to be built with that as its shut pose.
  Tweens::of(runtime()).rotateLocal(door->gameObject(), {0, 0, 0}, kDoorCloseSeconds);
}

void MPoliceCar::OnThisCarDie() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || !gc->isPlayerInCar) return;
  // Only the player sitting in this car goes with it; one in another car drives on.
  if (!playerInThisCar()) return;
  Transform* player = gc->player.get();
  // Detached before the damage, so that he no longer hangs below the dying car when his death is
  // handled. The pointer is not null here, as playerInThisCar has just found him.
  player->setParent(nullptr);
  if (auto* health = player->gameObject().getComponent<Health>()) health->damage(kCarDeathDamage);
}

void MPoliceCar::PlaySound(const ClipRef& audioClip) {
  if (auto* audio = core::MAudioManager::Instance(runtime()))
    audio->PlayAudioClip(audioClip, transform().position());
}

const Fields<MPoliceCar>& MPoliceCar::fields() {
  using C = MPoliceCar;
  // Built on the first call and shared by all cars. The names passed to invoke above are
  // registered here; change both together when renaming a method.
  static const auto table =
      Fields<C>()
          .field("driveSource", &C::driveSource)
          .field("driver", &C::driver)
          .field("aiDriver", &C::aiDriver)
          .field("carController", &C::carController)
          .field("policeObjects", &C::policeObjects)
          .field("anim", &C::anim)
          .field("doorObject", &C::doorObject)
          .field("stoppingDistance", &C::stoppingDistance,
                 {.unit = "m", .min = 0, .max = 1000, .config = true})
          .field("isActivated", &C::isActivated)
          .computed("state", [](const C& c) { return std::string(stateName(c.state())); })
          .method("OnPoliceActivated", &C::OnPoliceActivated)
          .method("OnPoliceDeActivated", &C::OnPoliceDeActivated)
          .method("OpenDoor", &C::OpenDoor)
          .method("CloseDoor", &C::CloseDoor)
          .method("OnThisCarDie", &C::OnThisCarDie)
          .method("DisableCarController", &C::DisableCarController)
          .method("GetOutFromCar", &C::GetOutFromCar)
          .method("ParkCar", &C::ParkCar);
  return table;
}

// --- the officer --------------------------------------------------------------------------

void MPoliceMan::onEnable() {
  // A seated officer may still hang below the car and would be carried along with it. The rest of
  // this method restores a full magazine and health and turns on what addPoliceManParts switches
  // off for a seated officer.
  transform().setParent(nullptr);
  bulletCount = magazineSize;
  target = playerOf(runtime());
  if (NavMeshAgent* a = agent.get()) a->setEnabled(true);
  for (Collider* c : gameObject().getComponents<Collider>()) c->setEnabled(true);
  if (auto* health = gameObject().getComponent<Health>()) health->ResetMe();
  if (auto* kind = gameObject().getComponent<MapKind>()) kind->setEnabled(true);
  // Forces a new destination on the first update out of range, even if the player stands where the
  // last order sent the officer.
  hasOrder_ = false;
}

void MPoliceMan::PoliceDriver(const Vec3& pos) {
  transform().setParent(nullptr);
  // Enabling runs onEnable, so the agent and colliders are on before PlaceAtExit needs them. Until
  // then exiting_ keeps update from walking or shooting.
  setEnabled(true);
  p = pos;
  if (Animator* a = anim.get()) a->setTrigger(unit_texts::Exit);
  exiting_ = true;
  invoke("PlaceAtExit", kGetOutDelay);
}

void MPoliceMan::PlaceAtExit() {
  exiting_ = false;
  NavMeshAgent* a = agent.get();
  // An enabled agent is moved by warp, so that it and the transform agree on the position. The
  // transform is set directly when there is no agent, it is off, or the warp fails.
  if (!a || !a->enabled() || !a->warp(p)) transform().setPosition(p);
}

void MPoliceMan::update() {
  Transform* t = target.get();
  if (!t || exiting_) return;
  const Vec3 at = t->position();
  const Vec3 here = transform().position();
  if (distance(here, at) > kShootRange) {
    if (Animator* a = anim.get()) {
      a->setBool(unit_texts::Walk, true);
      a->setBool(unit_texts::Shoot, false);
    }
    if (NavMeshAgent* a = agent.get(); a && a->enabled()) {
      a->isStopped = false;
      // Measured from the last ordered point, not from the previous frame, so small steps add up:
      // at 0.3 m a frame the fourth step, 1.2 m away, brings a new order.
      if (!hasOrder_ || distance(ordered_, at) > kReorderDistance) {
        a->setDestination(at);
        ordered_ = at;
        hasOrder_ = true;
      }
    }
    return;
  }
  // In range: it stands its ground and fires.
  if (NavMeshAgent* a = agent.get(); a && a->enabled()) a->isStopped = true;
  const Vec3 look = at - here;
  // Skipped when both stand on the same spot, where there is no direction to face. The height
  // difference is kept, so the officer's forward axis, which aims the shot, points up or down at
  // the player too.
  if (glm::length(look) > 1e-4f) transform().setRotation(lookRotation(look));
  if (!isReloading) shotStep(static_cast<float>(runtime().deltaTime()));
}

void MPoliceMan::shotStep(float dt) {
  tempDelay += dt;
  // Fires at most once a call and drops the excess time. With a shootDelay of 0.2 s and frames of
  // 0.03 s, the shot comes on the seventh frame at 0.21 s and counting restarts from 0.
  if (tempDelay <= shootDelay) return;
  tempDelay = 0;
  if (GameObject* flash = muzzleFlash.get()) flash->setActive(true);
  if (Animator* a = anim.get()) {
    a->setBool(unit_texts::Walk, false);
    a->setBool(unit_texts::Shoot, true);
  }
  if (AudioSource* source = audioSource.get(); source && shootClip) source->playOneShot(shootClip);

  Random& rng = runtime().random();
  // The offsets are added to a forward axis of length 1, so they act as slopes: 0.1 straight to
  // the side turns the shot by about 5.7 degrees.
  const float x = rng.range(-spreadFactor, spreadFactor);
  const float y = rng.range(-spreadFactor, spreadFactor);
  const float z = rng.range(-spreadFactor, spreadFactor);
  direction = transform().forward() + Vec3{x, y, z};

  const Transform* muzzle = shootPoint ? shootPoint.get() : &transform();
  const Vec3 from = muzzle->position();
  const float length = glm::length(direction);
  // A wide spread can cancel the forward axis almost entirely; the length test avoids dividing by
  // nearly zero.
  const Vec3 dir = length > 1e-6f ? direction / length : transform().forward();
  // The officer's own transform is left out of the query, as the ray starts close to his body and
  // could hit him first.
  const std::optional<RaycastHit> hit = runtime().system<PhysicsWorld>().raycastIgnoring(
      transform(), from, dir, kShotReach, kAllLayers, kShotTriggers);
  recordShot(from, hit ? hit->point : from + dir * kShotReach,
             static_cast<float>(runtime().time()));
  ++shotsFired;
  // Holds whatever stopped the shot, a wall included, and null after a miss.
  lastHit = hit ? &hit->transform().gameObject() : nullptr;
  if (hit && hit->transform().gameObject().compareTag(core::tags::Player)) {
    // A death the damage causes may destroy what was hit; nothing goes before the shot is done.
    CallbackScope deferDestruction;
    // Health may sit on a parent of the object that was hit. A hit is counted only when one is
    // found.
    if (auto* health = hit->transform().gameObject().getComponentInParent<Health>()) {
      health->damage(damage, hit->point, {}, &gameObject());
      ++hits;
    }
  }

  // With a magazine of 3 the count goes 2, 1, 0 and the third shot starts the reload.
  if (--bulletCount > 0) return;
  if (GameObject* flash = muzzleFlash.get()) flash->setActive(false);
  if (AudioSource* source = audioSource.get(); source && reloadClip)
    source->playOneShot(reloadClip);
  startRoutine(reload(), kReload);
}

// The magazine is filled only after the wait. Meanwhile update still walks and turns the officer
// but skips shotStep, so the shot delay does not advance either.
Routine MPoliceMan::reload() {
  isReloading = true;
  co_await wait(reloadTime);
  isReloading = false;
  bulletCount = magazineSize;
}

const Fields<MPoliceMan>& MPoliceMan::fields() {
  using C = MPoliceMan;
  // Gives a clip by its name, or null without one. The table is static and outlives this local, so
  // the lambdas below capture it by value.
  const auto clip = [](const ClipRef& c) {
    return c ? nlohmann::json(c->name) : nlohmann::json(nullptr);
  };
  static const auto table =
      Fields<C>()
          .field("agent", &C::agent)
          .field("anim", &C::anim)
          .field("shootDelay", &C::shootDelay, {.unit = "s", .min = 0, .max = 60, .config = true})
          .field("shootPoint", &C::shootPoint)
          .computed("shootClip", [clip](const C& c) { return clip(c.shootClip); })
          .computed("reloadClip", [clip](const C& c) { return clip(c.reloadClip); })
          .field("audioSource", &C::audioSource)
          .field("spreadFactor", &C::spreadFactor, {.min = 0, .max = 1000, .config = true})
          .field("magazineSize", &C::magazineSize, {.min = 1, .max = 10000, .config = true})
          .field("damage", &C::damage, {.min = 0, .max = 100000, .config = true})
          .field("reloadTime", &C::reloadTime, {.unit = "s", .min = 0, .max = 60, .config = true})
          .field("muzzleFlash", &C::muzzleFlash)
          .field("target", &C::target)
          .field("tempDelay", &C::tempDelay, {.unit = "s"})
          .field("bulletCount", &C::bulletCount)
          .field("isReloading", &C::isReloading)
          .field("p", &C::p, {.unit = "m"})
          .field("direction", &C::direction)
          .field("shotsFired", &C::shotsFired)
          .field("hits", &C::hits)
          .field("shotTime", static_cast<float C::*>(&C::shotTime), {.unit = "s"})
          .field("lastHit", &C::lastHit)
          .computed("exiting", [](const C& c) { return c.exiting(); })
          .method("PoliceDriver", &C::PoliceDriver)
          .method("PlaceAtExit", &C::PlaceAtExit);
  return table;
}

// --- template values ----------------------------------------------------------------------

const Fields<PoliceCarSettings>& PoliceCarSettings::fields() {
  using C = PoliceCarSettings;
  static const auto table =
      Fields<C>()
          .field("stoppingDistance", &C::stoppingDistance,
                 {.unit = "m", .min = 0, .max = 1000, .config = true})
          .field("maxSpeed", &C::maxSpeed, {.unit = "km/h", .min = 0, .max = 500, .config = true})
          .field("stopDistance", &C::stopDistance,
                 {.unit = "m", .min = 0, .max = 1000, .config = true});
  return table;
}

// The two similar names go to different places: stoppingDistance is how near a player on foot
// stops the car, while stopDistance goes to the AI driver. A car without a driver takes only the
// first.
void PoliceCarSettings::applyTo(MPoliceCar& car) const {
  car.stoppingDistance = stoppingDistance;
  if (CarAIDriver* ai = car.aiDriver.get()) {
    ai->maxSpeed = maxSpeed;
    ai->stopDistance = stopDistance;
  }
}

const Fields<PoliceManSettings>& PoliceManSettings::fields() {
  using C = PoliceManSettings;
  // The shortest shootDelay accepted here is 0.01 s, while the officer's own field also takes 0.
  static const auto table =
      Fields<C>()
          .field("shootDelay", &C::shootDelay,
                 {.unit = "s", .min = 0.01, .max = 60, .config = true})
          .field("spreadFactor", &C::spreadFactor, {.min = 0, .max = 1000, .config = true})
          .field("magazineSize", &C::magazineSize, {.min = 1, .max = 10000, .config = true})
          .field("damage", &C::damage, {.min = 0, .max = 100000, .config = true})
          .field("reloadTime", &C::reloadTime, {.unit = "s", .min = 0, .max = 60, .config = true});
  return table;
}

void PoliceManSettings::applyTo(MPoliceMan& man) const {
  man.shootDelay = shootDelay;
  man.spreadFactor = spreadFactor;
  // bulletCount is not touched, so a new size takes effect at the next reload or when the officer
  // is next enabled.
  man.magazineSize = magazineSize;
  man.damage = damage;
  man.reloadTime = reloadTime;
}

const Fields<PoliceUnitSettings>& PoliceUnitSettings::fields() {
  using C = PoliceUnitSettings;
  static const auto table = Fields<C>()
                                .field("car", &C::car, {.config = true})
                                .field("officer", &C::officer, {.config = true});
  return table;
}

// Reads into a separate object, so a failed read leaves `out` unchanged. Without a section the
// call succeeds and `out` receives the default values, replacing what it held.
bool readPoliceUnits(const ConfigSection& top, PoliceUnitSettings& out, std::string& error) {
  constexpr const char* kSection = "police";
  const nlohmann::json* section = nullptr;
  if (!top.object(kSection, section, error)) return false;
  PoliceUnitSettings read;
  if (section && !PoliceUnitSettings::fields().read(read, top.child(kSection, *section), error))
    return false;
  out = read;
  return true;
}

// --- template parts -----------------------------------------------------------------------

MPoliceCar& addPoliceCarParts(GameObject& root, Component* driveSource, GameObject* driver) {
  // The AI driver stays off until a pursuit enables it, as do the lights below.
  auto& ai = root.addComponent<CarAIDriver>();
  ai.setEnabled(false);
  GameObject& lights = core::child(root, "PoliceLights", false);
  lights.transform().setLocalPosition({0, 1.6f, 0});
  GameObject& door = core::child(root, "Door");
  door.transform().setLocalPosition({-0.9f, 0.8f, 0.6f});
  auto& car = root.addComponent<MPoliceCar>();
  car.driveSource = driveSource;
  car.driver = driver;
  car.aiDriver = &ai;
  // The controller and the animator are looked up, not added, so they must be on the root before
  // this call for the car to use them.
  car.carController = root.getComponent<VehicleController>();
  car.policeObjects = &lights;
  car.anim = root.getComponent<Animator>();
  car.doorObject = &door.transform();
  // The doors open as the car stops.
  Handle<MPoliceCar> ref(&car);
  car.onCarStopped.subscribe([ref] {
    if (auto* c = ref.get()) c->OpenDoor();
  });
  return car;
}

MPoliceMan& addPoliceManParts(GameObject& root, bool seated) {
  auto& agent = root.addComponent<NavMeshAgent>();
  root.addComponent<Animator>();
  GameObject& muzzle = core::child(root, "ShootPoint");
  muzzle.transform().setLocalPosition({0.2f, 1.5f, 0.6f});
  GameObject& flash = core::child(muzzle, "MuzzleFlash", false);
  auto& man = root.addComponent<MPoliceMan>();
  man.agent = &agent;
  man.anim = root.getComponent<Animator>();
  man.shootPoint = &muzzle.transform();
  man.muzzleFlash = &flash;
  // A seated officer neither acts nor collides inside the car until PoliceDriver enables him. Only
  // colliders already on the root are switched off here, so add them before this call.
  if (seated) {
    man.setEnabled(false);
    agent.setEnabled(false);
    for (Collider* c : root.getComponents<Collider>()) c->setEnabled(false);
    if (auto* kind = root.getComponent<MapKind>()) kind->setEnabled(false);
  }
  return man;
}

}  // namespace citywide::police
