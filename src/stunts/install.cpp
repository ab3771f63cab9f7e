/*
 * Builds stunt play in two forms: an area with courses inside the open world, and a scene of its
 * own with a ladder of courses and a car menu. Both read the same configuration section through
 * the field tables, whose checks refuse unusable values, and both turn a course's zones into
 * objects with the same helper. The controlling object is created switched off, given its
 * references and switched on last, so it wakes with its links in place. Button clicks and events
 * reach their targets through handles tested at each call, so an event that outlives its target
 * does nothing.
 */
#include "stunts/install.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "missions/mission_dealers.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/tuning.hpp"
#include "stunts/level_manager.hpp"
#include "stunts/stunt_manager.hpp"
#include "traffic/car_entry.hpp"
#include "traffic/drive_sources.hpp"
#include "traffic/player_vehicles.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::stunts {

using namespace platform;
using core::buttonObject;
using core::child;

namespace {

constexpr const char* kSection = "stunts";
// The tags a zone may carry. The tag check compares against this list but spells the names out
// again in its error text, so a new tag has to be added in both places.
constexpr const char* kZoneTags[] = {core::tags::Crash, core::tags::SavePoint, core::tags::SloMo,
                                     core::tags::finish, core::tags::BreakAble};

// A missing section is not an error: it returns true and leaves `out` as the caller made it, so
// the defaults of StuntsConfig stand and the checks are not run. False comes only from a section
// of the wrong shape or a value the tables refuse, with `error` set for the caller to log or
// return.
bool readConfig(const ConfigSection& top, StuntsConfig& out, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kSection, section, error)) return false;
  if (!section) return true;
  return StuntsConfig::fields().read(out, top.child(kSection, *section), error);
}

// A course's zones under its level object: triggers by tag, drawn as markers; a breakable
// prop is solid, with its broken version as its first child (off until the car hits it).
void buildZones(GameObject& level, const CourseConfig& course, LevelStuntManager& l) {
  for (size_t i = 0; i < course.zones.size(); ++i) {
    const ZoneConfig& z = course.zones[i];
    // The index keeps names apart when a course repeats a tag: a SloMo zone at index 3 becomes
    // "SloMo3". Code that needs the kind of zone reads the tag, not the name.
    GameObject& zone = child(level, fmt::format("{}{}", z.tag, i));
    zone.setTag(z.tag);
    zone.transform().setPosition(z.position);
    auto& box = zone.addComponent<BoxCollider>();
    box.setSize(z.size);
    zone.addComponent<MapKind>(core::kinds::marker);
    l.zones.push_back(&zone);
    if (z.tag == core::tags::BreakAble) {
      // The box stays solid here, so the car makes contact with the prop instead of passing
      // through it as it does with a trigger. The broken version must remain the first child; add
      // other children after it.
      child(zone, "Broken", false);
    } else {
      box.setTrigger(true);
    }
  }
}

// A panel on the HUD, hidden, with its buttons wired to `target`'s methods.
template <class T>
GameObject& panel(GameObject& hud, const char* name, T& target,
                  std::initializer_list<std::pair<const char*, void (T::*)()>> buttons,
                  bool active = false) {
  // The target must be alive when the panel is built, but may go before the panel does: the clicks
  // hold a handle to it.
  GameObject& p = child(hud, name, active);
  p.addComponent<RectTransform>();
  Handle<T> ref(&target);
  for (const auto& [button, op] : buttons)
    buttonObject(p, button).onClick.subscribe([ref, op = op] {
      // `op` is copied into the closure because the button list lives only for the call to
      // panel(), while the click comes much later.
      if (T* t = ref.get()) (t->*op)();
    });
  return p;
}

// The effect's object is left active, unlike the panels, and the reference returned is to the
// component, ready to be stored in the manager's field.
StuntEffect& effect(GameObject& parent, const char* name) {
  return child(parent, name).addComponent<StuntEffect>();
}

}  // namespace

const Fields<ZoneConfig>& ZoneConfig::fields() {
  using C = ZoneConfig;
  // Built once, on the first call, and shared by every later read; the same holds for the other
  // tables below.
  static const auto table =
      Fields<C>()
          .field("tag", &C::tag, {.config = true})
          .field("position", &C::position, {.unit = "m", .config = true})
          .field("size", &C::size, {.unit = "m", .config = true})
          .check([](const C& z) -> std::optional<FieldFault> {
            // Written as a negated "all above zero" so that a side that is not a number is refused
            // as well, since every comparison with one is false.
            if (!(z.size.x > 0 && z.size.y > 0 && z.size.z > 0))
              return FieldFault{"size", "every side must be above 0 m"};
            for (const char* t : kZoneTags)
              if (z.tag == t) return std::nullopt;
            return FieldFault{"tag", fmt::format("'{}' is not one of Crash, SavePoint, SloMo, "
                                                 "finish, BreakAble",
                                                 z.tag)};
          });
  return table;
}

const Fields<CourseConfig>& CourseConfig::fields() {
  using C = CourseConfig;
  static const auto table =
      Fields<C>()
          .field("start", &C::start, {.unit = "m", .config = true})
          .field("yaw", &C::yaw, {.unit = "deg", .min = -360, .max = 360, .config = true})
          .field("zones", &C::zones, {.config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            // One finish zone is enough, at any place in the list. A course with an empty zone
            // list fails here too.
            for (const ZoneConfig& z : c.zones)
              if (z.tag == core::tags::finish) return std::nullopt;
            return FieldFault{"zones", "a course needs a finish zone, or it can never be won"};
          });
  return table;
}

const Fields<StandAloneConfig>& StandAloneConfig::fields() {
  using C = StandAloneConfig;
  static const auto table =
      Fields<C>()
          .field("groundSize", &C::groundSize,
                 {.unit = "m", .min = 10, .max = 2400, .config = true})
          .field("levels", &C::levels, {.config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            // No courses at all is accepted, and the scene is then built without any. A list that
            // has some must reach kLevels; a longer one passes, and buildStuntMode builds every
            // entry in it.
            if (c.levels.empty() || c.levels.size() >= LevelManager::kLevels) return std::nullopt;
            return FieldFault{"levels", fmt::format("{} courses; the stand-alone ladder has {}",
                                                    c.levels.size(), LevelManager::kLevels)};
          });
  return table;
}

const Fields<StuntsConfig>& StuntsConfig::fields() {
  using C = StuntsConfig;
  static const auto table =
      Fields<C>()
          .field("area", &C::area, {.unit = "m", .config = true})
          .field("areaSize", &C::areaSize, {.unit = "m", .config = true})
          .field("spawnPoint", &C::spawnPoint, {.unit = "m", .config = true})
          .field("spawnYaw", &C::spawnYaw, {.unit = "deg", .min = -360, .max = 360, .config = true})
          .field("cutscenePoint", &C::cutscenePoint, {.unit = "m", .config = true})
          .field("cutsceneSeconds", &C::cutsceneSeconds,
                 {.unit = "s", .min = 0, .max = 600, .config = true})
          .field("levels", &C::levels, {.config = true})
          .field("standAlone", &C::standAlone, {.config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            // The size becomes the trigger box that offers stunt mode, so a flat or negative side
            // is refused before it can be built.
            if (c.areaSize.x > 0 && c.areaSize.y > 0 && c.areaSize.z > 0) return std::nullopt;
            return FieldFault{"areaSize", "every side must be above 0 m"};
          });
  return table;
}

// Runs the same read as the builders and throws the values away, so a section that passes here
// reads the same way later. Call it before building: the builders have no way to return a failure.
bool checkConfig(const ConfigSection& top, std::string& error) {
  StuntsConfig scratch;
  return readConfig(top, scratch, error);
}

// Used both as the template's builder and directly by buildStuntMode, so a change here reaches the
// cars of both forms.
void buildStuntCar(GameObject& root) {
  root.addComponent<MapKind>(core::kinds::stuntCar);
  auto& box = root.addComponent<BoxCollider>();
  box.setSize({1.9f, 1.5f, 4.5f});
  // Half the height, so the box stands on the object's origin: 0.75 - 1.5 / 2 = 0 at the bottom
  // and 1.5 m at the top.
  box.setCenter({0, 0.75f, 0});
  root.addComponent<Rigidbody>().setKinematic(true);
  traffic::addCarPlayerForm(root, VehicleTuning::car(), 1.5f);
  // Has to follow addCarPlayerForm: the lookup can only find a drive source that is already on the
  // object.
  if (auto* source = root.getComponent<traffic::CarDriveSource>()) source->isTrafficCar = false;
  root.addComponent<traffic::CarHealth>();
}

void registerTemplates(Runtime& rt) {
  rt.registerTemplate(kStuntCarTemplate, buildStuntCar);
}

void install(core::GameplayBuild& b) {
  StuntsConfig config;
  std::string error;
  // Checked before the scene was built, so a fault here is logged, not returned.
  if (!readConfig(b.config, config, error)) log::error("{}", error);
  // The tutorial is built through the same path with openWorld false and stops here, before the
  // HUD is touched. Past this line `b.hud` is dereferenced, so it must have been set by an earlier
  // install.
  if (!b.openWorld || config.levels.empty()) return;
  Scene& scene = b.scene;
  GameObject& hud = *b.hud;

  GameObject& root = scene.createObject("StuntManager");
  root.setActive(false);  // wired first, woken once everything it names exists
  auto& m = root.addComponent<StuntManager>();
  GameObject& spawn = child(root, "SpawnPoint");
  spawn.transform().setPositionAndRotation(config.spawnPoint, euler(0, config.spawnYaw, 0));
  m.SpawnPoint = &spawn.transform();
  GameObject& cutPoint = child(root, "CutscenePoint");
  cutPoint.transform().setPositionAndRotation(config.cutscenePoint, euler(0, config.spawnYaw, 0));
  m.CutscenePoint = &cutPoint.transform();
  // The car's respawn point, shared by the courses: each puts it on its start when it comes
  // on, and save points move it along.
  GameObject& respawn = child(root, "RespawnPoint");
  respawn.transform().setPositionAndRotation(config.spawnPoint, euler(0, config.spawnYaw, 0));
  m.StarOnCheckPoint = &effect(root, "StarOnCheckPoint");
  m.StarOnCheckPoint2 = &effect(root, "StarOnCheckPoint2");
  m.CheckpointSound = &child(root, "CheckpointSound").addComponent<AudioSource>();
  m.LiftSound = &child(root, "LiftSound").addComponent<AudioSource>();

  GameObject& courses = scene.createObject("StuntLevels");
  for (size_t i = 0; i < config.levels.size(); ++i) {
    GameObject& level = child(courses, fmt::format("Level{}", i), false);
    auto& l = level.addComponent<LevelStuntManager>();
    // All open-world courses get the same start and respawn transforms; what is built per course
    // is its zones. The stand-alone scene instead gives each level a pair of its own.
    l.StartSpawnPoint = &spawn.transform();
    l.spawnPoint = &respawn.transform();
    buildZones(level, config.levels[i], l);
    // The order of the configuration is the order of this list, so an index means the same course
    // in both.
    m.Levels.push_back(&level);
  }
  GameObject& cutscene = child(root, "LevelWinCutscene", false);
  cutscene.addComponent<StuntWinCutscene>().seconds = config.cutsceneSeconds;
  m.LevelWinCutscene = &cutscene;

  // The stunt-mode area, with its minimap marker and the arrow above it.
  GameObject& area = scene.createObject("StuntModeArea");
  area.transform().setPosition(config.area);
  auto& trigger = area.addComponent<BoxCollider>();
  trigger.setSize(config.areaSize);
  // Raises the box by half its height so that it stands on the configured point: with a height of
  // 4 m the centre is at 2 m and the box spans 0 to 4 m.
  trigger.setCenter({0, config.areaSize.y / 2, 0});
  trigger.setTrigger(true);
  area.addComponent<MapKind>(core::kinds::marker);
  area.addComponent<missions::MinimapMarker>();
  auto& tri = area.addComponent<StuntModeTri>();
  tri.Indicator = &child(area, "Indicator");
  m.stuntModeTriggerRef = &area;
  m.AskTrigger = &area;

  // The HUD's panels.
  GameObject& ask = panel(hud, "StuntAsk", m,
                          {{"YesButton", &StuntManager::Yes}, {"NoButton", &StuntManager::No}});
  // The trigger and the manager hold the same panel, so either one sees what the other did to it.
  tri.AskForStuntPanel = &ask;
  m.AskPanel = &ask;
  // Made before the showroom because the selection manager is handed this same button further
  // down. No click is wired to it here.
  m.GoBack = &buttonObject(hud, "StuntGoBack", false);
  m.LevelFailPanel =
      &panel(hud, "StuntFail", m,
             {{"ContinueButton", &StuntManager::RefilHealth}, {"HomeButton", &StuntManager::Home}});
  m.PausePanel = &panel(hud, "StuntPause", m,
                        {{"ResumeButton", &StuntManager::Resume},
                         {"HomeButton", &StuntManager::Home},
                         {"RestartButton", &StuntManager::Restart}});
  // Built by hand rather than with panel(), which needs its target beforehand: here the target is
  // a component that sits on the panel itself.
  GameObject& watch = child(hud, "StuntWatch", false);
  watch.addComponent<RectTransform>();
  auto& watchPanel = watch.addComponent<StuntWatchPanel>();
  Handle<StuntWatchPanel> watchRef(&watchPanel);
  buttonObject(watch, "WatchButton").onClick.subscribe([watchRef] {
    if (auto* w = watchRef.get()) w->Watch();
  });
  buttonObject(watch, "CrossButton").onClick.subscribe([watchRef] {
    if (auto* w = watchRef.get()) w->Cross();
  });
  m.WatchVidePanel = &watch;

  // The showroom: it shows the stunt-car pool's cars in turn on its stand (NextButton) and
  // hands the one on show to the stunt manager (SelectButton), which puts it on the course.
  GameObject& showroom = scene.createObject("StuntShowroom");
  // Stays off when this function ends; waking the manager does not wake it, as it is a separate
  // object in the scene and not a child of the manager's.
  showroom.setActive(false);
  showroom.transform().setPositionAndRotation(config.spawnPoint, euler(0, config.spawnYaw, 0));
  m.BrainCam = &child(showroom, "BrainCam");
  m.Fortimeline = &child(showroom, "Fortimeline");
  m.SelctionSceneRef = &showroom;
  GameObject& choose = child(hud, "StuntShowroom", false);
  choose.addComponent<RectTransform>();
  auto& selection = showroom.addComponent<traffic::SelectionManager>();
  selection.Spawnpoint = &spawn.transform();
  selection.GoBack = m.GoBack;
  selection.SelctionPanel = &choose;
  selection.carspawnPosition = &child(showroom, "CarStand").transform();
  Handle<traffic::SelectionManager> selectionRef(&selection);
  buttonObject(choose, "NextButton").onClick.subscribe([selectionRef] {
    if (auto* s = selectionRef.get()) s->Next();
  });
  buttonObject(choose, "SelectButton").onClick.subscribe([selectionRef] {
    if (auto* s = selectionRef.get()) s->Select();
  });
  Handle<StuntManager> manager(&m);
  // The car chosen travels by this event alone: the selection manager knows nothing of the stunt
  // manager, and the handle covers the case where the latter is gone first.
  selection.onSelected.subscribe([manager](GameObject& car) {
    if (auto* sm = manager.get()) sm->TakeCar(car);
  });
  m.RespawnPoint = &respawn.transform();
  m.SelectionPanel = &choose;

  // Keep this last: a reference assigned after it would be missing while the manager is being
  // enabled. Children made inactive, such as the win cutscene, stay off because each has its own
  // switch.
  root.setActive(true);
}

void buildStuntMode(Scene& scene, const ConfigSection& top) {
  StuntsConfig config;
  std::string error;
  if (!readConfig(top, config, error)) log::error("{}", error);
  const StandAloneConfig& s = config.standAlone;

  GameObject& ground = scene.createObject("Ground");
  // The slab is 1 m thick and centred half a metre down, which puts its top at height 0. Collider
  // and walkable surface share one size so they cover the same ground.
  ground.transform().setPosition({0, -0.5f, 0});
  ground.addComponent<BoxCollider>().setSize({s.groundSize, 1, s.groundSize});
  ground.addComponent<NavMeshSurface>().size = {s.groundSize, 1, s.groundSize};

  GameObject& root = scene.createObject("LevelManager");
  root.setActive(false);
  auto& levels = root.addComponent<LevelManager>();
  for (size_t i = 0; i < s.levels.size(); ++i) {
    GameObject& level = child(root, fmt::format("Level{}", i), false);
    GameObject& start = child(level, "Start");
    start.transform().setPositionAndRotation(s.levels[i].start, euler(0, s.levels[i].yaw, 0));
    auto& l = level.addComponent<LevelStuntManager>();
    l.StartSpawnPoint = &start.transform();
    // Given no position here, unlike the start beside it, which takes the course's point and
    // heading.
    l.spawnPoint = &child(level, "RespawnPoint").transform();
    buildZones(level, s.levels[i], l);
    levels.Levels.push_back(&level);
  }

  // Two cars to choose from, parked until the menu puts one on the course.
  auto& menu = scene.createObject("StuntMainMenu").addComponent<StuntMainMenu>();
  for (int i = 0; i < 2; ++i) {
    GameObject& car = scene.createObject(fmt::format("StuntCar{}", i));
    car.setActive(false);
    // The cars stand 20 m apart, at x = -10 and x = 10, a quarter of the ground's side behind the
    // centre: a 200 m ground gives z = -50.
    car.transform().setPosition({-10.0f + 20.0f * i, 0.6f, -s.groundSize / 4});
    buildStuntCar(car);
    // Switched on only after buildStuntCar, so the components are enabled together on a finished
    // car.
    car.setActive(true);
    menu.cars.push_back(&car);
  }

  GameObject& canvas = scene.createObject("Canvas");
  canvas.addComponent<RectTransform>();
  GameObject& winPanel =
      panel(canvas, "LevelWinPanel", levels, {{"NextButton", &LevelManager::Next}});
  levels.LevelWinPanel = &winPanel;

  GameObject& main = child(canvas, "MainMenu");
  main.addComponent<RectTransform>();
  menu.MainMenu = &main;
  // The one panel here that starts visible, by the final `true`; the selection menu and the win
  // panel begin hidden.
  menu.MainMenuTrans =
      &panel(main, "MainMenuTrans", menu, {{"StartButton", &StuntMainMenu::StartBtn}}, true);
  GameObject& selection = panel(main, "SelctionMenu", menu,
                                {{"LeftButton", &StuntMainMenu::Left},
                                 {"RightButton", &StuntMainMenu::Right},
                                 {"PlayButton", &StuntMainMenu::Play}});
  menu.SelctionMenu = &selection;
  // The result is used without a test, so these names must match the ones in the button list just
  // above; rename them together.
  menu.LeftBtb = &selection.transform().find("LeftButton")->gameObject();
  menu.RightBtn = &selection.transform().find("RightButton")->gameObject();
  menu.SelectionTrans = &child(main, "SelectionTrans", false);
  menu.Cam2 = &child(scene.createObject("Cameras"), "Cam2", false);

  GameObject& title = scene.createObject("TitleSequence");
  title.setActive(false);
  auto& trans = title.addComponent<StuntMenuTrans>();
  trans.Timeline = &child(title, "Timeline");
  // Off and on again so that the component is enabled with its timeline already set.
  title.setActive(true);

  GameObject& cutscene = scene.createObject("CarCutscene");
  // Left off, unlike the title sequence: its fields are filled in but nothing in this function
  // starts it.
  cutscene.setActive(false);
  auto& forTimeline = cutscene.addComponent<ForTimelineStunt>();
  // Needs the car loop to have run, as it takes the first car from the menu's list; that is the
  // car on the left, at x = -10.
  forTimeline.Car = menu.cars[0];
  forTimeline.Carcam = menu.Cam2;
  GameObject& carCanvas = child(canvas, "CarCanvas");
  carCanvas.addComponent<RectTransform>();
  carCanvas.addComponent<CanvasGroup>();
  forTimeline.Carcan = &carCanvas;

  // Wakes the level manager once its levels and win panel are set. The levels were made inactive
  // and stay so until one is switched on.
  root.setActive(true);
}

}  // namespace citywide::stunts
