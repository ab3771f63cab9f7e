/*
 * Runs the stand-alone ladder of courses and the menu that leads into it. Progress and the chosen
 * car live in the settings store as plain numbers: LevelWin stores the next course, Next reads it
 * back and moves the car there, and the menu's buttons store the car that Play looks up. Play
 * finds the ladder through its registered instance and hands it the car, so the ladder must be
 * awake by then and Next has no car to move before it. The title sequence and the cutscene switch
 * work apart from this, by turning objects on and off when they are enabled or disabled.
 */
#include "stunts/level_manager.hpp"

#include "core/names.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "stunts/stunt_manager.hpp"

namespace citywide::stunts {

using namespace platform;

namespace {

// Empty handles are skipped, so callers can pass optional references without checking them.
void setActive(const Handle<GameObject>& o, bool on) {
  if (GameObject* g = o.get()) g->setActive(on);
}

// The start of a course: its LevelStuntManager's StartSpawnPoint.
Transform* startOf(GameObject& level) {
  auto* l = level.getComponent<LevelStuntManager>();
  return l ? l->StartSpawnPoint.get() : nullptr;
}

void putOn(GameObject& car, const Transform& at) {
  auto* body = car.getComponent<Rigidbody>();
  // The body is kinematic while it is moved, and its speeds are cleared after it is released, so
  // the car begins at rest instead of carrying on with its old motion. It ends up non-kinematic
  // even if it was parked before.
  if (body) body->setKinematic(true);
  car.transform().setPositionAndRotation(at.position(), at.rotation());
  if (body) {
    body->setKinematic(false);
    body->setVelocity({0, 0, 0});
    body->setAngularVelocity({0, 0, 0});
  }
}

}  // namespace

// --- the level ladder -----------------------------------------------------------------------

void LevelManager::awake() {
  runtime().setInstance<LevelManager>(*this);
  core::Link<core::StuntCourse>::set(*this);
}

void LevelManager::onDestroy() {
  // Passes itself, matching the set in awake.
  core::Link<core::StuntCourse>::clear(*this);
}

int LevelManager::currentLevel() const {
  const int stored = runtime().settings().getInt(core::keys::SelectedLevel);
  // Anything outside the list counts as course 0. With seven courses, 6 stays 6, while 7 (stored
  // after the last win) and -1 both give 0. An empty list gives 0 too, so callers still compare
  // the result with the size before indexing.
  return stored >= 0 && stored < static_cast<int>(Levels.size()) ? stored : 0;
}

void LevelManager::start() {
  showCurrent();
}

void LevelManager::showCurrent() {
  const int level = currentLevel();
  // Only the courses before the current one are switched off; later ones are expected to be off
  // already. For course 0 the loop does nothing, so a caller going back to the beginning must
  // clear the old courses itself.
  for (int i = 0; i < level; ++i) setActive(Levels[i], false);
  if (level < static_cast<int>(Levels.size()) && require(*this, Levels[level], "Levels[]")) {
    Levels[level]->setActive(true);
    // Set only when a course really came on, which is what lets LevelWin count a finish.
    levelRunning_ = true;
  }
}

void LevelManager::LevelWin() {
  if (!levelRunning_) {
    log::warning("stunt: a finish with no course running is not counted");
    return;
  }
  // Cleared first, so touching the finish again before the next course starts is not counted as
  // another win.
  levelRunning_ = false;
  SettingsStore& s = runtime().settings();
  const int won = currentLevel();
  // Winning the last course stores an index one past the end. It is left that way until Next wraps
  // it.
  s.setInt(core::keys::SelectedLevel, won + 1);
  setActive(LevelWinPanel, true);
  log::info("stunt level {} won: Selected Level {}", won, won + 1);
}

void LevelManager::Next() {
  SettingsStore& s = runtime().settings();
  const int stored = s.getInt(core::keys::SelectedLevel);
  // With seven courses, a stored 7 switches off courses 0 to 6 and starts again from 0. A stored 3
  // skips this block, and showCurrent switches off 0 to 2. A negative value only resets the
  // number.
  if (stored > static_cast<int>(Levels.size()) - 1 || stored < 0) {
    for (int i = 0; i < static_cast<int>(Levels.size()) && i < stored; ++i)
      setActive(Levels[i], false);
    s.setInt(core::keys::SelectedLevel, 0);
  }
  setActive(LevelWinPanel, false);
  showCurrent();
  const int level = currentLevel();
  // The car is moved after its course is on. It stays where it is if no car has been chosen or the
  // course has no start.
  if (GameObject* c = car.get(); c && level < static_cast<int>(Levels.size()) && Levels[level])
    if (Transform* at = startOf(*Levels[level])) putOn(*c, *at);
  log::info("stunt level {} starts", level);
}

const Fields<LevelManager>& LevelManager::fields() {
  using C = LevelManager;
  static const auto table =
      Fields<C>()
          .field("Levels", &C::Levels)
          .field("LevelWinPanel", &C::LevelWinPanel)
          .field("car", &C::car)
          .computed("currentLevel", [](const C& c) { return c.currentLevel(); })
          .computed("levelRunning", [](const C& c) { return c.levelRunning(); })
          .method("LevelWin", &C::LevelWin)
          .method("Next", &C::Next);
  return table;
}

// --- the menu -------------------------------------------------------------------------------

void StuntMainMenu::StartBtn() {
  setActive(MainMenuTrans, false);
  setActive(SelctionMenu, true);
  setActive(SelectionTrans, true);
  // Resets the choice to the first car each time the selection page opens.
  runtime().settings().setInt(core::keys::SelectedStuntCar, 0);
}

// Selects the second car (index 1) and hides its own button, leaving only the way back; Right is
// the exact reverse for index 0.
void StuntMainMenu::Left() {
  setActive(Cam2, true);
  setActive(RightBtn, true);
  setActive(LeftBtb, false);
  runtime().settings().setInt(core::keys::SelectedStuntCar, 1);
}

void StuntMainMenu::Right() {
  setActive(Cam2, false);
  setActive(RightBtn, false);
  setActive(LeftBtb, true);
  runtime().settings().setInt(core::keys::SelectedStuntCar, 0);
}

void StuntMainMenu::Play() {
  Runtime& rt = runtime();
  // Any stored value other than 1 falls back to the first car.
  const int chosen = rt.settings().getInt(core::keys::SelectedStuntCar) == 1 ? 1 : 0;
  setActive(MainMenu, false);
  setActive(SelctionMenu, false);
  setActive(SelectionTrans, false);
  if (chosen >= static_cast<int>(cars.size()) || !cars[chosen]) {
    reportMissing(*this, "cars[" + std::to_string(chosen) + "]");
    return;
  }
  GameObject& car = *cars[chosen];
  // Switches the chosen car on and the others off in one pass, before the chosen one is placed.
  for (const auto& c : cars) setActive(c, c.get() == &car);
  LevelManager* levels = LevelManager::instance(rt);
  if (levels) {
    // Next relies on this reference to move the car between courses. Without a ladder the car
    // still gets its engine started below, but stays parked where it was.
    levels->car = &car;
    const int level = levels->currentLevel();
    if (level < static_cast<int>(levels->Levels.size()) && levels->Levels[level])
      if (Transform* at = startOf(*levels->Levels[level])) putOn(car, *at);
  }
  if (auto* controller = car.getComponent<VehicleController>()) {
    controller->startEngine();
    rt.system<VehicleSystem>().registerPlayerVehicle(controller);
  }
  log::info("stunt mode: car {} on level {}", chosen, levels ? levels->currentLevel() : 0);
}

const Fields<StuntMainMenu>& StuntMainMenu::fields() {
  using C = StuntMainMenu;
  static const auto table = Fields<C>()
                                .field("MainMenu", &C::MainMenu)
                                .field("SelctionMenu", &C::SelctionMenu)
                                .field("MainMenuTrans", &C::MainMenuTrans)
                                .field("SelectionTrans", &C::SelectionTrans)
                                .field("Cam2", &C::Cam2)
                                .field("LeftBtb", &C::LeftBtb)
                                .field("RightBtn", &C::RightBtn)
                                .field("cars", &C::cars)
                                .method("StartBtn", &C::StartBtn)
                                .method("Left", &C::Left)
                                .method("Right", &C::Right)
                                .method("Play", &C::Play);
  return table;
}

// --- the title sequence and the cutscene switch ---------------------------------------------

void StuntMenuTrans::onEnable() {
  setActive(Timeline, true);
  startRoutine(Loop(), "Loop");
}

Routine StuntMenuTrans::Loop() {
  while (true) {
    // Waits before the first restart, since onEnable has just switched the Timeline on. `loops`
    // therefore counts restarts, not showings.
    co_await wait(kLoopSeconds);
    setActive(Timeline, false);
    ++loops;
    setActive(Timeline, true);
  }
}

const Fields<StuntMenuTrans>& StuntMenuTrans::fields() {
  using C = StuntMenuTrans;
  static const auto table = Fields<C>().field("Timeline", &C::Timeline).field("loops", &C::loops);
  return table;
}

void ForTimelineStunt::onEnable() {
  setActive(Car, false);
  setActive(Carcam, false);
  // The canvas is made transparent through its group's alpha, so its object stays active.
  if (GameObject* c = Carcan.get())
    if (auto* group = c->getComponent<CanvasGroup>()) group->setAlpha(0);
}

void ForTimelineStunt::onDisable() {
  // When the object is being destroyed, nothing is switched back on, since the references may be
  // going away with it.
  if (gameObject().destroying()) return;
  // Sets everything to on and opaque without recalling the earlier state, so the camera comes on
  // even if it was off before the cutscene.
  setActive(Car, true);
  setActive(Carcam, true);
  if (GameObject* c = Carcan.get())
    if (auto* group = c->getComponent<CanvasGroup>()) group->setAlpha(1);
}

const Fields<ForTimelineStunt>& ForTimelineStunt::fields() {
  using C = ForTimelineStunt;
  static const auto table = Fields<C>()
                                .field("Car", &C::Car)
                                .field("CarChassis", &C::CarChassis)
                                .field("Carcam", &C::Carcam)
                                .field("Carcan", &C::Carcan);
  return table;
}

}  // namespace citywide::stunts
