/*
 * Runs mission tasks through start, intro, outro and completion in a small scene and counts the
 * events they raise. A cutscene is an object of its own that begins switched off; the task
 * switches it on, and when its second has run it reports back to the task, which then activates or
 * completes. Progress goes to the runtime's settings under keys built from the task's UID. Time
 * passes through the seconds and frames helpers, so a check made before such a call shows what the
 * task did at once.
 */
#include "missions/tasks.hpp"

#include <string>
#include <vector>

#include "platform/character/character.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

using missions::ShootTargets;
using missions::TaskCutscene;
using missions::Tasks;

// Tasks on objects of their own in a small scene; their events counted.
class TasksTest : public GameTest {
 protected:
  TasksTest() { load("Tutorial"); }

  struct Counts {
    int started = 0, activated = 0, completed = 0;
  };
  // The subscriptions keep a reference to n, so the Counts must outlive the events of this task.
  // The uid is also part of the settings keys, so cases that share a runtime need different ones.
  template <class T>
  T& task(const std::string& uid, Counts& n) {
    GameObject& o = rt->activeScene()->createObject(uid);
    T& t = o.template addComponent<T>();
    t.taskUID = uid;
    t.ontaskStart.subscribe([&n] { ++n.started; });
    t.ontaskActivate.subscribe([&n] { ++n.activated; });
    t.onTaskComplete.subscribe([&n] { ++n.completed; });
    return t;
  }
  GameObject& cutscene(Tasks& t, bool outro) {
    GameObject& o = rt->activeScene()->createObject(outro ? "Outro" : "Intro");
    // Off from the start, so that a later check of activeSelf shows whether the task switched the
    // cutscene on.
    o.setActive(false);
    auto& c = o.addComponent<TaskCutscene>();
    c.task = &t;
    c.outro = outro;
    c.seconds = 1;
    return o;
  }
  int stored(const std::string& key) { return rt->settings().getInt(key); }
};

TEST_F(TasksTest, AnIntroPlaysOnceUnlessAlwaysAndItsEndActivatesTheTask) {
  struct Case {
    const char* name;
    bool playedBefore, always;
    bool introPlays;
  };
  for (const Case& c :
       {Case{"first time", false, false, true}, Case{"played before", true, false, false},
        Case{"always", true, true, true}}) {
    SCOPED_TRACE(c.name);
    Counts n;
    Tasks& t = task<Tasks>(c.name, n);
    t.introScene = &cutscene(t, false);
    t.alwaysPlayIntro = c.always;
    // Stands for an earlier run: the played mark is kept under "taskScene" followed by the UID.
    if (c.playedBefore) rt->settings().setInt(std::string("taskScene") + c.name, 1);
    t.OnTaskStart();
    EXPECT_EQ(n.started, 1);
    EXPECT_EQ(t.introScene->activeSelf(), c.introPlays);
    EXPECT_EQ(n.activated, c.introPlays ? 0 : 1);
    EXPECT_TRUE(t.IsIntroScenePlayed());
    // 1.1 s outlasts the 1 s intro. Where no intro plays, the count must stay at the 1 reached in
    // OnTaskStart.
    seconds(1.1);
    EXPECT_EQ(n.activated, 1);  // the intro's end activates it
    EXPECT_FALSE(t.introScene->activeSelf());
  }
}

TEST_F(TasksTest, TargetsCountDownToOneCompletionWhateverTheCount) {
  struct Case {
    int total;      // totalHitTarges
    int completes;  // after all three targets are down
  };
  // Three targets fall in each case. A total of 2 ends at -1 and still completes once; a total of
  // 5 stops at 2 and leaves the task open.
  for (const Case& c : {Case{3, 1}, Case{2, 1}, Case{5, 0}}) {
    SCOPED_TRACE(c.total);
    Counts n;
    ShootTargets& t = task<ShootTargets>("Range" + std::to_string(c.total), n);
    for (int i = 0; i < 3; ++i) {
      GameObject& target = rt->activeScene()->createObject("Target", &t.transform());
      target.setActive(false);
      target.addComponent<Health>();
      t.targets.push_back(&target);
    }
    t.totalHitTarges = c.total;
    frames(1);  // the first frame subscribes to the targets' deaths
    t.OnTaskStart();
    for (auto& target : t.targets) EXPECT_TRUE(target->activeSelf());
    for (auto& target : t.targets) target->getComponent<Health>()->instantKill();
    EXPECT_EQ(n.completed, c.completes);
    EXPECT_EQ(t.totalHitTarges, c.total - 3);
    EXPECT_EQ(t.IsTaskCompleted(), c.completes == 1);
  }
}

TEST_F(TasksTest, AnOutroIsRecordedFirstAndItsEndCompletesTheTaskAndStartsTheNext) {
  for (bool always : {false, true}) {
    SCOPED_TRACE(always);
    Counts n, m;
    Tasks& t = task<Tasks>(always ? "A1" : "A0", n);
    Tasks& next = task<Tasks>(always ? "B1" : "B0", m);
    next.gameObject().setActive(false);
    t.nextTask = &next;
    t.outroScene = &cutscene(t, true);
    t.alwaysPlayOutro = always;
    t.OnTaskStart();
    t.OnTaskCompleted();
    // The outro counts as played as soon as it begins, while completion waits for its end.
    EXPECT_TRUE(t.IsOutroScenePlayed());
    EXPECT_EQ(n.completed, 0);
    EXPECT_FALSE(t.IsTaskCompleted());
    EXPECT_TRUE(t.outroScene->activeSelf());
    // An outro played every time still ends: its end runs the completion, not the outro again.
    seconds(1.1);
    EXPECT_EQ(n.completed, 1);
    EXPECT_TRUE(t.IsTaskCompleted());
    EXPECT_EQ(stored(t.taskUID), 1);
    EXPECT_TRUE(next.gameObject().activeSelf());
    EXPECT_EQ(m.started, 1);
    EXPECT_FALSE(t.outroScene->activeSelf());
  }
}

}  // namespace
}  // namespace citywide::testing
