// The trigger relay on real triggers: a scene with a relay zone, and a player body moved
// through it by its transform, as the character controller moves the player.
#include <gtest/gtest.h>

#include "core/my_event.hpp"
#include "platform/physics/physics.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using core::MyEvent;

class MyEventPhysicsTest : public RuntimeTest {
 protected:
  MyEventPhysicsTest() {
    rt->registerScene("Relay", [](Scene& s) {
      GameObject& zone = s.createObject("Zone");
      zone.transform().setPosition({0, 0, 10});
      auto& box = zone.addComponent<BoxCollider>();
      box.setSize({4, 4, 4});
      box.setTrigger(true);
      auto& relay = zone.addComponent<MyEvent>();
      relay.Tags = "Player";
      relay.Tags2 = "CarPlayer";

      // A pedestrian stands in the zone from the start: not one of the relay's tags.
      GameObject& walker = s.createObject("Walker");
      walker.setTag("Pedestrain");
      walker.transform().setPosition({1, 0, 10});
      walker.addComponent<CapsuleCollider>();
      walker.addComponent<Rigidbody>().setKinematic(true);

      GameObject& player = s.createObject("Player");
      player.setTag("Player");
      player.addComponent<CapsuleCollider>();
      player.addComponent<Rigidbody>().setKinematic(true);
    });
    rt->loadScene("Relay");
    relay = rt->find("Zone")->getComponent<MyEvent>();
    player = rt->find("Player");
    relay->onTriggerEnter.subscribe([this] {
      ++entered;
      zoneActiveAtEnter = relay->gameObject().activeSelf();
    });
    relay->OntriggerExit.subscribe([this] { ++exited; });
  }
  // Walks the player from z = 0 to z = 20 at 5 m/s, a step per frame.
  void walkThrough() {
    for (int i = 0; i <= 240; ++i) {
      player->transform().setPosition({0, 0, i * 5.0f / 60});
      frames(1);
    }
  }
  MyEvent* relay = nullptr;
  GameObject* player = nullptr;
  int entered = 0, exited = 0;
  bool zoneActiveAtEnter = true;
};

TEST_F(MyEventPhysicsTest, APlayerWalkingThroughRaisesEnterOnceAndExitOnce) {
  walkThrough();
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(exited, 1);
  EXPECT_TRUE(zoneActiveAtEnter);
  walkThrough();  // and again on a second pass
  EXPECT_EQ(entered, 2);
  EXPECT_EQ(exited, 2);
}

TEST_F(MyEventPhysicsTest, WithTheDestroyFlagTheZoneSwitchesItselfOffOnEntry) {
  relay->destroy = true;
  walkThrough();
  EXPECT_EQ(entered, 1);
  EXPECT_FALSE(zoneActiveAtEnter);  // off before the callbacks run
  EXPECT_FALSE(relay->gameObject().activeSelf());
  EXPECT_EQ(exited, 0);  // an inactive relay hears no exit
  // Switched back on with the player elsewhere: nothing is owed, nothing is raised.
  relay->gameObject().setActive(true);
  frames(10);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(exited, 0);
}

}  // namespace
}  // namespace citywide::testing
