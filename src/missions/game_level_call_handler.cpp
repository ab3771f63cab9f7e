/*
 * Offers quests as ringing calls and carries each from the call to its reward. The handler picks a
 * quest index and hands it to the call manager, which waits, rings and counts down; answering goes
 * back to the handler to switch the quest's object on, while declining or ringing out picks again
 * and schedules a later call. Completion reporters reach the handler through core::Link; it then
 * moves the stored QuestNumber on, pays coins and has the next call scheduled. The stored
 * SequenceCompleted flag decides between taking the quests in order and drawing them at random.
 */
#include "missions/game_level_call_handler.hpp"

#include <algorithm>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::missions {

using namespace platform;
using core::MGameController;

namespace {

// The name lets scheduleCall() stop a waiting call and callPending() ask for it, without keeping a
// routine handle.
constexpr const char* kCallRoutine = "Call";
constexpr const char* kHideRoutine = "HideAfter";
// Drawing a quest other than the last one started: with two or more quests the chance of
// needing more draws than this is below 2^-64.
constexpr int kMaxRedraws = 64;

bool playerInVehicleOrFlying(const MGameController& gc) {
  return gc.isPlayerInCar || gc.isPlayerOnBike || gc.isPlayerFlying;
}

// Goes through the link rather than the handler's class, so a scene without a handler gets a log
// line and the quest is not counted.
void reportComplete(const Component& owner) {
  if (auto* handler = core::Link<core::LevelCompleteHandler>::get(owner.runtime()))
    handler->CallBackLevelComplete();
  else
    reportMissing(owner, "GameLevelCallHandler instance");
}

void showLevelCompletePanel(const Component& owner) {
  MGameController* gc = MGameController::Instance(owner.runtime());
  if (!gc) {
    reportMissing(owner, "MGameController instance");
    return;
  }
  if (require(owner, gc->missionCompelet, "MGameController.missionCompelet"))
    gc->missionCompelet->setActive(true);
}

bool tagged(const Collider& other, const std::string& tag, const std::string& tag2) {
  const std::string& t = other.gameObject().tag();
  return t == tag || t == tag2;
}

}  // namespace

// --- the handler ----------------------------------------------------------------------------

void GameLevelCallHandler::awake() {
  runtime().setInstance<GameLevelCallHandler>(*this);
  // The completion reporters look the handler up through this link, so it has to be set before a
  // quest can finish.
  core::Link<core::LevelCompleteHandler>::set(*this);
}

void GameLevelCallHandler::start() {
  LoadQuest();
}

void GameLevelCallHandler::onDestroy() {
  core::Link<core::LevelCompleteHandler>::clear(*this);
}

// The quest's data component, or null. An index outside the list gives null without a log line; an
// empty slot or an object without the component is reported. Callers must check the result.
ILevelGetData* GameLevelCallHandler::questData(int i) {
  if (i < 0 || i >= static_cast<int>(Quest.size())) return nullptr;
  Transform* t = Quest[i].get();
  if (!t) {
    reportMissing(*this, "Quest[" + std::to_string(i) + "]");
    return nullptr;
  }
  if (auto* data = t->gameObject().getComponent<ILevelGetData>()) return data;
  reportMissing(*this, "Quest[" + std::to_string(i) + "] ILevelGetData");
  return nullptr;
}

// A negative stored number reads as 0, so it can't become a negative index.
int GameLevelCallHandler::storedQuestNumber() {
  return std::max(0, runtime().settings().getInt(core::keys::QuestNumber));
}

// Picks the quest for the next call and has the manager schedule it. It runs at scene start and
// again after each completion, when QuestNumber has already moved on.
void GameLevelCallHandler::LoadQuest() {
  SettingsStore& s = runtime().settings();
  if (!s.hasKey(core::keys::SequenceCompleted)) s.setInt(core::keys::SequenceCompleted, 0);
  if (!s.hasKey(core::keys::QuestNumber)) s.setInt(core::keys::QuestNumber, 0);
  const int count = static_cast<int>(Quest.size());
  if (count == 0) return;  // a scene without quests: no call
  // QuestNumber counts completed quests, so it is also the index of the next one in order. With 3
  // quests, a stored 2 still offers the last quest; a stored 3 is past index 2, sets the flag, and
  // this call already draws at random. The flag is not cleared here, so a longer list later does
  // not bring the order back.
  if (s.getInt(core::keys::QuestNumber) > count - 1) s.setInt(core::keys::SequenceCompleted, 1);
  const int i = s.getInt(core::keys::SequenceCompleted) != 0 ? runtime().random().range(0, count)
                                                             : storedQuestNumber();
  ILevelGetData* data = questData(i);
  if (!require(*this, QDM, "QDM")) return;
  // A quest without data is still called, with an empty text; StartQuestIndex() is what refuses it
  // when the player answers.
  QDM->StartQuest(data ? data->GetMissionData() : std::string(), i);
}

// Chooses the quest of the following call after one was declined or rang out. It changes the
// manager's index only; the caller schedules the call. In sequence mode the same quest comes up
// again, because QuestNumber moves only on completion.
void GameLevelCallHandler::LoadNext() {
  const int count = static_cast<int>(Quest.size());
  if (count == 0 || !require(*this, QDM, "QDM")) return;
  int i = 0;
  if (runtime().settings().getInt(core::keys::SequenceCompleted) != 0) {
    // With a single quest there is no other one: it is offered again.
    i = runtime().random().range(0, count);
    // With 3 quests and quest 1 started last, a draw of 1 is repeated until 0 or 2 comes up. If
    // the limit is reached, the last draw stands.
    for (int n = 0; count > 1 && i == previousIndex_ && n < kMaxRedraws; ++n)
      i = runtime().random().range(0, count);
  } else {
    // The clamp keeps a stored number past the end on the last quest while the sequence flag is
    // not set.
    i = std::min(storedQuestNumber(), count - 1);
  }
  // The text is not used here; questData() still reports an empty slot or missing component before
  // the quest is offered.
  if (ILevelGetData* data = questData(i)) (void)data->GetMissionData();
  QDM->index = i;
}

void GameLevelCallHandler::StartQuestIndex(int i) {
  ILevelGetData* data = questData(i);
  if (!data) {
    log::warning("GameLevelCallHandler: no quest {} to start ({} quests)", i, Quest.size());
    return;
  }
  // The callback target is handed over before the object is switched on, so code that runs on
  // enabling already has it.
  data->SetCallBackFunctoion(&transform());
  if (MGameController* gc = MGameController::Instance(runtime())) {
    if (require(*this, gc->pathNavigaton, "MGameController.pathNavigaton"))
      gc->pathNavigaton->setActive(i % 3 != 0);
  }
  Quest[i]->gameObject().setActive(true);
  // Set only when a quest really starts, so one that was offered and declined can be drawn again.
  previousIndex_ = i;
  log::info("quest {} started: {}", i, data->GetMissionData());
}

// Each call counts one completion and pays once, with no check that a quest was running. A
// reporter must therefore call it once per finished quest.
void GameLevelCallHandler::CallBackLevelComplete() {
  Runtime& rt = runtime();
  SettingsStore& s = rt.settings();
  // Switching the quests off disables what is inside them, so their onDisable() code runs during
  // this loop; EnemeyLevelCompelet::onDisable() has to tell this from a win.
  for (const Handle<Transform>& q : Quest)
    if (Transform* t = q.get()) t->gameObject().setActive(false);
  // Stored before LoadQuest(), which reads it to choose the next quest. A stored 2 becomes 3; a
  // damaged -4 counts as 0 and becomes 1.
  const int done = std::max(0, s.getInt(core::keys::QuestNumber)) + 1;
  s.setInt(core::keys::QuestNumber, done);
  // The next call waits in game time, so a time scale left at 0 would hold it back.
  rt.setTimeScale(1);
  LoadQuest();
  s.setInt(core::keys::coins, s.getInt(core::keys::coins) + kQuestCoins);
  log::info("quest completed: QuestNumber {}, coins +{}", done, kQuestCoins);
}

const Fields<GameLevelCallHandler>& GameLevelCallHandler::fields() {
  using C = GameLevelCallHandler;
  // Built on the first call and shared by all instances from then on.
  static const auto table =
      Fields<C>()
          .field("Quest", &C::Quest)
          .field("QDM", &C::QDM)
          .computed("previousIndex", [](const C& c) { return c.previousIndex_; })
          .method("LoadQuest", &C::LoadQuest)
          .method("LoadNext", &C::LoadNext)
          .method("CallBackLevelComplete", &C::CallBackLevelComplete);
  return table;
}

// --- the call manager -----------------------------------------------------------------------

void GameLevelCallManager::awake() {
  runtime().setInstance<GameLevelCallManager>(*this);
}

// Stopping the waiting call first keeps at most one pending; otherwise a new schedule would add a
// second ring to the old one.
void GameLevelCallManager::scheduleCall(double gameSeconds) {
  stopRoutine(std::string_view(kCallRoutine));
  startRoutine(Call(gameSeconds), kCallRoutine);
}

bool GameLevelCallManager::callPending() const {
  return isRoutineRunning(kCallRoutine);
}

void GameLevelCallManager::hideDialog() {
  if (auto* d = LevelStartDialogHandler::instance(runtime()))
    if (GameObject* o = d->Dialog.get()) o->setActive(false);
}

// Drops a call that is ringing and starts the wait anew for the given quest. The dialog is closed
// here because, with timerIsRunning false, update() no longer closes it.
void GameLevelCallManager::StartQuest(const std::string& detail, int questIndex) {
  (void)detail;
  hideDialog();
  timerIsRunning = false;
  index = questIndex;
  scheduleCall(QuestCalledAfter);
}

// Swaps the quest on offer without touching a ring or a wait in progress.
void GameLevelCallManager::SetQuest(const std::string& detail, int questIndex) {
  (void)detail;
  index = questIndex;
}

// Waits, then starts the ring and ends; from there update() runs the countdown.
Routine GameLevelCallManager::Call(double gameSeconds) {
  co_await wait(gameSeconds);
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || !gc->player) {
    reportMissing(*this, "MGameController.player");
    co_return;
  }
  timeRemaining = kRingSeconds;
  timerIsRunning = true;
  // In a vehicle, flying or high up the call is only counted down, and so rings out at once.
  if (playerInVehicleOrFlying(*gc) || gc->player->position().y > kMaxFlatHeight) co_return;
  auto* dialog = LevelStartDialogHandler::instance(runtime());
  // In stunt mode the dialog stays hidden, but the ring still sounds and the countdown runs.
  if (!gc->isStuntMode && dialog && require(*dialog, dialog->Dialog, "Dialog")) {
    dialog->Dialog->setActive(true);
    if (GameObject* ring = QuestDialogDetail.get()) ring->setActive(true);
  }
  if (auto* am = core::MAudioManager::Instance(runtime()))
    if (AudioSource* src = am->ringingClips.get()) src->playOneShot(am->ringingSounds);
  log::info("quest call: quest {} rings", index);
}

// Counts the ring down while the player is on foot and ends it otherwise. With 0.01 s left and a
// 0.02 s frame the time goes to -0.01, and the next frame rings out.
void GameLevelCallManager::update() {
  if (!timerIsRunning) return;
  MGameController* gc = MGameController::Instance(runtime());
  // Height is not checked here, so a player high up on foot has the full countdown without dialog
  // or sound, while one in a vehicle or flying rings out on the next update.
  const bool onFoot = gc && !playerInVehicleOrFlying(*gc);
  if (timeRemaining > 0 && onFoot) {
    timeRemaining -= static_cast<float>(runtime().deltaTime());
    return;
  }
  hideDialog();
  timeRemaining = 0;
  timerIsRunning = false;
  // LoadNext() sets the index that the call scheduled below will offer; without that schedule the
  // phone would not ring again.
  if (require(*this, QGM, "QGM")) QGM->LoadNext();
  scheduleCall(QuestCalledAfter * kRingOutFactor);
  log::info("quest call: rang out, calls again in {} s", QuestCalledAfter * kRingOutFactor);
}

// Stops the countdown and hides the ringing panel, but leaves the surrounding dialog as it is and
// schedules nothing. ContinueClicked() depends on that to keep the details on screen.
void GameLevelCallManager::ResetQuestDialogOnly() {
  timeRemaining = kRingSeconds;
  timerIsRunning = false;
  if (GameObject* o = QuestDialogDetail.get()) o->setActive(false);
}

void GameLevelCallManager::YesButtonPressed() {
  // The countdown must stop before the quest starts, or update() would ring out during it, change
  // the index and schedule another call. The next call is scheduled by the quest's completion
  // instead.
  ResetQuestDialogOnly();
  // The answered call leaves the screen (the dialog's layout is the scene's: here the ringing
  // panel sits inside the dialog).
  hideDialog();
  if (require(*this, QGM, "QGM")) QGM->StartQuestIndex(index);
}

// Declining differs from ringing out in its delay: kDeclineFactor here, kRingOutFactor in
// update().
void GameLevelCallManager::ResetQuestDialog() {
  ResetQuestDialogOnly();
  hideDialog();
  if (require(*this, QGM, "QGM")) QGM->LoadNext();
  scheduleCall(QuestCalledAfter * kDeclineFactor);
  log::info("quest call: declined, calls again in {} s", QuestCalledAfter * kDeclineFactor);
}

const Fields<GameLevelCallManager>& GameLevelCallManager::fields() {
  using C = GameLevelCallManager;
  // The 0 to 3600 s range holds for QuestCalledAfter itself; the waits after declining and ringing
  // out are multiples of it.
  static const auto table = Fields<C>()
                                .field("QuestDialogDetail", &C::QuestDialogDetail)
                                .field("QuestCalledAfter", &C::QuestCalledAfter,
                                       {.unit = "s", .min = 0, .max = 3600, .config = true})
                                .field("QGM", &C::QGM)
                                .field("index", &C::index)
                                .field("timeRemaining", &C::timeRemaining, {.unit = "s"})
                                .field("timerIsRunning", &C::timerIsRunning)
                                .computed("callPending", [](const C& c) { return c.callPending(); })
                                .method("YesButtonPressed", &C::YesButtonPressed)
                                .method("ResetQuestDialog", &C::ResetQuestDialog)
                                .method("ResetQuestDialogOnly", &C::ResetQuestDialogOnly);
  return table;
}

// --- the call dialog ------------------------------------------------------------------------

void LevelStartDialogHandler::awake() {
  runtime().setInstance<LevelStartDialogHandler>(*this);
}

// Turns the ringing call into its details page.
void LevelStartDialogHandler::ContinueClicked() {
  if (!require(*this, QDM, "QDM")) return;
  if (require(*this, Dialog, "Dialog")) Dialog->setActive(true);
  if (GameLevelCallHandler* h = QDM->QGM.get()) {
    const int i = QDM->index;
    // The index is a public field, so it is checked against the list; when it does not fit, the
    // dialog keeps the text it had.
    if (i >= 0 && i < static_cast<int>(h->Quest.size()) && h->Quest[i]) {
      if (auto* data = h->Quest[i]->gameObject().getComponent<ILevelGetData>())
        SetDialog(data->GetMissionDetails());
    }
  }
  // The player may now read without a time limit: with the countdown running, update() would close
  // the dialog and move on to another quest.
  QDM->ResetQuestDialogOnly();
}

void LevelStartDialogHandler::DialogYes() {
  if (require(*this, QDM, "QDM")) QDM->YesButtonPressed();
}

void LevelStartDialogHandler::AbordClicked() {
  if (require(*this, QDM, "QDM")) QDM->ResetQuestDialog();
}

void LevelStartDialogHandler::SetDialog(const std::string& text) {
  if (require(*this, DetailText, "DetailText")) DetailText->setText(text);
}

const Fields<LevelStartDialogHandler>& LevelStartDialogHandler::fields() {
  using C = LevelStartDialogHandler;
  static const auto table = Fields<C>()
                                .field("DetailText", &C::DetailText)
                                .field("QDM", &C::QDM)
                                .field("Dialog", &C::Dialog)
                                .method("ContinueClicked", &C::ContinueClicked)
                                .method("DialogYes", &C::DialogYes)
                                .method("AbordClicked", &C::AbordClicked);
  return table;
}

// --- completion reporters -------------------------------------------------------------------

void levelCompeleted::awake() {
  runtime().setInstance<levelCompeleted>(*this);
}

void levelCompeleted::leveldone() {
  showLevelCompletePanel(*this);
  reportComplete(*this);
}

const Fields<levelCompeleted>& levelCompeleted::fields() {
  static const auto table =
      Fields<levelCompeleted>().method("leveldone", &levelCompeleted::leveldone);
  return table;
}

void LevelCompletePanel::onEnable() {
  startRoutine(HideAfter(kHideSeconds), kHideRoutine);
}

Routine LevelCompletePanel::HideAfter(double gameSeconds) {
  // The wait is in game time, so it does not advance while time is stopped.
  co_await wait(gameSeconds);
  gameObject().setActive(false);
}

const Fields<LevelCompletePanel>& LevelCompletePanel::fields() {
  static const auto table = Fields<LevelCompletePanel>();
  return table;
}

void CheckpointCompeleted::onTriggerEntered(Collider& other) {
  if (!tagged(other, Tag, Tag2)) return;
  // The checkpoint leaves with its quest, which the completion switches off; switched off
  // itself, it would stay off when random mode offers the quest again, and that quest could
  // never be finished.
  showLevelCompletePanel(*this);
  reportComplete(*this);
}

const Fields<CheckpointCompeleted>& CheckpointCompeleted::fields() {
  using C = CheckpointCompeleted;
  static const auto table = Fields<C>()
                                .field("NextCheckpoint", &C::NextCheckpoint)
                                .field("iscomplete", &C::iscomplete)
                                .field("Tag", &C::Tag)
                                .field("Tag2", &C::Tag2)
                                .field("helicoptertrigger", &C::helicoptertrigger)
                                .field("heliCutscene", &C::heliCutscene);
  return table;
}

// A win is signalled by switching this object off with its own setActive(false), which leaves
// activeSelf() false. When the quest object around it goes off, activeSelf() stays true and
// nothing is reported.
void EnemeyLevelCompelet::onDisable() {
  // Only its own object switched off is a win: a scene being torn down, or the quest object
  // around it switched off (as every completion does), would otherwise report the quest
  // complete again and pay its coins twice.
  if (gameObject().destroying() || gameObject().activeSelf()) return;
  reportComplete(*this);
  // Comes after the report, because the report leads through LoadQuest() to StartQuest(), which
  // clears this flag.
  if (auto* m = GameLevelCallManager::instance(runtime())) m->timerIsRunning = true;
  showLevelCompletePanel(*this);
}

const Fields<EnemeyLevelCompelet>& EnemeyLevelCompelet::fields() {
  static const auto table = Fields<EnemeyLevelCompelet>();
  return table;
}

// Switching this object on is what completes the quest, so it has to stay off until the quest is
// won; each enabling counts and pays again.
void LevelWinner::onEnable() {
  showLevelCompletePanel(*this);
  reportComplete(*this);
  startRoutine(HideAfter(kHideSeconds), kHideRoutine);
}

Routine LevelWinner::HideAfter(double gameSeconds) {
  co_await wait(gameSeconds);
  gameObject().setActive(false);
}

void LevelWinner::Homebtn() {
  // Set before the load so that the menu does not begin in stopped or slowed time.
  runtime().setTimeScale(1);
  if (auto* loader = core::Link<core::SceneLoader>::get(runtime()))
    loader->LoadScene(core::scenes::NewNewMenu);
  else
    runtime().loadScene(core::scenes::NewNewMenu);
}

const Fields<LevelWinner>& LevelWinner::fields() {
  static const auto table = Fields<LevelWinner>().method("Homebtn", &LevelWinner::Homebtn);
  return table;
}

// In a chain of checkpoints, iscomplete marks the end: when the one before it is reached and
// switches it on, the mission completes at once, without the player entering this one. It goes to
// the game controller, not to the quest handler.
void CheckPointManager::onEnable() {
  if (!iscomplete) return;
  if (MGameController* gc = MGameController::Instance(runtime()))
    gc->MissionComplete();
  else
    reportMissing(*this, "MGameController instance");
}

void CheckPointManager::onTriggerEntered(Collider& other) {
  if (!tagged(other, Tag, Tag2)) return;
  // This checkpoint goes off before the next comes on, so the player meets them one at a time.
  // With no next one set, that is reported and the chain stops here.
  gameObject().setActive(false);
  if (require(*this, NextCheckpoint, "NextCheckpoint")) NextCheckpoint->setActive(true);
}

// Each object is checked by itself, so a missing trigger does not keep the cutscene from being
// switched off.
void CheckPointManager::CutSceneEnd() {
  if (require(*this, helicoptertrigger, "helicoptertrigger")) helicoptertrigger->setActive(true);
  if (require(*this, heliCutscene, "heliCutscene")) heliCutscene->setActive(false);
}

const Fields<CheckPointManager>& CheckPointManager::fields() {
  using C = CheckPointManager;
  static const auto table = Fields<C>()
                                .field("NextCheckpoint", &C::NextCheckpoint)
                                .field("iscomplete", &C::iscomplete)
                                .field("Tag", &C::Tag)
                                .field("Tag2", &C::Tag2)
                                .field("helicoptertrigger", &C::helicoptertrigger)
                                .field("heliCutscene", &C::heliCutscene)
                                .method("CutSceneEnd", &C::CutSceneEnd);
  return table;
}

const Fields<LevelFightManager>& LevelFightManager::fields() {
  using C = LevelFightManager;
  static const auto table = Fields<C>()
                                .field("Mission", &C::Mission)
                                .field("MissionDetails", &C::MissionDetails)
                                .field("CallBack", &C::CallBack);
  return table;
}

}  // namespace citywide::missions
