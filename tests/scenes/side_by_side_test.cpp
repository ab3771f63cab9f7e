// Two open worlds in one process, stepped in turns: each has its own controller, police and
// broadcasts, and crimes in one leave the other quiet. A batch of runs in one process relies on
// this.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/game_controller.hpp"
#include "police/wanted_level.hpp"
#include "scenes/scenes.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

std::unique_ptr<Runtime> openWorld(uint64_t seed) {
  Runtime::Options o;
  o.seed = seed;
  auto rt = std::make_unique<Runtime>(std::move(o));
  std::string error;
  if (!scenes::registerAll(*rt, {CITYWIDE_ASSETS_DIR}, error)) ADD_FAILURE() << error;
  rt->loadScene("OpenWorld");
  rt->step(kFrame);
  return rt;
}

TEST(SideBySide, TwoOpenWorldsRunInTurnsWithoutSharingState) {
  auto a = openWorld(7);
  auto b = openWorld(7);
  auto* gcA = core::MGameController::Instance(*a);
  auto* gcB = core::MGameController::Instance(*b);
  ASSERT_TRUE(gcA && gcB);
  EXPECT_NE(gcA, gcB);
  EXPECT_EQ(&gcA->runtime(), a.get());

  int policeOnA = 0, policeOnB = 0;
  core::MGameController::onPoliceActivate(*a).subscribe([&] { ++policeOnA; });
  core::MGameController::onPoliceActivate(*b).subscribe([&] { ++policeOnB; });

  // Three crimes in A only, as the default run reports them: the wanted level sends officers
  // at once, the controller's call window turns the kills into a star ten seconds later.
  for (int i = 0; i < 3; ++i) {
    a->find("WantedLevel")->sendMessage("OnCivilianKilled");
    a->find("GameController")->sendMessage("StartTimer");
  }
  auto stepBoth = [&](double seconds) {
    for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
      a->step(kFrame);
      b->step(kFrame);
    }
  };
  stepBoth(1);
  auto* wantedA = police::PoliceWantedLevelController::instance(*a);
  auto* wantedB = police::PoliceWantedLevelController::instance(*b);
  ASSERT_TRUE(wantedA && wantedB);
  EXPECT_FALSE(wantedA->currentPoliceAgents.empty());
  EXPECT_TRUE(wantedB->currentPoliceAgents.empty());
  stepBoth(10);
  EXPECT_TRUE(a->find("PoliceController")->activeSelf());
  EXPECT_FALSE(b->find("PoliceController")->activeSelf());

  a->find("GameController")->sendMessage("ActivatePolice");
  EXPECT_EQ(policeOnA, 1);
  EXPECT_EQ(policeOnB, 0);
  EXPECT_TRUE(gcA->isPoliceActive);
  EXPECT_FALSE(gcB->isPoliceActive);

  // A ends; B plays on.
  a.reset();
  for (int frame = 0; frame < 60; ++frame) b->step(kFrame);
  EXPECT_EQ(core::MGameController::Instance(*b), gcB);
}

TEST(SceneNames, TheListedScenesAreTheRegisteredOnesInBuildOrder) {
  Runtime rt;
  std::string error;
  ASSERT_TRUE(scenes::registerAll(rt, {CITYWIDE_ASSETS_DIR}, error)) << error;
  ASSERT_EQ(rt.sceneNames().size(), scenes::kSceneNames.size());
  for (size_t i = 0; i < scenes::kSceneNames.size(); ++i)
    EXPECT_EQ(rt.sceneNames()[i], scenes::kSceneNames[i]);
}

}  // namespace
}  // namespace citywide::testing
