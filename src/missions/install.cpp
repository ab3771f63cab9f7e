#include "missions/install.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "missions/game_level_call_handler.hpp"
#include "missions/mission_dealers.hpp"
#include "missions/result_dialogs.hpp"
#include "missions/tasks.hpp"
#include "missions/waves.hpp"
#include "platform/character/character.hpp"
#include "platform/media/tween.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"

namespace citywide::missions {

using namespace platform;
using core::buttonObject;
using core::child;
using core::textObject;

namespace {

constexpr const char* kSection = "missions";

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
  GameObject& dialog = child(call, "Dialog", false);
  dialog.addComponent<RectTransform>();
  handler.Dialog = &dialog;
  handler.QDM = &calls;
  GameObject& ringing = child(dialog, "Ringing");
  ringing.addComponent<RectTransform>();
  textObject(ringing, "CallerText", "Incoming call");
  calls.QuestDialogDetail = &ringing;
  handler.DetailText = &textObject(dialog, "DetailText", "");
  Handle<LevelStartDialogHandler> ref(&handler);
  auto wire = [&](const char* name, void (LevelStartDialogHandler::*op)()) {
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
  GameObject& parent = scene.createObject("Quests");
  for (size_t i = 0; i < config.quests.size(); ++i) {
    const QuestConfig& q = config.quests[i];
    GameObject& quest = child(parent, fmt::format("Quest{}", i), false);
    auto& data = quest.addComponent<LevelFightManager>();
    data.Mission = q.Mission;
    data.MissionDetails = q.MissionDetails;
    GameObject& checkpoint = child(quest, "Checkpoint");
    checkpoint.transform().setPosition(q.checkpoint);
    auto& sphere = checkpoint.addComponent<SphereCollider>();
    sphere.setRadius(q.radius);
    sphere.setTrigger(true);
    checkpoint.addComponent<CheckpointCompeleted>();
    checkpoint.addComponent<MapKind>(core::kinds::marker);
    handler.Quest.push_back(&quest.transform());
  }
}

// The officer dealer at its place, with its missions (inactive) below it, and the registry.
void buildOfficersDealer(core::GameplayBuild& b, const OfficersDealerConfig& config,
                         GameObject* missionPassed) {
  Scene& scene = b.scene;
  GameObject& dealer = scene.createObject("OfficersDealer");
  dealer.transform().setPosition(config.position);
  auto& box = dealer.addComponent<BoxCollider>();
  box.setSize({3, 3, 3});
  box.setCenter({0, 1.5f, 0});
  box.setTrigger(true);
  dealer.addComponent<MapKind>(core::kinds::marker);
  dealer.addComponent<MinimapMarker>();
  GameObject& visual = child(dealer, "Visual");
  auto& d = dealer.addComponent<MOfficersDealer>();
  d.boxCollider = &box;
  d.visual = &visual;
  for (size_t m = 0; m < config.missions.size(); ++m) {
    const SquadMissionConfig& mc = config.missions[m];
    GameObject& mission = child(dealer, fmt::format("Mission{}", m), false);
    auto& ok = mission.addComponent<OKMission>();
    ok.missionStatment = mc.missionStatment;
    ok.cameraPath = mc.cameraPath;
    ok.delay = mc.delay;
    ok.reward = mc.reward;
    ok.minutes = mc.minutes;
    ok.seconds = mc.seconds;
    ok.isGangsterSquad = true;
    ok.gansterToKill = static_cast<int>(mc.gangsters.size());
    ok.missionPassed = missionPassed;
    for (size_t g = 0; g < mc.gangsters.size(); ++g) {
      GameObject& spawn = child(mission, fmt::format("SpawnPoint{}", g));
      spawn.transform().setPosition(mc.gangsters[g].position);
      ok.spawnPoints.push_back(&spawn.transform());
      ok.enemies.push_back(OKMission::kEnemyTemplate);
      GameObject& route = child(mission, fmt::format("Route{}", g));
      for (size_t w = 0; w < mc.gangsters[g].route.size(); ++w)
        child(route, fmt::format("WP{}", w)).transform().setPosition(mc.gangsters[g].route[w]);
      auto& group = route.addComponent<ai::WaypointGroup>();
      ok.wayPoints.push_back(mc.gangsters[g].route.size() >= 2 ? &group : nullptr);
    }
    d.missions.push_back(&mission);
  }
  // The registry reads its dealers when it wakes.
  GameObject& registry = scene.createObject("Dealers", nullptr);
  registry.setActive(false);
  registry.addComponent<MDealers>().dealers.push_back(&dealer);
  registry.setActive(true);
  // The objective camera flies the mission's path.
  if (GameObject* cam = b.controller->objectCamera.get())
    if (!cam->getComponent<PathMover>()) cam->addComponent<PathMover>().faceDirection = true;
}

// The shooting range: its task (started by scene wiring: `call ShootingRange OnTaskStart`),
// the intro and outro cutscenes, and its targets, hidden until the task is active. The task's
// completion shows the mission-passed panel.
void buildShootingRange(Scene& scene, const ShootingRangeConfig& config,
                        GameObject* missionPassed) {
  GameObject& range = scene.createObject("ShootingRange");
  auto& task = range.addComponent<ShootTargets>();
  task.taskUID = config.taskUID;
  task.totalHitTarges = static_cast<int>(config.targets.size());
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
    body.setCenter({0, 0.9f, 0});
    t.addComponent<Rigidbody>().setKinematic(true);
    t.addComponent<MapKind>(core::kinds::marker);
    task.targets.push_back(&t);
  }
  Handle<GameObject> panel(missionPassed);
  task.onTaskComplete.subscribe([panel] {
    if (GameObject* p = panel.get()) p->setActive(true);
  });
}

}  // namespace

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

const Fields<GangsterConfig>& GangsterConfig::fields() {
  using C = GangsterConfig;
  static const auto table = Fields<C>()
                                .field("position", &C::position, {.unit = "m", .config = true})
                                .field("route", &C::route, {.unit = "m", .config = true});
  return table;
}

const Fields<SquadMissionConfig>& SquadMissionConfig::fields() {
  using C = SquadMissionConfig;
  static const auto table =
      Fields<C>()
          .field("missionStatment", &C::missionStatment, {.config = true})
          .field("cameraPath", &C::cameraPath, {.unit = "m", .config = true})
          .field("delay", &C::delay, {.unit = "s", .min = 0, .max = 60, .config = true})
          .field("reward", &C::reward, {.min = 0, .max = 1e9, .config = true})
          .field("minutes", &C::minutes, {.min = 0, .max = 600, .config = true})
          .field("seconds", &C::seconds, {.min = 0, .max = 59, .config = true})
          .field("gangsters", &C::gangsters, {.config = true});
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
  static const auto table = Fields<C>()
                                .field("QuestCalledAfter", &C::QuestCalledAfter,
                                       {.unit = "s", .min = 0, .max = 3600, .config = true})
                                .field("quests", &C::quests, {.config = true})
                                .field("officersDealer", &C::officersDealer, {.config = true})
                                .field("shootingRange", &C::shootingRange, {.config = true});
  return table;
}

bool checkConfig(const ConfigSection& top, std::string& error) {
  MissionsConfig scratch;
  return readConfig(top, scratch, error) && checkWavesConfig(top, error);
}

void install(core::GameplayBuild& b) {
  MissionsConfig config;
  std::string error;
  // Checked before the scene was built, so a fault here is logged, not returned.
  if (!readConfig(b.config, config, error)) log::error("{}", error);

  GameObject& levelHandler = b.scene.createObject("GameLevelCallHandler");
  auto& handler = levelHandler.addComponent<GameLevelCallHandler>();
  auto& calls = levelHandler.addComponent<GameLevelCallManager>();
  calls.QuestCalledAfter = config.QuestCalledAfter;
  calls.QGM = &handler;
  handler.QDM = &calls;
  if (b.openWorld) {
    buildQuests(b.scene, handler, config);
    installFights(b, handler);
    buildCallDialog(*b.hud, calls);
  }
  levelHandler.addComponent<levelCompeleted>();
  ResultDialogs dialogs = buildResultDialogs(*b.hud, *b.controller);
  GameObject* passed = dialogs.missionPassed ? &dialogs.missionPassed->gameObject() : nullptr;
  if (b.openWorld && !config.officersDealer.missions.empty())
    buildOfficersDealer(b, config.officersDealer, passed);
  if (b.openWorld && !config.shootingRange.targets.empty())
    buildShootingRange(b.scene, config.shootingRange, passed);
}

}  // namespace citywide::missions
