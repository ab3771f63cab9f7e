/*
 * Drives the laser from button press to kill and checks what each frame leaves behind. Pressing
 * the button switches the beam on at once, and the next frame aims it, kills what it hits and adds
 * to the overload bar. Releasing the button removes the beam but keeps the bar's level. A full bar
 * locks the laser and stores that state in the settings until the panel's recharge clears both, so
 * the last test runs fire, lock, recharge and fire again in that order.
 */
#include "powers/laser.hpp"

#include "core/game_controller.hpp"
#include "platform/character/character.hpp"
#include "platform/media/camera.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "powers/power_panel.hpp"
#include "powers/power_templates.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using powers::LaserHandler;
using powers::MagicBeamScript;

constexpr int kTargetLayer = 8;
constexpr int kOtherLayer = 9;

// A bare scene: a camera behind the player looking down +z through the crosshair at the
// screen's centre, the player (killable, on the beam's layer) with its laser, and the power
// panel's laser button.
class LaserTest : public RuntimeTest {
 protected:
  LaserTest() {
    powers::PowerEffectSettings s;
    // The mask holds one bit per layer: 1u << 8 is 256, so kOtherLayer, bit 9, stays outside it.
    s.killLayers = 1u << kTargetLayer;
    powers::registerPowerTemplates(*rt, s);

    GameObject& camera = make("Main Camera");
    camera.setTag("MainCamera");
    camera.transform().setPosition({0, 1.5f, -5});
    Camera& cam = camera.addComponent<Camera>();
    GameObject& gcObject = make("GameController");
    gc = &gcObject.addComponent<MGameController>();
    gc->Camera_Player = &cam;
    GameObject& cross = make("CrossHair");
    gc->crossHair = &cross.addComponent<RectTransform>();
    gc->crossHair->anchoredPosition = {Screen::width(*rt) / 2.0f, Screen::height(*rt) / 2.0f};

    GameObject& player = make("Player");
    player.setLayer(kTargetLayer);
    auto& body = player.addComponent<CapsuleCollider>();
    // The capsule spans y = 0 to 1.8, so the aim ray at y = 1.5 crosses it and the player really
    // is in the way of his own shot.
    body.setCenter({0, 0.9f, 0});
    body.setHeight(1.8f);
    body.setRadius(0.4f);
    playerHealth = &player.addComponent<Health>();
    powers::addLaser(player, s);
    gc->player = &player.transform();
    beam = player.transform().find("Laser")->gameObject().getComponent<MagicBeamScript>();

    GameObject& hud = make("HUD");
    panel = &powers::buildPowerPanel(hud, *gc);
    laser = LaserHandler::instance(*rt);
    frames(1);
  }

  Health& target(const Vec3& at, int layer = kTargetLayer) {
    GameObject& o = make("Target");
    o.setLayer(layer);
    o.transform().setPosition(at);
    // The tests count on a default box of 1 m a side: a target at z = 20 is hit on its near face,
    // at z = 19.5.
    o.addComponent<BoxCollider>();
    return o.addComponent<Health>();
  }
  Button& button() { return *laser->LaserButton; }
  float overload() { return laser->LaserOverloading->fillAmount(); }

  MGameController* gc = nullptr;
  Health* playerHealth = nullptr;
  MagicBeamScript* beam = nullptr;
  powers::RewardedPowerHandler* panel = nullptr;
  LaserHandler* laser = nullptr;
};

TEST_F(LaserTest, HeldButtonDrawsTheBeamToWhatTheCrosshairShowsAndKillsItOnTheFirstFrame) {
  ASSERT_TRUE(beam);
  Health& ahead = target({0, 1.5f, 20});
  GameObject& bar = laser->LaserOverloading->transform().parent()->gameObject();
  EXPECT_FALSE(bar.activeSelf());
  ASSERT_TRUE(button().pointerDown());
  EXPECT_TRUE(beam->flag);
  ASSERT_TRUE(beam->beamObject() && beam->beamStartObject() && beam->beamEndObject());

  frames(1);
  EXPECT_TRUE(ahead.isDead());
  EXPECT_FALSE(playerHealth->isDead());  // the aim ray passes through the player's own body
  EXPECT_EQ(logs.count("Hitting"), 1);
  EXPECT_TRUE(bar.activeSelf());
  EXPECT_NEAR(overload(), 0.25f * kFrame, 1e-5f);
  const Vec3 from = beam->transform().position();
  // The camera's ray picks the point hit, but the beam is drawn from the laser's own position, so
  // its direction differs slightly from the camera's.
  const Vec3 dir = normalize(Vec3(0, 1.5f, 19.5f) - from);
  const Vec3 end = Vec3(0, 1.5f, 19.5f) - dir * 1.0f;  // one metre short of the hit
  EXPECT_LT(distance(beam->beamStartObject()->transform().position(), from), 1e-3f);
  EXPECT_LT(distance(beam->beamEndObject()->transform().position(), end), 0.02f);
  EXPECT_LT(distance(beam->beamStartObject()->transform().forward(), dir), 1e-3f);
  EXPECT_LT(distance(beam->beamEndObject()->transform().forward(), -dir), 1e-3f);
  auto* line = beam->beamObject()->getComponent<LineRenderer>();
  ASSERT_EQ(line->positions.size(), 2u);
  EXPECT_LT(distance(line->positions[1], end), 0.02f);
  // The texture repeats once every 3 m, so a 15 m beam would have a scale of 5.
  EXPECT_NEAR(beam->textureScale().x, distance(from, end) / 3, 0.01f);
  EXPECT_NEAR(beam->textureOffset(), 8 * kFrame, 1e-4f);

  // A handle reads false once its object is destroyed, where a raw pointer would dangle.
  Handle<GameObject> line0(beam->beamObject());
  ASSERT_TRUE(button().pointerUp());
  frames(1);
  EXPECT_FALSE(beam->flag);
  EXPECT_FALSE(line0);
  EXPECT_FALSE(beam->beamStartObject() || beam->beamEndObject());
  const float held = overload();
  frames(10);
  EXPECT_FLOAT_EQ(overload(), held);  // only firing fills the bar
}

TEST_F(LaserTest, BeamStopsAtWhatIsOnAnotherLayerWithoutKillingIt) {
  Health& shield = target({0, 1.5f, 10}, kOtherLayer);
  Health& behind = target({0, 1.5f, 20});
  button().pointerDown();
  frames(5);
  EXPECT_FALSE(shield.isDead());
  EXPECT_FALSE(behind.isDead());
  EXPECT_EQ(logs.count("Hitting"), 0);
  // The near face is at z = 9.5 and the beam ends 1 m before it; the tolerance covers the beam's
  // slight slope.
  EXPECT_NEAR(beam->beamEndObject()->transform().position().z, 8.5f, 0.1f);
}

TEST_F(LaserTest, FourSecondsOfFiringOverloadItUntilTheLaserIsRecharged) {
  button().pointerDown();
  // At 0.25 a second the bar stands at 0.975 here; 4.1 s would make 1.025, which is held at 1.
  seconds(3.9);
  EXPECT_FALSE(beam->overloaded());
  seconds(0.2);
  EXPECT_FLOAT_EQ(overload(), 1.0f);
  // The beam goes off by itself, with the button still down.
  EXPECT_FALSE(beam->flag);
  EXPECT_TRUE(beam->overloaded());
  EXPECT_TRUE(beam->prefchk);
  EXPECT_EQ(rt->settings().getInt("Laser"), 1);
  button().pointerUp();

  // Pressed again: nothing fires.
  Health& ahead = target({0, 1.5f, 20});
  // The target was made after the overload, so the earlier firing cannot have touched it.
  button().pointerDown();
  frames(10);
  EXPECT_FALSE(ahead.isDead());
  EXPECT_EQ(logs.count("Hitting"), 0);
  button().pointerUp();

  // The recharge empties the bar and lets the beam fire again.
  panel->rewardoncheats();
  EXPECT_EQ(rt->settings().getInt("Laser"), 0);
  EXPECT_FALSE(beam->overloaded());
  button().pointerDown();
  frames(1);
  EXPECT_TRUE(ahead.isDead());
  // One frame's worth shows that the bar restarted from zero.
  EXPECT_NEAR(overload(), 0.25f * kFrame, 1e-5f);
}

}  // namespace
}  // namespace citywide::testing
