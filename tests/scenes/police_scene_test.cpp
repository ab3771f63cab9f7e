// The star dispatch as the open world wires it: three civilian kills within the police call
// window light the stars and start a chase, a police car comes from a spawn point, and
// leaving the escape area ends the chase and takes the car away.
#include <gtest/gtest.h>

#include "core/game_controller.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/police_controller.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

class PoliceScene : public GameTest {};

TEST_F(PoliceScene, KillsStartAChaseThatLeavingTheEscapeAreaEnds) {
  core::MGameController& gc = load("OpenWorld");
  for (int i = 0; i < 3; ++i) gc.StartTimer();
  seconds(10.5);  // the call window
  GameObject* policeObject = find("PoliceController");
  ASSERT_TRUE(policeObject->activeSelf());
  auto* police = policeObject->getComponent<police::MPoliceController>();
  ASSERT_GE(police->activeStar, 1);
  EXPECT_EQ(police->shownStars(), police->activeStar);
  EXPECT_TRUE(find("PoliceEscapeArea")->activeSelf());

  seconds(5.5);  // the first car
  ASSERT_FALSE(police->activePoliceCars.empty());
  Handle<GameObject> car = police->activePoliceCars.front();
  ASSERT_TRUE(car);
  EXPECT_EQ(car->getComponent<MapKind>()->kind, "police-car");
  EXPECT_EQ(gc.policeCarCount, 1);

  // Far beyond any escape radius: the next check ends the chase.
  Transform& player = *gc.player;
  player.setPosition({400, 0, 400});
  if (auto* agent = player.gameObject().getComponent<NavMeshAgent>()) agent->warp({400, 0, 400});
  seconds(5.5);
  EXPECT_FALSE(policeObject->activeSelf());
  EXPECT_EQ(police->shownStars(), 0);
  EXPECT_FALSE(find("PoliceEscapeArea")->activeSelf());
  frames(2);
  EXPECT_FALSE(car) << "the chase's car outlived it";
  EXPECT_EQ(gc.policeCarCount, 0);
}

}  // namespace
}  // namespace citywide::testing
