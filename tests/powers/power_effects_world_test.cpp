#include "core/game_controller.hpp"
#include "core/powers_handler.hpp"
#include "platform/character/character.hpp"
#include "platform/physics/physics.hpp"
#include "powers/power_effects.hpp"
#include "powers/power_templates.hpp"
#include "support/game.hpp"

namespace citywide::testing {
namespace {

constexpr const char* kPowerButtons = "HUD/PlayerControls/PlayerController/PowerPanel/PowerButton";

// The open world with the effects set up as the scene is to set them up, powers fired from
// the HUD's buttons.
class PowerEffectsWorldTest : public GameTest {
 protected:
  PowerEffectsWorldTest() {
    // Done here until the open world does it itself.
    if (!rt->hasTemplate(powers::templates::FireBall)) powers::registerPowerTemplates(*rt);
    gc = &load("OpenWorld");
    if (!gc->currentPowerDouble()->getComponent<powers::UltiHandler>())
      powers::setUpPowerDoubles(*gc);
  }
  Health& bystander(const Vec3& offset) {
    GameObject& o = rt->activeScene()->createObject("Bystander");
    o.transform().setPosition(gc->player->position() + offset);
    o.addComponent<CapsuleCollider>();
    o.addComponent<Rigidbody>().setKinematic(true);
    return o.addComponent<Health>();
  }
  bool press(int power) {
    GameObject* b = find(kPowerButtons + std::to_string(power));
    return b && b->getComponent<Button>()->click();
  }

  core::MGameController* gc = nullptr;
};

TEST_F(PowerEffectsWorldTest, BurstButtonKillsTheBystandersAroundThePlayerAfterTwoSeconds) {
  Health& near = bystander({6, 1, 6});
  Health& far = bystander({60, 1, 0});
  ASSERT_TRUE(press(0));
  seconds(1.9);
  EXPECT_FALSE(near.isDead());
  EXPECT_TRUE(find("SuperPower1Start(Clone)"));
  seconds(0.2);
  EXPECT_TRUE(near.isDead());
  EXPECT_FALSE(far.isDead());
  EXPECT_TRUE(find("SuperPower1End(Clone)"));
  EXPECT_FALSE(gc->p->activeSelf());  // the double still stands in
}

TEST_F(PowerEffectsWorldTest, UltimateButtonThrowsFireBallsThatKillWhereTheyBurst) {
  // Straight ahead of the player, in the throws' path.
  const Vec3 ahead = gc->player->forward() * 8.0f + Vec3(0, 1.4f, 0);
  Health& target = bystander(ahead);
  ASSERT_TRUE(press(2));
  seconds(2.5);
  EXPECT_TRUE(target.isDead());
  EXPECT_EQ(logs.countContaining("configuration fault", log::Level::Error), 0);
}

}  // namespace
}  // namespace citywide::testing
