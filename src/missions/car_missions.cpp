/*
 * Runs the two car dealers' missions from placement to pass, plus the panel that lifts a car onto
 * the stunt course. A dealer holds the chosen mission by handle; the mission instantiates its
 * templates at scene places and gives parking and capture points a link back to itself. A trigger
 * on such a point checks the player's state in MGameController, reports completion there, then
 * calls Passed on the linked mission. Stunt progress lives in MGameManager rather than in the
 * mission, so a mission must write its target and zero the count before its points are driven
 * through. Points also subscribe to the ending events and remove themselves when one fires.
 */
#include "missions/car_missions.hpp"

#include <fmt/format.h>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/names.hpp"
#include "missions/mission_enemy.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/media/tween.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::missions {

using namespace platform;
using core::MGameController;

namespace {

// Places copies of `templates[i]` at `at[i]`; lists of unequal length place the shorter count
// and say so once per placing.
template <class Each>
void placeAll(Component& owner, const char* what, const std::vector<std::string>& templates,
              const std::vector<Handle<Transform>>& at, Each each) {
  // The shorter list sets the number placed: 3 templates with 2 places give n = 2, and the third
  // template is left out with a warning.
  const size_t n = std::min(templates.size(), at.size());
  if (n != templates.size() || n != at.size())
    log::warning("{}: {}: {} templates but {} places; placing {}", owner.gameObject().path(), what,
                 templates.size(), at.size(), n);
  for (size_t i = 0; i < n; ++i) {
    Transform* t = at[i].get();
    // An empty place or a failed instantiate skips that entry alone. The callback still gets the
    // original i, so names and parallel lists such as guardsPath stay matched: with place 1 empty,
    // the copies are numbered 0 and 2.
    if (!t) continue;
    GameObject* copy = owner.runtime().instantiate(templates[i], t->position(), t->rotation());
    if (copy) each(i, *copy);
  }
}

// The test for capture points: car, bike or flight counts, walking does not. The parking point is
// stricter and accepts a car only.
bool playerMoving(const MGameController& gc) {
  return gc.isPlayerInCar || gc.isPlayerOnBike || gc.isPlayerFlying;
}

}  // namespace

// --- the car-stealing dealer ----------------------------------------------------------------

void MCarStollenDealer::awake() {
  runtime().setInstance<MCarStollenDealer>(*this);
  // The link lets code that knows just the core interface reach this dealer, without depending on
  // the missions folder.
  core::Link<core::CarStealingDealer>::set(*this);
}

void MCarStollenDealer::onDestroy() {
  // Pairs with the link set in awake, so a lookup through core no longer finds a dealer that is
  // being destroyed.
  core::Link<core::CarStealingDealer>::clear(*this);
}

const char* MCarStollenDealer::progressKey() const {
  return core::keys::MCarStollenDealerMission;
}

MissionRunner* MCarStollenDealer::current() const {
  return currentMission.get();
}

void MCarStollenDealer::choose(GameObject& mission) {
  // If the object carries no CSMission the handle ends up empty; current() then returns null and
  // UpdateMissionProgress reports the missing mission instead of placing anything.
  currentMission = mission.getComponent<CSMission>();
}

void MCarStollenDealer::UpdateMissionProgress() {
  if (CSMission* m = currentMission.get())
    m->SpawnParkPoint();
  else
    reportMissing(*this, "currentMission");
}

const Fields<MCarStollenDealer>& MCarStollenDealer::fields() {
  using C = MCarStollenDealer;
  // Built once, on the first call, and shared by all instances; the same holds for the other
  // fields() tables here. The names are strings, so renaming a member does not rename what is
  // looked up through the table.
  static const auto table = dealerFields<C>()
                                .field("currentMission", &C::currentMission)
                                .method("UpdateMissionProgress", &C::UpdateMissionProgress);
  return table;
}

// --- the car-stunt dealer -------------------------------------------------------------------

void MCarStuntsDealer::awake() {
  runtime().setInstance<MCarStuntsDealer>(*this);
}

const char* MCarStuntsDealer::progressKey() const {
  return core::keys::MCarStuntsDealerMission;
}

MissionRunner* MCarStuntsDealer::current() const {
  return currentMission.get();
}

void MCarStuntsDealer::choose(GameObject& mission) {
  // Looks for a CStuntMission only; an object without one leaves current() returning null.
  currentMission = mission.getComponent<CStuntMission>();
}

const Fields<MCarStuntsDealer>& MCarStuntsDealer::fields() {
  using C = MCarStuntsDealer;
  static const auto table = dealerFields<C>()
                                .field("currentMission", &C::currentMission)
                                .method("UpdateMissionProgress", &C::UpdateMissionProgress);
  return table;
}

// --- steal the car --------------------------------------------------------------------------

std::string CSMission::startLine() const {
  // Seconds are padded to two digits, so 1 minute 5 seconds reads 1:05, and the plural s is
  // dropped for exactly one car.
  return fmt::format("mission {} started: steal {} car{} and park at the point, {}:{:02}",
                     gameObject().name(), cars.size(), cars.size() == 1 ? "" : "s", minutes,
                     seconds);
}

void CSMission::place() {
  // SpawnParkPoint refuses to act while this handle is set, so it is cleared before the cars go
  // down. Without the reset, a mission entered again could be left with no new parking point.
  parking_.reset();
  SpawnEnemies();
}

void CSMission::SpawnEnemies() {
  MGameController* gc = MGameController::Instance(runtime());
  placeAll(*this, "cars", cars, spawnPoint, [&](size_t i, GameObject& car) {
    // The index keeps copies of one template apart: two entries of StolenCar become StolenCar0 and
    // StolenCar1.
    car.setName(fmt::format("{}{}", cars[i], i));
    if (gc) gc->InitScreenIndicator(car.transform());
  });
  // Cars are placed either way; the guard lists are not even compared for length when the mission
  // has no guards.
  if (!doHaveGuards) return;
  placeAll(*this, "guards", guards, spawnPoints, [&](size_t i, GameObject& guard) {
    guard.setName(fmt::format("Guard{}", i));
    // Paths are optional per guard: a shorter guardsPath or an empty entry leaves that guard
    // placed but without a path from here.
    if (i < guardsPath.size() && guardsPath[i])
      if (auto* e = guard.getComponent<MEnemyAI>()) e->SetMe(*guardsPath[i]);
  });
}

void CSMission::SpawnParkPoint() {
  // Repeated calls are harmless: once a point stands, or while the mission object is inactive,
  // nothing below runs and the indicators stay as they are.
  if (parking_ || !gameObject().activeInHierarchy()) return;
  MGameController* gc = MGameController::Instance(runtime());
  // The old indicators go first; clearing them after the new point has its own would take that one
  // away too.
  if (gc) gc->DestroyIndicators();
  const size_t k = static_cast<size_t>(carParkedCount);
  // carParkedCount is 0, so entry 0 of both lists is used and each needs at least one element. On
  // failure parking_ stays empty, which lets the next call try again and log again.
  if (k >= parkingTemplate.size() || k >= parkingSpawnPoint.size() || !parkingSpawnPoint[k]) {
    log::error("{}: CSMission has no parking point to place (configuration fault)",
               gameObject().path());
    return;
  }
  Transform& at = *parkingSpawnPoint[k];
  GameObject* point = runtime().instantiate(parkingTemplate[k], at.position(), at.rotation());
  if (!point) return;
  point->setName("ParkingPoint");
  // This link is how the parking trigger finds the mission to pass.
  if (auto* p = point->getComponent<MParkingPoint>()) p->mission = this;
  parking_ = point;
  if (gc) gc->InitScreenIndicator(point->transform());
  log::info("mission {}: car stolen, park it at ({:.0f}, {:.0f})", gameObject().name(),
            at.position().x, at.position().z);
}

Transform* CSMission::cameraTarget() const {
  // The first place stands for the whole mission; the result is null when the list is empty or
  // that place no longer exists.
  return spawnPoint.empty() ? nullptr : spawnPoint[0].get();
}

const Fields<CSMission>& CSMission::fields() {
  using C = CSMission;
  static const auto table =
      runnerFields<C>()
          .field("cars", &C::cars)
          .field("parkingTemplate", &C::parkingTemplate)
          .field("doHaveGuards", &C::doHaveGuards)
          .field("guards", &C::guards)
          .computed("parked", [](const C& c) { return c.parkingPoint() != nullptr; })
          .method("SpawnEnemies", &C::SpawnEnemies)
          .method("SpawnParkPoint", &C::SpawnParkPoint);
  return table;
}

// --- the capture points ---------------------------------------------------------------------

std::string CStuntMission::startLine() const {
  return fmt::format("mission {} started: capture {} of {} points, {}:{:02}", gameObject().name(),
                     totalPointsToCapture, capturePointSpawnPoint.size(), minutes, seconds);
}

void CStuntMission::setUp() {
  core::MGameManager& m = core::MGameManager::Instance(runtime());
  // StuntPoint compares the count with this copy, not with the mission's own field, so changing
  // the field after setUp has no effect on the running mission.
  m.totalPointsToCapture = totalPointsToCapture;
  // Each mission counts its own captures: a count left by a passed mission would pass the next
  // one early.
  m.stuntCapturePointCount = 0;
}

void CStuntMission::SpawnCapturePoints() {
  placeAll(*this, "capture points", capturePointTemplate, capturePointSpawnPoint,
           [&](size_t i, GameObject& point) {
             point.setName(fmt::format("CapturePoint{}", i));
             // Each point carries the link because whichever capture reaches the target has to
             // pass the mission; which one that is depends on the player's route.
             if (auto* p = point.getComponent<StuntPoint>()) p->mission = this;
           });
}

Transform* CStuntMission::cameraTarget() const {
  return capturePointSpawnPoint.empty() ? nullptr : capturePointSpawnPoint[0].get();
}

const Fields<CStuntMission>& CStuntMission::fields() {
  using C = CStuntMission;
  static const auto table = runnerFields<C>()
                                .field("capturePointTemplate", &C::capturePointTemplate)
                                .field("totalPointsToCapture", &C::totalPointsToCapture)
                                .method("SpawnCapturePoints", &C::SpawnCapturePoints);
  return table;
}

// --- what the car missions place ------------------------------------------------------------

void MissionObject::onEnable() {
  Runtime& rt = runtime();
  // The callbacks hold a handle, not a raw this, so one that fires after the object has gone finds
  // null and does nothing.
  Handle<MissionObject> self(this);
  auto gone = [self] {
    if (auto* o = self.get()) o->DestroyMe();
  };
  failed_ = MDeadDialog::OnMissionFailed(rt).subscribe(gone);
  outOfTime_ = MOutOfTimeDialog::OnMissionFailed(rt).subscribe(gone);
  restart_ = MPauseDialog::OnMissionRestart(rt).subscribe(gone);
  passed_ = MMissionPassed::MissionPassedEvent(rt).subscribe(gone);
}

void MissionObject::onDisable() {
  Runtime& rt = runtime();
  // Each subscription is returned to the event it came from. onEnable subscribes anew, so skipping
  // one here would leave two callbacks after a disable and enable.
  MDeadDialog::OnMissionFailed(rt).unsubscribe(failed_);
  MOutOfTimeDialog::OnMissionFailed(rt).unsubscribe(outOfTime_);
  MPauseDialog::OnMissionRestart(rt).unsubscribe(restart_);
  MMissionPassed::MissionPassedEvent(rt).unsubscribe(passed_);
}

void MissionObject::DestroyMe() {
  runtime().destroy(gameObject());
}

void MParkingPoint::onTriggerEntered(Collider& other) {
  MGameController* gc = MGameController::Instance(runtime());
  // All four conditions must hold. The mission name keeps a parking point from completing another
  // dealer's mission, and isPlayer keeps other colliders from triggering it while the player sits
  // in a car.
  if (!gc || !gc->isPlayerInCar || gc->currentActiveMisson != MCarStollenDealer::kMissionName ||
      !isPlayer(other))
    return;
  gc->MissionComplete();
  log::info("mission: car parked");
  // The controller has already been told of completion, so an empty link skips only the runner's
  // own passing.
  if (MissionRunner* m = mission.get()) m->Passed();
  DestroyMe();
}

const Fields<MParkingPoint>& MParkingPoint::fields() {
  static const auto table = Fields<MParkingPoint>().method("DestroyMe", &MParkingPoint::DestroyMe);
  return table;
}

void StuntPoint::onTriggerEntered(Collider& other) {
  MGameController* gc = MGameController::Instance(runtime());
  // Rejected entries return before the count changes and leave the point standing, so a player who
  // walks through can come back in a vehicle.
  if (!gc || !isPlayer(other) || !playerMoving(*gc)) return;
  if (auto* audio = core::MAudioManager::Instance(runtime())) audio->PlayObjectCollectedAudio();
  core::MGameManager& m = core::MGameManager::Instance(runtime());
  m.stuntCapturePointCount += 1;
  log::info("mission: capture point {} of {}", m.stuntCapturePointCount, m.totalPointsToCapture);
  // With a target of 3, captures 1 and 2 only raise the count and the third passes the mission,
  // even if more points were laid out.
  if (m.stuntCapturePointCount >= m.totalPointsToCapture) {
    gc->MissionComplete();
    if (MissionRunner* r = mission.get()) r->Passed();
  }
  // Runs for every accepted capture, passing or not, so a later drive through the same spot adds
  // nothing.
  DestroyMe();
}

const Fields<StuntPoint>& StuntPoint::fields() {
  static const auto table = Fields<StuntPoint>().method("DestroyMe", &StuntPoint::DestroyMe);
  return table;
}

// --- the generic objective ------------------------------------------------------------------

void MMissionCompleteEvent::onEnable() {
  Runtime& rt = runtime();
  // The indicator is requested on each enable, so an objective switched off and on again asks for
  // a new one.
  if (MGameController* gc = MGameController::Instance(rt)) gc->InitScreenIndicator(transform());
  Handle<MMissionCompleteEvent> self(this);
  auto gone = [self] {
    if (auto* o = self.get()) o->DestroyMe();
  };
  failed_ = MDeadDialog::OnMissionFailed(rt).subscribe(gone);
  restart_ = MPauseDialog::OnMissionRestart(rt).subscribe(gone);
}

void MMissionCompleteEvent::onDisable() {
  MDeadDialog::OnMissionFailed(runtime()).unsubscribe(failed_);
  MPauseDialog::OnMissionRestart(runtime()).unsubscribe(restart_);
}

// Does not remove the object; the scene calls DestroyMe separately through the table, or a failure
// or restart does. A missing controller is reported, yet a linked mission is still passed.
void MMissionCompleteEvent::MissionDone() {
  if (MGameController* gc = MGameController::Instance(runtime()))
    gc->MissionComplete();
  else
    reportMissing(*this, "MGameController instance");
  if (MissionRunner* r = mission.get()) r->Passed();
}

void MMissionCompleteEvent::DestroyMe() {
  runtime().destroy(gameObject());
}

const Fields<MMissionCompleteEvent>& MMissionCompleteEvent::fields() {
  using C = MMissionCompleteEvent;
  static const auto table =
      Fields<C>().method("MissionDone", &C::MissionDone).method("DestroyMe", &C::DestroyMe);
  return table;
}

// --- the stunt offer ------------------------------------------------------------------------

void AskForStuntDialouge::onEnable() {
  // Zero freezes scaled game time behind the panel; onDisable puts it back to 1 whichever way the
  // panel closes. It restores the fixed value 1, not the scale that was in force before.
  runtime().setTimeScale(0);
}

void AskForStuntDialouge::onDisable() {
  runtime().setTimeScale(1);
}

GameObject* AskForStuntDialouge::selectedCar() {
  core::StuntLift* lift = core::Link<core::StuntLift>::get(runtime());
  GameObject* car = lift ? lift->SelectedCar() : nullptr;
  // The flag limits the warning to one per panel instance, however often the offer is answered
  // without a car.
  if (!car && !missingLogged_) {
    missingLogged_ = true;
    log::warning("{}: AskForStuntDialouge: no stunt course with a selected car; the offer closes",
                 gameObject().path());
  }
  return car;
}

// Starts a timed sequence, counted from the answer: the fade shows at 1.1 s, the car is made
// kinematic at 3 s when the climb ends, and at 1.1 + 3 = 4.1 s it is put at the course's start.
void AskForStuntDialouge::Yes() {
  GameObject* car = selectedCar();
  if (!car) {
    // Nothing to lift: the offer closes as if declined, and comes back on the next entry.
    No();
    return;
  }
  // The delayed steps use this stored car, so a selection changed during the climb does not
  // redirect them to another one.
  car_ = car;
  if (GameObject* levels = StuntLevels.get()) levels->setActive(true);
  // Hiding the panel runs onDisable, which sets time going again before the climb and the delayed
  // calls are started.
  gameObject().setActive(false);
  if (GameObject* trigger = AskTrigger.get()) trigger->setActive(false);
  if (GameObject* top = LiftEnd.get())
    Tweens::of(runtime()).move(*car, top->transform().position(), static_cast<float>(kLiftSeconds));
  if (auto* lift = core::Link<core::StuntLift>::get(runtime())) lift->playLiftSound();
  // Delayed calls go on while the panel is hidden.
  invoke("AfterYes3", kLiftSeconds);
  invoke("AfterYes", kFadeAfter);
}

void AskForStuntDialouge::AfterYes3() {
  // Holds the car at the top: a kinematic body ignores gravity and forces, so it does not fall in
  // the 1.1 s before AfterYes2 moves it.
  if (GameObject* car = car_.get())
    if (auto* body = car->getComponent<Rigidbody>()) body->setKinematic(true);
}

void AskForStuntDialouge::AfterYes() {
  if (GameObject* fade = FadePanel.get()) fade->setActive(true);
  // Chained from here rather than from Yes, so kPlaceAfter counts from the fade; changing
  // kFadeAfter shifts the placing by the same amount.
  invoke("AfterYes2", kPlaceAfter);
}

void AskForStuntDialouge::AfterYes2() {
  GameObject* car = car_.get();
  if (!car) return;
  // Ends the hold from AfterYes3, giving the car back to physics before it is handed to the stunt
  // course by armCar.
  if (auto* body = car->getComponent<Rigidbody>()) body->setKinematic(false);
  if (GameObject* at = SpawnPoint.get())
    car->transform().setPositionAndRotation(at->transform().position(), at->transform().rotation());
  if (GameObject* fade = FadePanel.get()) fade->setActive(false);
  if (auto* lift = core::Link<core::StuntLift>::get(runtime())) lift->armCar(*car);
}

void AskForStuntDialouge::No() {
  gameObject().setActive(false);
  // The trigger stays off for 3 s, so a player still standing in it is not offered the course
  // again at once.
  if (GameObject* trigger = AskTrigger.get()) trigger->setActive(false);
  invoke("AfterNo", kOfferAgainAfter);
}

void AskForStuntDialouge::AfterNo() {
  if (GameObject* trigger = AskTrigger.get()) trigger->setActive(true);
}

const Fields<AskForStuntDialouge>& AskForStuntDialouge::fields() {
  using C = AskForStuntDialouge;
  static const auto table = Fields<C>()
                                .field("AskTrigger", &C::AskTrigger)
                                .field("FadePanel", &C::FadePanel)
                                .field("SpawnPoint", &C::SpawnPoint)
                                .field("StuntLevels", &C::StuntLevels)
                                .field("Lift", &C::Lift)
                                .field("LiftEnd", &C::LiftEnd)
                                .method("Yes", &C::Yes)
                                .method("No", &C::No)
                                .method("AfterYes", &C::AfterYes)
                                .method("AfterYes2", &C::AfterYes2)
                                .method("AfterYes3", &C::AfterYes3)
                                .method("AfterNo", &C::AfterNo);
  return table;
}

// --- templates ------------------------------------------------------------------------------

void registerCarMissionTemplates(Runtime& rt) {
  // Shared base of both points: a trigger sphere, which reports entries without blocking the car,
  // and a map marker. The builders below capture it by value because they can run after this
  // function has returned.
  auto point = [](GameObject& root, float radius) {
    auto& sphere = root.addComponent<SphereCollider>();
    sphere.setRadius(radius);
    sphere.setTrigger(true);
    root.addComponent<MapKind>(core::kinds::marker);
  };
  rt.registerTemplate(kParkingPointTemplate, [point](GameObject& root) {
    point(root, kParkingPointRadius);
    // Added by the template itself, so SpawnParkPoint finds the component on the copy and can set
    // its mission link.
    root.addComponent<MParkingPoint>();
  });
  rt.registerTemplate(kCapturePointTemplate, [point](GameObject& root) {
    point(root, kCapturePointRadius);
    root.addComponent<StuntPoint>();
  });
}

}  // namespace citywide::missions
