/*
 * Carries one objective from its start to its stored completion, then hands over to the next.
 * OnTaskStart either shows the intro or activates the task at once, and OnTaskCompleted either
 * shows the outro or goes straight to TaskCompleteActions. While a cutscene is showing, the task
 * waits for TaskCutscene to call the step that follows it. Progress is kept as integers in the
 * runtime's settings under keys built from taskUID, so two tasks with the same taskUID would share
 * it.
 */
#include "missions/tasks.hpp"

#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::missions {

using namespace platform;

namespace {
constexpr const char* kPlayRoutine = "Play";
}

bool Tasks::IsIntroScenePlayed() const {
  return runtime().settings().getInt(core::keys::taskScenePrefix + taskUID) == 1;
}

bool Tasks::IsOutroScenePlayed() const {
  return runtime().settings().getInt(core::keys::taskOutroScenePrefix + taskUID) == 1;
}

bool Tasks::IsTaskCompleted() const {
  return runtime().settings().getInt(taskUID) == 1;
}

void Tasks::TaskCompleted() {
  runtime().settings().setInt(taskUID, 1);
}

// The intro is marked as played when it is shown, not when it ends, so one cut short is not shown
// again unless alwaysPlayIntro is set. Without an intro, ontaskStart is raised after
// ontaskActivate, because OnTaskActivate runs inside this call.
void Tasks::OnTaskStart() {
  if (introScene && (alwaysPlayIntro || !IsIntroScenePlayed())) {
    runtime().settings().setInt(core::keys::taskScenePrefix + taskUID, 1);
    // The intro plays; its end activates the task.
    introScene->setActive(true);
    log::info("task {}: intro", taskUID);
  } else {
    OnTaskActivate();
  }
  ontaskStart.raise();
}

void Tasks::OnTaskActivate() {
  log::info("task {}: active", taskUID);
  ontaskActivate.raise();
}

void Tasks::OnTaskCompleted() {
  if (outroScene && (alwaysPlayOutro || !IsOutroScenePlayed())) {
    runtime().settings().setInt(core::keys::taskOutroScenePrefix + taskUID, 1);
    outroScene->setActive(true);
    log::info("task {}: outro", taskUID);
    // The task is not complete yet: the event, the next task and the stored flag all wait for
    // TaskCompleteActions.
    return;
  }
  TaskCompleteActions();
}

void Tasks::TaskCompleteActions() {
  log::info("task {}: completed", taskUID);
  onTaskComplete.raise();
  // An empty handle ends the chain here.
  if (Tasks* next = nextTask.get()) {
    next->gameObject().setActive(true);
    next->OnTaskStart();
  }
  // Stored last, so IsTaskCompleted still gives its earlier answer to the onTaskComplete listeners
  // and during the next task's OnTaskStart.
  TaskCompleted();
}

void Tasks::OnTaskReset() {
  onTaskReset.raise();
}

void Tasks::OnTaskFailed() {
  onTaskFailed.raise();
}

const Fields<Tasks>& Tasks::fields() {
  using C = Tasks;
  static const auto table =
      Fields<C>()
          .field("taskUID", &C::taskUID)
          .field("alwaysPlayIntro", &C::alwaysPlayIntro)
          .field("introScene", &C::introScene)
          .field("alwaysPlayOutro", &C::alwaysPlayOutro)
          .field("outroScene", &C::outroScene)
          .computed("completed", [](const C& c) { return c.IsTaskCompleted(); })
          .method("OnTaskStart", &C::OnTaskStart)
          .method("OnTaskActivate", &C::OnTaskActivate)
          .method("OnTaskReset", &C::OnTaskReset)
          .method("OnTaskFailed", &C::OnTaskFailed)
          .method("OnTaskCompleted", &C::OnTaskCompleted);
  return table;
}

// --- shooting targets -----------------------------------------------------------------------

void ShootTargets::start() {
  // The callbacks hold a handle, not a bare pointer, because a target can die after this component
  // is gone.
  Handle<ShootTargets> self(this);
  for (const Handle<GameObject>& t : targets) {
    Health* h = t ? t->getComponent<Health>() : nullptr;
    if (!h) {
      log::error("{}: ShootTargets.targets: a target without a Health (configuration fault)",
                 gameObject().name());
      // A skipped target can never count down, so totalHitTarges must not include it.
      continue;
    }
    h->onDeath.subscribe([self] {
      if (auto* s = self.get()) s->OnTargetHit();
    });
  }
}

void ShootTargets::OnTaskActivate() {
  Tasks::OnTaskActivate();
  for (const Handle<GameObject>& t : targets)
    if (GameObject* o = t.get()) o->setActive(true);
}

void ShootTargets::OnTaskCompleted() {
  Tasks::OnTaskCompleted();
}

void ShootTargets::OnTargetHit() {
  // The value before the decrement decides, so completion happens on one hit only. With
  // totalHitTarges at 3, the hits see 3, 2 and 1, and the third completes the task; a further hit
  // sees 0 and does nothing. The count is configured separately and is not taken from the size of
  // targets.
  const int before = totalHitTarges--;
  log::info("task {}: target down, {} to go", taskUID, totalHitTarges);
  if (before == 1) OnTaskCompleted();
}

const Fields<ShootTargets>& ShootTargets::fields() {
  using C = ShootTargets;
  static const auto table =
      Fields<C>()
          .field("targets", &C::targets)
          .field("totalHitTarges", &C::totalHitTarges)
          .computed("taskUID", [](const C& c) { return c.taskUID; })
          .computed("completed", [](const C& c) { return c.IsTaskCompleted(); })
          .method("OnTaskStart", &C::OnTaskStart)
          .method("OnTaskActivate", &C::OnTaskActivate)
          .method("OnTaskReset", &C::OnTaskReset)
          .method("OnTaskFailed", &C::OnTaskFailed)
          .method("OnTaskCompleted", &C::OnTaskCompleted);
  return table;
}

// --- cutscenes ------------------------------------------------------------------------------

void TaskCutscene::onEnable() {
  startRoutine(Play(seconds), kPlayRoutine);
}

Routine TaskCutscene::Play(double gameSeconds) {
  co_await wait(gameSeconds);
  // Straight to the step after the cutscene: an outro played every time would otherwise play
  // again from OnTaskCompleted, and the task would never complete.
  if (Tasks* t = task.get()) {
    if (outro)
      t->TaskCompleteActions();
    else
      t->OnTaskActivate();
  }
  // Last: switching off ends this routine.
  gameObject().setActive(false);
}

const Fields<TaskCutscene>& TaskCutscene::fields() {
  using C = TaskCutscene;
  static const auto table = Fields<C>()
                                .field("task", &C::task)
                                .field("outro", &C::outro)
                                .field("seconds", &C::seconds, {.unit = "s"});
  return table;
}

}  // namespace citywide::missions
