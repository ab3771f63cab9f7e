/*
 * Turns the "missions" configuration section into scene objects: the quest sequence with its call
 * dialog, the dealers with their missions, the stunt offer and the shooting range. The fields()
 * tables describe how each config struct is read and checked; checkConfig runs them ahead of time
 * and install runs them again to get the values it builds from. The builders only create objects
 * and connect them through handles; what has to wait for play (quests, missions, dialogs, targets)
 * is created inactive and switched on later. The result dialogs have to exist before the dealers
 * and the range, because both are given the mission-passed panel.
 */
#include "missions/install.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "missions/car_missions.hpp"
#include "missions/game_level_call_handler.hpp"
#include "missions/mission_dealers.hpp"
#include "missions/result_dialogs.hpp"
#include "missions/tasks.hpp"
#include "missions/waves.hpp"
#include "platform/character/character.hpp"
#include "platform/media/tween.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::missions {

using namespace platform;
using core::buttonObject;
using core::child;
using core::textObject;

namespace {

// Used both to look the section up and to derive its child section, so the two cannot drift apart.
constexpr const char* kSection = "missions";

// Returns false only for a fault, with the reason in `error`. A configuration without the section
// is valid and leaves `out` as the caller passed it, which for both callers means the defaults of
// MissionsConfig.
bool readConfig(const ConfigSection& top, MissionsConfig& out, std::string& error) {
  const nlohmann::json* section = nullptr;
  if (!top.object(kSection, section, error)) return false;
  if (!section) return true;
  return MissionsConfig::fields().read(out, top.child(kSection, *section), error);
}

// The incoming call: a dialog with the ringing panel, the quest's details and the three
// answers, hidden until a call rings. Its handler sits on the parent, which stays active, so
// that it is there (as LevelStartDialogHandler::instance) before the first call.
void buildCallDialog(GameObject& hud, GameLevelCallManager& calls) {
  GameObject& call = child(hud, "QuestCall");
  call.addComponent<RectTransform>();
  auto& handler = call.addComponent<LevelStartDialogHandler>();
  // Only this child is shown and hidden. Putting the handler on it instead would leave the handler
  // asleep until the first call.
  GameObject& dialog = child(call, "Dialog", false);
  dialog.addComponent<RectTransform>();
  handler.Dialog = &dialog;
  handler.QDM = &calls;
  GameObject& ringing = child(dialog, "Ringing");
  ringing.addComponent<RectTransform>();
  textObject(ringing, "CallerText", "Incoming call");
  // The call manager gets just the ringing part, while the handler holds the whole dialog, so the
  // caller line can go away while the details and buttons stay up.
  calls.QuestDialogDetail = &ringing;
  handler.DetailText = &textObject(dialog, "DetailText", "");
  // The buttons keep a handle, not a reference, and test it on each click, so a click after the
  // handler is gone does nothing.
  Handle<LevelStartDialogHandler> ref(&handler);
  auto wire = [&](const char* name, void (LevelStartDialogHandler::*op)()) {
    // `ref` and `op` are captured by value because the subscription outlives both this function
    // and the call to `wire`.
    buttonObject(dialog, name).onClick.subscribe([ref, op] {
      if (auto* h = ref.get()) (h->*op)();
    });
  };
  wire("ContinueButton", &LevelStartDialogHandler::ContinueClicked);
  wire("YesButton", &LevelStartDialogHandler::DialogYes);
  wire("AbortButton", &LevelStartDialogHandler::AbordClicked);
}

// The quests in order, each an inactive object whose checkpoint (a trigger the player walks
// into, shown as a marker) completes it.
void buildQuests(Scene& scene, GameLevelCallHandler& handler, const MissionsConfig& config) {
  // The parent stays active; an inactive one would keep a quest hidden even after the quest itself
  // was switched on.
  GameObject& parent = scene.createObject("Quests");
  for (size_t i = 0; i < config.quests.size(); ++i) {
    const QuestConfig& q = config.quests[i];
    // The number in the name is the quest's index in the sequence: on the newly made handler,
    // Quest0 becomes handler.Quest[0]. Reordering the configuration therefore changes which quest
    // a stored progress number means.
    GameObject& quest = child(parent, fmt::format("Quest{}", i), false);
    auto& data = quest.addComponent<LevelFightManager>();
    data.Mission = q.Mission;
    data.MissionDetails = q.MissionDetails;
    // Active in itself, but below an inactive quest, so its trigger and marker come on and go off
    // together with the quest.
    GameObject& checkpoint = child(quest, "Checkpoint");
    checkpoint.transform().setPosition(q.checkpoint);
    auto& sphere = checkpoint.addComponent<SphereCollider>();
    sphere.setRadius(q.radius);
    sphere.setTrigger(true);
    // Keeps its default tags, so a collider tagged TrafficCars completes the quest just as one
    // tagged Player does.
    checkpoint.addComponent<CheckpointCompeleted>();
    checkpoint.addComponent<MapKind>(core::kinds::marker);
    handler.Quest.push_back(&quest.transform());
  }
}

// A dealer's object at its place: trigger volume, marker, figure.
template <class D>
D& dealerObject(Scene& scene, const char* name, const Vec3& position) {
  GameObject& dealer = scene.createObject(name);
  dealer.transform().setPosition(position);
  auto& box = dealer.addComponent<BoxCollider>();
  box.setSize({3, 3, 3});
  // Raised by half the box's height, so the volume reaches from 0 to 3 above the dealer's position
  // instead of being half below it.
  box.setCenter({0, 1.5f, 0});
  box.setTrigger(true);
  dealer.addComponent<MapKind>(core::kinds::marker);
  dealer.addComponent<MinimapMarker>();
  GameObject& visual = child(dealer, "Visual");
  auto& d = dealer.addComponent<D>();
  d.boxCollider = &box;
  d.visual = &visual;
  return d;
}

// A mission object below its dealer, inactive, with what every runner is configured with.
template <class R, class C>
R& missionObject(MissionDealer& dealer, size_t m, const C& mc, GameObject* missionPassed) {
  // R is named by the caller and C is deduced; both need members with the names copied below. The
  // object is made inactive so that the runner is fully configured, including what the caller adds
  // after this returns, before anything switches it on. Missions join the dealer's list in
  // configuration order.
  GameObject& mission = child(dealer.gameObject(), fmt::format("Mission{}", m), false);
  auto& r = mission.addComponent<R>();
  r.missionStatment = mc.missionStatment;
  r.cameraPath = mc.cameraPath;
  r.delay = mc.delay;
  r.reward = mc.reward;
  r.minutes = mc.minutes;
  r.seconds = mc.seconds;
  // May be null: install passes null when no mission-passed dialog was built.
  r.missionPassed = missionPassed;
  dealer.missions.push_back(&mission);
  return r;
}

// Makes an empty child that serves only as a position and heading. `yaw` is in degrees about the
// vertical axis; points without a heading of their own leave it at 0. The parent's object holds
// the point, and callers keep just its address.
Transform& place(GameObject& parent, std::string name, const Vec3& at, float yaw = 0) {
  GameObject& o = child(parent, std::move(name));
  o.transform().setPositionAndRotation(at, euler(0, yaw, 0));
  return o.transform();
}

// A patrol route below `parent`; null when it has fewer than two points (the guard stands).
ai::WaypointGroup* route(GameObject& parent, std::string name, const std::vector<Vec3>& points) {
  // The object and its points are made whatever their number; only the return value depends on it.
  // A route of one point still leaves a child with WP0 below the mission, but the guard is given
  // null.
  GameObject& r = child(parent, std::move(name));
  for (size_t w = 0; w < points.size(); ++w) place(r, fmt::format("WP{}", w), points[w]);
  auto& group = r.addComponent<ai::WaypointGroup>();
  return points.size() >= 2 ? &group : nullptr;
}

// The officer dealer at its place, with its missions (inactive) below it.
MissionDealer& buildOfficersDealer(core::GameplayBuild& b, const OfficersDealerConfig& config,
                                   GameObject* missionPassed) {
  auto& d = dealerObject<MOfficersDealer>(b.scene, "OfficersDealer", config.position);
  for (size_t m = 0; m < config.missions.size(); ++m) {
    const SquadMissionConfig& mc = config.missions[m];
    auto& ok = missionObject<OKMission>(d, m, mc, missionPassed);
    ok.isGangsterSquad = true;
    // The number to kill equals the number placed, so the whole squad has to go.
    ok.gansterToKill = static_cast<int>(mc.gangsters.size());
    // The three lists are parallel: entry g of each belongs to gangster g. A null route is pushed
    // as well, or later routes would shift to the wrong guard. With three gangsters of whom the
    // second has a one-point route, wayPoints becomes route, null, route.
    for (size_t g = 0; g < mc.gangsters.size(); ++g) {
      ok.spawnPoints.push_back(
          &place(ok.gameObject(), fmt::format("SpawnPoint{}", g), mc.gangsters[g].position));
      ok.enemies.push_back(OKMission::kEnemyTemplate);
      ok.wayPoints.push_back(
          route(ok.gameObject(), fmt::format("Route{}", g), mc.gangsters[g].route));
    }
  }
  return d;
}

// The car-stealing dealer: each mission's marked cars, parking point and guards.
MissionDealer& buildCarStealingDealer(core::GameplayBuild& b, const CarStealingDealerConfig& config,
                                      GameObject* missionPassed) {
  auto& d = dealerObject<MCarStollenDealer>(b.scene, "CarStealingDealer", config.position);
  for (size_t m = 0; m < config.missions.size(); ++m) {
    const CarStealingMissionConfig& mc = config.missions[m];
    auto& cs = missionObject<CSMission>(d, m, mc, missionPassed);
    GameObject& o = cs.gameObject();
    // Template and spawn point are pushed in pairs, so cars[c] belongs to spawnPoint[c]. Every car
    // uses the same template; the configuration varies only position and yaw.
    for (size_t c = 0; c < mc.cars.size(); ++c) {
      cs.cars.push_back(kStolenCarTemplate);
      cs.spawnPoint.push_back(
          &place(o, fmt::format("CarSpawnPoint{}", c), mc.cars[c].position, mc.cars[c].yaw));
    }
    // The parking lists are filled once, outside the loops: a mission has one parking point
    // however many cars it has.
    cs.parkingTemplate.push_back(kParkingPointTemplate);
    cs.parkingSpawnPoint.push_back(&place(o, "ParkingSpawnPoint", mc.parking));
    cs.doHaveGuards = !mc.guards.empty();
    // Again parallel lists by guard, with null kept in guardsPath for a guard who stands. Without
    // guards the loop adds nothing and doHaveGuards is false.
    for (size_t g = 0; g < mc.guards.size(); ++g) {
      cs.guards.push_back(OKMission::kEnemyTemplate);
      cs.spawnPoints.push_back(
          &place(o, fmt::format("GuardSpawnPoint{}", g), mc.guards[g].position));
      cs.guardsPath.push_back(route(o, fmt::format("GuardRoute{}", g), mc.guards[g].route));
    }
  }
  return d;
}

// The car-stunt dealer: each mission's capture points.
MissionDealer& buildCarStuntsDealer(core::GameplayBuild& b, const CarStuntsDealerConfig& config,
                                    GameObject* missionPassed) {
  auto& d = dealerObject<MCarStuntsDealer>(b.scene, "CarStuntsDealer", config.position);
  for (size_t m = 0; m < config.missions.size(); ++m) {
    const StuntMissionConfig& mc = config.missions[m];
    auto& st = missionObject<CStuntMission>(d, m, mc, missionPassed);
    // May be smaller than the number of points placed below, for example 3 out of 5; the check in
    // StuntMissionConfig::fields refuses a larger one.
    st.totalPointsToCapture = mc.totalPointsToCapture;
    for (size_t c = 0; c < mc.capturePoints.size(); ++c) {
      st.capturePointTemplate.push_back(kCapturePointTemplate);
      st.capturePointSpawnPoint.push_back(
          &place(st.gameObject(), fmt::format("CapturePointSpawn{}", c), mc.capturePoints[c]));
    }
  }
  return d;
}

// The dealers of the configuration and their registry (which marks the first one's name).
void buildDealers(core::GameplayBuild& b, const MissionsConfig& config, GameObject* missionPassed) {
  // Comes before the early return below, so the templates are registered even when no dealer is
  // configured.
  registerCarMissionTemplates(b.runtime());
  std::vector<MissionDealer*> dealers;
  // A dealer without missions is not built at all. The order of these three blocks is the
  // registry's order, so it decides which dealer counts as the first: with no officer missions,
  // that is the car-stealing dealer.
  if (!config.officersDealer.missions.empty())
    dealers.push_back(&buildOfficersDealer(b, config.officersDealer, missionPassed));
  if (!config.carStealingDealer.missions.empty())
    dealers.push_back(&buildCarStealingDealer(b, config.carStealingDealer, missionPassed));
  if (!config.carStuntsDealer.missions.empty())
    dealers.push_back(&buildCarStuntsDealer(b, config.carStuntsDealer, missionPassed));
  if (dealers.empty()) return;
  // The registry reads its dealers when it wakes.
  GameObject& registry = b.scene.createObject("Dealers", nullptr);
  // Off while the component is added and its list filled, so that waking happens at
  // setActive(true) with the list complete. Added to an active object, it would wake before any
  // dealer was in the list.
  registry.setActive(false);
  auto& r = registry.addComponent<MDealers>();
  for (MissionDealer* d : dealers) r.dealers.push_back(&d->gameObject());
  registry.setActive(true);
  // The objective camera flies the mission's path.
  if (GameObject* cam = b.controller->objectCamera.get())
    if (!cam->getComponent<PathMover>()) cam->addComponent<PathMover>().faceDirection = true;
}

// The stunt-mode offer, hidden until the stunt mode's area opens it.
void buildStuntOffer(GameObject& hud) {
  GameObject& panel = child(hud, "AskForStunt", false);
  panel.addComponent<RectTransform>();
  auto& ask = panel.addComponent<AskForStuntDialouge>();
  textObject(panel, "QuestionText", "Take your car to the stunt course?");
  // A sibling of the offer, not a child, so that hiding the offer does not hide the fade with it.
  ask.FadePanel = &child(hud, "StuntFadePanel", false);
  Handle<AskForStuntDialouge> ref(&ask);
  buttonObject(panel, "YesButton").onClick.subscribe([ref] {
    if (auto* a = ref.get()) a->Yes();
  });
  buttonObject(panel, "NoButton").onClick.subscribe([ref] {
    if (auto* a = ref.get()) a->No();
  });
}

// The shooting range: its task (started by scene wiring: `call ShootingRange OnTaskStart`),
// the intro and outro cutscenes, and its targets, hidden until the task is active. The task's
// completion shows the mission-passed panel.
void buildShootingRange(Scene& scene, const ShootingRangeConfig& config,
                        GameObject* missionPassed) {
  GameObject& range = scene.createObject("ShootingRange");
  auto& task = range.addComponent<ShootTargets>();
  task.taskUID = config.taskUID;
  // Taken from the list itself, so the count to hit always matches the targets created below.
  task.totalHitTarges = static_cast<int>(config.targets.size());
  // Makes one inactive cutscene object that knows its task and its length; `outro` tells the
  // closing scene from the opening one. Capturing by reference is fine here because the lambda is
  // used only within this function.
  auto cutscene = [&](const char* name, bool outro, float seconds) -> GameObject& {
    GameObject& o = child(range, name, false);
    auto& c = o.addComponent<TaskCutscene>();
    c.task = &task;
    c.outro = outro;
    c.seconds = seconds;
    return o;
  };
  task.introScene = &cutscene("Intro", false, config.introSeconds);
  task.outroScene = &cutscene("Outro", true, config.outroSeconds);
  for (size_t i = 0; i < config.targets.size(); ++i) {
    GameObject& t = child(range, fmt::format("Target{}", i), false);
    t.transform().setPosition(config.targets[i]);
    t.addComponent<Health>().maxHealth = 10;
    auto& body = t.addComponent<CapsuleCollider>();
    body.setRadius(0.4f);
    body.setHeight(1.8f);
    // Raised by half the height (1.8 / 2 = 0.9), so a target stands on its configured point
    // instead of being centred on it.
    body.setCenter({0, 0.9f, 0});
    // Kinematic, so that forces and gravity do not move the target from its place.
    t.addComponent<Rigidbody>().setKinematic(true);
    t.addComponent<MapKind>(core::kinds::marker);
    task.targets.push_back(&t);
  }
  // The subscription outlives this call, so it holds a handle. When the panel is null or already
  // gone, completing the task just shows nothing.
  Handle<GameObject> panel(missionPassed);
  task.onTaskComplete.subscribe([panel] {
    if (GameObject* p = panel.get()) p->setActive(true);
  });
}

}  // namespace

// As in the other fields() functions, the table is a function-local static: built on the first
// call, then shared, so the returned reference stays valid.
const Fields<ShootingRangeConfig>& ShootingRangeConfig::fields() {
  using C = ShootingRangeConfig;
  static const auto table = Fields<C>()
                                .field("taskUID", &C::taskUID, {.config = true})
                                .field("targets", &C::targets, {.unit = "m", .config = true})
                                .field("introSeconds", &C::introSeconds,
                                       {.unit = "s", .min = 0, .max = 600, .config = true})
                                .field("outroSeconds", &C::outroSeconds,
                                       {.unit = "s", .min = 0, .max = 600, .config = true});
  return table;
}

// A route of any length is accepted here; route() turns one with fewer than two points into a
// guard who stands.
const Fields<GangsterConfig>& GangsterConfig::fields() {
  using C = GangsterConfig;
  static const auto table = Fields<C>()
                                .field("position", &C::position, {.unit = "m", .config = true})
                                .field("route", &C::route, {.unit = "m", .config = true});
  return table;
}

// The rows every mission of a dealer has.
template <class C>
Fields<C> missionRows() {
  // Returned by value, so each mission type extends its own copy with its own rows. C must have
  // all six members. Seconds stop at 59, so a countdown of 90 seconds is written as minutes 1,
  // seconds 30.
  return Fields<C>()
      .field("missionStatment", &C::missionStatment, {.config = true})
      .field("cameraPath", &C::cameraPath, {.unit = "m", .config = true})
      .field("delay", &C::delay, {.unit = "s", .min = 0, .max = 60, .config = true})
      .field("reward", &C::reward, {.min = 0, .max = 1e9, .config = true})
      .field("minutes", &C::minutes, {.min = 0, .max = 600, .config = true})
      .field("seconds", &C::seconds, {.min = 0, .max = 59, .config = true});
}

const Fields<SquadMissionConfig>& SquadMissionConfig::fields() {
  using C = SquadMissionConfig;
  static const auto table = missionRows<C>().field("gangsters", &C::gangsters, {.config = true});
  return table;
}

const Fields<PlacedConfig>& PlacedConfig::fields() {
  using C = PlacedConfig;
  // The range admits both ways of writing a heading: -90 and 270 degrees are the same direction.
  static const auto table =
      Fields<C>()
          .field("position", &C::position, {.unit = "m", .config = true})
          .field("yaw", &C::yaw, {.unit = "degrees", .min = -360, .max = 360, .config = true});
  return table;
}

const Fields<CarStealingMissionConfig>& CarStealingMissionConfig::fields() {
  using C = CarStealingMissionConfig;
  static const auto table =
      missionRows<C>()
          .field("cars", &C::cars, {.config = true})
          .field("parking", &C::parking, {.unit = "m", .config = true})
          .field("guards", &C::guards, {.config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            // nullopt means the check passed; otherwise the fault names the row to blame. Only
            // cars are required: an empty guard list is valid and gives an unguarded mission.
            if (!c.cars.empty()) return std::nullopt;
            return FieldFault{"cars", "a car-stealing mission needs a car to steal"};
          });
  return table;
}

const Fields<StuntMissionConfig>& StuntMissionConfig::fields() {
  using C = StuntMissionConfig;
  static const auto table =
      missionRows<C>()
          .field("capturePoints", &C::capturePoints, {.unit = "m", .config = true})
          .field("totalPointsToCapture", &C::totalPointsToCapture,
                 {.min = 1, .max = 1000, .config = true})
          .check([](const C& c) -> std::optional<FieldFault> {
            // Equality passes: 5 of 5 is accepted, 6 of 5 is a fault. The cast turns a negative
            // count into a huge one, which also ends as a fault.
            if (static_cast<size_t>(c.totalPointsToCapture) <= c.capturePoints.size())
              return std::nullopt;
            // Such a mission could only ever end by its countdown.
            return FieldFault{"totalPointsToCapture",
                              fmt::format("{} points to capture but only {} capture points",
                                          c.totalPointsToCapture, c.capturePoints.size())};
          });
  return table;
}

// An empty mission list is valid for each of the dealers and is how one is left out; its position
// is then not used.
const Fields<CarStealingDealerConfig>& CarStealingDealerConfig::fields() {
  using C = CarStealingDealerConfig;
  static const auto table = Fields<C>()
                                .field("position", &C::position, {.unit = "m", .config = true})
                                .field("missions", &C::missions, {.config = true});
  return table;
}

const Fields<CarStuntsDealerConfig>& CarStuntsDealerConfig::fields() {
  using C = CarStuntsDealerConfig;
  static const auto table = Fields<C>()
                                .field("position", &C::position, {.unit = "m", .config = true})
                                .field("missions", &C::missions, {.config = true});
  return table;
}

const Fields<OfficersDealerConfig>& OfficersDealerConfig::fields() {
  using C = OfficersDealerConfig;
  static const auto table = Fields<C>()
                                .field("position", &C::position, {.unit = "m", .config = true})
                                .field("missions", &C::missions, {.config = true});
  return table;
}

const Fields<QuestConfig>& QuestConfig::fields() {
  using C = QuestConfig;
  // The lower limit on the radius keeps the checkpoint's trigger from shrinking to nothing, which
  // would leave a quest nobody could finish by walking into it.
  static const auto table =
      Fields<C>()
          .field("Mission", &C::Mission, {.config = true})
          .field("MissionDetails", &C::MissionDetails, {.config = true})
          .field("checkpoint", &C::checkpoint, {.unit = "m", .config = true})
          .field("radius", &C::radius, {.unit = "m", .min = 0.1, .max = 100, .config = true});
  return table;
}

const Fields<MissionsConfig>& MissionsConfig::fields() {
  using C = MissionsConfig;
  // The nested rows bring in the tables above, each with its own limits. QuestCalledAfter is the
  // base delay that missed and declined calls multiply: at 10 seconds, a missed call returns after
  // 20 and a declined one after 30.
  static const auto table = Fields<C>()
                                .field("QuestCalledAfter", &C::QuestCalledAfter,
                                       {.unit = "s", .min = 0, .max = 3600, .config = true})
                                .field("quests", &C::quests, {.config = true})
                                .field("officersDealer", &C::officersDealer, {.config = true})
                                .field("carStealingDealer", &C::carStealingDealer, {.config = true})
                                .field("carStuntsDealer", &C::carStuntsDealer, {.config = true})
                                .field("shootingRange", &C::shootingRange, {.config = true});
  return table;
}

// Reads into a scratch config that is thrown away, so install's later read meets the same rules.
// The waves are checked only once this section has passed, so `error` tells of the first fault
// found.
bool checkConfig(const ConfigSection& top, std::string& error) {
  MissionsConfig scratch;
  return readConfig(top, scratch, error) && checkWavesConfig(top, error);
}

// Needs `b.hud` and `b.controller` to be set, since both are dereferenced in every mode. Outside
// the open world it still creates the handler, the call manager, the completion reporter and the
// result dialogs, but no quests, call dialog, dealers, stunt offer or range.
void install(core::GameplayBuild& b) {
  MissionsConfig config;
  std::string error;
  // Checked before the scene was built, so a fault here is logged, not returned.
  if (!readConfig(b.config, config, error)) log::error("{}", error);

  GameObject& levelHandler = b.scene.createObject("GameLevelCallHandler");
  auto& handler = levelHandler.addComponent<GameLevelCallHandler>();
  auto& calls = levelHandler.addComponent<GameLevelCallManager>();
  calls.QuestCalledAfter = config.QuestCalledAfter;
  // The handler and the call manager need each other, one to pick a quest and the other to ring
  // for it, so they are linked both ways before any quest is added.
  calls.QGM = &handler;
  handler.QDM = &calls;
  if (b.openWorld) {
    buildQuests(b.scene, handler, config);
    // Gets the handler with the configured quests already in its list, so it has to stay after
    // buildQuests.
    installFights(b, handler);
    buildCallDialog(*b.hud, calls);
  }
  levelHandler.addComponent<levelCompeleted>();
  // A missing panel is reported and the build goes on; the panel then has nothing to switch it off
  // again.
  if (GameObject* panel = b.controller->missionCompelet.get())
    panel->addComponent<LevelCompletePanel>();
  else
    reportMissing(*b.controller, "missionCompelet");
  ResultDialogs dialogs = buildResultDialogs(*b.hud, *b.controller);
  // Null is a valid outcome here and is passed on: the mission runners and the shooting range take
  // it as having no panel to show.
  GameObject* passed = dialogs.missionPassed ? &dialogs.missionPassed->gameObject() : nullptr;
  if (b.openWorld) {
    buildDealers(b, config, passed);
    buildStuntOffer(*b.hud);
  }
  // No targets means no range object at all, since its task would have nothing to hit.
  if (b.openWorld && !config.shootingRange.targets.empty())
    buildShootingRange(b.scene, config.shootingRange, passed);
}

}  // namespace citywide::missions
