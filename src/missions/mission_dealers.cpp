/*
 * Carries a mission from the player's step into a dealer's trigger to its end, using named
 * routines for the waits and scene-wide events for the endings. The trigger picks the runner that
 * matches the stored progress and starts a wait; after it the camera is aimed and the mission
 * object activated, and the runner's onEnable takes over. Dealers and runners meet through the two
 * MDealers events, the shared MGameController and that progress number. A failure or restart event
 * both switches the running mission off and brings back the dealers that still have work.
 * Subscriptions are made in onEnable and must be dropped in the matching onDisable.
 */
#include "missions/mission_dealers.hpp"

#include <fmt/format.h>

#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/mission_timer.hpp"
#include "core/names.hpp"
#include "core/objective_camera.hpp"
#include "missions/mission_enemy.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/media/tween.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::missions {

using namespace platform;
using core::MGameController;

namespace {

constexpr const char* kStartRoutine = "DeActivatePlayer";
// SkipIntro stops the pending statement by this name, so starting and stopping must use the same
// string.
constexpr const char* kStatementRoutine = "UpdateMissionStatment";
constexpr const char* kSkipRoutine = "ActivateSkipButton";

// Returns null after reporting the absence, so callers must test the result. Code that calls
// MGameController::Instance directly passes over a missing controller without a report.
MGameController* controller(const Component& owner) {
  MGameController* gc = MGameController::Instance(owner.runtime());
  if (!gc) reportMissing(owner, "MGameController instance");
  return gc;
}

}  // namespace

// --- minimap marker -------------------------------------------------------------------------

void MinimapMarker::show() {
  isActive = true;
  if (auto* k = gameObject().getComponent<MapKind>()) k->setEnabled(true);
}

void MinimapMarker::hide() {
  isActive = false;
  if (auto* k = gameObject().getComponent<MapKind>()) k->setEnabled(false);
}

const Fields<MinimapMarker>& MinimapMarker::fields() {
  static const auto table = Fields<MinimapMarker>().field("isActive", &MinimapMarker::isActive);
  return table;
}

// --- the registry ---------------------------------------------------------------------------

void MDealers::awake() {
  // The registry must be registered before a runner's introduction ends, because endIntro looks it
  // up here to hide the dealers.
  runtime().setInstance<MDealers>(*this);
  if (!dealers.empty() && dealers[0])
    runtime().settings().setInt(dealers[0]->name(), core::keys::kMarker);
}

void MDealers::onEnable() {
  // The callback holds a handle instead of the bare pointer, so an event raised after this
  // component is gone finds null and does nothing.
  Handle<MDealers> self(this);
  auto show = [self] {
    if (auto* d = self.get()) d->ActivateDealers();
  };
  failed_ = MDeadDialog::OnMissionFailed(runtime()).subscribe(show);
  // A mission that ran out of time is over as well: without this no dealer would come back
  // until the player died or paused.
  outOfTime_ = MOutOfTimeDialog::OnMissionFailed(runtime()).subscribe(show);
  restart_ = MPauseDialog::OnMissionRestart(runtime()).subscribe(show);
}

void MDealers::onDisable() {
  MDeadDialog::OnMissionFailed(runtime()).unsubscribe(failed_);
  MOutOfTimeDialog::OnMissionFailed(runtime()).unsubscribe(outOfTime_);
  MPauseDialog::OnMissionRestart(runtime()).unsubscribe(restart_);
}

void MDealers::ActivateDealers() {
  onDelearsActivate(runtime()).raise();
}

void MDealers::DeActivateDealers() {
  onDelearsDeActivate(runtime()).raise();
}

const Fields<MDealers>& MDealers::fields() {
  static const auto table = Fields<MDealers>()
                                .field("dealers", &MDealers::dealers)
                                .method("ActivateDealers", &MDealers::ActivateDealers)
                                .method("DeActivateDealers", &MDealers::DeActivateDealers);
  return table;
}

bool isPlayer(const Collider& other) {
  if (other.gameObject().tag() == core::tags::Player) return true;
  const Rigidbody* body = other.attachedRigidbody();
  return body && body->gameObject().tag() == core::tags::Player;
}

// --- what the dealers share -----------------------------------------------------------------

int MissionDealer::progress() const {
  // The stored number is the index of the mission to offer next. With three missions, 0 to 2 offer
  // one, and 3 makes hasMission() false, which keeps the dealer hidden.
  return runtime().settings().getInt(progressKey());
}

// Switches only the marker, trigger and figure, and skips those that are not set. The dealer's own
// object stays active, so it keeps its subscriptions and can be shown again by an event.
void MissionDealer::setShown(bool shown) {
  if (MinimapMarker* m = marker.get()) shown ? m->show() : m->hide();
  if (BoxCollider* b = boxCollider.get()) b->setEnabled(shown);
  if (GameObject* v = visual.get()) v->setActive(shown);
}

void MissionDealer::onEnable() {
  marker = gameObject().getComponent<MinimapMarker>();
  Handle<MissionDealer> self(this);
  show_ = MDealers::onDelearsActivate(runtime()).subscribe([self] {
    if (auto* d = self.get()) d->OnDealersActiveDone();
  });
  hide_ = MDealers::onDelearsDeActivate(runtime()).subscribe([self] {
    if (auto* d = self.get()) d->OnDealersDeActiveDone();
  });
  // Hides a dealer whose list is used up or empty. One with missions left keeps whatever state its
  // parts already have.
  if (!hasMission()) setShown(false);
}

void MissionDealer::onDisable() {
  MDealers::onDelearsActivate(runtime()).unsubscribe(show_);
  MDealers::onDelearsDeActivate(runtime()).unsubscribe(hide_);
}

void MissionDealer::onTriggerEntered(Collider& other) {
  // Unlike isPlayer, this looks at the collider's own object alone: a collider whose attached body
  // carries the tag does not start a mission.
  if (other.gameObject().tag() != core::tags::Player) return;
  MGameController* gc = controller(*this);
  if (!gc) return;
  const int p = progress();
  // Progress outside the list (a key written by something else): nothing to start.
  if (p < 0 || p >= static_cast<int>(missions.size()) || !missions[p]) return;
  gc->currentActiveMisson = missionName();
  // Must come before the wait ends, because DeActivatePlayer reads the runner back through
  // current() to aim the camera.
  choose(*missions[p]);
  gc->MissionBlendAnimation();
  log::info("dealer {}: mission {} offered", missionName(), p);
  startRoutine(StartAfter(kStartSeconds), kStartRoutine);
}

Routine MissionDealer::StartAfter(double gameSeconds) {
  co_await wait(gameSeconds);
  DeActivatePlayer();
}

// Runs when the wait is over: controls off, camera aimed and started, mission activated last. A
// missing camera is reported but does not stop the mission from starting.
void MissionDealer::DeActivatePlayer() {
  MGameController* gc = controller(*this);
  if (!gc) return;
  gc->DisableOrEnablePlayer(false);
  MissionRunner* mission = current();
  if (require(*this, gc->objectCamera, "MGameController.objectCamera")) {
    // The camera starts at the path's first point, looking at the mission's first place.
    if (auto* cam = gc->objectCamera->getComponent<core::MObjectiveCamera>(); cam && mission)
      cam->SetTarget(mission->cameraTarget(), mission->cameraStart());
    auto* mover = gc->objectCamera->getComponent<PathMover>();
    // The mover gets its points before the camera is activated and played, so the flight runs
    // along this mission's path and not the previous one's. Without a path the camera is still
    // shown, standing where SetTarget put it.
    if (mover && mission && !mission->cameraPath.empty()) {
      mover->points = mission->cameraPath;
      gc->objectCamera->setActive(true);
      mover->play();
    } else {
      gc->objectCamera->setActive(true);
    }
  }
  // The mission is looked up again by stored progress, not through current(). Both name the same
  // mission only while the progress stays unchanged during the wait.
  ActivateMission();
}

void MissionDealer::ActivateMission() {
  const int p = progress();
  if (p >= 0 && p < static_cast<int>(missions.size()) && missions[p]) missions[p]->setActive(true);
}

// Progress is read anew here, since it may have moved on while the dealer was hidden.
void MissionDealer::OnDealersActiveDone() {
  if (hasMission()) setShown(true);
}

void MissionDealer::OnDealersDeActiveDone() {
  setShown(false);
  // The camera is shared, so hiding the dealers at the end of an introduction also ends the
  // fly-over.
  if (MGameController* gc = controller(*this))
    if (GameObject* cam = gc->objectCamera.get()) cam->setActive(false);
}

// --- the officer dealer ---------------------------------------------------------------------

void MOfficersDealer::awake() {
  runtime().setInstance<MOfficersDealer>(*this);
}

const char* MOfficersDealer::progressKey() const {
  return core::keys::MOfficersDealerMission;
}

// Null until a trigger entry has chosen a mission, or when the chosen object has no OKMission;
// DeActivatePlayer allows for both.
MissionRunner* MOfficersDealer::current() const {
  return currentMission.get();
}

void MOfficersDealer::choose(GameObject& mission) {
  currentMission = mission.getComponent<OKMission>();
}

const Fields<MOfficersDealer>& MOfficersDealer::fields() {
  using C = MOfficersDealer;
  static const auto table = dealerFields<C>().field("currentMission", &C::currentMission);
  return table;
}

// --- what the runners share -----------------------------------------------------------------

void MissionRunner::onEnable() {
  Runtime& rt = runtime();
  core::MGameManager::Instance(rt).reward = reward;
  // Cleared on each start, otherwise a mission entered a second time could not report success.
  passed_ = false;
  // A mission entered again (after a failure, without a scene load) introduces itself again.
  index_ = 0;
  // Exactly one of the two startClock calls runs. OKMission returns true from clockAfterPlacing,
  // so its clock is set after place(); a runner that keeps the default has it set before setUp().
  if (!clockAfterPlacing()) startClock();
  setUp();
  MGameController* gc = controller(*this);
  if (gc && require(*this, gc->dialogText, "MGameController.dialogText")) {
    if (Transform* panel = gc->dialogText->transform().parent())
      panel->gameObject().setActive(true);
    gc->dialogText->setText("");
  }
  Handle<MissionRunner> self(this);
  if (gc && require(*this, gc->skipButton, "MGameController.skipButton")) {
    skip_ = gc->skipButton->onClick.subscribe([self] {
      if (auto* m = self.get()) m->SkipIntro();
    });
  }
  startRoutine(ShowSkipAfter(kSkipAfterSeconds), kSkipRoutine);
  // The first statement appears at once and the rest follow from the routine. With three
  // statements and a delay of 3, they show at 0, 3 and 6 s, and the introduction ends at 9 s. An
  // empty list still waits one delay before ending.
  if (index_ < static_cast<int>(missionStatment.size())) {
    if (gc && gc->dialogText) gc->dialogText->setText(missionStatment[index_]);
    ++index_;
  }
  UpdateMissionStatment();
  place();
  if (clockAfterPlacing()) startClock();
  auto off = [self] {
    if (auto* m = self.get()) m->OnDisableMe();
  };
  passedEvent_ = MMissionPassed::MissionPassedEvent(rt).subscribe(off);
  // Every mission ends on a failure, whichever dialog closes it: a car mission that kept
  // running after its countdown ran out could never be started again.
  failed_ = MDeadDialog::OnMissionFailed(rt).subscribe(off);
  outOfTime_ = MOutOfTimeDialog::OnMissionFailed(rt).subscribe(off);
  restart_ = MPauseDialog::OnMissionRestart(rt).subscribe(off);
  log::info("{}", startLine());
}

void MissionRunner::onDisable() {
  Runtime& rt = runtime();
  if (MGameController* gc = MGameController::Instance(rt)) {
    // The button is shared between missions. Left subscribed, an ended mission would still answer
    // a skip meant for the next one.
    if (Button* b = gc->skipButton.get()) b->onClick.unsubscribe(skip_);
    // A mission that ends any other way than by its time (the player died, or gave up) takes
    // its countdown with it; it would otherwise run out later and fail a mission that is over.
    if (core::MTimer* t = gc->timer.get()) t->gameObject().setActive(false);
  }
  MMissionPassed::MissionPassedEvent(rt).unsubscribe(passedEvent_);
  MDeadDialog::OnMissionFailed(rt).unsubscribe(failed_);
  MOutOfTimeDialog::OnMissionFailed(rt).unsubscribe(outOfTime_);
  MPauseDialog::OnMissionRestart(rt).unsubscribe(restart_);
}

void MissionRunner::startClock() {
  if (MGameController* gc = controller(*this)) gc->SetTime(minutes, seconds);
}

Routine MissionRunner::ShowSkipAfter(double gameSeconds) {
  co_await wait(gameSeconds);
  ActivateSkipButton();
}

void MissionRunner::ActivateSkipButton() {
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (Button* b = gc->skipButton.get()) b->gameObject().setActive(true);
}

// Starts one wait for one statement. Statement() calls this again after each text it shows, so the
// chain goes on until the list runs out.
void MissionRunner::UpdateMissionStatment() {
  startRoutine(Statement(), kStatementRoutine);
}

Routine MissionRunner::Statement() {
  co_await wait(delay);
  // Looked up after the wait, so no controller pointer is carried across the suspension.
  MGameController* gc = MGameController::Instance(runtime());
  if (index_ < static_cast<int>(missionStatment.size())) {
    if (gc && gc->dialogText) gc->dialogText->setText("");
    if (gc && gc->dialogText) gc->dialogText->setText(missionStatment[index_]);
    // Advanced before statementShown(), so an override reading statementIndex() gets the number of
    // statements shown so far: 2 after the second.
    ++index_;
    statementShown();
    UpdateMissionStatment();
  } else {
    endIntro();
  }
}

// Reached from the last statement or from a skip. The dealers' event goes first and turns the
// camera off; then the panel closes and the player gets the controls back.
void MissionRunner::endIntro() {
  if (MDealers* d = MDealers::Instance(runtime()))
    d->DeActivateDealers();
  else
    reportMissing(*this, "MDealers instance");
  MGameController* gc = controller(*this);
  if (!gc) return;
  if (Text* t = gc->dialogText.get())
    if (Transform* panel = t->transform().parent()) panel->gameObject().setActive(false);
  gc->DisableOrEnablePlayer(true);
}

void MissionRunner::SkipIntro() {
  // The pending wait has to be stopped first, or it would later change the text or end the
  // introduction a second time.
  stopRoutine(std::string_view(kStatementRoutine));
  endIntro();
}

void MissionRunner::Passed() {
  if (passed_) return;
  // Set before the panel is activated, so a repeated report returns at the guard above and cannot
  // show the panel again.
  passed_ = true;
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (gc->timer) gc->timer->gameObject().setActive(false);
  log::info("mission {} passed: reward {}", gameObject().name(), reward);
  if (require(*this, missionPassed, "missionPassed")) missionPassed->setActive(true);
}

Transform* MissionRunner::cameraStart() {
  if (cameraPath.empty()) return cameraTarget();
  // The helper child is created once and found by name on later starts; only its position is
  // renewed. With no path the target itself is returned, which may be null.
  Transform* start = transform().find(kCameraStart);
  if (!start) {
    GameObject& o = gameObject().scene().createObject(kCameraStart, &transform());
    start = &o.transform();
  }
  start->setPosition(cameraPath.front());
  return start;
}

void MissionRunner::OnDisableMe() {
  gameObject().setActive(false);
}

// --- the gangster-squad mission -------------------------------------------------------------

std::string OKMission::startLine() const {
  // Seconds are padded to two digits: 3 minutes and 5 seconds read 3:05.
  return fmt::format("mission {} started: {} gangsters to kill, {}:{:02}", gameObject().name(),
                     gansterToKill, minutes, seconds);
}

void OKMission::SpawnEnemies() {
  Runtime& rt = runtime();
  core::MGameManager& m = core::MGameManager::Instance(rt);
  MGameController* gc = MGameController::Instance(rt);
  // Enemies and points are paired by index, so the shorter list decides: four enemies and three
  // points place three and log a warning.
  const size_t n = std::min(enemies.size(), spawnPoints.size());
  if (n != enemies.size() || n != spawnPoints.size())
    log::warning("{}: OKMission: {} enemies but {} spawnPoints; placing {}", gameObject().name(),
                 enemies.size(), spawnPoints.size(), n);
  for (size_t i = 0; i < n; ++i) {
    Transform* at = spawnPoints[i].get();
    // A skipped entry leaves the index running, so names and routes still match their places in
    // the lists.
    if (!at) continue;
    GameObject* copy = rt.instantiate(enemies[i], at->position(), at->rotation());
    if (!copy) continue;
    copy->setName(fmt::format("{}{}", enemies[i], i));
    if (isGangsterSquad) {
      if (auto* marker = copy->getComponent<MinimapMarker>()) marker->show();
      // The mission type and quota that update() checks are published here, once an enemy has been
      // placed. The quota is gansterToKill, not the number placed, so it must not exceed the
      // squad.
      m.MissionType = MOfficersDealer::kMissionName;
      m.TotalGangsterToKill = gansterToKill;
      if (gc) gc->InitScreenIndicator(copy->transform());
    }
    // A route is optional: an enemy past the end of wayPoints, or with an empty handle there, is
    // placed without one.
    if (i < wayPoints.size() && wayPoints[i]) {
      if (auto* e = copy->getComponent<MEnemyAI>())
        e->SetMe(*wayPoints[i]);
      else if (auto* t = copy->getComponent<MTargetEnemeyAI>())
        t->SetMe(*wayPoints[i]);
    }
  }
}

void OKMission::update() {
  // The squad is down: the scene shows the mission-passed panel, and the countdown goes with it.
  if (passed() || !isGangsterSquad) return;
  const core::MGameManager& m = core::MGameManager::Instance(runtime());
  // The quota must be above zero, because 0 kills against a quota of 0 would otherwise pass at
  // once. With a quota of 3, two kills keep the mission running and the third passes it.
  if (m.MissionType != MOfficersDealer::kMissionName || m.TotalGangsterToKill <= 0 ||
      m.GangsterKilledCount < m.TotalGangsterToKill)
    return;
  Passed();
}

// Null when there are no spawn points or the first handle is empty.
Transform* OKMission::cameraTarget() const {
  return spawnPoints.empty() ? nullptr : spawnPoints[0].get();
}

const Fields<OKMission>& OKMission::fields() {
  using C = OKMission;
  static const auto table = runnerFields<C>()
                                .field("enemies", &C::enemies)
                                .field("isGangsterSquad", &C::isGangsterSquad)
                                .field("gansterToKill", &C::gansterToKill);
  return table;
}

}  // namespace citywide::missions
