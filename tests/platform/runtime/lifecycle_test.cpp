// The order in which the runtime calls components: at scene build, at run-time creation, on
// (de)activation, on destruction, and for changes made from inside callbacks.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// Callbacks in the order they ran, as "Label.callback".
struct Journal {
  std::vector<std::string> lines;
  // Callback names ("fixed") or full entries ("D.update") left out of `lines`.
  std::set<std::string> muted;

  void add(const std::string& label, const std::string& callback, const std::string& entry) {
    if (muted.contains(callback) || muted.contains(label + "." + callback)) return;
    lines.push_back(label + "." + entry);
  }
  void add(const std::string& line) { lines.push_back(line); }
};

// Writes every lifecycle callback to a journal and runs an optional action inside it.
class Recorder : public Component {
 public:
  Recorder(Journal& journal, std::string label) : journal_(journal), label_(std::move(label)) {
    expose("Ping", &Recorder::ping);
  }
  // Work to do inside a callback ("update", "late", ...), after it is journalled.
  std::map<std::string, std::function<void()>> on;
  int configured = 0;  // written by builders; awake journals it to show it ran after them
  void sleep() { sleepUpdate(); }
  void wake() { wakeUpdate(); }
  bool stepActive() const { return activeInStep(); }

 protected:
  void awake() override { note("awake(" + std::to_string(configured) + ")", "awake"); }
  void onEnable() override { note("enable"); }
  void start() override { note("start"); }
  void fixedUpdate() override { note("fixed"); }
  void update() override { note("update"); }
  void lateUpdate() override { note("late"); }
  void onDisable() override { note("disable"); }
  void onDestroy() override { note("destroy"); }

 private:
  void ping() { note("Ping"); }
  void note(const std::string& what) { note(what, what); }
  void note(const std::string& entry, const std::string& key) {
    journal_.add(label_, key, entry);
    auto it = on.find(key);
    if (it == on.end()) return;
    const auto action = it->second;  // the action may replace itself
    action();
  }
  Journal& journal_;
  std::string label_;
};

// Runs `f` the first time it is called only.
std::function<void()> once(std::function<void()> f) {
  auto done = std::make_shared<bool>(false);
  return [f = std::move(f), done] {
    if (*done) return;
    *done = true;
    f();
  };
}

using Lines = std::vector<std::string>;

class LifecycleTest : public RuntimeTest {
 protected:
  Recorder& recorder(GameObject& object, const std::string& label) {
    return object.addComponent<Recorder>(journal, label);
  }
  Journal journal;
};

TEST_F(LifecycleTest, SceneObjectsWakeAfterTheBuilderAndStartBeforeTheirFirstStep) {
  rt->registerScene("Level", [this](Scene& s) {
    GameObject& a = s.createObject("A");
    recorder(a, "A").configured = 7;
    GameObject& b = s.createObject("B", &a.transform());
    recorder(b, "B").configured = 8;
    journal.add("built");
  });
  ASSERT_TRUE(rt->loadScene("Level"));
  EXPECT_EQ(journal.lines, (Lines{"built", "A.awake(7)", "A.enable", "B.awake(8)", "B.enable"}));

  journal.lines.clear();
  frames(2);  // 1/60 s frames: the first has no fixed step, the second has one
  EXPECT_EQ(journal.lines,
            (Lines{"A.start", "B.start", "A.update", "B.update", "A.late", "B.late",  // frame 1
                   "A.fixed", "B.fixed", "A.update", "B.update", "A.late", "B.late"}));
}

TEST_F(LifecycleTest, RunTimeObjectsWakeAtOnceAndStartNextFrame) {
  journal.muted = {"fixed"};
  Recorder& a = recorder(make("A"), "A");
  EXPECT_EQ(journal.lines, (Lines{"A.awake(0)", "A.enable"}));

  // Created during a frame step: awake and enable at once, the first start and step come in
  // the next frame.
  a.on["update"] = once([&] { recorder(make("C"), "C"); });
  journal.lines.clear();
  frames(2);
  EXPECT_EQ(journal.lines, (Lines{"A.start", "A.update", "C.awake(0)", "C.enable", "A.late",
                                  "C.start", "A.update", "C.update", "A.late", "C.late"}));
}

TEST_F(LifecycleTest, DeactivationDisablesTheTreeAndReactivationEnablesWithoutASecondStart) {
  journal.muted = {"fixed", "update", "late"};
  GameObject& parent = make("P");
  recorder(parent, "P");
  GameObject& child = make("C", &parent.transform());
  recorder(child, "C");
  GameObject& off = make("Off", &parent.transform());
  off.setActive(false);
  recorder(off, "Off");  // on an inactive object: no awake yet
  frames(1);
  EXPECT_EQ(journal.lines,
            (Lines{"P.awake(0)", "P.enable", "C.awake(0)", "C.enable", "P.start", "C.start"}));

  journal.lines.clear();
  parent.setActive(false);
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
  parent.setActive(true);
  frames(1);
  EXPECT_EQ(journal.lines, (Lines{"P.disable", "C.disable", "P.enable", "C.enable"}));
  EXPECT_FALSE(off.activeInHierarchy());  // its own flag keeps it off

  journal.lines.clear();
  off.setActive(true);
  frames(1);
  EXPECT_EQ(journal.lines, (Lines{"Off.awake(0)", "Off.enable", "Off.start"}));
}

TEST_F(LifecycleTest, ObjectDestroyedDuringAFrameGoesAtItsEndChildrenFirst) {
  journal.muted = {"fixed", "start"};
  Recorder& a = recorder(make("A"), "A");
  GameObject& b = make("B");
  recorder(b, "B");
  recorder(make("Child", &b.transform()), "Child");
  const Handle<GameObject> hb(&b);
  frames(1);

  bool presentInFrame = false, markedInFrame = false;
  a.on["update"] = once([&] {
    rt->destroy(b);
    presentInFrame = static_cast<bool>(hb);
    markedInFrame = hb->destroying();
  });
  journal.lines.clear();
  frames(1);
  // The rest of the frame still runs for the doomed object; at the end of the frame every
  // object of the tree gets its disable step, then the destroy steps run, children first.
  EXPECT_EQ(journal.lines,
            (Lines{"A.update", "B.update", "Child.update", "A.late", "B.late", "Child.late",
                   "B.disable", "Child.disable", "Child.destroy", "B.destroy"}));
  EXPECT_TRUE(presentInFrame);
  EXPECT_TRUE(markedInFrame);
  EXPECT_FALSE(hb);
  EXPECT_EQ(scene().find("B"), nullptr);
  EXPECT_EQ(scene().find("B/Child"), nullptr);
}

// A child taken out of a tree that is being destroyed (a car putting out its seated driver
// from its disable step) no longer goes with it, unless it was destroyed itself or moved into
// another tree that goes.
TEST_F(LifecycleTest, ChildMovedOutOfADoomedTreeStaysUnlessItGoesItself) {
  struct Case {
    const char* name;
    bool fromDisable;      // moved out from the parent's disable step, else in the frame
    bool destroyedItself;  // destroy() was asked for the child too
    bool intoDoomedTree;   // moved under another object that is being destroyed
    bool stays;
  };
  const Case cases[] = {
      {"put out from the disable step", true, false, false, true},
      {"moved out in the frame", false, false, false, true},
      {"destroyed itself as well", true, true, false, false},
      {"moved into another doomed tree", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& car = make("Car");
    GameObject& rider = make("Rider", &car.transform());
    GameObject& hand = make("Hand", &rider.transform());
    Recorder& carRec = recorder(car, "Car");
    GameObject& other = make("Other");
    Recorder& driver = recorder(make("Driver"), "Driver");
    const Handle<GameObject> hr(&rider), hh(&hand), ho(&other);
    frames(1);
    auto moveOut = [&] {
      rider.transform().setParent(c.intoDoomedTree ? &other.transform() : nullptr);
    };
    if (c.fromDisable) carRec.on["disable"] = once(moveOut);
    driver.on["update"] = once([&] {
      rt->destroy(car);
      if (c.destroyedItself) rt->destroy(rider);
      if (c.intoDoomedTree) rt->destroy(other);
      if (!c.fromDisable) moveOut();
    });
    frames(1);
    EXPECT_EQ(static_cast<bool>(hr), c.stays);
    EXPECT_EQ(static_cast<bool>(hh), c.stays);
    if (c.stays) {
      // A live object again: found, switchable, its components found.
      EXPECT_FALSE(rider.destroying());
      EXPECT_FALSE(hand.destroying());
      EXPECT_EQ(scene().find("Rider/Hand"), &hand);
      EXPECT_TRUE(hand.activeInHierarchy());
      rider.setActive(false);
      EXPECT_FALSE(hand.activeInHierarchy());
      rt->destroy(rider);
    }
    if (ho) rt->destroy(other);
    rt->destroy(driver.gameObject());
    frames(1);
  }
}

TEST_F(LifecycleTest, ComponentsSwitchedFromInsideCallbacksTakeEffectAtOnce) {
  journal.muted = {"fixed", "late"};
  Recorder& a = recorder(make("A"), "A");
  Recorder& b = recorder(make("B"), "B");
  Recorder& c = recorder(make("C"), "C");
  Recorder& d = recorder(make("D"), "D");
  d.setEnabled(false);  // never started
  frames(1);
  c.setEnabled(false);  // started, then switched off

  a.on["update"] = once([&] {
    b.setEnabled(false);  // later in this step: not reached
    c.setEnabled(true);   // joins the step lists; the running step does not reach it
    d.setEnabled(true);   // its start waits for the next frame
  });
  journal.lines.clear();
  frames(2);
  EXPECT_EQ(journal.lines, (Lines{"A.update", "B.disable", "C.enable", "D.enable",  // frame 2
                                  "D.start", "A.update", "C.update", "D.update"}));
  EXPECT_FALSE(b.isActiveAndEnabled());
}

TEST_F(LifecycleTest, InItsOwnStepAComponentTellsWhetherItIsActiveAsIsActiveAndEnabledDoes) {
  // One before it in the step stops it in each way; if it is still called, its answer must
  // be isActiveAndEnabled's.
  const std::vector<std::pair<std::string, std::function<void(Recorder&)>>> stops = {
      {"destroy component", [&](Recorder& b) { rt->destroy(b); }},
      {"destroy object", [&](Recorder& b) { rt->destroy(b.gameObject()); }},
      {"deactivate object", [](Recorder& b) { b.gameObject().setActive(false); }},
      {"disable", [](Recorder& b) { b.setEnabled(false); }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    journal.muted = {"fixed", "late"};
    Recorder& a = recorder(make("A"), "A");
    Recorder& b = recorder(make("B"), "B");
    const Handle<GameObject> objects[] = {Handle<GameObject>(&a.gameObject()),
                                          Handle<GameObject>(&b.gameObject())};
    int calls = 0;
    b.on["update"] = [&] {
      ++calls;
      EXPECT_EQ(b.stepActive(), b.isActiveAndEnabled());
    };
    frames(1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(b.stepActive());
    a.on["update"] = once([&] { stop(b); });
    frames(2);
    for (const Handle<GameObject>& o : objects)
      if (o.get()) rt->destroy(*o.get());
    frames(1);
  }
}

TEST_F(LifecycleTest, ASleepingComponentIsPassedOverAndWakesInItsPlace) {
  journal.muted = {"fixed", "late"};
  Recorder& a = recorder(make("A"), "A");
  Recorder& b = recorder(make("B"), "B");
  recorder(make("C"), "C");
  frames(1);
  journal.lines.clear();

  b.sleep();
  frames(1);
  EXPECT_EQ(journal.lines, (Lines{"A.update", "C.update"}));

  // Woken by one before it in the step, it runs in that step, in its place.
  journal.lines.clear();
  a.on["update"] = once([&] { b.wake(); });
  frames(1);
  EXPECT_EQ(journal.lines, (Lines{"A.update", "B.update", "C.update"}));

  // Switched off and on while asleep (it then joins the step at its end), it sleeps on.
  b.sleep();
  journal.lines.clear();
  b.setEnabled(false);
  b.setEnabled(true);
  frames(1);
  EXPECT_EQ(journal.lines, (Lines{"B.disable", "B.enable", "A.update", "C.update"}));
}

// Records the runtime's own phases.
struct PhaseProbe : FrameSystem {
  explicit PhaseProbe(Runtime&) {}
  Journal* journal = nullptr;
  void beginFrame() override { journal->add("system.begin"); }
  void afterFixedStep(double) override { journal->add("system.afterFixed"); }
  void afterRoutines(double, double) override { journal->add("system.afterRoutines"); }
};

Routine journalAfter(WaitAwaiter w, Journal& journal, std::string line) {
  co_await std::move(w);
  journal.add(line);
}

Routine journalEachFixedStep(Journal& journal) {
  for (;;) {
    co_await nextFixedStep();
    journal.add("routine.fixed");
  }
}

TEST_F(LifecycleTest, PhasesOfOneFrameRunInTheDocumentedOrder) {
  rt->registerScene("Next", [this](Scene& s) {
    journal.add("Next.build");
    recorder(s.createObject("N"), "N");
  });
  rt->system<PhaseProbe>().journal = &journal;
  Recorder& a = recorder(make("A"), "A");
  GameObject& doomed = make("D");
  recorder(doomed, "D");
  journal.muted = {"D.start", "D.fixed", "D.update", "D.late"};
  a.startRoutine(journalEachFixedStep(journal));
  a.startRoutine(journalAfter(nextFrame(), journal, "routine.frame"));
  a.startRoutine(journalAfter(wait(0.05), journal, "routine.wait"));
  a.startRoutine(journalAfter(waitRealtime(0.05), journal, "routine.realtime"));
  a.startRoutine(journalAfter(waitUntil([] { return true; }), journal, "routine.until"));
  a.invoke("Ping", 0);
  a.on["update"] = once([&] {
    rt->destroy(doomed);
    rt->loadScene("Next", LoadMode::Additive);
    journal.add(rt->sceneByName("Next") ? "loaded early" : "load requested");
  });
  journal.lines.clear();

  rt->step(0.05);  // two and a half fixed steps of 0.02 s
  EXPECT_EQ(journal.lines, (Lines{"system.begin",
                                  "A.start",
                                  "A.fixed",
                                  "system.afterFixed",
                                  "routine.fixed",
                                  "A.fixed",
                                  "system.afterFixed",
                                  "routine.fixed",
                                  "A.update",
                                  "load requested",
                                  "routine.frame",
                                  "routine.wait",
                                  "routine.realtime",
                                  "routine.until",
                                  "A.Ping",
                                  "system.afterRoutines",
                                  "A.late",
                                  "D.disable",
                                  "D.destroy",
                                  "Next.build",
                                  "N.awake(0)",
                                  "N.enable"}));

  journal.lines.clear();
  rt->step(0.005);  // no fixed step in this one
  EXPECT_EQ(journal.lines, (Lines{"system.begin", "N.start", "A.update", "N.update",
                                  "system.afterRoutines", "A.late", "N.late"}));
}

// Keeps the first of its kind and removes any later copy from inside its awake, as the
// game's managers do.
class Unique : public Component {
 public:
  explicit Unique(Journal& journal) : journal_(journal), id_(++made) {}
  static inline Handle<Unique> first;
  static inline int made = 0;
  std::string label() const { return "#" + std::to_string(id_); }

 protected:
  void awake() override {
    if (first) {
      journal_.add(label() + ".duplicate");
      runtime().destroy(gameObject());
      return;
    }
    first = this;
    runtime().dontDestroyOnLoad(gameObject());
  }
  void start() override { journal_.add(label() + ".start"); }
  void onDestroy() override { journal_.add(label() + ".destroy"); }

 private:
  Journal& journal_;
  int id_;
};

int liveUniques(Runtime& rt) {
  int n = 0;
  for (Scene* s : rt.loadedScenes())
    for (GameObject* root : s->rootObjects())
      n += static_cast<int>(root->getComponentsInChildren<Unique>(true).size());
  return n;
}

// A manager that destroys its own duplicate from awake must not leave the code that created
// the duplicate holding a freed object, and the duplicate never starts.
TEST_F(LifecycleTest, DuplicateDestroyedFromItsAwakeNeverStarts) {
  struct Case {
    const char* how;
    std::function<void()> createDuplicate;
  };
  const std::vector<Case> cases = {
      {"added between frames",
       [this] {
         Unique& u = make("Copy").addComponent<Unique>(journal);
         EXPECT_TRUE(u.gameObject().destroying());  // still safe to read here
       }},
      {"instantiated between frames",
       [this] {
         GameObject* copy = rt->instantiate("Manager");
         ASSERT_NE(copy, nullptr);
         EXPECT_TRUE(copy->destroying());
       }},
      {"scene loaded between frames", [this] { rt->loadScene("Menu"); }},
      {"scene loaded during a frame",
       [this] {
         Recorder& r = recorder(make("Loader"), "Loader");
         r.on["update"] = once([this] { rt->loadScene("Menu"); });
         frames(1);
         EXPECT_EQ(rt->sceneByName("Menu")->objectCount(), 0u);  // gone with that frame
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    rt.reset();
    rt = std::make_unique<Runtime>();
    Unique::first.reset();
    Unique::made = 0;
    journal = {};
    journal.muted = {"awake", "enable", "start", "fixed", "update", "late", "disable", "destroy"};
    rt->registerScene("Test", [](Scene&) {});
    rt->registerTemplate("Manager",
                         [this](GameObject& root) { root.addComponent<Unique>(journal); });
    rt->registerScene(
        "Menu", [this](Scene& s) { s.createObject("Manager").addComponent<Unique>(journal); });
    rt->loadScene("Test");
    rt->loadScene("Menu");
    frames(1);
    c.createDuplicate();
    frames(2);
    EXPECT_EQ(journal.lines, (Lines{"#1.start", "#2.duplicate", "#2.destroy"}));
    EXPECT_EQ(liveUniques(*rt), 1);
    EXPECT_TRUE(Unique::first);
  }
}

}  // namespace
}  // namespace citywide::testing
