#pragma once
// The effect templates of the super powers, and the set-up of the objects that use them: the
// power doubles' effect records and the ultimate's clip, and the player character's laser.
#include <cstdint>

#include "core/game_controller.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

// Template names.
namespace templates {
inline constexpr const char* SuperPower1Start = "SuperPower1Start";
inline constexpr const char* SuperPower1End = "SuperPower1End";
inline constexpr const char* SpiritBall = "SpiritBall";
inline constexpr const char* SpiritBallAura = "SpiritBallAura";
inline constexpr const char* PowerUp = "UltiPowerUp";
inline constexpr const char* FireBall = "FireBall";
inline constexpr const char* BigBang = "BigBang";
inline constexpr const char* Explosion = "FireBallExplosion";
inline constexpr const char* BeamStart = "LaserBeamStart";
inline constexpr const char* BeamEnd = "LaserBeamEnd";
inline constexpr const char* BeamLine = "LaserBeamLine";
}  // namespace templates

// The clip the ultimate's trigger plays on the double, with the animation events that throw
// its fire balls and big bang.
inline constexpr const char* kUltimateClip = "power6";

// Tunable values of the effects. Layer masks have bit n for layer n; the characters the powers
// kill stand on layer 0 with the city, which answers no kill.
struct PowerEffectSettings {
  uint32_t killLayers = 1u << 0;     // what the area kills, the spirit ball and the beam kill
  uint32_t explodeLayers = 1u << 0;  // what a fire ball explodes on
  float fireBallSpeed = 30, fireBallDelay = 0.1f, fireBallRadius = 6;  // m/s, s, m
  float bigBangSpeed = 20, bigBangDelay = 0.3f, bigBangRadius = 12;
  float spiritBallSpeed = 15, spiritBallDelay = 0.2f, spiritBallRadius = 1.5f;
  float shootAngleLow = -5, shootAngleHigh = 5;  // degrees of pitch of the ultimate's throws
};

void registerPowerTemplates(platform::Runtime& rt, const PowerEffectSettings& settings = {});

// Fills in each power double of `gc.abilityholder`: its effect record (templates, hand and
// spawn points as children), its UltiHandler, and the ultimate's clip, played whenever the
// controller starts the ultimate. Call once the doubles exist, while the scene is built.
void setUpPowerDoubles(core::MGameController& gc, const PowerEffectSettings& settings = {});

// Gives a player character its laser: a "Laser" beam object at the right hand with the beam
// component, and the Laser record naming it. Call from the character's template.
void addLaser(platform::GameObject& character, const PowerEffectSettings& settings = {});

}  // namespace citywide::powers
