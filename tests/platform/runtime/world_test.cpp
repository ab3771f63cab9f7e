// World state belongs to a runtime: handles, services and instances are per runtime, so two
// runtimes live side by side in one process; a stale handle fails loudly.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/runtime/event.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::testing {
namespace {

using namespace citywide::platform;

class Counter : public Component {
 public:
  int value = 0;

 protected:
  void awake() override { runtime().setInstance<Counter>(*this); }
  void onDestroy() override { runtime().clearInstance<Counter>(*this); }
};

struct Tally {
  int hits = 0;
  Event<> changed;
};

std::unique_ptr<Runtime> world(const char* scene) {
  auto rt = std::make_unique<Runtime>();
  rt->registerScene(scene, [](Scene&) {});
  rt->loadScene(scene);
  return rt;
}

TEST(World, TwoRuntimesKeepTheirOwnHandlesServicesAndInstances) {
  auto a = world("A");
  auto b = world("B");
  GameObject& inA = a->activeScene()->createObject("Thing");
  GameObject& inB = b->activeScene()->createObject("Thing");
  // Each runtime numbers its own slots: the two objects share a slot number, not an identity.
  ASSERT_EQ(inA.handleIndex(), inB.handleIndex());
  const Handle<GameObject> ha(&inA), hb(&inB);
  EXPECT_FALSE(ha == hb);
  EXPECT_EQ(ha.get(), &inA);
  EXPECT_EQ(hb.get(), &inB);

  Counter& ca = inA.addComponent<Counter>();
  Counter& cb = inB.addComponent<Counter>();
  EXPECT_EQ(a->instance<Counter>(), &ca);
  EXPECT_EQ(b->instance<Counter>(), &cb);

  a->service<Tally>().hits = 3;
  EXPECT_EQ(b->service<Tally>().hits, 0);
  EXPECT_EQ(&a->service<Tally>(), &a->service<Tally>());

  // Destroying in one leaves the other alone; the instance reads as absent once destroyed.
  a->destroy(inA);
  EXPECT_FALSE(ha);
  EXPECT_EQ(a->instance<Counter>(), nullptr);
  EXPECT_EQ(b->instance<Counter>(), &cb);
  a->step();
  b->step();

  // One runtime ending does not disturb the other.
  a.reset();
  EXPECT_EQ(hb.get(), &inB);
  b->step();
  EXPECT_EQ(b->instance<Counter>(), &cb);
}

TEST(World, AnInstanceIsReplacedByTheNextAndClearedOnlyByItself) {
  auto rt = world("S");
  Scene& s = *rt->activeScene();
  Counter& first = s.createObject("First").addComponent<Counter>();
  Counter& second = s.createObject("Second").addComponent<Counter>();
  EXPECT_EQ(rt->instance<Counter>(), &second);
  rt->clearInstance<Counter>(first);  // not the current one: nothing changes
  EXPECT_EQ(rt->instance<Counter>(), &second);
  rt->destroy(second.gameObject());
  EXPECT_EQ(rt->instance<Counter>(), nullptr);
}

TEST(World, ServicesAreMadeOnFirstUseAndGoWithTheRuntimeNewestFirst) {
  static std::string order;
  struct First {
    ~First() { order += "first "; }
  };
  struct Second {
    explicit Second(Runtime& rt) { rt.service<First>(); }  // made from another's constructor
    ~Second() { order += "second "; }
  };
  order.clear();
  {
    Runtime rt;
    rt.service<Second>();
  }
  // First was finished first, inside Second's constructor: Second, which may use First to the
  // end, goes before it.
  EXPECT_EQ(order, "second first ");
}

using WorldDeathTest = ::testing::Test;

TEST(WorldDeathTest, DereferencingAStaleHandleNamesItsTypeAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto rt = world("S");
  GameObject& o = rt->activeScene()->createObject("Gone");
  const Handle<Counter> h(&o.addComponent<Counter>());
  rt->destroy(o);
  EXPECT_DEATH((void)h->value,
               "Handle<citywide::testing::.*Counter> dereferenced after its object was destroyed");
  const Handle<Counter> empty;
  EXPECT_DEATH((void)empty->value, "Handle<.*Counter> dereferenced while empty");
  EXPECT_EQ(h.get(), nullptr) << "get() stays the quiet test";
}

}  // namespace
}  // namespace citywide::testing
