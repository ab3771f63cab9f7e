// Handles, events, random draws, named calls (messages and delayed calls), templates and
// scenes.
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

// Drives the runtime through its public calls and compares what comes back with counts and values
// worked out by hand. Tests on the RuntimeTest fixture share its `rt` and `logs`: they make
// objects, attach the small components defined here, move time on with frames() or seconds(), then
// read counters, handles or log lines. The event and random tests need no runtime and work on
// local objects. A destroy or scene load asked for between frames is done at once, while one asked
// for inside a frame waits for its end, so the place of a call relative to frames() decides what
// may still be read. Handles carry the checks past a destruction, where a plain reference would
// dangle.
class Plain : public Component {};

// Counts its own lifecycle and lets a test act inside its frame steps.
class Probe : public Component {
 public:
  std::function<void()> onUpdate, onLate;
  int disables = 0, destroys = 0;

 protected:
  void update() override { run(onUpdate); }
  void lateUpdate() override { run(onLate); }
  void onDisable() override { ++disables; }
  void onDestroy() override { ++destroys; }

 private:
  // Calls a copy because the action may replace or clear the very member it was started from, as
  // the Keeper's onUpdate does in the scene test. Without the copy that assignment would destroy
  // the running closure together with its captures.
  static void run(std::function<void()>& f) {
    if (!f) return;
    const auto copy = f;
    copy();
  }
};

class Health : public Component {
 public:
  Health() {
    // The strings are the names that sendMessage and invoke look up, so the tests reach these
    // private methods by name alone. Renaming a method without its string changes nothing for
    // callers; changing the string does.
    expose("ImmediateDeath", &Health::immediateDeath);
    expose("Damage", &Health::damage);
  }
  int deaths = 0;
  // Frame number of the latest death, -1 until there is one; it lets a test check when a delayed
  // call ran, not just that it did.
  int64_t lastFrame = -1;
  float taken = 0;
  // Makes the handler destroy its own object while the message that called it is still being
  // delivered.
  bool destroyOnDeath = false;

 private:
  void immediateDeath() {
    ++deaths;
    lastFrame = runtime().frameCount();
    if (destroyOnDeath) runtime().destroy(gameObject());
  }
  void damage(float amount) { taken += amount; }
};

// Lookups by type: a final class with its own field table is told by the table, the others by
// their run-time type.
class Tabled : public Component {
 public:
  CITYWIDE_FIELDS(Tabled);
};
class TabledLeaf final : public Tabled {
 public:
  CITYWIDE_FIELDS(TabledLeaf);
};
class UntabledLeaf final : public Tabled {};  // Tabled's table is its own too
// The function-local static is built on the first call and the same object is returned after that,
// so there is one table for the class. UntabledLeaf declares no fields() and therefore inherits
// this one, which is why the table cannot tell it from Tabled.
const Fields<Tabled>& Tabled::fields() {
  static const auto table = Fields<Tabled>();
  return table;
}
const Fields<TabledLeaf>& TabledLeaf::fields() {
  static const auto table = Fields<TabledLeaf>();
  return table;
}

using CoreTest = RuntimeTest;

// --- handles ------------------------------------------------------------------------------

TEST_F(CoreTest, HandlesReadAbsentOnceDestroyedAndStayValidWhileInactive) {
  GameObject& a = make("A");
  Plain& p = a.addComponent<Plain>();
  const Handle<GameObject> ha(&a);
  const Handle<Plain> hp(&p);
  const Handle<Component> hc = hp;
  a.setActive(false);
  EXPECT_TRUE(ha && hp && hc);
  EXPECT_EQ(ha.get(), &a);

  // Read before the destroy, since `a` must not be touched afterwards.
  const uint32_t slot = a.handleIndex();
  rt->destroy(a);  // between frames: at once
  EXPECT_FALSE(ha);
  EXPECT_FALSE(hp);
  EXPECT_FALSE(hc);
  EXPECT_EQ(ha.get(), nullptr);

  // The freed slot goes to the next object; the old handle must not see it.
  GameObject& b = make("B");
  // Asserted because the checks after it depend on it: if B had got another slot, an old handle
  // reading absent would say nothing about reuse.
  ASSERT_EQ(b.handleIndex(), slot);
  EXPECT_FALSE(ha);
  EXPECT_TRUE(Handle<GameObject>(&b));
  EXPECT_FALSE(ha == Handle<GameObject>(&b));

  // A component destroyed on its own: its handles go, its object stays.
  Plain& q = b.addComponent<Plain>();
  const Handle<Plain> hq(&q);
  rt->destroy(q);
  EXPECT_FALSE(hq);
  EXPECT_EQ(b.getComponent<Plain>(), nullptr);
  EXPECT_TRUE(Handle<GameObject>(&b));
  EXPECT_FALSE(Handle<GameObject>());
}

TEST_F(CoreTest, APoseSetInOneCallIsOneMoveOfTheTransformAndAllBelowIt) {
  // Under a turned, scaled parent, as two calls would set it; below it, one move each.
  GameObject& parent = make("Parent");
  // The parent's pose makes world and local values differ. The world point (4,5,6) lies (3,3,3)
  // from the parent; undoing the 90 degree turn gives (-3,3,3), and halving for the scale gives
  // the local position (-1.5,1.5,1.5).
  parent.transform().setPosition({1, 2, 3});
  parent.transform().setRotation(glm::angleAxis(glm::radians(90.0f), Vec3{0, 1, 0}));
  parent.transform().setLocalScale({2, 2, 2});
  GameObject& one = make("One", &parent.transform());
  GameObject& two = make("Two", &parent.transform());
  GameObject& below = make("Below", &one.transform());
  const Vec3 p{4, 5, 6};
  const Quat q = glm::angleAxis(glm::radians(30.0f), glm::normalize(Vec3{1, 1, 0}));
  // The versions are read after the setup, so that they count nothing but the moves made below.
  const uint64_t parentVersion = parent.transform().version();
  const uint64_t oneVersion = one.transform().version();
  const uint64_t belowVersion = below.transform().version();

  one.transform().setPositionAndRotation(p, q);
  two.transform().setPosition(p);
  two.transform().setRotation(q);
  for (const Transform* t : {&one.transform(), &two.transform()}) {
    EXPECT_NEAR(glm::distance(t->position(), p), 0, 1e-5);
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1;
    // hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(t->rotation(), q)), 1, 1e-6);
  }
  // Compared without a tolerance: the combined call must give exactly the local values that the
  // two separate calls give.
  EXPECT_EQ(one.transform().localPosition(), two.transform().localPosition());
  EXPECT_EQ(one.transform().localRotation(), two.transform().localRotation());
  // One step, not two, although both position and rotation changed. Below moves with its parent
  // and also counts one, while the parent above is not affected by a move of its child.
  EXPECT_EQ(one.transform().version(), oneVersion + 1);
  EXPECT_EQ(below.transform().version(), belowVersion + 1);
  EXPECT_EQ(parent.transform().version(), parentVersion);
}

TEST_F(CoreTest, ComponentsAreFoundByTheirTypeOrABaseOfIt) {
  GameObject& o = rt->activeScene()->createObject("Lookups");
  Tabled& base = o.addComponent<Tabled>();
  TabledLeaf& leaf = o.addComponent<TabledLeaf>();
  UntabledLeaf& untabled = o.addComponent<UntabledLeaf>();
  EXPECT_EQ(o.getComponent<Tabled>(), &base);
  EXPECT_EQ(o.getComponents<Tabled>().size(), 3u) << "the leaves are Tabled too";
  EXPECT_EQ(o.getComponents<TabledLeaf>(), std::vector<TabledLeaf*>{&leaf});
  EXPECT_EQ(o.getComponents<UntabledLeaf>(), std::vector<UntabledLeaf*>{&untabled})
      << "a leaf that shares its base's table is not taken for the base";
  EXPECT_EQ(o.getComponent<Plain>(), nullptr);
  rt->destroy(leaf);
  EXPECT_EQ(o.getComponent<TabledLeaf>(), nullptr) << "one being destroyed is not found";
}

TEST_F(CoreTest, DelayedDestroyWaitsItsGameSeconds) {
  GameObject& a = make("A");
  Probe& probe = a.addComponent<Probe>();
  int destroysSeen = 0;
  const Handle<GameObject> ha(&a);
  rt->destroy(a, 1.0);
  // At 60 frames a second, 59 frames bring game time just short of the 1 s delay. Until the delay
  // has run out the object is not even marked as being destroyed.
  frames(59);
  ASSERT_TRUE(ha);
  EXPECT_FALSE(a.destroying());
  // Reads the count in the late step of the frame in which the object goes. It must still be 0
  // there, because onDestroy comes after that step.
  probe.onLate = [&] { destroysSeen = probe.destroys; };
  frames(1);  // game time reaches 1 s in frame 60; it goes at the end of that frame
  EXPECT_FALSE(ha);
  EXPECT_EQ(destroysSeen, 0);

  GameObject& b = make("B");
  const Handle<GameObject> hb(&b);
  rt->destroy(b, 0.5);
  // At time scale 0 game time stands still, so two seconds of frames use up none of the 0.5 s
  // delay. It runs out once the scale is back at 1.
  rt->setTimeScale(0);
  seconds(2);
  EXPECT_TRUE(hb);
  rt->setTimeScale(1);
  seconds(0.5);
  EXPECT_FALSE(hb);
}

// --- events -------------------------------------------------------------------------------

TEST(CoreEvent, ChangesDuringARaiseTakeEffectFromTheNextRaise) {
  Event<int> e;
  std::vector<std::string> calls;
  // Zero stands for no subscription. The `if (!added)` test relies on subscribe never returning
  // it, and unsubscribe(0) does nothing.
  Subscription second = 0, added = 0, self = 0;
  e.subscribe([&](int v) {
    calls.push_back("first" + std::to_string(v));
    e.unsubscribe(second);  // later in this raise: not called
    if (!added) added = e.subscribe([&](int w) { calls.push_back("added" + std::to_string(w)); });
  });
  second = e.subscribe([&](int v) { calls.push_back("second" + std::to_string(v)); });
  self = e.subscribe([&](int v) {
    calls.push_back("self" + std::to_string(v));
    e.unsubscribe(self);
  });

  e.raise(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first1", "self1"}));
  // Left are the first handler and the added one: `second` was removed before its turn, and `self`
  // removed itself while running.
  EXPECT_EQ(e.size(), 2u);
  calls.clear();
  e(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first2", "added2"}));

  e.unsubscribe(added);
  e.unsubscribe(added);  // twice is harmless
  e.unsubscribe(0);
  EXPECT_EQ(e.size(), 1u);
  e.clear();
  EXPECT_TRUE(e.empty());
}

TEST(CoreEvent, AHandlerMayRaiseItsOwnEventAndClearIt) {
  Event<> e;
  int outer = 0, inner = 0;
  e.subscribe([&] {
    // The count lets just the first call raise again, which ends the recursion. In order: outer
    // becomes 1, the nested raise makes it 2, then the second handler makes inner 1 and clears the
    // event. Back in the outer raise that second handler is no longer called, so inner stays 1.
    if (++outer == 1) e.raise();  // nested raise reaches every handler once more
  });
  e.subscribe([&] {
    ++inner;
    e.clear();  // the rest of both raises calls nobody
  });
  e.raise();
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 1);
  EXPECT_TRUE(e.empty());
}

// --- random -------------------------------------------------------------------------------

TEST(CoreRandom, IntegerDrawsNeverReachTheUpperBound) {
  struct Case {
    int min, max;
  };
  Random r(7);
  // The last case spans nearly the whole int range, where max - min does not fit in an int; a draw
  // that computed its width in int would overflow.
  for (const Case c : {Case{0, 1}, Case{0, 2}, Case{-3, 3}, Case{5, 6}, Case{10, 16},
                       Case{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}}) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
      const int v = r.range(c.min, c.max);
      ASSERT_GE(v, c.min);
      ASSERT_LT(v, c.max);
      seen.insert(v);
    }
    // The width is taken in 64 bits for the same reason. In a narrow range 20000 draws must turn
    // up each value: -3..3 has six, from -3 to 2. The wide range is checked for its bounds alone.
    if (static_cast<int64_t>(c.max) - c.min <= 6) {
      EXPECT_EQ(static_cast<int64_t>(seen.size()), static_cast<int64_t>(c.max) - c.min);
    }
  }
  EXPECT_EQ(r.range(5, 5), 5);
  EXPECT_EQ(r.range(7, 3), 7);  // an empty range gives its lower bound
}

TEST(CoreRandom, FloatDrawsReachBothBounds) {
  Random r(7);
  // Two float steps wide, so both ends come up often.
  const float lo = 1.0f, hi = std::nextafter(std::nextafter(lo, 2.0f), 2.0f);
  bool low = false, high = false;
  for (int i = 0; i < 1000; ++i) {
    const float v = r.range(lo, hi);
    ASSERT_GE(v, lo);
    ASSERT_LE(v, hi);
    low |= v == lo;
    high |= v == hi;
    const float u = r.value();
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);

  // Over a wide range the top unit draw must give the upper bound itself, not a rounded
  // neighbour outside the range. The first draw of this seed is the top one.
  Random top(3138459);
  EXPECT_EQ(top.range(-82.9911575f, 65.9206696f), 65.9206696f);
  EXPECT_EQ(r.range(3.5f, 3.5f), 3.5f);
}

TEST(CoreRandom, ASeedFixesTheSequence) {
  // Mixes the kinds of draw, so that a kind using up a different number of raw values between runs
  // would shift everything after it. The integers stay below 1000 and convert to float exactly.
  auto draws = [](Random& r) {
    std::vector<float> out;
    for (int i = 0; i < 50; ++i) {
      out.push_back(static_cast<float>(r.range(0, 1000)));
      out.push_back(r.range(-5.0f, 5.0f));
      const Vec3 p = r.insideUnitSphere();
      EXPECT_LE(glm::length(p), 1.0f + 1e-6f);
      out.push_back(p.x);
      const Vec2 q = r.insideUnitCircle();
      EXPECT_LE(glm::length(q), 1.0f + 1e-6f);
      out.push_back(q.y);
    }
    return out;
  };
  Random a(42), b(42), c(43);
  const auto first = draws(a);
  EXPECT_EQ(first, draws(b));
  EXPECT_NE(first, draws(c));
  // Seeding a generator that has already been used must restart the sequence from its beginning,
  // with nothing left over from earlier draws.
  a.seed(42);
  EXPECT_EQ(first, draws(a));
}

// --- messages and delayed calls -----------------------------------------------------------

TEST_F(CoreTest, MessagesNobodyHandlesAreNoError) {
  GameObject& root = make("Root");
  root.addComponent<Plain>();
  GameObject& child = make("Child", &root.transform());
  // Tries the three directions: the child itself, which has no component, then up to the root's
  // Plain, then down from the root with an argument. The result is false and nothing is logged,
  // unlike invoke with an unknown name.
  EXPECT_FALSE(child.sendMessage("ImmediateDeath"));
  EXPECT_FALSE(child.sendMessageUpwards("ImmediateDeath"));
  EXPECT_FALSE(root.broadcastMessage("ImmediateDeath", 3.0f));
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CoreTest, MessageSentUpwardReachesTheParentOnce) {
  GameObject& body = make("Body");
  Health& health = body.addComponent<Health>();
  GameObject& collider = make("Collider", &body.transform());
  collider.addComponent<Plain>();
  EXPECT_TRUE(collider.sendMessageUpwards("ImmediateDeath"));
  EXPECT_EQ(health.deaths, 1);

  EXPECT_TRUE(body.sendMessage("Damage", 2.5f));
  // The name matches but a string cannot become the float parameter, so the handler is not called
  // and `taken` keeps its 2.5.
  EXPECT_FALSE(body.sendMessage("Damage", std::string("lots")));  // an argument that does not fit
  EXPECT_EQ(health.taken, 2.5f);

  // Inactive objects do not receive messages.
  body.setActive(false);
  EXPECT_FALSE(body.sendMessage("ImmediateDeath"));
  EXPECT_EQ(health.deaths, 1);
}

TEST_F(CoreTest, AHandlerMayDestroyObjectsOnTheMessagesWay) {
  GameObject& root = make("Root");
  Health& rootHealth = root.addComponent<Health>();
  rootHealth.destroyOnDeath = true;
  GameObject& body = make("Body", &root.transform());
  Health& bodyHealth = body.addComponent<Health>();
  bodyHealth.destroyOnDeath = true;
  GameObject& collider = make("Collider", &body.transform());
  const Handle<GameObject> hroot(&root);

  // The message climbs from the collider to the body and then the root, and each handler destroys
  // the object it is on. Destroying the body must not stop the way up to the root.
  EXPECT_TRUE(collider.sendMessageUpwards("ImmediateDeath"));  // between frames
  // These reads go through plain references to objects already asked to be destroyed, so both must
  // outlast the send even though no frame is running. The next frame takes them away.
  EXPECT_EQ(bodyHealth.deaths, 1);
  EXPECT_EQ(rootHealth.deaths, 1);
  frames(1);
  EXPECT_FALSE(hroot);
  EXPECT_EQ(scene().find("Root"), nullptr);
}

TEST_F(CoreTest, DelayedCallsRunInGameTimeAndCanBeCancelled) {
  GameObject& a = make("A");
  Health& h = a.addComponent<Health>();
  h.invoke("ImmediateDeath", 0.5);
  EXPECT_TRUE(h.isInvoking("ImmediateDeath"));
  EXPECT_TRUE(h.isInvoking());
  EXPECT_FALSE(h.isInvoking("Damage"));
  frames(40);
  EXPECT_EQ(h.deaths, 1);
  // 0.5 s at 60 frames a second is frame 30. The 40 frames run past it, which also shows that a
  // single call does not repeat.
  EXPECT_EQ(h.lastFrame, 30);
  EXPECT_FALSE(h.isInvoking());

  h.invoke("ImmediateDeath", 0.5);
  h.cancelInvoke("ImmediateDeath");
  EXPECT_FALSE(h.isInvoking("ImmediateDeath"));
  seconds(1);
  EXPECT_EQ(h.deaths, 1);

  // They go on while the object is inactive.
  h.invoke("ImmediateDeath", 0.2);
  a.setActive(false);
  seconds(0.5);
  EXPECT_EQ(h.deaths, 2);
  a.setActive(true);

  // Repeating: at 0.1 s, then every 0.2 s.
  h.invokeRepeating("ImmediateDeath", 0.1, 0.2);
  seconds(1);
  // Two deaths came before. Calls at 0.1, 0.3, 0.5, 0.7 and 0.9 s add five within the second; the
  // next would be due at 1.1 s.
  EXPECT_EQ(h.deaths, 7);
  EXPECT_TRUE(h.isInvoking("ImmediateDeath"));
  h.cancelInvoke();
  seconds(1);
  EXPECT_EQ(h.deaths, 7);

  h.invoke("Nope", 0);
  frames(1);
  EXPECT_EQ(logs.count("A: Health has no method 'Nope' to invoke"), 1);
}

// --- templates ----------------------------------------------------------------------------

class Speedometer : public Component {
 public:
  float maxSpeed = 0;
  // The starting values here and in positionAtAwake differ from what the test expects, so an awake
  // that never ran cannot pass for a correct one.
  float maxSpeedAtAwake = -1;
  std::string nameAtAwake;
  Vec3 positionAtAwake{-1, -1, -1};
  int awakes = 0;

 protected:
  void awake() override {
    ++awakes;
    maxSpeedAtAwake = maxSpeed;
    nameAtAwake = gameObject().name();
    positionAtAwake = transform().position();
  }
};

TEST_F(CoreTest, InstantiateBuildsANamedPlacedCopyThatWakesAfterItsBuilder) {
  rt->registerTemplate("Car", [](GameObject& root) {
    // Set by the builder after the component is added. Had awake run inside addComponent, it would
    // have recorded 0 instead of 42.
    root.addComponent<Speedometer>().maxSpeed = 42;
    root.scene().createObject("Wheel", &root.transform()).transform().setLocalPosition({1, 0, 0});
  });
  GameObject& garage = make("Garage");
  garage.transform().setPosition({100, 0, 0});

  // The position is in world space although a parent is given. Taken as local to the garage at
  // (100,0,0), it would put the car at (101,2,3).
  GameObject* car = rt->instantiate("Car", {1, 2, 3}, euler({0, 90, 0}), &garage.transform());
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->name(), "Car(Clone)");
  EXPECT_EQ(car->transform().parent(), &garage.transform());
  EXPECT_NEAR(glm::distance(car->transform().position(), Vec3(1, 2, 3)), 0, 1e-5);
  const Speedometer* s = car->getComponent<Speedometer>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->awakes, 1);
  EXPECT_EQ(s->maxSpeedAtAwake, 42);
  EXPECT_EQ(s->nameAtAwake, "Car(Clone)");
  EXPECT_NEAR(glm::distance(s->positionAtAwake, Vec3(1, 2, 3)), 0, 1e-5);
  const Transform* wheel = car->transform().find("Wheel");
  ASSERT_NE(wheel, nullptr);
  // The wheel's local (1,0,0), turned 90 degrees about y, becomes (0,0,-1); added to the car's
  // (1,2,3) that is (1,2,2).
  EXPECT_NEAR(glm::distance(wheel->position(), Vec3(1, 2, 2)), 0, 1e-5);  // turned 90 degrees

  GameObject* second = rt->instantiate("Car");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, car);
  EXPECT_EQ(second->transform().parent(), nullptr);

  EXPECT_EQ(rt->instantiate("Boat"), nullptr);
  EXPECT_EQ(logs.count("no template named 'Boat'"), 1);
}

// --- scenes -------------------------------------------------------------------------------

class CoreSceneTest : public RuntimeTest {
 protected:
  CoreSceneTest() {
    // The order of registration sets the build index: "Test" has 0, City 1 and Menu 2. City's
    // builder stores its probe anew on each load, and the pointer dangles once that scene is gone,
    // so tests take a Handle if they need to ask about it later.
    rt->registerScene(
        "City", [this](Scene& s) { cityProbe = &s.createObject("Car").addComponent<Probe>(); });
    rt->registerScene("Menu", [](Scene& s) { s.createObject("Title"); });
  }
  Probe* cityProbe = nullptr;
};

TEST_F(CoreSceneTest, SingleLoadReplacesScenesButKeepsPersistentObjects) {
  ASSERT_TRUE(rt->loadScene("City"));
  EXPECT_EQ(rt->activeScene()->name(), "City");
  EXPECT_EQ(rt->activeScene()->buildIndex(), 1);  // "Test" came first
  EXPECT_EQ(rt->sceneByName("Test"), nullptr);
  GameObject& keeper = make("Keeper");
  Probe& keeperProbe = keeper.addComponent<Probe>();
  rt->dontDestroyOnLoad(keeper);
  const Handle<Probe> hcar(cityProbe);
  frames(1);

  // Asked for during a frame: the frame ends in the old scene.
  std::string sceneInLate;
  // Clears itself first, so the load is requested once. The late step then notes which scene is
  // active after the request but before the frame ends.
  keeperProbe.onUpdate = [&] {
    keeperProbe.onUpdate = nullptr;
    rt->loadScene("Menu");
    keeperProbe.onLate = [&] { sceneInLate = rt->activeScene()->name(); };
  };
  frames(1);
  EXPECT_EQ(sceneInLate, "City");
  EXPECT_EQ(rt->activeScene()->name(), "Menu");
  EXPECT_EQ(rt->activeScene()->buildIndex(), 2);
  EXPECT_FALSE(hcar);
  EXPECT_EQ(rt->sceneByName("City"), nullptr);
  EXPECT_EQ(rt->find("Keeper"), &keeper);
  EXPECT_EQ(keeperProbe.destroys, 0);
  EXPECT_NE(rt->find("Title"), nullptr);
  EXPECT_EQ(logs.lines().size(), 0u);
}

TEST_F(CoreSceneTest, UnloadedSceneObjectsGetTheirCallbacks) {
  ASSERT_TRUE(rt->loadScene("City"));
  Probe& car = *cityProbe;
  // -1 means that Watch never wrote its results, which a count of 0 could not show.
  int disables = -1, destroys = -1;
  // The probe is gone after the load; read its counts from inside its own destroy.
  struct Watch : Component {
    Probe* probe = nullptr;
    int *disables = nullptr, *destroys = nullptr;
    void onDestroy() override {
      *disables = probe->disables;
      *destroys = probe->destroys;
    }
  };
  // Must be added after the probe: components on the object are taken in that order, so by the
  // time Watch's onDestroy runs the probe has had both its callbacks. Added first, it would read a
  // destroy count of 0.
  Watch& w = car.gameObject().addComponent<Watch>();
  w.probe = &car;
  w.disables = &disables;
  w.destroys = &destroys;
  // No frame is running, so the old scene is torn down inside this call and the results can be
  // read right after it.
  rt->loadScene("Menu");
  EXPECT_EQ(disables, 1);  // the probe came first on the object: disabled and destroyed
  EXPECT_EQ(destroys, 1);
}

TEST_F(CoreSceneTest, AdditiveLoadKeepsTheActiveScene) {
  ASSERT_TRUE(rt->loadScene("Menu"));
  ASSERT_TRUE(rt->loadScene("City", LoadMode::Additive));
  EXPECT_EQ(rt->activeScene()->name(), "Menu");
  ASSERT_NE(rt->sceneByName("City"), nullptr);
  // The search by name reaches beyond the active scene: Car is in City while Menu is active.
  EXPECT_EQ(rt->find("Car"), &cityProbe->gameObject());
  EXPECT_NE(rt->find("Title"), nullptr);

  // From here on cityProbe points to a destroyed component and must not be used.
  rt->unloadScene("City");
  EXPECT_EQ(rt->sceneByName("City"), nullptr);
  EXPECT_EQ(rt->find("Car"), nullptr);
  EXPECT_EQ(rt->activeScene()->name(), "Menu");

  // An unknown name is reported by the return value and one log line.
  EXPECT_FALSE(rt->loadScene("Nowhere"));
  EXPECT_EQ(logs.count("no scene named 'Nowhere'"), 1);
}

}  // namespace
}  // namespace citywide::testing
