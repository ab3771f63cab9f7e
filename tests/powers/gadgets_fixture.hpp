#pragma once
// The open world with its own gadget spawners stopped and their pools emptied, so that a test
// builds the few spawn points and gadgets it needs, on a layer of their own, near the player.
#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/vehicles/flight.hpp"
#include "powers/flight_gadgets.hpp"
#include "powers/gadgets_install.hpp"
#include "support/game.hpp"

namespace citywide::testing {

class GadgetTest : public GameTest {
 protected:
  static constexpr int kTestPointLayer = 29;  // no point of the city is on it
  GadgetTest() {
    gc = &load("OpenWorld");
    for (const char* name : {"JetPackSpawner", "HeliSpawner"})
      if (GameObject* s = find(name)) s->setActive(false);
    // Away from the city's points and the traffic: a plaza-sized open square on the ground.
    teleport({0, 0, 0});
    emptyPool(*gc->jetPackCarPool);
    emptyPool(*gc->heliPool);
  }
  void emptyPool(Transform& pool) {
    GameObject& aside = rt->activeScene()->createObject("Aside");
    while (!pool.children().empty()) pool.children().front()->setParent(&aside.transform());
    rt->destroy(aside);
  }
  void teleport(const Vec3& at) {
    GameObject& p = gc->player->gameObject();
    p.transform().setPosition(at);
    if (auto* agent = p.getComponent<NavMeshAgent>()) agent->warp(at);
  }
  Vec3 playerAt() const { return gc->player->position(); }
  // A spawn point: a trigger sphere of 1 m on the test layer.
  Transform& point(const Vec3& at) {
    GameObject& o = rt->activeScene()->createObject("TestPoint");
    o.setLayer(kTestPointLayer);
    o.transform().setPosition(at);
    auto& s = o.addComponent<SphereCollider>();
    s.setRadius(1);
    s.setTrigger(true);
    return o.transform();
  }
  GameObject& pooled(const char* templ, Transform& pool) {
    return *rt->instantiate(templ, {}, identityRotation(), &pool);
  }
  // A gadget standing at `at`, taken out of no pool.
  powers::JetPackDriveSource& standing(const char* templ, const Vec3& at) {
    GameObject* g = rt->instantiate(templ, at, identityRotation());
    g->setActive(true);
    frames(1);
    return *g->getComponent<powers::JetPackDriveSource>();
  }
  DriveAbility& ability() { return *gc->player->gameObject().getComponent<DriveAbility>(); }
  // Gets the player on `g` through the drive ability, standing him at its seat first.
  void ride(powers::JetPackDriveSource& g) {
    teleport(g.DriverLocation()->position());
    ASSERT_TRUE(ability().enter(g));
    seconds(g.m_EnteringDelay + 0.2);
    ASSERT_EQ(ability().state(), DriveAbility::State::Driving);
  }
  FlightInputs& flight() { return FlightController::playerControls(*rt); }

  core::MGameController* gc = nullptr;
};

}  // namespace citywide::testing
