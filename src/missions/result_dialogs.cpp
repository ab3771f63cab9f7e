/*
 * Runs the dialogs that interrupt or end a mission and the panel that reports a passed one, and
 * builds them on the HUD. Showing an object is what starts it: onEnable stops the game, begins the
 * fades or sets the timers, and the buttons lead back out. The dialogs share the runtime's time
 * scale and master volume, so each way out has to give both back. Closing one also resets the game
 * manager and raises an event, on which listeners such as the mission gangsters remove themselves.
 */
#include "missions/result_dialogs.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::missions {

using namespace platform;
using core::MGameController;

namespace {

// Names the routines run under. Stopping by name is what keeps a second hide, or a late pause,
// from running.
constexpr const char* kHideRoutine = "DeActivateMe";
constexpr const char* kPauseRoutine = "PauseGame";
constexpr const char* kReviveRoutine = "Revive";
constexpr const char* kShowRoutine = "ShowEndDialog";
// The review prompt comes on the pass at which the counter stands here (the 3rd, 8th, ...);
// past kRatingCycleEnd it starts again from 0.
constexpr int kRatingTurn = 2;
constexpr int kRatingCycleEnd = 3;

// Time and master volume together: a dialog either stops and silences the game or gives both
// back.
void pauseGame(Runtime& rt) {
  // Game time stands still from here, so whatever a dialog does while it is open has to wait in
  // real time.
  rt.setTimeScale(0);
  AudioListener::setVolume(rt, 0);
}
void resumeGame(Runtime& rt) {
  rt.setTimeScale(1);
  AudioListener::setVolume(rt, 1);
}

// Through the loading screen when the scene has one.
void loadScene(Runtime& rt, const std::string& name) {
  if (auto* loader = core::Link<core::SceneLoader>::get(rt))
    loader->LoadScene(name);
  else
    rt.loadScene(name);
}

// Reports a missing controller against the owner and returns null, so callers need only leave.
MGameController* controller(const Component& owner) {
  MGameController* gc = MGameController::Instance(owner.runtime());
  if (!gc) reportMissing(owner, "MGameController instance");
  return gc;
}

// The player lives again (revived, or a new scene starts with a live one): the police stop
// treating it as dead.
void playerLivesAgain(Runtime& rt) {
  MGameController::isPlayerdied(rt) = false;
}

void respawnPlayer(const Component& owner) {
  MGameController* gc = controller(owner);
  if (!gc || !require(owner, gc->player, "MGameController.player")) return;
  if (auto* respawner = gc->player->gameObject().getComponent<Respawner>())
    respawner->Respawn();
  else
    reportMissing(owner, "player Respawner");
}

// Runs in real time, because the pause dialog stops game time just before it fades in and the fade
// would otherwise hang at its start.
void fade(const Component& owner, const Handle<CanvasGroup>& group, float to, double seconds) {
  if (!require(owner, group, "cGroup")) return;
  Tweens::of(owner.runtime()).alpha(group->gameObject(), to, seconds).setUseRealTime();
}

}  // namespace

// --- death dialog -------------------------------------------------------------------------

void MDeadDialog::onEnable() {
  // The reward event is common to the dialogs, so paysTo checks that this one asked for the ad;
  // without it a single ad could pay the death and the out-of-time dialog alike. The handle covers
  // a dialog destroyed before the ad ends.
  Handle<MDeadDialog> self(this);
  reward_ = core::RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    if (auto* d = self.get(); d && core::RewardedAds::paysTo(d->runtime(), d))
      d->OnRewardedAdCompleted();
  });
  pauseGame(runtime());
}

void MDeadDialog::onDisable() {
  core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
}

void MDeadDialog::RefillHealth() {
  if (auto* ads = core::Link<core::RewardedAds>::get(runtime()))
    ads->ShowRewardedAdFor(runtime(), this);
}

void MDeadDialog::OnRewardedAdCompleted() {
  // Puts the player and the HUD back in order while the game is still stopped: health, stunt
  // objects, map and buttons, then the died flag. A missing part is reported and the rest goes on,
  // except for the controller, without which nothing is done. Revive finishes the job after a
  // delay.
  MGameController* gc = controller(*this);
  if (!gc) return;
  if (require(*this, gc->player, "MGameController.player"))
    if (auto* health = gc->player->gameObject().getComponent<Health>()) health->ResetMe();
  if (auto* stunt = core::Link<core::StuntModeObjects>::get(runtime())) {
    if (GameObject* o = stunt->stuntModeTrigger()) o->setActive(true);
    if (GameObject* o = stunt->SelctionScene()) o->setActive(false);
  } else {
    reportMissing(*this, "StuntManager instance");
  }
  if (require(*this, gc->map, "MGameController.map")) gc->map->setActive(true);
  if (require(*this, gc->cheatbtn, "MGameController.cheatbtn")) gc->cheatbtn->setActive(true);
  if (require(*this, gc->powerupbtn, "MGameController.powerupbtn")) gc->powerupbtn->setActive(true);
  gc->isStuntMode = false;
  playerLivesAgain(runtime());
  startRoutine(Revive(), kReviveRoutine);
}

Routine MDeadDialog::Revive() {
  // Real time, as the game is still paused. The player is respawned before ResumeGame, so time
  // starts again with it already in place.
  co_await waitRealtime(kReviveSeconds);
  respawnPlayer(*this);
  if (auto* stunt = core::Link<core::StuntModeObjects>::get(runtime()))
    if (GameObject* o = stunt->Indicator()) o->setActive(true);
  ResumeGame();
}

void MDeadDialog::ResumeGame() {
  resumeGame(runtime());
  DeActivateMe();
}

void MDeadDialog::PauseGame() {
  pauseGame(runtime());
}

// Stopping the earlier countdown means that several calls lead to one hide, counted from the last
// of them.
void MDeadDialog::DeActivateMe() {
  stopRoutine(std::string_view(kHideRoutine));
  startRoutine(HideAfter(kHideSeconds), kHideRoutine);
}

Routine MDeadDialog::HideAfter(double realSeconds) {
  co_await waitRealtime(realSeconds);
  gameObject().setActive(false);
}

// Gives the mission up. The manager is reset before the event is raised, so listeners of
// OnMissionFailed find it already cleared. The dialog hides only later, which leaves it able to go
// on with Restart.
void MDeadDialog::CloseDialog() {
  resumeGame(runtime());
  core::MGameManager::Instance(runtime()).ResetMe();
  DeActivateMe();
  OnMissionFailed(runtime()).raise();
}

void MDeadDialog::Restart() {
  // Comes first so that listeners hear of the failure before the scene is replaced.
  CloseDialog();
  playerLivesAgain(runtime());
  loadScene(runtime(), core::scenes::OpenWorld);
  respawnPlayer(*this);
}

void MDeadDialog::GoHome() {
  // Time and volume belong to the runtime, not to the dialog, so they are given back before
  // leaving. Unlike CloseDialog, this raises no OnMissionFailed.
  resumeGame(runtime());
  core::MGameManager::Instance(runtime()).ResetMe();
  playerLivesAgain(runtime());
  loadScene(runtime(), core::scenes::NewNewMenu);
}

const Fields<MDeadDialog>& MDeadDialog::fields() {
  using C = MDeadDialog;
  static const auto table = Fields<C>()
                                .field("cGroup", &C::cGroup)
                                .field("adsloading", &C::adsloading)
                                .method("RefillHealth", &C::RefillHealth)
                                .method("CloseDialog", &C::CloseDialog)
                                .method("Restart", &C::Restart)
                                .method("GoHome", &C::GoHome)
                                .method("ResumeGame", &C::ResumeGame)
                                .method("PauseGame", &C::PauseGame)
                                .method("DeActivateMe", &C::DeActivateMe);
  return table;
}

// --- out-of-time dialog -------------------------------------------------------------------

void MOutOfTimeDialog::onEnable() {
  // The game runs on while the dialog fades in; PauseAfterFade stops it once its delay has passed.
  fade(*this, cGroup, 1, kFadeSeconds);
  startRoutine(PauseAfterFade(), kPauseRoutine);
  Handle<MOutOfTimeDialog> self(this);
  reward_ = core::RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    if (auto* d = self.get(); d && core::RewardedAds::paysTo(d->runtime(), d))
      d->OnRewardedAdCompleted();
  });
}

void MOutOfTimeDialog::onDisable() {
  core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
}

Routine MOutOfTimeDialog::PauseAfterFade() {
  co_await waitRealtime(kPauseSeconds);
  PauseGame();
}

void MOutOfTimeDialog::GetMoreTime() {
  if (auto* ads = core::Link<core::RewardedAds>::get(runtime()))
    ads->ShowRewardedAdFor(runtime(), this);
}

void MOutOfTimeDialog::OnRewardedAdCompleted() {
  // Sets the clock to kMoreMinutes and no seconds rather than adding to what is left. The game
  // resumes even when the controller is missing.
  if (MGameController* gc = controller(*this)) gc->SetTime(kMoreMinutes, 0);
  ResumeGame();
}

void MOutOfTimeDialog::PauseGame() {
  pauseGame(runtime());
}

void MOutOfTimeDialog::ResumeGame() {
  resumeGame(runtime());
  fadeOutAndHide();
}

// A pause still waiting for the fade-in must not come after the player has left the dialog:
// it would stop the game with no dialog left to resume it.
void MOutOfTimeDialog::fadeOutAndHide() {
  stopRoutine(std::string_view(kPauseRoutine));
  fade(*this, cGroup, 0, kFadeSeconds);
  stopRoutine(std::string_view(kHideRoutine));
  startRoutine(HideAfter(kHideSeconds), kHideRoutine);
}

Routine MOutOfTimeDialog::HideAfter(double realSeconds) {
  co_await waitRealtime(realSeconds);
  DeActivateMe();
}

void MOutOfTimeDialog::DeActivateMe() {
  gameObject().setActive(false);
}

// Goes through fadeOutAndHide, so a pause still pending is called off here as well.
void MOutOfTimeDialog::CloseDialog() {
  resumeGame(runtime());
  core::MGameManager::Instance(runtime()).ResetMe();
  fadeOutAndHide();
  OnMissionFailed(runtime()).raise();
}

void MOutOfTimeDialog::Restart() {
  CloseDialog();
  loadScene(runtime(), core::scenes::OpenWorld);
}

void MOutOfTimeDialog::GoHome() {
  // A pause still pending could otherwise stop time again after resumeGame has started it.
  stopRoutine(std::string_view(kPauseRoutine));
  resumeGame(runtime());
  core::MGameManager::Instance(runtime()).ResetMe();
  loadScene(runtime(), core::scenes::MainMenu);
}

const Fields<MOutOfTimeDialog>& MOutOfTimeDialog::fields() {
  using C = MOutOfTimeDialog;
  static const auto table = Fields<C>()
                                .field("cGroup", &C::cGroup)
                                .method("GetMoreTime", &C::GetMoreTime)
                                .method("CloseDialog", &C::CloseDialog)
                                .method("Restart", &C::Restart)
                                .method("GoHome", &C::GoHome)
                                .method("ResumeGame", &C::ResumeGame)
                                .method("PauseGame", &C::PauseGame)
                                .method("DeActivateMe", &C::DeActivateMe);
  return table;
}

// --- pause dialog -------------------------------------------------------------------------

void MPauseDialog::onEnable() {
  // Stops time but leaves the volume as it is; PauseGame does both.
  runtime().setTimeScale(0);
  fade(*this, cGroup, 1, kFadeSeconds);
  if (auto* ads = core::Link<core::GameplayInterstitials>::get(runtime()))
    ads->ShowGamePlayInterstitial();
}

// Goes on with the mission: no reset of the manager and no OnMissionRestart, in contrast to
// CloseDialog. It hides at once, without a fade.
void MPauseDialog::ResumeGam() {
  resumeGame(runtime());
  gameObject().setActive(false);
}

void MPauseDialog::PauseGame() {
  pauseGame(runtime());
}

void MPauseDialog::DeActivateMe() {
  gameObject().setActive(false);
}

Routine MPauseDialog::HideAfter(double realSeconds) {
  co_await waitRealtime(realSeconds);
  DeActivateMe();
}

// Gives the mission up: the manager is reset and OnMissionRestart tells listeners to clear away
// what they placed. The fade and the hide run in real time and do not hold up the event.
void MPauseDialog::CloseDialog() {
  resumeGame(runtime());
  core::MGameManager::Instance(runtime()).ResetMe();
  fade(*this, cGroup, 0, kFadeSeconds);
  stopRoutine(std::string_view(kHideRoutine));
  startRoutine(HideAfter(kHideSeconds), kHideRoutine);
  OnMissionRestart(runtime()).raise();
}

void MPauseDialog::Restart() {
  CloseDialog();
  // Reloads whatever scene is active, by its name. With none active, Restart only closes the
  // dialog.
  Scene* active = runtime().activeScene();
  if (active) loadScene(runtime(), active->name());
}

void MPauseDialog::GoHome() {
  resumeGame(runtime());
  core::MGameManager::Instance(runtime()).ResetMe();
  loadScene(runtime(), core::scenes::NewNewMenu);
}

const Fields<MPauseDialog>& MPauseDialog::fields() {
  using C = MPauseDialog;
  static const auto table = Fields<C>()
                                .field("cGroup", &C::cGroup)
                                .field("adsloadingPanel", &C::adsloadingPanel)
                                .method("ResumeGam", &C::ResumeGam)
                                .method("CloseDialog", &C::CloseDialog)
                                .method("Restart", &C::Restart)
                                .method("GoHome", &C::GoHome)
                                .method("PauseGame", &C::PauseGame)
                                .method("DeActivateMe", &C::DeActivateMe);
  return table;
}

// --- mission-passed panel -----------------------------------------------------------------

void MMissionPassed::onEnable() {
  // The reward is read once, as the panel opens, so it must be set in the manager before that.
  if (require(*this, rewardText, "rewardText"))
    rewardText->setText(kRewardPrefix +
                        std::to_string(core::MGameManager::Instance(runtime()).reward));
  TweenSystem& tweens = Tweens::of(runtime());
  // These tweens do not ask for real time as the dialogs' fades do, and HideAfter counts game time
  // as well.
  if (require(*this, missionPassedText, "missionPassedText"))
    tweens.alpha(missionPassedText->gameObject(), 1, kTitleFadeSeconds);
  if (GameObject* reward = rewardText ? &rewardText->gameObject() : nullptr)
    tweens.scale(*reward, Vec3(kRewardScale), kRewardScaleSeconds);
  if (auto* audio = core::MAudioManager::Instance(runtime()))
    audio->PlayMissionCompleteAudio();
  else
    reportMissing(*this, "MAudioManager instance");
  startRoutine(HideAfter(kHideSeconds));
  MissionPassedEvent(runtime()).raise();

  // The counter belongs to the runtime, so it outlives the panel being hidden. From 0 it goes 1,
  // 2, then 3 with the prompt, then 4, because 3 is not past kRatingCycleEnd, and then back to 0:
  // five passes a round, with the prompt on the third.
  int& counter = MMissionPassed::counter(runtime());
  if (counter == kRatingTurn) {
    counter = kRatingTurn + 1;
    setReviewPrompt(true);
  } else if (counter > kRatingCycleEnd) {
    counter = 0;
  } else {
    ++counter;
  }
}

void MMissionPassed::onDisable() {
  // Switched off with the panel, so the prompt does not stay on for the passes that follow.
  setReviewPrompt(false);
  TweenSystem& tweens = Tweens::of(runtime());
  // A panel hidden before its tweens end must not be written by them afterwards.
  if (CanvasGroup* title = missionPassedText.get()) {
    tweens.cancel(title->gameObject());
    // Back to the starting values, so the next showing fades in from 0 and scales up from 1 again.
    title->setAlpha(0);
  }
  if (Text* reward = rewardText.get()) {
    tweens.cancel(reward->gameObject());
    reward->transform().setLocalScale(Vec3(1));
  }
}

// Finds the prompt by its base type and switches the first one only. A panel without one is
// reported just when the prompt is wanted; onDisable asks for it to be off every time and would
// repeat the report at each hide.
void MMissionPassed::setReviewPrompt(bool on) {
  for (const auto& c : gameObject().components()) {
    if (!dynamic_cast<core::InAppReviewPrompt*>(c.get())) continue;
    c->setEnabled(on);
    return;
  }
  if (on) reportMissing(*this, "InAppReview");
}

Routine MMissionPassed::HideAfter(double gameSeconds) {
  // Game time, so a panel overtaken by the pause dialog keeps its remaining seconds.
  co_await wait(gameSeconds);
  gameObject().setActive(false);
}

const Fields<MMissionPassed>& MMissionPassed::fields() {
  using C = MMissionPassed;
  static const auto table =
      Fields<C>()
          .field("missionPassedText", &C::missionPassedText)
          .computed("counter", [](const C& c) { return counter(c.runtime()); })
          .computed("rewardText", [](const MMissionPassed& c) -> std::optional<std::string> {
            // An empty handle gives no value at all, which readers can tell from an empty text.
            if (Text* t = c.rewardText.get()) return t->text();
            return std::nullopt;
          });
  return table;
}

// --- end panel delay ----------------------------------------------------------------------

void EnableEndDialog::onEnable() {
  startRoutine(ShowAfter(kDelaySeconds), kShowRoutine);
}

Routine EnableEndDialog::ShowAfter(double gameSeconds) {
  // The end dialog is looked up after the wait, so one assigned during the delay is still shown.
  co_await wait(gameSeconds);
  if (require(*this, endDialog, "endDialog")) endDialog->setActive(true);
}

const Fields<EnableEndDialog>& EnableEndDialog::fields() {
  static const auto table =
      Fields<EnableEndDialog>().field("endDialog", &EnableEndDialog::endDialog);
  return table;
}

// --- the HUD's dialogs --------------------------------------------------------------------

namespace {

namespace names {
// Names of the HUD objects, except kTitleText, which is the text the title shows.
constexpr const char* PauseDialog = "PauseDialog";
constexpr const char* PauseButton = "PauseButton";
constexpr const char* MissionPassed = "MissionPassed";
constexpr const char* Title = "Title";
constexpr const char* RewardText = "RewardText";
constexpr const char* RefillHealthButton = "RefillHealthButton";
constexpr const char* GetMoreTimeButton = "GetMoreTimeButton";
constexpr const char* ResumeButton = "ResumeButton";
constexpr const char* CloseButton = "CloseButton";
constexpr const char* RestartButton = "RestartButton";
constexpr const char* HomeButton = "HomeButton";
constexpr const char* kTitleText = "Mission Passed";
}  // namespace names

// The active flag is set before any component is added, so a component put on a hidden object
// finds it already hidden. That matters for the pause dialog, whose onEnable stops time.
GameObject& uiObject(GameObject& parent, const char* name, bool active = true) {
  GameObject& o = parent.scene().createObject(name, &parent.transform());
  o.setActive(active);
  o.addComponent<RectTransform>();
  return o;
}

// A button on `dialog` that calls `op` of the dialog's component while it exists.
template <class T>
void dialogButton(GameObject& dialog, const char* name, T& target, void (T::*op)()) {
  GameObject& o = uiObject(dialog, name);
  o.addComponent<Image>();
  Handle<T> ref(&target);
  o.addComponent<Button>().onClick.subscribe([ref, op] {
    if (T* t = ref.get()) (t->*op)();
  });
}

// The dialog's own canvas group, added when the scene gave it none; it starts faded out.
CanvasGroup& fadeGroup(GameObject& dialog) {
  CanvasGroup* group = dialog.getComponent<CanvasGroup>();
  if (!group) group = &dialog.addComponent<CanvasGroup>();
  group->setAlpha(0);
  return *group;
}

}  // namespace

// The death and out-of-time dialogs use objects the controller already holds; a missing one is
// reported and its entry in the result is not filled in. The pause dialog and the passed panel are
// created here, hidden.
ResultDialogs buildResultDialogs(GameObject& hud, MGameController& gc) {
  ResultDialogs out;
  if (GameObject* d = gc.deadDialog.get()) {
    auto& dead = d->addComponent<MDeadDialog>();
    // Does not go through fadeGroup, which sets alpha to 0: MDeadDialog has no fade-in to bring it
    // up again.
    if (CanvasGroup* group = d->getComponent<CanvasGroup>()) dead.cGroup = group;
    dialogButton(*d, names::RefillHealthButton, dead, &MDeadDialog::RefillHealth);
    dialogButton(*d, names::CloseButton, dead, &MDeadDialog::CloseDialog);
    dialogButton(*d, names::RestartButton, dead, &MDeadDialog::Restart);
    dialogButton(*d, names::HomeButton, dead, &MDeadDialog::GoHome);
    out.dead = &dead;
  } else {
    reportMissing(gc, "deadDialog");
  }

  if (GameObject* d = gc.outOfTimeDialog.get()) {
    auto& late = d->addComponent<MOutOfTimeDialog>();
    // Starts at 0 because onEnable fades it to 1.
    late.cGroup = &fadeGroup(*d);
    dialogButton(*d, names::GetMoreTimeButton, late, &MOutOfTimeDialog::GetMoreTime);
    dialogButton(*d, names::CloseButton, late, &MOutOfTimeDialog::CloseDialog);
    dialogButton(*d, names::RestartButton, late, &MOutOfTimeDialog::Restart);
    dialogButton(*d, names::HomeButton, late, &MOutOfTimeDialog::GoHome);
    out.outOfTime = &late;
  } else {
    reportMissing(gc, "outOfTimeDialog");
  }

  GameObject& p = uiObject(hud, names::PauseDialog, false);
  auto& pause = p.addComponent<MPauseDialog>();
  pause.cGroup = &fadeGroup(p);
  dialogButton(p, names::ResumeButton, pause, &MPauseDialog::ResumeGam);
  dialogButton(p, names::CloseButton, pause, &MPauseDialog::CloseDialog);
  dialogButton(p, names::RestartButton, pause, &MPauseDialog::Restart);
  dialogButton(p, names::HomeButton, pause, &MPauseDialog::GoHome);
  out.pause = &pause;
  // On the player controls when there are any, so the button is shown and hidden along with them.
  GameObject& buttonParent = gc.playerControls ? *gc.playerControls.get() : hud;
  GameObject& pauseButton = uiObject(buttonParent, names::PauseButton);
  pauseButton.addComponent<Image>();
  Handle<GameObject> pauseRef(&p);
  // The click only shows the dialog; its onEnable does the pausing.
  pauseButton.addComponent<Button>().onClick.subscribe([pauseRef] {
    if (GameObject* o = pauseRef.get()) o->setActive(true);
  });

  GameObject& m = uiObject(hud, names::MissionPassed, false);
  auto& passed = m.addComponent<MMissionPassed>();
  GameObject& title = uiObject(m, names::Title);
  title.addComponent<CanvasGroup>().setAlpha(0);
  title.addComponent<Text>().setText(names::kTitleText);
  passed.missionPassedText = title.getComponent<CanvasGroup>();
  // An object of its own, so that scaling the reward leaves the title alone. MMissionPassed fills
  // in the text when it is shown.
  passed.rewardText = &uiObject(m, names::RewardText).addComponent<Text>();
  out.missionPassed = &passed;
  return out;
}

}  // namespace citywide::missions
