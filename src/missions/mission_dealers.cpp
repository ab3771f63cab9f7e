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
constexpr const char* kStatementRoutine = "UpdateMissionStatment";
constexpr const char* kSkipRoutine = "ActivateSkipButton";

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
  runtime().setInstance<MDealers>(*this);
  if (!dealers.empty() && dealers[0])
    runtime().settings().setInt(dealers[0]->name(), core::keys::kMarker);
}

void MDealers::onEnable() {
  Handle<MDealers> self(this);
  auto show = [self] {
    if (auto* d = self.get()) d->ActivateDealers();
  };
  failed_ = MDeadDialog::OnMissionFailed(runtime()).subscribe(show);
  restart_ = MPauseDialog::OnMissionRestart(runtime()).subscribe(show);
}

void MDealers::onDisable() {
  MDeadDialog::OnMissionFailed(runtime()).unsubscribe(failed_);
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

// --- the officer dealer ---------------------------------------------------------------------

void MOfficersDealer::awake() {
  runtime().setInstance<MOfficersDealer>(*this);
}

int MOfficersDealer::progress() const {
  return runtime().settings().getInt(core::keys::MOfficersDealerMission);
}

void MOfficersDealer::setShown(bool shown) {
  if (MinimapMarker* m = marker.get()) shown ? m->show() : m->hide();
  if (BoxCollider* b = boxCollider.get()) b->setEnabled(shown);
  if (GameObject* v = visual.get()) v->setActive(shown);
}

void MOfficersDealer::onEnable() {
  marker = gameObject().getComponent<MinimapMarker>();
  Handle<MOfficersDealer> self(this);
  show_ = MDealers::onDelearsActivate(runtime()).subscribe([self] {
    if (auto* d = self.get()) d->OnDealersActiveDone();
  });
  hide_ = MDealers::onDelearsDeActivate(runtime()).subscribe([self] {
    if (auto* d = self.get()) d->OnDealersDeActiveDone();
  });
  if (!hasMission()) setShown(false);
}

void MOfficersDealer::onDisable() {
  MDealers::onDelearsActivate(runtime()).unsubscribe(show_);
  MDealers::onDelearsDeActivate(runtime()).unsubscribe(hide_);
}

void MOfficersDealer::onTriggerEntered(Collider& other) {
  if (other.gameObject().tag() != core::tags::Player) return;
  MGameController* gc = controller(*this);
  if (!gc) return;
  const int p = progress();
  // Progress outside the list (a key written by something else): nothing to start.
  if (p < 0 || p >= static_cast<int>(missions.size()) || !missions[p]) return;
  gc->currentActiveMisson = kMissionName;
  currentMission = missions[p]->getComponent<OKMission>();
  gc->MissionBlendAnimation();
  log::info("dealer {}: mission {} offered", kMissionName, p);
  startRoutine(StartAfter(kStartSeconds), kStartRoutine);
}

Routine MOfficersDealer::StartAfter(double gameSeconds) {
  co_await wait(gameSeconds);
  DeActivatePlayer();
}

void MOfficersDealer::DeActivatePlayer() {
  MGameController* gc = controller(*this);
  if (!gc) return;
  gc->DisableOrEnablePlayer(false);
  if (require(*this, gc->objectCamera, "MGameController.objectCamera")) {
    // The camera starts at the path's first point, looking at the mission's first spawn point.
    if (auto* cam = gc->objectCamera->getComponent<core::MObjectiveCamera>(); cam && currentMission)
      cam->SetTarget(currentMission->cameraTarget(), currentMission->cameraStart());
    auto* mover = gc->objectCamera->getComponent<PathMover>();
    if (mover && currentMission && !currentMission->cameraPath.empty()) {
      mover->points = currentMission->cameraPath;
      gc->objectCamera->setActive(true);
      mover->play();
    } else {
      gc->objectCamera->setActive(true);
    }
  }
  ActivateMission();
}

void MOfficersDealer::ActivateMission() {
  const int p = progress();
  if (p >= 0 && p < static_cast<int>(missions.size()) && missions[p]) missions[p]->setActive(true);
}

void MOfficersDealer::OnDealersActiveDone() {
  if (hasMission()) setShown(true);
}

void MOfficersDealer::OnDealersDeActiveDone() {
  setShown(false);
  if (MGameController* gc = controller(*this))
    if (GameObject* cam = gc->objectCamera.get()) cam->setActive(false);
}

const Fields<MOfficersDealer>& MOfficersDealer::fields() {
  using C = MOfficersDealer;
  static const auto table = Fields<C>()
                                .field("missions", &C::missions)
                                .field("boxCollider", &C::boxCollider)
                                .field("visual", &C::visual)
                                .field("currentMission", &C::currentMission)
                                .field("marker", &C::marker)
                                .method("ActivateMission", &C::ActivateMission)
                                .method("DeActivatePlayer", &C::DeActivatePlayer)
                                .method("OnDealersActiveDone", &C::OnDealersActiveDone)
                                .method("OnDealersDeActiveDone", &C::OnDealersDeActiveDone);
  return table;
}

// --- the gangster-squad mission -------------------------------------------------------------

void OKMission::onEnable() {
  Runtime& rt = runtime();
  core::MGameManager::Instance(rt).reward = reward;
  passed_ = false;
  MGameController* gc = controller(*this);
  if (gc && require(*this, gc->dialogText, "MGameController.dialogText")) {
    if (Transform* panel = gc->dialogText->transform().parent())
      panel->gameObject().setActive(true);
    gc->dialogText->setText("");
  }
  if (gc && require(*this, gc->skipButton, "MGameController.skipButton")) {
    Handle<OKMission> self(this);
    skip_ = gc->skipButton->onClick.subscribe([self] {
      if (auto* m = self.get()) m->SkipIntro();
    });
  }
  startRoutine(ShowSkipAfter(kSkipAfterSeconds), kSkipRoutine);
  if (index_ < static_cast<int>(missionStatment.size())) {
    if (gc && gc->dialogText) gc->dialogText->setText(missionStatment[index_]);
    ++index_;
  }
  UpdateMissionStatment();
  SpawnEnemies();
  if (gc) gc->SetTime(minutes, seconds);
  Handle<OKMission> self(this);
  auto off = [self] {
    if (auto* m = self.get()) m->OnDisableMe();
  };
  passedEvent_ = MMissionPassed::MissionPassedEvent(rt).subscribe(off);
  failed_ = MDeadDialog::OnMissionFailed(rt).subscribe(off);
  restart_ = MPauseDialog::OnMissionRestart(rt).subscribe(off);
  log::info("mission {} started: {} gangsters to kill, {}:{:02}", gameObject().name(),
            gansterToKill, minutes, seconds);
}

void OKMission::onDisable() {
  Runtime& rt = runtime();
  if (MGameController* gc = MGameController::Instance(rt))
    if (Button* b = gc->skipButton.get()) b->onClick.unsubscribe(skip_);
  MMissionPassed::MissionPassedEvent(rt).unsubscribe(passedEvent_);
  MDeadDialog::OnMissionFailed(rt).unsubscribe(failed_);
  MPauseDialog::OnMissionRestart(rt).unsubscribe(restart_);
}

Routine OKMission::ShowSkipAfter(double gameSeconds) {
  co_await wait(gameSeconds);
  ActivateSkipButton();
}

void OKMission::ActivateSkipButton() {
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (Button* b = gc->skipButton.get()) b->gameObject().setActive(true);
}

void OKMission::UpdateMissionStatment() {
  startRoutine(Statement(), kStatementRoutine);
}

Routine OKMission::Statement() {
  co_await wait(delay);
  MGameController* gc = MGameController::Instance(runtime());
  if (index_ < static_cast<int>(missionStatment.size())) {
    if (gc && gc->dialogText) gc->dialogText->setText(missionStatment[index_]);
    ++index_;
    UpdateMissionStatment();
  } else {
    endIntro();
  }
}

void OKMission::endIntro() {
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

void OKMission::SkipIntro() {
  stopRoutine(std::string_view(kStatementRoutine));
  endIntro();
}

void OKMission::SpawnEnemies() {
  Runtime& rt = runtime();
  core::MGameManager& m = core::MGameManager::Instance(rt);
  MGameController* gc = MGameController::Instance(rt);
  const size_t n = std::min(enemies.size(), spawnPoints.size());
  if (n != enemies.size() || n != spawnPoints.size())
    log::warning("{}: OKMission: {} enemies but {} spawnPoints; placing {}", gameObject().name(),
                 enemies.size(), spawnPoints.size(), n);
  for (size_t i = 0; i < n; ++i) {
    Transform* at = spawnPoints[i].get();
    if (!at) continue;
    GameObject* copy = rt.instantiate(enemies[i], at->position(), at->rotation());
    if (!copy) continue;
    copy->setName(fmt::format("{}{}", enemies[i], i));
    if (isGangsterSquad) {
      if (auto* marker = copy->getComponent<MinimapMarker>()) marker->show();
      m.MissionType = MOfficersDealer::kMissionName;
      m.TotalGangsterToKill = gansterToKill;
      if (gc) gc->InitScreenIndicator(copy->transform());
    }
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
  if (passed_ || !isGangsterSquad) return;
  const core::MGameManager& m = core::MGameManager::Instance(runtime());
  if (m.MissionType != MOfficersDealer::kMissionName || m.TotalGangsterToKill <= 0 ||
      m.GangsterKilledCount < m.TotalGangsterToKill)
    return;
  passed_ = true;
  if (MGameController* gc = MGameController::Instance(runtime()))
    if (gc->timer) gc->timer->gameObject().setActive(false);
  log::info("mission {} passed: reward {}", gameObject().name(), reward);
  if (require(*this, missionPassed, "missionPassed")) missionPassed->setActive(true);
}

Transform* OKMission::cameraTarget() const {
  return spawnPoints.empty() ? nullptr : spawnPoints[0].get();
}

Transform* OKMission::cameraStart() {
  if (cameraPath.empty()) return cameraTarget();
  Transform* start = transform().find(kCameraStart);
  if (!start) {
    GameObject& o = gameObject().scene().createObject(kCameraStart, &transform());
    start = &o.transform();
  }
  start->setPosition(cameraPath.front());
  return start;
}

void OKMission::OnDisableMe() {
  gameObject().setActive(false);
}

const Fields<OKMission>& OKMission::fields() {
  using C = OKMission;
  static const auto table = Fields<C>()
                                .field("missionStatment", &C::missionStatment)
                                .field("delay", &C::delay, {.unit = "s"})
                                .field("reward", &C::reward)
                                .field("minutes", &C::minutes)
                                .field("seconds", &C::seconds)
                                .field("enemies", &C::enemies)
                                .field("isGangsterSquad", &C::isGangsterSquad)
                                .field("gansterToKill", &C::gansterToKill)
                                .computed("index", [](const C& c) { return c.index_; })
                                .method("SkipIntro", &C::SkipIntro)
                                .method("OnDisableMe", &C::OnDisableMe);
  return table;
}

}  // namespace citywide::missions
