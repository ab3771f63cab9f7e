#pragma once
// Tasks: small scripted objectives chained one to the next, each with an optional intro and
// outro cutscene played once (or every time), scene events fired as it starts, activates,
// completes, fails or is reset, and its completion stored under its own key. ShootTargets is
// the one concrete task: shoot all its targets.
//
// What starts the first task and what calls OnTaskActivate after an intro (or OnTaskCompleted
// after an outro) is scene content: here TaskCutscene, a cutscene that plays for a while and
// then hands back to its task.
#include <string>
#include <vector>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::missions {

class Tasks : public platform::Component {
 public:
  CITYWIDE_FIELDS(Tasks);
  std::string taskUID;  // also its completion's stored-settings key
  platform::Handle<Tasks> previousTask, nextTask;
  bool alwaysPlayIntro = false;
  platform::Handle<platform::GameObject> introScene;
  bool alwaysPlayOutro = false;
  platform::Handle<platform::GameObject> outroScene;
  float taskActivationDelay = 0;  // configured, not used
  platform::Event<> ontaskActivate, ontaskStart, onTaskComplete, onTaskFailed, onTaskReset;
  std::string dialogOnTaskActivate, dialogOnTaskFailed;  // configured, not used

  virtual void OnTaskStart();
  virtual void OnTaskActivate();
  virtual void OnTaskReset();
  virtual void OnTaskFailed();
  virtual void OnTaskCompleted();

  bool IsIntroScenePlayed() const;
  bool IsOutroScenePlayed() const;
  bool IsTaskCompleted() const;
  void TaskCompleted();
  void TaskCompleteActions();

 protected:
  // The step run when the task is enabled: nothing in the base.
  virtual void onTaskEnabled() {}
  void onEnable() override { onTaskEnabled(); }
};

class ShootTargets : public Tasks {
 public:
  CITYWIDE_FIELDS(ShootTargets);
  std::vector<platform::Handle<platform::GameObject>> targets;  // each with a Health
  int totalHitTarges = 0;                                       // targets still to destroy

  void OnTaskStart() override { Tasks::OnTaskStart(); }
  void OnTaskActivate() override;
  void OnTaskReset() override { Tasks::OnTaskReset(); }
  void OnTaskFailed() override { Tasks::OnTaskFailed(); }
  void OnTaskCompleted() override;
  void OnTargetHit();

 protected:
  void onTaskEnabled() override { Tasks::onTaskEnabled(); }
  void start() override;
};

// A cutscene of a task: plays for `seconds` (game time) when enabled, then switches itself off
// and hands back to its task: the intro activates it, the outro completes it.
class TaskCutscene : public platform::Component {
 public:
  CITYWIDE_FIELDS(TaskCutscene);
  platform::Handle<Tasks> task;
  bool outro = false;
  float seconds = 2;

 protected:
  void onEnable() override;

 private:
  platform::Routine Play(double gameSeconds);
};

}  // namespace citywide::missions
