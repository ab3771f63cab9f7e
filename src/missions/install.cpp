#include "missions/install.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "missions/game_level_call_handler.hpp"
#include "missions/result_dialogs.hpp"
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

}  // namespace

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
                                .field("quests", &C::quests, {.config = true});
  return table;
}

bool checkConfig(const ConfigSection& top, std::string& error) {
  MissionsConfig scratch;
  return readConfig(top, scratch, error);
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
    buildCallDialog(*b.hud, calls);
  }
  levelHandler.addComponent<levelCompeleted>();
  buildResultDialogs(*b.hud, *b.controller);
}

}  // namespace citywide::missions
