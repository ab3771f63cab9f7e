#pragma once
// The panels that end or interrupt play: death, out of time, pause and mission passed. The
// first three stop the game behind them (time scale 0), so their own delays and fades run in
// real time; they offer a rewarded advert that undoes the loss, and closing one clears the
// running mission's counters and raises a static event on which the running mission's
// objects remove themselves. The static events are never cleared: subscribers remove
// themselves when they are disabled.
#include <string>

#include "core/links.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {
class MGameController;
}

namespace citywide::missions {

// Shown when the player dies or the stunt car crashes.
class MDeadDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(MDeadDialog);
  static constexpr double kHideSeconds = 0.5;    // real seconds from resume or close to hidden
  static constexpr double kReviveSeconds = 1.0;  // real seconds from reward to respawn

  // Raised by CloseDialog.
  static platform::Event<>& OnMissionFailed(platform::Runtime& rt) {
    return core::MissionEndEvents::of(rt).deadDialogClosed;
  }

  platform::Handle<platform::CanvasGroup> cGroup;     // configured, not used
  platform::Handle<platform::GameObject> adsloading;  // configured, not used

  void RefillHealth();
  void CloseDialog();
  void Restart();
  void GoHome();
  void ResumeGame();
  void PauseGame();
  void DeActivateMe();
  // The revive: full health at once, the respawn kReviveSeconds later.
  void OnRewardedAdCompleted();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Routine HideAfter(double realSeconds);
  platform::Routine Revive();
  platform::Subscription reward_ = 0;
};

// Shown when the mission countdown runs out. It fades in and stops the game once faded.
class MOutOfTimeDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(MOutOfTimeDialog);
  static constexpr double kFadeSeconds = 1.0;   // real seconds of each fade
  static constexpr double kPauseSeconds = 1.1;  // real seconds from opening to the pause
  static constexpr double kHideSeconds = 1.1;   // real seconds from resume or close to hidden
  static constexpr int kMoreMinutes = 3;        // what the rewarded advert buys

  // Raised by CloseDialog.
  static platform::Event<>& OnMissionFailed(platform::Runtime& rt) {
    return core::MissionEndEvents::of(rt).outOfTimeDialogClosed;
  }

  platform::Handle<platform::CanvasGroup> cGroup;  // the dialog's fade

  void GetMoreTime();
  void CloseDialog();
  void Restart();
  void GoHome();
  void ResumeGame();
  void PauseGame();
  void DeActivateMe();
  void OnRewardedAdCompleted();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  void fadeOutAndHide();
  platform::Routine PauseAfterFade();
  platform::Routine HideAfter(double realSeconds);
  platform::Subscription reward_ = 0;
};

// Opened by the HUD's pause button.
class MPauseDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(MPauseDialog);
  static constexpr double kFadeSeconds = 1.0;
  static constexpr double kHideSeconds = 1.1;

  // Raised by CloseDialog.
  static platform::Event<>& OnMissionRestart(platform::Runtime& rt) {
    return core::MissionEndEvents::of(rt).pauseDialogClosed;
  }

  platform::Handle<platform::CanvasGroup> cGroup;
  platform::Handle<platform::GameObject> adsloadingPanel;  // configured, not used

  void ResumeGam();
  void CloseDialog();
  void Restart();
  void GoHome();
  void PauseGame();
  void DeActivateMe();

 protected:
  void onEnable() override;

 private:
  platform::Routine HideAfter(double realSeconds);
};

// Shows the mission's reward, ends the running mission and, every fifth time from the third
// on, enables the store's review prompt on the same object.
class MMissionPassed : public platform::Component {
 public:
  CITYWIDE_FIELDS(MMissionPassed);
  static constexpr double kTitleFadeSeconds = 2.0;  // game seconds
  static constexpr double kRewardScaleSeconds = 2.0;
  static constexpr float kRewardScale = 1.5f;
  static constexpr double kHideSeconds = 3.0;
  static constexpr const char* kRewardPrefix = "$";

  // Raised each time the panel is enabled.
  static platform::Event<>& MissionPassedEvent(platform::Runtime& rt) {
    return platform::perRuntime<MMissionPassed, platform::Event<>>(rt);
  }
  // Missions passed towards the next review prompt; lives for the whole run, across scenes.
  static int& counter(platform::Runtime& rt) {
    return platform::perRuntime<struct MissionPassedCounter, int>(rt);
  }

  platform::Handle<platform::CanvasGroup> missionPassedText;  // the title's fade
  platform::Handle<platform::Text> rewardText;

  // Adds the reward's text, which the dump shows only while there is one.

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  void setReviewPrompt(bool on);
  platform::Routine HideAfter(double gameSeconds);
};

// Shows an end panel a few seconds after it is enabled.
class EnableEndDialog : public platform::Component {
 public:
  CITYWIDE_FIELDS(EnableEndDialog);
  static constexpr double kDelaySeconds = 5.0;  // game seconds

  platform::Handle<platform::GameObject> endDialog;

 protected:
  void onEnable() override;

 private:
  platform::Routine ShowAfter(double gameSeconds);
};

// The HUD's result dialogs: adds the dialogs' components and buttons to the controller's
// death and out-of-time dialogs, and creates the pause dialog (with the pause button that
// opens it, under the player controls) and the mission-passed panel.
struct ResultDialogs {
  MDeadDialog* dead = nullptr;
  MOutOfTimeDialog* outOfTime = nullptr;
  MPauseDialog* pause = nullptr;
  MMissionPassed* missionPassed = nullptr;
};
ResultDialogs buildResultDialogs(platform::GameObject& hud, core::MGameController& gc);

}  // namespace citywide::missions
