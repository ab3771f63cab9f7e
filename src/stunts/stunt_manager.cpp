/*
 * Carries the open world's stunt mode from the offer, through the showroom and the courses, to the
 * next offer. StuntModeTri raises the offer, Yes opens the showroom, and the chosen car comes back
 * through TakeCar. A finish stores the next level and switches on the win cutscene, whose routine
 * calls Next to bring on the level just stored. Control passes largely by switching objects on and
 * off: onEnable of a course, panel or cutscene does its set-up. The level lives in the settings,
 * not in a member, so LevelWin must store it before Next reads it.
 */
#include "stunts/stunt_manager.hpp"

#include <algorithm>

#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "missions/mission_dealers.hpp"
#include "platform/character/character.hpp"
#include "platform/media/camera.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "traffic/player_vehicles.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::stunts {

using namespace platform;
using core::MGameController;

namespace {

// Names for the delayed routines. The caller stops a routine by its name before starting it again,
// so a repeated press restarts the wait instead of leaving two running.
constexpr const char* kAskAgain = "AskAgain";
constexpr const char* kGoBackLater = "GoBackLater";

// An unset handle or one whose object is gone is skipped silently. Code that goes on to use the
// object tests it with require instead.
void setActive(const Handle<GameObject>& o, bool on) {
  if (GameObject* g = o.get()) g->setActive(on);
}

void loadScene(Runtime& rt, const char* name) {
  if (auto* loader = core::Link<core::SceneLoader>::get(rt))
    loader->LoadScene(name);
  else
    rt.loadScene(name);
}

// The car on the course: the one the showroom handed over, else the stunt car created last.
GameObject* stuntCar(Runtime& rt) {
  if (GameObject* car = traffic::SelectionManager::StuntPlayer(rt).get()) return car;
  // With neither a chosen car nor a CarHealth instance the result is null, so callers test it
  // before placing anything.
  auto* health = traffic::CarHealth::instance(rt);
  return health ? &health->gameObject() : nullptr;
}

// Moves the car while its body is kinematic, so the simulation does not act on it during the jump.
// A body released afterwards has both velocities zeroed, or the car would set off from its new
// place with its old speed. With kinematic true the body stays held until something releases it.
void place(GameObject& car, const Transform& at, bool kinematic) {
  auto* body = car.getComponent<Rigidbody>();
  if (body) body->setKinematic(true);
  car.transform().setPositionAndRotation(at.position(), at.rotation());
  if (body && !kinematic) {
    body->setKinematic(false);
    body->setVelocity({0, 0, 0});
    body->setAngularVelocity({0, 0, 0});
  }
}

}  // namespace

// --- the stunt manager ----------------------------------------------------------------------

void StuntManager::awake() {
  runtime().setInstance<StuntManager>(*this);
  core::Link<core::StuntCourse>::set(*this);
  core::Link<core::StuntModeObjects>::set(*this);
}

void StuntManager::onDestroy() {
  core::Link<core::StuntCourse>::clear(*this);
  core::Link<core::StuntModeObjects>::clear(*this);
}

void StuntManager::onEnable() {
  Handle<StuntManager> self(this);
  // The callback holds a handle, not a bare pointer, so a reward after this manager is gone finds
  // null and does nothing. The event is shared with StuntWatchPanel: both the pending request and
  // paysTo must agree before the fail panel closes.
  reward_ = core::RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    if (auto* m = self.get();
        m && m->waitingForReward_ && core::RewardedAds::paysTo(m->runtime(), m))
      m->OnRewardedAdCompleted();
  });
}

void StuntManager::onDisable() {
  core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
}

// An empty Levels also gives 0, which is then not a valid index. That is why showLevel and Next
// compare the result with the size again before using it.
int StuntManager::currentLevel() const {
  const int stored = runtime().settings().getInt(core::keys::SelectedStuntLevel);
  return stored >= 0 && stored < static_cast<int>(Levels.size()) ? stored : 0;
}

void StuntManager::start() {
  AudioListener::setVolume(runtime(), 1);
  showLevel(currentLevel());
}

// Switches off the levels below index and leaves those above it alone, so they must already be
// inactive for one course to show. With index 2 of 5, levels 0 and 1 go off, 2 comes on, 3 and 4
// are untouched.
void StuntManager::showLevel(int index) {
  for (int i = 0; i < static_cast<int>(Levels.size()); ++i)
    if (i < index) setActive(Levels[i], false);
  if (index < static_cast<int>(Levels.size()) && require(*this, Levels[index], "Levels[]")) {
    Levels[index]->setActive(true);
    levelRunning_ = true;
  }
}

// The indicator belongs to the area component, not to this manager; without an area the result is
// null.
GameObject* StuntManager::Indicator() const {
  auto* tri = StuntModeTri::instance(runtime());
  return tri ? tri->Indicator.get() : nullptr;
}

void StuntManager::playCheckpointEffects() {
  if (StuntEffect* e = StarOnCheckPoint.get()) e->Play();
  if (StuntEffect* e = StarOnCheckPoint2.get()) e->Play();
  if (AudioSource* s = CheckpointSound.get()) s->play();
}

void StuntManager::showWatchVidePanel() {
  if (require(*this, WatchVidePanel, "WatchVidePanel")) WatchVidePanel->setActive(true);
}

void StuntManager::LevelWin() {
  Runtime& rt = runtime();
  if (!levelRunning_) {
    log::warning("stunt: a finish with no course running is not counted");
    return;
  }
  levelRunning_ = false;
  // Read before the setting changes, since currentLevel would return the next level afterwards.
  // With 5 levels, winning 3 stores 4; winning 4 gives 5, which is not below 5, so 0 is stored.
  const int won = currentLevel();
  // Past the last course the ladder starts again, so the stored index always names a course.
  const int next = won + 1 < static_cast<int>(Levels.size()) ? won + 1 : 0;
  rt.settings().setInt(core::keys::SelectedStuntLevel, next);
  // Switches off the whole ladder, the won level included. On a one-level ladder the next course
  // is the same object, and it has to go off first for Next to trigger its onEnable and restore
  // its zones.
  for (const ObjectRef& l : Levels) setActive(l, false);
  // Activation starts StuntWinCutscene's routine, which leads to Next after its delay.
  setActive(LevelWinCutscene, true);
  // Held kinematic, so the car stays at the cutscene point until Next places it again with its
  // body released.
  if (GameObject* car = stuntCar(rt); car && require(*this, CutscenePoint, "CutscenePoint"))
    place(*car, *CutscenePoint, true);
  if (MGameController* gc = MGameController::Instance(rt)) setActive(gc->map, true);
  log::info("stunt level {} won: SelectedStuntLevel {}", won, next);
}

// Does not advance the ladder itself: LevelWin has already stored the new index. Called without a
// win, it puts the car back on the start of the same level.
void StuntManager::Next() {
  Runtime& rt = runtime();
  const int level = currentLevel();
  if (level < static_cast<int>(Levels.size()) && require(*this, Levels[level], "Levels[]")) {
    Levels[level]->setActive(true);
    levelRunning_ = true;
  }
  if (GameObject* car = stuntCar(rt); car && require(*this, SpawnPoint, "SpawnPoint"))
    place(*car, *SpawnPoint, false);
  log::info("stunt level {} starts", level);
}

// Leaves levelRunning_ as it is, so a finish reached after a rewarded continue still counts.
void StuntManager::LevelFail() {
  setActive(LevelFailPanel, true);
}

void StuntManager::RefilHealth() {
  if (auto* ads = core::Link<core::RewardedAds>::get(runtime())) {
    // Raised before the request, because the reward handler tests it and would ignore a payment
    // that arrived during the call. Without a linked ads service the flag stays down and nothing
    // happens.
    waitingForReward_ = true;
    ads->ShowRewardedAdFor(runtime(), this);
  }
}

void StuntManager::OnRewardedAdCompleted() {
  waitingForReward_ = false;
  setActive(LevelFailPanel, false);
  if (MGameController* gc = MGameController::Instance(runtime())) setActive(gc->map, true);
}

void StuntManager::Home() {
  // Pause sets the runtime's time scale to 0, so it is put back before leaving rather than relying
  // on the scene load to do it.
  runtime().setTimeScale(1);
  loadScene(runtime(), core::scenes::NewNewMenu);
}

void StuntManager::Restart() {
  runtime().setTimeScale(1);
  loadScene(runtime(), core::scenes::StuntMode);
}

void StuntManager::Pause() {
  // At scale 0 game time stands still, so delays counted in game seconds, such as the one before
  // the offer returns, wait as well.
  runtime().setTimeScale(0);
  setActive(PausePanel, true);
}

void StuntManager::Resume() {
  runtime().setTimeScale(1);
  setActive(PausePanel, false);
}

void StuntManager::ForEnableGobackBtn() {
  stopRoutine(std::string_view(kGoBackLater));
  startRoutine(GoBackLater(kGoBackButtonSeconds), kGoBackLater);
}

Routine StuntManager::GoBackLater(double gameSeconds) {
  co_await wait(gameSeconds);
  EnableGoBack();
}

void StuntManager::EnableGoBack() {
  // Acts only after the car has reported the back button through setGoBackisClicked. The flag is
  // lowered at the end, so a second call without a new click changes nothing.
  if (!GoBackisClicked) return;
  if (Button* b = GoBack.get()) b->gameObject().setActive(false);
  setActive(stuntModeTriggerRef, true);
  GoBackisClicked = false;
}

void StuntManager::parkCar(GameObject& car) {
  stopRoutine(std::string_view("Park"));
  startRoutine(Park(&car), "Park");
}

// Takes a handle because the car may be destroyed during the two frames it waits. The driver is
// checked after the wait, not before: a player who got in meanwhile keeps a car that can move.
Routine StuntManager::Park(Handle<GameObject> car) {
  co_await nextFrame();
  co_await nextFrame();
  GameObject* c = car.get();
  auto* controller = c ? c->getComponent<VehicleController>() : nullptr;
  if (!c || (controller && runtime().system<VehicleSystem>().playerVehicle() == controller))
    co_return;
  if (auto* body = c->getComponent<Rigidbody>()) body->setKinematic(true);
}

void StuntManager::Yes() {
  Runtime& rt = runtime();
  MGameController* gc = MGameController::Instance(rt);
  auto* tri = StuntModeTri::instance(rt);
  // A player who came by car is taken out of it before the showroom opens. Clearing InCar keeps a
  // second Yes from stopping the drive ability again.
  if (tri && tri->InCar) {
    if (gc && gc->player)
      if (auto* drive = gc->player->gameObject().getComponent<DriveAbility>()) drive->stopAbility();
    tri->InCar = false;
  }
  setActive(AskPanel, false);
  setActive(SelctionSceneRef, true);
  setActive(SelectionPanel, true);
  setActive(BrainCam, true);
  setActive(Fortimeline, true);
  if (GameObject* area = stuntModeTriggerRef.get())
    if (auto* marker = area->getComponent<missions::MinimapMarker>()) marker->hide();
  log::info("stunt mode: the showroom opens");
}

void StuntManager::TakeCar(GameObject& car) {
  // The two checks that can refuse the car come before any change, so a refused choice leaves the
  // car where it was and the showroom open. A missing RespawnPoint does not refuse it; the car
  // then keeps the spawn point it had.
  if (!require(*this, SpawnPoint, "SpawnPoint")) return;
  auto* health = car.getComponent<traffic::CarHealth>();
  if (!health) {
    reportMissing(*this, car.name() + " CarHealth");
    return;
  }
  if (require(*this, RespawnPoint, "RespawnPoint")) health->spawnPoint = RespawnPoint;
  health->GoBAck = GoBack;
  // The body is released here and frozen again by parkCar two frames later, unless the player is
  // driving by then.
  place(car, *SpawnPoint, false);
  parkCar(car);
  setActive(SelctionSceneRef, false);
  setActive(SelectionPanel, false);
  setActive(BrainCam, false);
  setActive(Fortimeline, false);
  log::info("stunt mode: {} on the start of level {}", car.name(), currentLevel());
}

void StuntManager::No() {
  setActive(AskPanel, false);
  if (MGameController* gc = MGameController::Instance(runtime())) gc->isStuntMode = false;
  // The trigger stays off for kAskAgainSeconds, so the offer does not come straight back to a
  // player still standing there; AfterNo switches it on again.
  setActive(AskTrigger, false);
  stopRoutine(std::string_view(kAskAgain));
  startRoutine(AskAgain(kAskAgainSeconds), kAskAgain);
}

Routine StuntManager::AskAgain(double gameSeconds) {
  co_await wait(gameSeconds);
  AfterNo();
}

void StuntManager::AfterNo() {
  setActive(AskTrigger, true);
}

const Fields<StuntManager>& StuntManager::fields() {
  using C = StuntManager;
  // Built on the first call and shared by all instances. The strings are the outside names: two
  // members end in Ref because stuntModeTrigger and SelctionScene are already accessor methods of
  // this class.
  static const auto table =
      Fields<C>()
          .field("Levels", &C::Levels)
          .field("SpawnPoint", &C::SpawnPoint)
          .field("CutscenePoint", &C::CutscenePoint)
          .field("LevelWinCutscene", &C::LevelWinCutscene)
          .field("LevelFailPanel", &C::LevelFailPanel)
          .field("PausePanel", &C::PausePanel)
          .field("WatchVidePanel", &C::WatchVidePanel)
          .field("stuntModeTrigger", &C::stuntModeTriggerRef)
          .field("GoBack", &C::GoBack)
          .field("GoBackisClicked", &C::GoBackisClicked)
          .field("StarOnCheckPoint", &C::StarOnCheckPoint)
          .field("StarOnCheckPoint2", &C::StarOnCheckPoint2)
          .field("CheckpointSound", &C::CheckpointSound)
          .field("LiftSound", &C::LiftSound)
          .field("AskPanel", &C::AskPanel)
          .field("AskTrigger", &C::AskTrigger)
          .field("RespawnPoint", &C::RespawnPoint)
          .field("SelctionScene", &C::SelctionSceneRef)
          .field("SelectionPanel", &C::SelectionPanel)
          .field("BrainCam", &C::BrainCam)
          .field("Fortimeline", &C::Fortimeline)
          .computed("currentLevel", [](const C& c) { return c.currentLevel(); })
          .computed("levelRunning", [](const C& c) { return c.levelRunning(); })
          .method("LevelWin", &C::LevelWin)
          .method("LevelFail", &C::LevelFail)
          .method("Next", &C::Next)
          .method("AfterComplete", &C::AfterComplete)
          .method("RefilHealth", &C::RefilHealth)
          .method("Home", &C::Home)
          .method("Restart", &C::Restart)
          .method("Pause", &C::Pause)
          .method("Resume", &C::Resume)
          .method("ForEnableGobackBtn", &C::ForEnableGobackBtn)
          .method("EnableGoBack", &C::EnableGoBack)
          .method("Yes", &C::Yes)
          .method("No", &C::No)
          .method("AfterNo", &C::AfterNo);
  return table;
}

const Fields<StuntEffect>& StuntEffect::fields() {
  static const auto table =
      Fields<StuntEffect>().field("plays", &StuntEffect::plays).method("Play", &StuntEffect::Play);
  return table;
}

// --- the stunt-mode area --------------------------------------------------------------------

void StuntModeTri::awake() {
  runtime().setInstance<StuntModeTri>(*this);
}

void StuntModeTri::onTriggerEntered(Collider& other) {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) {
    reportMissing(*this, "MGameController instance");
    return;
  }
  gc->isStuntMode = true;
  setActive(gc->map, false);
  const std::string& tag = other.gameObject().tag();
  // Sorts out who came in. The player's own object counts as on foot while isPlayerInCar is false.
  // Another object tagged Player counts as the car while it is true. The player's own object while
  // in a car, if tagged Player, matches neither and gets no offer.
  const bool player = gc->player && &other.gameObject() == &gc->player->gameObject();
  const bool playerOnFoot = tag == core::tags::PLAYER || (player && !gc->isPlayerInCar);
  const bool playerInCar =
      tag == core::tags::CarTrigger || (tag == core::tags::Player && !player && gc->isPlayerInCar);
  if (!playerOnFoot && !playerInCar) return;
  // Set before the panel shows, because Yes reads it to decide whether the player must first leave
  // a car.
  InCar = playerInCar;
  setActive(AskForStuntPanel, true);
  setActive(Indicator, false);
  log::info("stunt mode: offered ({})", InCar ? "by car" : "on foot");
}

const Fields<StuntModeTri>& StuntModeTri::fields() {
  using C = StuntModeTri;
  static const auto table = Fields<C>()
                                .field("AskForStuntPanel", &C::AskForStuntPanel)
                                .field("Indicator", &C::Indicator)
                                .field("InCar", &C::InCar);
  return table;
}

void StuntModeTrigger::onTriggerEntered(Collider& other) {
  if (!other.gameObject().compareTag(core::tags::CarTrigger)) return;
  // The entering collider only sets this off; the car that is changed is the showroom's choice. It
  // is handed the Transform to return to, and no pose is written here.
  GameObject* car = traffic::SelectionManager::StuntPlayer(runtime()).get();
  auto* health = car ? car->getComponent<traffic::CarHealth>() : nullptr;
  if (!health) {
    reportMissing(*this, "SelectionManager.StuntPlayer CarHealth");
    return;
  }
  health->spawnPoint = Spawnpoint;
  health->GoBAck = GoBack;
  health->AddLis();
  health->TakeDamage = false;
}

const Fields<StuntModeTrigger>& StuntModeTrigger::fields() {
  using C = StuntModeTrigger;
  static const auto table = Fields<C>()
                                .field("Spawnpoint", &C::Spawnpoint)
                                .field("GoBack", &C::GoBack)
                                .field("AskForStuntPanel", &C::AskForStuntPanel);
  return table;
}

// Runs whenever the course is switched on, so a replayed course starts with its zones restored.
// The respawn point moves only if both transforms are set.
void LevelStuntManager::onEnable() {
  Transform* from = StartSpawnPoint.get();
  Transform* to = spawnPoint.get();
  if (from && to) to->setPositionAndRotation(from->position(), from->rotation());
  for (const Handle<GameObject>& z : zones) {
    GameObject* zone = z.get();
    if (!zone) continue;
    zone->setActive(true);
    // Other zones need only to be active again. A breakable prop also gets its solid box back and
    // its first child, the broken form, hidden.
    if (!zone->compareTag(core::tags::BreakAble)) continue;
    if (auto* box = zone->getComponent<BoxCollider>()) box->setEnabled(true);
    if (Transform* broken = zone->transform().child(0)) broken->gameObject().setActive(false);
  }
}

const Fields<LevelStuntManager>& LevelStuntManager::fields() {
  using C = LevelStuntManager;
  static const auto table = Fields<C>()
                                .field("StartSpawnPoint", &C::StartSpawnPoint)
                                .field("spawnPoint", &C::spawnPoint)
                                .field("zones", &C::zones);
  return table;
}

// --- the rewarded continue ------------------------------------------------------------------

void StuntWatchPanel::onEnable() {
  runtime().setTimeScale(0);
  Handle<StuntWatchPanel> self(this);
  reward_ = core::RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    // Needs no pending flag like the manager's: the panel listens only while it is enabled, and
    // paysTo filters out rewards meant for others.
    if (auto* p = self.get(); p && core::RewardedAds::paysTo(p->runtime(), p))
      p->OnRewardedAdCompleted();
  });
}

void StuntWatchPanel::onDisable() {
  core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  // A panel that is merely hidden restarts the clock; one being destroyed leaves the time scale to
  // whatever is taking over.
  if (!gameObject().destroying()) runtime().setTimeScale(1);
}

void StuntWatchPanel::Cross() {
  // Hiding is enough, as onDisable drops the subscription and restarts the clock.
  gameObject().setActive(false);
}

void StuntWatchPanel::Watch() {
  if (auto* ads = core::Link<core::RewardedAds>::get(runtime()))
    ads->ShowRewardedAdFor(runtime(), this);
  else
    reportMissing(*this, "AdsManager instance");
}

void StuntWatchPanel::OnRewardedAdCompleted() {
  // The car goes back to its point while time is still stopped; hiding the panel afterwards lets
  // the game run on.
  if (auto* health = traffic::CarHealth::instance(runtime()))
    health->SpawnToPoint();
  else
    reportMissing(*this, "CarHealth instance");
  gameObject().setActive(false);
}

const Fields<StuntWatchPanel>& StuntWatchPanel::fields() {
  using C = StuntWatchPanel;
  static const auto table = Fields<C>()
                                .method("Cross", &C::Cross)
                                .method("Watch", &C::Watch)
                                .method("OnRewardedAdCompleted", &C::OnRewardedAdCompleted);
  return table;
}

// --- the win cutscene and the car chooser ---------------------------------------------------

void StuntWinCutscene::onEnable() {
  startRoutine(Play(seconds), "Play");
}

Routine StuntWinCutscene::Play(double gameSeconds) {
  co_await wait(gameSeconds);
  // Hidden before Next, so that the following win finds the cutscene inactive and switching it on
  // starts the routine again. No wait follows, so the routine runs straight on to Next.
  gameObject().setActive(false);
  if (auto* m = StuntManager::instance(runtime()))
    m->Next();
  else
    reportMissing(*this, "StuntManager instance");
}

const Fields<StuntWinCutscene>& StuntWinCutscene::fields() {
  static const auto table = Fields<StuntWinCutscene>().field(
      "seconds", &StuntWinCutscene::seconds, {.unit = "s", .min = 0, .max = 600, .config = true});
  return table;
}

}  // namespace citywide::stunts
