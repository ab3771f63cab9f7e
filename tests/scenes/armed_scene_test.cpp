// The open world's armed officers and street props as the scenes build them: an officer near
// the player hunts him, shoots and hurts him, and goes down when killed; the city's props stand
// along the sidewalks, each drawn on the map.
#include <gtest/gtest.h>

#include <map>

#include "ai/ai_player_motor.hpp"
#include "ai/ai_weapons.hpp"
#include "ai/character_damage.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/wanted_level.hpp"
#include "support/game.hpp"
#include "traffic/npc_activator.hpp"
#include "traffic/street_props.hpp"

namespace citywide::testing {
namespace {

class ArmedScene : public GameTest {};

TEST_F(ArmedScene, AnOfficerNearThePlayerShootsHimAndGoesDownWhenKilled) {
  core::MGameController& gc = load("OpenWorld");
  Health& playerHealth = *gc.player->gameObject().getComponent<Health>();
  NavMeshHit hit;
  ASSERT_TRUE(rt->system<NavMesh>().samplePosition(gc.player->position() + Vec3{3, 0, 8}, hit, 3));
  GameObject* officer = rt->instantiate(police::kPoliceOfficerTemplate, hit.position);
  ASSERT_NE(officer, nullptr);
  // Sent into the fight as a police patch sends its officers (else it stands passive).
  officer->getComponent<traffic::NpcActivator>()->setActivateOnStart(true);
  auto* motor = officer->getComponent<ai::AIPlayerMotor>();
  auto* gun = officer->getComponent<ai::AIFireBrain>();
  ASSERT_NE(motor, nullptr);
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(motor->NPCAttackComponent.get(), gun);
  EXPECT_NE(motor->CharacterDamageComponent.get(), nullptr);

  while (playerHealth.currentHealth() == playerHealth.maxHealth && rt->time() < 20) frames(1);
  EXPECT_LT(playerHealth.currentHealth(), playerHealth.maxHealth) << "shot at for 20 s, never hit";
  EXPECT_TRUE(motor->huntPlayer);
  EXPECT_GT(gun->customTracer->plays, 0);

  officer->getComponent<Health>()->instantKill();
  auto* death = officer->getComponent<ai::CharacterDamage>();
  EXPECT_TRUE(death->dead);
  EXPECT_FALSE(motor->enabled());
  EXPECT_FALSE(gun->enabled());
  EXPECT_FLOAT_EQ(officer->getComponent<Animator>()->getLayerWeight(1), 1);
  const float hurt = playerHealth.currentHealth();
  Handle<GameObject> ref(officer);
  seconds(1);
  EXPECT_FLOAT_EQ(playerHealth.currentHealth(), hurt) << "a dead officer shot";
  seconds(1.1);
  EXPECT_FALSE(ref) << "the police's own removal, two seconds after the death";
}

TEST_F(ArmedScene, TheCitysPropsStandAlongTheSidewalksAsConfigured) {
  load("OpenWorld");
  GameObject* props = find("StreetProps");
  ASSERT_NE(props, nullptr);
  std::map<std::string, int> kinds;
  for (Transform* t : props->transform().children()) {
    GameObject& p = t->gameObject();
    EXPECT_EQ(p.getComponent<MapKind>()->kind, core::kinds::prop);
    if (auto* falling = p.getComponent<traffic::FallingPhysics>()) {
      EXPECT_EQ(p.tag(), core::tags::prop);
      EXPECT_FALSE(falling->isDown());
      ++kinds[traffic::fallingObjName(falling->Myphyscis)];
    } else {
      EXPECT_NE(p.getComponent<traffic::RigidObject>(), nullptr) << p.name();
      ++kinds["loose"];
    }
  }
  // assets/openworld.json: 24 trees, 24 poles, 10 cones, 6 road blocks, 6 benches, 10 bins.
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"Tree", 24},
                                               {"poll", 24},
                                               {"cone", 10},
                                               {"roadblock", 6},
                                               {"others", 6},
                                               {"loose", 10}}));
  // The loose bins rest where they were put.
  seconds(2);
  for (Transform* t : props->transform().children())
    if (auto* loose = t->gameObject().getComponent<traffic::RigidObject>()) {
      EXPECT_LT(distance(t->position(), loose->startPosition), 0.05f) << t->gameObject().name();
    }
}

}  // namespace
}  // namespace citywide::testing
