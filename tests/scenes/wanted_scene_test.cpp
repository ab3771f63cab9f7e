// The wanted level as the open world wires it: crimes fill the HUD's bar, the first star
// sends an officer to a police spawn point beyond the minimum distance, the player's damage
// holds off the sweep, and the sweep takes far officers away.
#include <gtest/gtest.h>

#include "ai/ai_player_motor.hpp"
#include "platform/character/character.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/wanted_level.hpp"
#include "scenes/assets.hpp"
#include "scenes/city.hpp"
#include "support/game.hpp"
#include "traffic/npc_activator.hpp"

namespace citywide::testing {
namespace {

class WantedScene : public GameTest {};

TEST_F(WantedScene, CrimesFillTheBarAndTheFirstStarSendsAnOfficerThatTheSweepTakesAway) {
  core::MGameController& gc = load("OpenWorld");
  auto* wanted = find("WantedLevel")->getComponent<police::PoliceWantedLevelController>();
  ASSERT_NE(wanted, nullptr);
  ASSERT_EQ(wanted->progressConfigurations.size(), 5u);
  EXPECT_EQ(wanted->progressConfigurations[2].name, "Star-3");

  for (int i = 0; i < 3; ++i) find("WantedLevel")->sendMessage("OnCivilianKilled");
  seconds(0.4);  // the patch follows 0.1 to 0.35 s after the crime
  Image* bar = find("HUD/WantedBar")->getComponent<Image>();
  EXPECT_NEAR(bar->fillAmount(), 0.15f, 0.01f);
  EXPECT_TRUE(find("HUD/WantedAlert")->activeSelf());

  ASSERT_FALSE(wanted->currentPoliceAgents.empty());
  GameObject* officer = wanted->currentPoliceAgents.front().get();
  ASSERT_NE(officer, nullptr);
  EXPECT_EQ(officer->getComponent<MapKind>()->kind, "officer");
  EXPECT_TRUE(officer->getComponent<traffic::NpcActivator>()->activateOnStart);
  const Vec3 player = gc.player->position();
  EXPECT_GT(glm::distance(officer->transform().position(), player),
            wanted->minimumdistanceFromPlayer);
  // It stands on a police spawn point.
  bool onPoint = false;
  for (Transform* p : find(scenes::kPoliceSpawnPoints)->transform().children())
    onPoint |= glm::distance(p->position(), officer->transform().position()) < 0.01f;
  EXPECT_TRUE(onPoint);

  // Hurting the player every two seconds keeps the sweep away; once it stops, the far officer
  // goes after the flee time. (Officers hunt and shoot the player: the patch's officers are
  // held where they stand, so that they stay far and only the test hurts him.)
  for (const auto& unit : wanted->currentPoliceAgents)
    if (GameObject* o = unit.get()) o->getComponent<ai::AIPlayerMotor>()->setEnabled(false);
  Handle<GameObject> ref(officer);
  Health* health = gc.player->gameObject().getComponent<Health>();
  for (int i = 0; i < 3; ++i) {
    health->damage(1);
    seconds(2);
    ASSERT_TRUE(ref) << "swept while the player was being hurt, at " << 2 * i << " s";
  }
  seconds(3.1);
  EXPECT_FALSE(ref);
  EXPECT_TRUE(wanted->currentPoliceAgents.empty());
}

}  // namespace
}  // namespace citywide::testing

namespace citywide::testing {
namespace {

TEST_F(WantedScene, UnitsOfPatchesStandApartAroundTheirSpawnPoints) {
  load("OpenWorld");
  auto* wanted = police::PoliceWantedLevelController::instance(*rt);
  ASSERT_NE(wanted, nullptr);
  wanted->maxAllowedPoliceAgents = wanted->maxAllowedPoliceCars = wanted->maxAllowedPoliceHelis =
      100;
  wanted->currentProgress = 0.95f;  // the top band: three or four officers, a car, a helicopter
  frames(2);
  for (int i = 0; i < 4; ++i) wanted->ReleasePatch();
  frames(1);
  std::vector<GameObject*> units;
  for (const auto* list :
       {&wanted->currentPoliceAgents, &wanted->currentPoliceAgentCars, &wanted->currentHelisAgents})
    for (const auto& u : *list)
      if (u) units.push_back(u.get());
  ASSERT_GE(units.size(), 18u);
  for (size_t a = 0; a < units.size(); ++a)
    for (size_t b = a + 1; b < units.size(); ++b) {
      const Vec3 d = units[a]->transform().position() - units[b]->transform().position();
      const float apart = police::PoliceWantedLevelController::footprint(*units[a]) +
                          police::PoliceWantedLevelController::footprint(*units[b]);
      EXPECT_GE(std::hypot(d.x, d.z), apart - 1e-3f)
          << units[a]->name() << " " << a << " and " << units[b]->name() << " " << b;
    }
}

}  // namespace
}  // namespace citywide::testing
