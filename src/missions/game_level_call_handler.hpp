#pragma once
// The quest sequence: numbered story quests offered one at a time by an incoming call. The
// handler holds the quests in order and the progress ("QuestNumber", "SequenceCompleted"); the
// call manager rings QuestCalledAfter game seconds after it is asked, counts a call down while
// it rings and calls again later when it rings out or is declined; the dialog handler is the
// call dialog's buttons. A completed quest comes back through CallBackLevelComplete (the
// core::LevelCompleteHandler link, which the game controller's level-complete panel and the
// reporters below use): progress + 1, 50 coins, and the next call.
//
// Once every quest has been completed the sequence offers random quests for ever.
#include <string>
#include <vector>

#include "core/links.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::missions {

class GameLevelCallManager;

// What a quest object tells the sequence about itself.
class ILevelGetData {
 public:
  virtual ~ILevelGetData() = default;
  virtual std::string GetMissionData() const = 0;     // the quest's kind
  virtual std::string GetMissionDetails() const = 0;  // the text the call dialog shows
  virtual void SetCallBackFunctoion(platform::Transform* callBack) = 0;
};

// One quest object's data.
class LevelFightManager : public platform::Component, public ILevelGetData {
 public:
  CITYWIDE_FIELDS(LevelFightManager);
  std::string Mission = "Robbery";
  std::string MissionDetails;
  platform::Handle<platform::Transform> CallBack;  // who to report back to

  std::string GetMissionData() const override { return Mission; }
  std::string GetMissionDetails() const override { return MissionDetails; }
  void SetCallBackFunctoion(platform::Transform* callBack) override { CallBack = callBack; }
};

class GameLevelCallHandler : public platform::Component, public core::LevelCompleteHandler {
 public:
  CITYWIDE_FIELDS(GameLevelCallHandler);
  static GameLevelCallHandler* Instance(platform::Runtime& rt) {
    return rt.instance<GameLevelCallHandler>();
  }
  static constexpr int kQuestCoins = 50;

  std::vector<platform::Handle<platform::Transform>> Quest;  // in order; each starts inactive
  platform::Handle<GameLevelCallManager> QDM;

  // Picks the quest to offer and has the call manager ring for it.
  void LoadQuest();
  // Picks the quest to offer after a declined or missed call; the caller schedules the call.
  void LoadNext();
  void StartQuestIndex(int index);
  // The one completion entry: every quest object off, progress + 1, normal time, the next
  // call, the coins.
  void CallBackLevelComplete() override;

  int previousIndex() const { return previousIndex_; }

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  ILevelGetData* questData(int index);
  // The progress as an index: a stored value below 0 (a file written by something else) is
  // taken as 0, so it never indexes outside the list.
  int storedQuestNumber();
  int previousIndex_ = 0;
};

class GameLevelCallManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(GameLevelCallManager);
  static GameLevelCallManager* instance(platform::Runtime& rt) {
    return rt.instance<GameLevelCallManager>();
  }
  static constexpr float kRingSeconds = 10;    // how long a call rings before it rings out
  static constexpr float kRingOutFactor = 2;   // a missed call comes back after 2 × the delay
  static constexpr float kDeclineFactor = 3;   // a declined one after 3 ×
  static constexpr float kMaxFlatHeight = 15;  // metres: above this the call rings silently

  platform::Handle<platform::GameObject> QuestDialogDetail;  // the ringing panel
  float QuestCalledAfter = 30;                               // game seconds
  platform::Handle<GameLevelCallHandler> QGM;
  int index = 0;
  float timeRemaining = 0;
  bool timerIsRunning = false;

  // Rings for quest `questIndex` QuestCalledAfter seconds from now; `detail` is not used.
  void StartQuest(const std::string& detail, int questIndex);
  void SetQuest(const std::string& detail, int questIndex);
  void YesButtonPressed();
  void ResetQuestDialog();
  void ResetQuestDialogOnly();

  bool callPending() const;

 protected:
  void awake() override;
  void update() override;

 private:
  // One call at a time: a new one replaces a call still waiting.
  void scheduleCall(double gameSeconds);
  platform::Routine Call(double gameSeconds);
  void hideDialog();
};

// The call dialog's buttons.
class LevelStartDialogHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(LevelStartDialogHandler);
  static LevelStartDialogHandler* instance(platform::Runtime& rt) {
    return rt.instance<LevelStartDialogHandler>();
  }

  platform::Handle<platform::Text> DetailText;
  platform::Handle<GameLevelCallManager> QDM;
  platform::Handle<platform::GameObject> Dialog;  // the call dialog

  void ContinueClicked();  // read the quest's details
  void DialogYes();        // accept
  void AbordClicked();     // decline
  void SetDialog(const std::string& text);

 protected:
  void awake() override;
};

// --- completion reporters -------------------------------------------------------------------

// The level-complete panel's handler; the helicopter pickup calls leveldone.
class levelCompeleted : public platform::Component {
 public:
  CITYWIDE_FIELDS(levelCompeleted);
  void leveldone();

 protected:
  void awake() override;
};

// On the level-complete panel (MGameController.missionCompelet): a completion shows the panel,
// and it goes off kHideSeconds later, as the mission-passed panel does, so the next completion
// shows it again instead of finding it still up.
class LevelCompletePanel : public platform::Component {
 public:
  CITYWIDE_FIELDS(LevelCompletePanel);
  static constexpr double kHideSeconds = 3.0;  // game seconds

 protected:
  void onEnable() override;

 private:
  platform::Routine HideAfter(double gameSeconds);
};

// A quest's last checkpoint: a collider tagged Tag or Tag2 entering its trigger ends the quest.
// It stays on itself; the quest object around it going off takes it away.
class CheckpointCompeleted : public platform::Component {
 public:
  CITYWIDE_FIELDS(CheckpointCompeleted);
  platform::Handle<platform::GameObject> NextCheckpoint;
  bool iscomplete = false;
  std::string Tag = "TrafficCars";
  std::string Tag2 = "Player";
  platform::Handle<platform::GameObject> helicoptertrigger, heliCutscene;

 protected:
  void onTriggerEntered(platform::Collider& other) override;
};

// Reports the quest complete when its object is switched off (the last enemy group gone).
class EnemeyLevelCompelet : public platform::Component {
 public:
  CITYWIDE_FIELDS(EnemeyLevelCompelet);

 protected:
  void onDisable() override;
};

// Reports the quest complete when its object is switched on, and goes off a second later.
class LevelWinner : public platform::Component {
 public:
  CITYWIDE_FIELDS(LevelWinner);
  static constexpr double kHideSeconds = 1.0;
  void Homebtn();

 protected:
  void onEnable() override;

 private:
  platform::Routine HideAfter(double gameSeconds);
};

// A checkpoint of a chain inside a quest: entering it moves the chain on; the one marked
// iscomplete ends the mission when it comes on.
class CheckPointManager : public platform::Component {
 public:
  CITYWIDE_FIELDS(CheckPointManager);
  platform::Handle<platform::GameObject> NextCheckpoint;
  bool iscomplete = false;
  std::string Tag = "TrafficCars";
  std::string Tag2 = "Player";
  platform::Handle<platform::GameObject> helicoptertrigger, heliCutscene;

  void CutSceneEnd();

 protected:
  void onEnable() override;
  void onTriggerEntered(platform::Collider& other) override;
};

}  // namespace citywide::missions
